#include "dsp/pause_expander.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <exception>
#include <utility>

#include "dsp/block_stream.h"
#include "dsp/lookahead_envelope.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

constexpr double EXPANDER_FRAME_SECONDS = 0.010;
constexpr double SMOOTHING_SECONDS = 0.200;
constexpr double FLOOR_SHARE = 0.10;
constexpr double HISTOGRAM_BOTTOM_DB = -120.0;
constexpr double LOCAL_FLOOR_SECONDS = 3.0;
// Speech stands this far above the pauses' mean level too: noise whose level
// swings (other voices, the residue of noise reduction) dips far below its
// mean, and its swells above the lowest level are not speech.
constexpr double SPEECH_ABOVE_PAUSES_DB = 6.0;
// The pauses' level the cut is reckoned from is at most this far above the
// local floor.
constexpr double PAUSES_ABOVE_FLOOR_DB = 6.0;

double to_db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

std::size_t frame_samples(int sample_rate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sample_rate * EXPANDER_FRAME_SECONDS)));
}

// Mean power of consecutive frames of interleaved samples, all channels
// together; the last, shorter frame on finish().
class FramePower {
public:
    FramePower(std::size_t channels, std::size_t frame) : channels_(channels), frame_(frame) {}

    template <class OnFrame>
    void add(std::span<const float> interleaved, OnFrame&& on_frame) {
        for (std::size_t i = 0; i < interleaved.size(); i += channels_) {
            for (std::size_t c = 0; c < channels_; ++c) sum_ += static_cast<double>(interleaved[i + c]) * interleaved[i + c];
            if (++count_ == frame_) flush(on_frame);
        }
    }
    template <class OnFrame>
    void finish(OnFrame&& on_frame) {
        if (count_ > 0) flush(on_frame);
    }

private:
    template <class OnFrame>
    void flush(OnFrame& on_frame) {
        on_frame(sum_ / static_cast<double>(count_ * channels_), count_);
        sum_ = 0.0;
        count_ = 0;
    }

    std::size_t channels_, frame_;
    double sum_ = 0.0;
    std::size_t count_ = 0;
};

// The level a frame is judged by: the mean power of it and the two before
// it, so that noise whose power swings from frame to frame (rumble, the
// residue of noise reduction) is not taken for speech.
class JudgedLevel {
public:
    double next(double power) {
        recent_[next_] = power;
        next_ = (next_ + 1) % recent_.size();
        if (seen_ < recent_.size()) ++seen_;
        double sum = 0.0;
        for (std::size_t i = 0; i < seen_; ++i) sum += recent_[i];
        return to_db(sum / static_cast<double>(seen_));
    }

private:
    std::array<double, 3> recent_{};
    std::size_t next_ = 0, seen_ = 0;
};

// The noise under the recording where it is now: the lowest judged level of
// the last three seconds (a sliding minimum), never below the whole
// recording's floor. Noise that rises through a chapter or jumps between two
// sessions lifts it, so the pauses under the louder noise are still found;
// sentences are shorter than the window and the gaps between their words
// reach down to the noise, so speech does not lift it.
class LocalFloor {
public:
    LocalFloor(double floor_db, std::size_t window) : floor_db_(floor_db), window_(std::max<std::size_t>(window, 1)) {}

    double next(double level_db) {
        while (!lowest_.empty() && lowest_.back().second >= level_db) lowest_.pop_back();
        lowest_.emplace_back(index_, level_db);
        while (lowest_.front().first + window_ <= index_) lowest_.pop_front();
        ++index_;
        return std::max(floor_db_, lowest_.front().second);
    }

private:
    double floor_db_;
    std::size_t window_;
    std::deque<std::pair<std::size_t, double>> lowest_;  // increasing levels, oldest first
    std::size_t index_ = 0;
};

