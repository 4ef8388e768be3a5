// The finishing of the audio-book profile: quiet pauses, the level of the
// whole recording at its target, and true peaks under a ceiling.
//
// Three passes over the WAV, in memory independent of its length: the first
// measures the pause floor and the RMS; the second runs the pause expander
// (its room-tone target shifted by the gain to come, so that the room tone
// lands at the target after the gain) and measures the RMS it leaves; the
// third runs the expander again, applies the gain that brings that RMS to
// the target, and the true-peak limiter; it runs once or twice more when
// what it wrote misses the RMS target by 0.2 dB or more. The RMS is that of every sample of
// every channel, speech and pauses, as the audio-book norms measure it.
//
// The first and last five milliseconds fade from and to silence, so that no
// meter finds the jump of a recording that begins or ends loud (a tone, a
// cut): a meter that mirrors the first samples to start its interpolation
// turns such a jump into an overshoot the recording never had. (What the
// encoder adds to the peaks is measured on the output, and a second pass
// under a lower ceiling mends it.)
#pragma once

#include <cstddef>
#include <string>

#include "dsp/block_stream.h"
#include "dsp/result.h"

namespace zv {

struct AudiobookTargets {
    double rms_dbfs = -20.0;
    double true_peak_ceiling_dbtp = -3.5;
    double room_tone_dbfs = -65.0;
    /// The largest gain the level may take (a near-silent file is not
    /// raised into noise).
    double max_gain_db = 30.0;
};

/// What finishing measured and did, for the log.
struct AudiobookFinish {
    double floor_db = 0.0;       // pause floor of the input
    double rms_before_db = 0.0;  // RMS of the input
    double gain_db = 0.0;        // the level's gain
    /// The longest pause the expander found, in seconds; under half a
    /// second, speech leaves no pause to measure the room tone in.
    double longest_pause_s = 0.0;
};

/// The shortest pause the room tone is measured in (the norms' half second).
inline constexpr double AUDIOBOOK_PAUSE_SECONDS = 0.5;

/// Finishes `in_wav` into the 16-bit PCM WAV `out_wav` at the input's rate.
/// Never throws; the catalogue's "log_empty_file" for an input without samples.
DspResult finish_audiobook(const std::string& in_wav, const std::string& out_wav, const AudiobookTargets& targets,
                           AudiobookFinish* report = nullptr, std::size_t block = STREAM_BLOCK_FRAMES);

}  // namespace zv
