// A look-ahead limiter that holds the true peak (the peak between the
// samples, as a fourfold-oversampled signal shows it) at or below a ceiling.
//
// Per frame, the gain a sample needs is ceiling / its true peak (at most 1),
// the largest over the channels, so that all channels get the same gain and
// the stereo image stays. The gain follows the smallest need within the
// look-ahead, recovers exponentially with the release time, and is averaged
// over the look-ahead, so it glides down over the look-ahead before a peak
// (never a step) and every sample gets at most the gain it needs. The output
// is the input delayed by nothing: the look-ahead is taken from the samples
// that follow.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/block_stream.h"
#include "dsp/result.h"

namespace zv {

struct TruePeakLimiterSettings {
    double ceiling_dbtp = -3.5;
    double lookahead_ms = 5.0;
    double release_ms = 120.0;
};

/// The largest absolute value of a channel's samples and of the three
/// points between each sample and the next (Hann-windowed sinc, 12 taps per
/// point), samples outside the span counting as 0.
double oversampled_peak(std::span<const float> x);

/// The gain curve of the limiter from the gain each sample needs (at most 1):
/// the smallest need within the next `lookahead` samples, released toward 1
/// by `release` (the share of the way recovered per sample), averaged over
/// the last `lookahead` values. No value exceeds the need of its sample.
std::vector<double> limiter_gains(std::span<const double> needed, std::size_t lookahead, double release);

/// The limiter streamed over interleaved frames: frames in, the same number
/// of frames out, delayed by a few milliseconds.
class TruePeakLimiter {
public:
    TruePeakLimiter(int channels, int sample_rate, const TruePeakLimiterSettings& settings = {});
    ~TruePeakLimiter();
    TruePeakLimiter(const TruePeakLimiter&) = delete;
    TruePeakLimiter& operator=(const TruePeakLimiter&) = delete;

    /// Feeds interleaved frames; appends the frames now finished to `out`.
    void push(std::span<const float> interleaved, std::vector<float>& out);
    /// After the last frame: appends the rest.
    void finish(std::vector<float>& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

/// The limiter on a WAV into a 16-bit PCM WAV at the input's rate. Never
/// throws; the catalogue's "log_empty_file" for an input without samples.
DspResult true_peak_limit(const std::string& in_wav, const std::string& out_wav,
                          const TruePeakLimiterSettings& settings = {}, std::size_t block = STREAM_BLOCK_FRAMES);

}  // namespace zv
