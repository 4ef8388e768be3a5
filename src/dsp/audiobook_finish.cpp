#include "localisation/texts.h"
#include "dsp/audiobook_finish.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <span>
#include <vector>

#include "dsp/pause_expander.h"
#include "dsp/true_peak_limiter.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

constexpr double AUDIOBOOK_CLOSING_DB_PER_S = 120.0;
constexpr double EDGE_FADE_SECONDS = 0.005;

// Streams `path` through a fresh expander; each block of its output goes to
// `use`. Gives the reader's failure, empty on success.
std::string expanded(const std::string& path, double floor_db, const PauseExpanderSettings& settings,
                     std::size_t block, const std::function<bool(std::span<const float>)>& use,
                     double* longest_pause = nullptr) {
    SoundReader reader;
    if (!reader.open(path)) return reader.error();
    const auto channels = static_cast<std::size_t>(reader.channels());
    PauseExpander expander(reader.channels(), reader.sample_rate(), floor_db, settings);
    std::vector<float> in, out;
    std::int64_t total = 0;
    while (const std::size_t got = reader.read(in, std::max<std::size_t>(block, 1))) {
        total += static_cast<std::int64_t>(got);
        out.clear();
        expander.push(std::span(in).first(got * channels), out);
        if (!use(out)) return "write failed";
    }
    if (!reader.error().empty()) return reader.error();
    if (total != reader.frames()) return text("log_file_shorter_than_header");
    out.clear();
    expander.finish(out);
    if (!use(out)) return "write failed";
    if (longest_pause) *longest_pause = expander.longest_pause_seconds();
    return {};
}

}  // namespace

DspResult finish_audiobook(const std::string& in_wav, const std::string& out_wav, const AudiobookTargets& targets,
                           AudiobookFinish* report, std::size_t block) {
    try {
        SoundReader probe;
        if (!probe.open(in_wav)) return DspResult::failed(probe.error());
        if (probe.frames() <= 0) return DspResult::failed(text("log_empty_file"));
        const int rate = probe.sample_rate();
        const int channels = probe.channels();

        AudiobookFinish found;
        std::string error;
        if (!measure_pause_floor(in_wav, found.floor_db, error, &found.rms_before_db)) return DspResult::failed(error);

        // The room tone is set before the gain: aim it where the gain will
        // carry it to the target.
        const auto gain_toward = [&](double rms_db) {
            if (!std::isfinite(rms_db)) return 0.0;
            return std::min(targets.rms_dbfs - rms_db, targets.max_gain_db);
        };
        PauseExpanderSettings expander;
        // The norms measure the quietest half second: the cut reaches its
        // depth within a pause of a second even under loud noise.
        expander.closing_db_per_s = AUDIOBOOK_CLOSING_DB_PER_S;
        expander.room_tone_dbfs = targets.room_tone_dbfs - gain_toward(found.rms_before_db);
        // A steady signal has no pauses: its floor is the signal itself.
        if (!has_pauses(found.floor_db, found.rms_before_db, expander)) expander.max_cut_db = 0.0;

        double energy = 0.0;
        std::size_t samples = 0;
        error = expanded(in_wav, found.floor_db, expander, block, [&](std::span<const float> y) {
            for (float v : y) energy += static_cast<double>(v) * v;
            samples += y.size();
            return true;
        }, &found.longest_pause_s);
        if (!error.empty()) return DspResult::failed(error);
        const auto level_db = [](double e, std::size_t n) {
            return n > 0 && e > 0.0 ? 10.0 * std::log10(e / static_cast<double>(n)) : -INFINITY;
        };
        found.gain_db = gain_toward(level_db(energy, samples));

        // The limiter takes a little of the level with the peaks (more the
        // larger the speech's crest): the level is measured on what is
        // written and the pass made again with the difference, at most twice.
        for (int pass = 0;; ++pass) {
            const auto gain = static_cast<float>(std::pow(10.0, found.gain_db / 20.0));
            SoundWriter writer;
            if (!writer.open(out_wav, rate, channels)) return DspResult::failed(writer.error());
            TruePeakLimiterSettings ceiling;
            ceiling.ceiling_dbtp = targets.true_peak_ceiling_dbtp;
            TruePeakLimiter limiter(channels, rate, ceiling);
            std::vector<float> gained, limited;
            double written = 0.0;
            std::int64_t position = 0;  // frames written so far
            const std::int64_t total = probe.frames();
            const double fade = std::max(1.0, EDGE_FADE_SECONDS * rate);
            const auto write = [&]() {
                for (std::size_t i = 0; i < limited.size(); i += static_cast<std::size_t>(channels), ++position) {
                    const double edge = std::min(position, total - 1 - position) + 0.5;
                    if (edge >= fade) continue;
                    const auto g = static_cast<float>(std::max(edge, 0.0) / fade);
                    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) limited[i + c] *= g;
                }
                for (float v : limited) written += static_cast<double>(v) * v;
                writer.write(limited.data(), limited.size() / static_cast<std::size_t>(channels));  // throws WriteFailure
                return true;
            };
            error = expanded(in_wav, found.floor_db, expander, block, [&](std::span<const float> y) {
                gained.assign(y.begin(), y.end());
                for (float& v : gained) v *= gain;
                limited.clear();
                limiter.push(gained, limited);
                return write();
            });
            if (!error.empty()) return DspResult::failed(error == "write failed" ? writer.error() : error);
            limited.clear();
            limiter.finish(limited);
            write();
            writer.close();
            const double short_by = targets.rms_dbfs - level_db(written, samples);
            if (pass == 2 || !std::isfinite(short_by) || std::abs(short_by) < 0.2 ||
                found.gain_db + short_by > targets.max_gain_db)
                break;
            found.gain_db += short_by;
        }
        if (report) *report = found;
        return DspResult::processed(rate);
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace zv
