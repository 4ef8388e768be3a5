// Peak normalisation of a WAV file.
#pragma once

#include <cstddef>
#include <string>

#include "dsp/block_stream.h"
#include "dsp/result.h"

namespace zv {

/// Scales `src_path` by one gain for all channels so that its largest sample
/// reaches `target_peak` (boosting or attenuating), clips to +-1.0 and writes
/// `dst_path` as 16-bit PCM WAV. A silent file is written unchanged. The note
/// on success is "Peak normalizacija primenjena, gain={gain:.3f}" or "Peak je
/// nula, fajl kopiran bez promene". Failures (among them a file without
/// samples) give (false, description). Never throws. Reads the file twice in
/// blocks of `block` frames: for the peak, then to write. `report`, when
/// given, learns the gain applied and whether the file was only copied.
struct PeakNormalizeReport {
    double gain = 1.0;
    bool copied = false;  // the peak was zero: the samples went through unchanged
};

DspResult peak_normalize_wav(const std::string& src_path, const std::string& dst_path, double target_peak = 0.99,
                             std::size_t block = STREAM_BLOCK_FRAMES, PeakNormalizeReport* report = nullptr);

}  // namespace zv
