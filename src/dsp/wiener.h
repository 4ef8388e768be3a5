// The local-statistics Wiener filter in the time domain, on one channel.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zv {

/// The window length for a sample rate: max(3, rate / 800) samples
/// (55 at 44.1 kHz, 60 at 48 kHz).
std::size_t wiener_window(int sample_rate);

/// Local mean mu and variance v over a window of K samples around each
/// sample (centred for odd K; from n - K/2 to n + K/2 - 1 for even K; samples
/// beyond the channel count as 0 and the divisor is always K). With N the
/// mean of v over the channel, a sample becomes mu where v <= N and
/// mu + (1 - N / v) (x - mu) elsewhere. The result is blended with the input:
/// (1 - strength) x + strength x filtered.
std::vector<float> wiener_channel(std::span<const float> x, std::size_t window, double strength);

}  // namespace zv
