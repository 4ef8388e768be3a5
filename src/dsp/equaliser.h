// The three-band equaliser: low-pass below 200 Hz, band-pass 200 to 3000 Hz
// and high-pass above 3000 Hz, each filtered with zero phase, weighted and
// summed; then the channel's input RMS is restored and it is compressed,
// limited and clipped. Stereo files may have their mid and side reweighted.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "dsp/block_stream.h"
#include "dsp/butterworth.h"
#include "dsp/result.h"

namespace zv {

/// A clarity profile: three band gains and optional mid/side gains (linear).
struct EqGains {
    double low = 1.0;
    double mid = 1.0;
    double high = 1.0;
    std::optional<double> ms_mid;
    std::optional<double> ms_side;
};

/// A profile from its configuration record; missing or non-numeric gains
/// count as 1.0 (mid/side gains as absent).
EqGains eq_gains_from_json(const Json& record);

/// The largest deviation of the three band gains from 1.0.
double largest_band_deviation(const EqGains& gains);

/// The three band filters at one sample rate.
struct EqBands {
    SosCascade low, mid, high;
};
/// Throws std::invalid_argument when the rate is at most 6000 Hz (the 3000 Hz
/// edge would reach the Nyquist frequency).
EqBands design_eq_bands(int sample_rate);

/// Equalises one channel of `n` samples, read and written in place with
/// `stride` (one channel of an interleaved buffer): weighted band sum, input
/// RMS restored, compressed (0.9 / 3.5), soft-limited (0.98) and clipped to
/// +-0.99. `scratch` is working memory. Throws std::invalid_argument when the
/// channel is too short to filter (27 samples or fewer).
void equalise_channel(const EqBands& bands, const EqGains& gains, float* x, std::size_t n, std::size_t stride,
                      std::vector<float>& scratch);

/// Reweights a stereo pair's mid by `ms_mid` and side by `ms_side`, then
/// clips both channels to +-0.99.
void apply_mid_side(std::span<float> interleaved_stereo, double ms_mid, double ms_side);

/// Equalises `in_wav` into `out_wav` (16-bit PCM WAV at the input's rate).
/// Without gains, or when no band gain differs from 1.0 by more than
/// `gain_threshold`, the file is copied byte for byte: (true, no rate).
/// Filtered: (true, the rate). Failures: (false, description), among them
/// the catalogue's "log_empty_file" for an empty input, and a rate or length mismatch found when
/// the written file is checked against the input (the output is then
/// deleted). Never throws.
///
/// A recording longer than `block` frames is streamed in blocks of that
/// size, in three passes (the RMS of the band sum, its peak after
/// compression, the output); the zero-phase filters run over each block with
/// margins long enough for their start-up to fade below the 16-bit step, so
/// the result equals the whole-recording computation.
DspResult apply_eq_file_safe(const std::string& in_wav, const std::string& out_wav,
                             const std::optional<EqGains>& preset_gains, double gain_threshold = 0.06,
                             std::size_t block = STREAM_BLOCK_FRAMES);

/// Copies a file byte for byte (as a second name for the same bytes where
/// the file system allows); the error's description on failure.
std::optional<std::string> copy_wav(const std::string& from, const std::string& to);

}  // namespace zv