// The decision per frame: speech (and its hold) gets no cut; a pause the
// level of the pauses above the target, within the largest cut. A frame is
// speech when it is louder than the local noise floor by the set margin and
// than the pauses' level by SPEECH_ABOVE_PAUSES_DB. The
// pauses' level is the mean power of the pause frames alone (a one-pole
// average that starts at the floor), so the tail of a word does not count and
// the room tone lands on the target on average, neither above nor below.
class CutRule {
public:
    CutRule(double floor_db, double frame_seconds, const PauseExpanderSettings& s)
        : above_floor_db_(s.speech_above_floor_db),
          local_floor_(floor_db, static_cast<std::size_t>(std::lround(LOCAL_FLOOR_SECONDS / frame_seconds))),
          hold_frames_(static_cast<int>(std::lround(s.hold_ms * 1e-3 / frame_seconds))),
          target_db_(s.room_tone_dbfs),
          max_cut_db_(s.max_cut_db),
          smoothing_(std::exp(-frame_seconds / SMOOTHING_SECONDS)),
          pause_power_(std::pow(10.0, floor_db / 10.0)) {}

    double next(double level_db) {
        const double local_db = local_floor_.next(level_db);
        const double near_floor_db = local_db + above_floor_db_;
        if (level_db > std::max(near_floor_db, to_db(pause_power_) + SPEECH_ABOVE_PAUSES_DB)) {
            hold_ = hold_frames_;
            pause_run_ = 0;
            return 0.0;
        }
        if (hold_ > 0) {
            --hold_;
            pause_run_ = 0;
            return 0.0;
        }
        longest_pause_ = std::max(longest_pause_, ++pause_run_);
        // Only frames near the floor make the pauses' level: a swell of the
        // noise is lowered with the pause around it but does not raise the
        // level the cut is reckoned from (nor, through it, the threshold).
        if (level_db <= near_floor_db)
            pause_power_ = smoothing_ * pause_power_ + (1.0 - smoothing_) * std::pow(10.0, level_db / 10.0);
        // Noise that swells (the residue of noise reduction) has a mean far
        // above its quiet stretches: reckoned from the mean alone, the cut
        // would sink those toward digital silence.
        const double pauses_db = std::min(to_db(pause_power_), local_db + PAUSES_ABOVE_FLOOR_DB);
        return std::clamp(pauses_db - target_db_, 0.0, max_cut_db_);
    }

    /// The most pause frames found in a row so far.
    std::size_t longest_pause() const { return longest_pause_; }

private:
    double above_floor_db_;
    LocalFloor local_floor_;
    int hold_frames_;
    double target_db_;
    double max_cut_db_;
    double smoothing_;
    double pause_power_;
    int hold_ = 0;
    std::size_t pause_run_ = 0, longest_pause_ = 0;
};

std::size_t samples_of(double ms, int sample_rate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(ms * 1e-3 * sample_rate)));
}

// The cut grows by a fixed step per sample.
struct Grow {
    double step_db;
    double operator()(double held) const { return held + step_db; }
};

}  // namespace

void LevelHistogram::add(double level_db) {
    if (!(level_db >= HISTOGRAM_BOTTOM_DB)) return;
    const auto bin = std::min<std::size_t>(counts_.size() - 1,
                                           static_cast<std::size_t>(std::lround((level_db - HISTOGRAM_BOTTOM_DB) * 10.0)));
    ++counts_[bin];
    ++total_;
}

double LevelHistogram::percentile(double share) const {
    if (total_ == 0) return HISTOGRAM_BOTTOM_DB;
    const double wanted = share * static_cast<double>(total_);
    std::size_t below = 0;
    for (std::size_t b = 0; b < counts_.size(); ++b) {
        below += counts_[b];
        if (static_cast<double>(below) >= wanted) return HISTOGRAM_BOTTOM_DB + static_cast<double>(b) / 10.0;
    }
    return 0.0;
}

std::vector<double> pause_cuts(std::span<const double> levels_db, double floor_db, double frame_seconds,
                               const PauseExpanderSettings& settings) {
    CutRule rule(floor_db, frame_seconds, settings);
    std::vector<double> cuts;
    for (double level : levels_db) cuts.push_back(rule.next(level));
    return cuts;
}

struct PauseExpander::State {
    State(int ch, int sample_rate, double floor_db, const PauseExpanderSettings& s)
        : channels(static_cast<std::size_t>(std::max(ch, 1))),
          sample_rate(sample_rate),
          frame(frame_samples(sample_rate)),
          power(channels, frame),
          rule(floor_db, static_cast<double>(frame) / sample_rate, s),
          envelope(samples_of(s.glide_ms, sample_rate), samples_of(s.glide_ms + s.preroll_ms, sample_rate), 0.0,
                   Grow{s.closing_db_per_s / sample_rate}) {
        to_skip = envelope.delay();
    }

