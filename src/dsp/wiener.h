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

/// The same filter for a channel of `n` samples streamed in blocks, in two
/// passes. `samples` holds the channel from position `w0` on and must cover
/// [from - window, to + window) within the channel; `from` must be a multiple
/// of WIENER_REFRESH. Blocks fed in order give exactly what wiener_channel
/// gives.
inline constexpr std::size_t WIENER_REFRESH = 4096;
/// First pass: adds the local variances of samples [from, to) to `sum`.
void wiener_add_variances(std::span<const float> samples, std::size_t w0, std::size_t n, std::size_t from,
                          std::size_t to, std::size_t window, double& sum);
/// Second pass: samples [from, to) filtered against the noise estimate
/// `noise` (the mean local variance) and blended, into `out`.
void wiener_filter_range(std::span<const float> samples, std::size_t w0, std::size_t n, std::size_t from,
                         std::size_t to, std::size_t window, double noise, double strength, float* out);

}  // namespace zv
