#include "dsp/pause_expander.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>

#include "dsp/lookahead_envelope.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

constexpr double FRAME_SECONDS = 0.010;
constexpr double SMOOTHING_SECONDS = 0.050;
constexpr double FLOOR_SHARE = 0.10;
constexpr double HISTOGRAM_BOTTOM_DB = -120.0;

double to_db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

std::size_t frame_samples(int sample_rate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sample_rate * FRAME_SECONDS)));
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

// The decision per frame: speech (and its hold) gets no cut, a pause its
// smoothed level above the target, within the largest cut.
class CutRule {
public:
    CutRule(double floor_db, double frame_seconds, const PauseExpanderSettings& s)
        : floor_db_(floor_db),
          threshold_db_(floor_db + s.speech_above_floor_db),
          hold_frames_(static_cast<int>(std::lround(s.hold_ms * 1e-3 / frame_seconds))),
          target_db_(s.room_tone_dbfs),
          max_cut_db_(s.max_cut_db) {}

    double next(double level_db, double smoothed_db) {
        if (level_db > threshold_db_) {
            hold_ = hold_frames_;
            return 0.0;
        }
        if (hold_ > 0) {
            --hold_;
            return 0.0;
        }
        // Not the floor's full cut where the level is lower (a fading
        // word end), so that the room tone does not sink below the target.
        return std::clamp(std::min(smoothed_db, floor_db_) - target_db_, 0.0, max_cut_db_);
    }

private:
    double floor_db_;
    double threshold_db_;
    int hold_frames_;
    double target_db_;
    double max_cut_db_;
    int hold_ = 0;
};

// The smoothed power of the frames (a one-pole average).
class Smoother {
public:
    explicit Smoother(double frame_seconds) : a_(std::exp(-frame_seconds / SMOOTHING_SECONDS)) {}
    double next(double power) {
        value_ = started_ ? a_ * value_ + (1.0 - a_) * power : power;
        started_ = true;
        return value_;
    }

private:
    double a_;
    double value_ = 0.0;
    bool started_ = false;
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

std::vector<double> pause_cuts(std::span<const double> levels_db, std::span<const double> smoothed_db,
                               double floor_db, double frame_seconds, const PauseExpanderSettings& settings) {
    CutRule rule(floor_db, frame_seconds, settings);
    std::vector<double> cuts;
    for (std::size_t i = 0; i < levels_db.size() && i < smoothed_db.size(); ++i) {
        cuts.push_back(rule.next(levels_db[i], smoothed_db[i]));
    }
    return cuts;
}

struct PauseExpander::State {
    State(int ch, int sample_rate, double floor_db, const PauseExpanderSettings& s)
        : channels(static_cast<std::size_t>(std::max(ch, 1))),
          frame(frame_samples(sample_rate)),
          power(channels, frame),
          smoother(static_cast<double>(frame) / sample_rate),
          rule(floor_db, static_cast<double>(frame) / sample_rate, s),
          envelope(samples_of(s.glide_ms, sample_rate), samples_of(s.glide_ms + s.preroll_ms, sample_rate), 0.0,
                   Grow{s.closing_db_per_s / sample_rate}) {
        to_skip = envelope.delay();
    }

    // The samples of one frame have arrived (held in `waiting`, beyond those
    // of earlier frames still delayed): their cut goes to the envelope.
    void on_frame(double frame_power, std::size_t samples, std::vector<float>& out) {
        last_cut = rule.next(to_db(frame_power), to_db(smoother.next(frame_power)));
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
    std::size_t frame;
    FramePower power;
    Smoother smoother;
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

void PauseExpander::finish(std::vector<float>& out) {
    s_->power.finish([&](double p, std::size_t n) { s_->on_frame(p, n, out); });
    // The last samples see the last frame's cut ahead of them.
    while (!s_->waiting.empty()) s_->emit(s_->envelope.add(s_->last_cut), out);
}

bool measure_pause_floor(const std::string& path, double& floor_db, std::string& error) {
    SoundReader reader;
    if (!reader.open(path)) {
        error = reader.error();
        return false;
    }
    const auto channels = static_cast<std::size_t>(std::max(reader.channels(), 1));
    FramePower power(channels, frame_samples(reader.sample_rate()));
    LevelHistogram histogram;
    const auto count = [&](double p, std::size_t) { histogram.add(to_db(p)); };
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
    return true;
}

DspResult expand_pauses(const std::string& in_wav, const std::string& out_wav, const PauseExpanderSettings& settings,
                        std::size_t block) {
    try {
        SoundReader reader;
        if (!reader.open(in_wav)) return DspResult::failed(reader.error());
        if (reader.frames() <= 0) return DspResult::failed("prazan fajl");
        double floor_db = 0.0;
        std::string error;
        if (!measure_pause_floor(in_wav, floor_db, error)) return DspResult::failed(error);
        SoundWriter writer;
        if (!writer.open(out_wav, reader.sample_rate(), reader.channels())) return DspResult::failed(writer.error());
        const auto channels = static_cast<std::size_t>(reader.channels());
        PauseExpander expander(reader.channels(), reader.sample_rate(), floor_db, settings);
        std::vector<float> in, out;
        std::size_t total = 0;
        while (const std::size_t got = reader.read(in, std::max<std::size_t>(block, 1))) {
            total += got;
            out.clear();
            expander.push(std::span(in).first(got * channels), out);
            if (!writer.write(out.data(), out.size() / channels)) return DspResult::failed(writer.error());
        }
        if (!reader.error().empty()) return DspResult::failed(reader.error());
        if (static_cast<std::int64_t>(total) != reader.frames())
            return DspResult::failed("the file is shorter than its header says");
        out.clear();
        expander.finish(out);
        if (!writer.write(out.data(), out.size() / channels) || !writer.close()) return DspResult::failed(writer.error());
        return DspResult::processed(reader.sample_rate());
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace zv