    // The samples of one frame have arrived (held in `waiting`, beyond those
    // of earlier frames still delayed): their cut goes to the envelope.
    void on_frame(double frame_power, std::size_t samples, std::vector<float>& out) {
        last_cut = rule.next(judged.next(frame_power));
        for (std::size_t i = 0; i < samples; ++i) emit(envelope.add(last_cut), out);
    }

    // The envelope's value for the oldest delayed frame (after the lead of
    // delay() values that belong to no sample).
    void emit(double cut_db, std::vector<float>& out) {
        if (to_skip > 0) {
            --to_skip;
            return;
        }
        const float gain = cut_db > 0.0 ? static_cast<float>(std::pow(10.0, -cut_db / 20.0)) : 1.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            out.push_back(waiting.front() * gain);
            waiting.pop_front();
        }
    }

    std::size_t channels;
    int sample_rate;
    std::size_t frame;
    FramePower power;
    JudgedLevel judged;
    CutRule rule;
    LookaheadEnvelope<Grow> envelope;
    std::deque<float> waiting;  // interleaved samples not yet given out
    std::size_t to_skip = 0;
    double last_cut = 0.0;
};

PauseExpander::PauseExpander(int channels, int sample_rate, double floor_db, const PauseExpanderSettings& settings)
    : s_(std::make_unique<State>(channels, sample_rate, floor_db, settings)) {}

PauseExpander::~PauseExpander() = default;

void PauseExpander::push(std::span<const float> interleaved, std::vector<float>& out) {
    s_->waiting.insert(s_->waiting.end(), interleaved.begin(), interleaved.end());
    s_->power.add(interleaved, [&](double p, std::size_t n) { s_->on_frame(p, n, out); });
}

double PauseExpander::longest_pause_seconds() const {
    return static_cast<double>(s_->rule.longest_pause()) * static_cast<double>(s_->frame) / s_->sample_rate;
}

void PauseExpander::finish(std::vector<float>& out) {
    s_->power.finish([&](double p, std::size_t n) { s_->on_frame(p, n, out); });
    // The last samples see the last frame's cut ahead of them.
    while (!s_->waiting.empty()) s_->emit(s_->envelope.add(s_->last_cut), out);
}

bool has_pauses(double floor_db, double rms_db, const PauseExpanderSettings& settings) {
    return rms_db - floor_db >= settings.speech_above_floor_db / 2.0;
}

bool measure_pause_floor(const std::string& path, double& floor_db, std::string& error, double* rms_db) {
    SoundReader reader;
    if (!reader.open(path)) {
        error = reader.error();
        return false;
    }
    const auto channels = static_cast<std::size_t>(std::max(reader.channels(), 1));
    FramePower power(channels, frame_samples(reader.sample_rate()));
    LevelHistogram histogram;
    double energy = 0.0;
    std::size_t samples = 0;
    JudgedLevel judged;
    const auto count = [&](double p, std::size_t n) {
        histogram.add(judged.next(p));
        energy += p * static_cast<double>(n);
        samples += n;
    };
    std::vector<float> block;
    while (const std::size_t got = reader.read(block, STREAM_BLOCK_FRAMES)) {
        power.add(std::span(block).first(got * channels), count);
    }
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    power.finish(count);
    floor_db = histogram.percentile(FLOOR_SHARE);
    if (rms_db) *rms_db = samples > 0 ? to_db(energy / static_cast<double>(samples)) : to_db(0.0);
    return true;
}

DspResult expand_pauses(const std::string& in_wav, const std::string& out_wav, const PauseExpanderSettings& settings,
                        std::size_t block) {
    double floor_db = 0.0, rms_db = 0.0;
    std::string error;
    if (!measure_pause_floor(in_wav, floor_db, error, &rms_db)) return DspResult::failed(error);
    PauseExpanderSettings used = settings;
    if (!has_pauses(floor_db, rms_db, settings)) used.max_cut_db = 0.0;
    return stream_through(in_wav, out_wav, block, [&](int channels, int rate) {
        return PauseExpander(channels, rate, floor_db, used);
    });
}

}  // namespace zv
