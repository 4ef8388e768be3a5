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
    int factor_;               // 4, 2, or 1 when the samples are measured as they are
    std::vector<float> taps_;  // taps_[lag * (factor_ - 1) + phase - 1]; zero where a sub-filter has none
    std::vector<std::vector<float>> lines_;  // per channel: the samples the sub-filters look back on, then a block
    std::vector<double> peaks_;              // per channel
};

}  // namespace zv
