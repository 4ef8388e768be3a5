// A downward expander for the pauses between phrases: it lowers the room
// tone in pauses toward a set level and leaves speech exactly as it is.
//
// The recording is measured in 10 ms frames (mean power over the channels),
// each judged by its level over 30 ms (it and the two before). A first pass
// finds the floor: the 10th percentile of those levels over the whole
// recording, from a histogram (memory independent of the length). The
// noise is followed from there: the local floor is the lowest level of the
// last three seconds, never below the recording's floor, so noise that rises
// or jumps keeps its pauses. A frame louder than the local floor by 8 dB and
// than the pauses' mean level by 6 dB is speech, and so are the 300 ms after
// it. A pause frame may be lowered by the level of the pauses (the
// mean power of the pause frames over about 200 ms) above the room-tone
// target, at most 40 dB; a speech frame not at all. The cut glides up slowly into a pause and falls away over
// 80 ms, ending 40 ms before the first loud frame of speech (so a soft onset
// is spared too), so breaths and word ends keep their shape and speech
// samples keep gain 1 exactly. Room tone already below the target is not
// raised, and nothing is cut to digital silence.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/block_stream.h"
#include "dsp/result.h"

namespace zv {

struct PauseExpanderSettings {
    double room_tone_dbfs = -65.0;   // RMS the pauses are lowered toward
    double max_cut_db = 40.0;
    double speech_above_floor_db = 8.0;
    double hold_ms = 300.0;          // speech lasts this long after its last loud frame
    double glide_ms = 80.0;          // the cut falls away over this long before speech
    double preroll_ms = 40.0;        // and is gone this long before the first loud frame
    double closing_db_per_s = 60.0;  // how fast the cut grows into a pause
};

/// Frame levels in dB (10 ms frames) counted in 0.1 dB steps from -120 dB;
/// digital silence (below -120 dB) is not counted.
class LevelHistogram {
public:
    void add(double level_db);
    /// The level below which `share` of the counted frames lie; -120 when
    /// none was counted.
    double percentile(double share) const;

private:
    std::array<std::size_t, 1201> counts_{};
    std::size_t total_ = 0;
};

/// The cut (dB, >= 0) each frame may get, from the frames' levels (dB) and
/// the recording's floor, `frame_seconds` apart.
std::vector<double> pause_cuts(std::span<const double> levels_db, double floor_db, double frame_seconds,
                               const PauseExpanderSettings& settings);

/// The expander streamed over interleaved frames, once the floor is known:
/// frames in, the same number of frames out, delayed by the look-ahead.
class PauseExpander {
public:
    PauseExpander(int channels, int sample_rate, double floor_db, const PauseExpanderSettings& settings = {});
    ~PauseExpander();
    PauseExpander(const PauseExpander&) = delete;
    PauseExpander& operator=(const PauseExpander&) = delete;

    void push(std::span<const float> interleaved, std::vector<float>& out);
    void finish(std::vector<float>& out);
    /// The longest run of pause frames found so far, in seconds: under half
    /// a second when speech leaves no pause the room tone could be read in.
    double longest_pause_seconds() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

/// Whether a recording of this floor and RMS (dB) has pauses to lower: its
/// level must rise above its floor by half the speech threshold on average.
/// A steady signal (a tone, a test signal) sits at its own floor throughout,
/// so its floor is no room noise, and the expander leaves it as it is.
bool has_pauses(double floor_db, double rms_db, const PauseExpanderSettings& settings = {});

/// The floor of a sound file: the 10th percentile of its 10 ms frame levels;
/// with `rms_db`, the RMS of all its samples as well. False with `error` set
/// when the file cannot be read.
bool measure_pause_floor(const std::string& path, double& floor_db, std::string& error, double* rms_db = nullptr);

/// Both passes on a WAV into a 16-bit PCM WAV at the input's rate. Never
/// throws; the catalogue's "log_empty_file" for an input without samples.
DspResult expand_pauses(const std::string& in_wav, const std::string& out_wav,
                        const PauseExpanderSettings& settings = {}, std::size_t block = STREAM_BLOCK_FRAMES);

}  // namespace zv
