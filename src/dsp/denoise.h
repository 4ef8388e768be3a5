// Noise reduction on WAV files: three methods and the chooser that tries
// them in turn. Each processes every channel on its own and writes a 16-bit
// PCM WAV at the input's rate. They stream the file in blocks of `block`
// frames (the Wiener filter in two passes, its noise estimate first) and
// give what the same computation on the whole recording gives. None throws:
// success gives (true, the rate), failure (false, a description), "prazan
// fajl" for an input without samples.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "dsp/block_stream.h"
#include "dsp/result.h"

namespace zv {

/// Spectral gating against a noise profile from the recording's start.
DspResult spectral_gating_denoise(const std::string& in_wav, const std::string& out_wav, double strength = 0.5,
                                  std::size_t n_fft = 1024, std::size_t hop = 256,
                                  std::size_t block = STREAM_BLOCK_FRAMES);

/// The local-statistics Wiener filter (window of rate / 800 samples).
DspResult simple_wiener_denoise(const std::string& in_wav, const std::string& out_wav, double strength = 0.5,
                                std::size_t block = STREAM_BLOCK_FRAMES);

/// Spectral masking against a running median over time.
DspResult median_spectrogram_denoise(const std::string& in_wav, const std::string& out_wav,
                                     double strength = 0.5, std::size_t n_fft = 1024, std::size_t hop = 256,
                                     std::size_t block = STREAM_BLOCK_FRAMES);

/// Tries the methods in an order set by `mode`, the first success winning:
/// "hybrid" starts with spectral gating, then median, then Wiener when
/// `snr_db` (the caller's one-second analysis of the input) is below 15 dB,
/// and otherwise (also without an analysis) tries Wiener, spectral, median;
/// any other mode is tried first ("wiener", "spectral", "median" or
/// "adaptive"; another name fails as "unknown mode") and is followed by
/// Wiener, spectral, median. Gives the last
/// failure's description when all fail ("Denoise nije uspeo" when it has none).
DspResult adaptive_hybrid_denoise(const std::string& in_wav, const std::string& out_wav, const std::string& mode,
                                  double strength, std::optional<double> snr_db);

}  // namespace zv
