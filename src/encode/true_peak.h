// The true peak of a stream per ITU-R BS.1770: every channel upsampled
// (fourfold below 96 kHz, twofold below 192 kHz, not at all above) through a
// 49-tap Hann-windowed sinc interpolator, and the largest absolute value of
// the upsampled signal or of the samples themselves.
//
// This is the interpolator libebur128 uses, computed in single precision a
// block of samples at a time, so that the figure costs a fraction of what
// the library's sample-by-sample loop costs while agreeing with it.
#pragma once

#include <cstddef>
#include <vector>

namespace zv {

class TruePeakMeter {
public:
    TruePeakMeter(int channels, int sample_rate);

    /// Takes `frames` interleaved frames; blocks may have any length.
    void add(const float* interleaved, std::size_t frames);

    /// The largest true peak over the channels, as a linear amplitude.
    double peak() const;

private:
    void add_channel(std::size_t channel, const float* interleaved, std::size_t frames);

    std::size_t channels_;
    std::size_t phases_ = 0;  // sub-filters that interpolate between the samples (factor - 1)
    std::size_t lags_ = 0;    // how many samples, the current one included, the sub-filters reach
    std::vector<float> taps_;  // taps_[lag * phases_ + phase - 1]; zero where a sub-filter has none
    std::vector<std::vector<float>> lines_;  // per channel: the last lags_ - 1 samples, then a block
    std::vector<double> peaks_;              // per channel
};

}  // namespace zv
