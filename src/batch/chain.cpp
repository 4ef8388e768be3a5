#include "batch/chain.h"

#include "dsp/block_stream.h"
#include "platform/stop_request.h"
#include "platform/work_progress.h"

namespace zv {

namespace {

using Stage = StageResult (*)(const std::string&, const StageSettings&, StageContext&);

struct ChainStep {
    Stage run;
    bool (*wanted)(const StageSettings&);
    double (*cost)(const StageSettings&);  // the pass's cost (PASS_COST_*)
};

// What one pass costs, in milliseconds of processor time per minute of
// 44.1 kHz stereo narration, as bench/pass_costs measured it (cheapest of
// three runs). Only the ratios matter: they make the progress follow the
// time spent, and the MP3 encoding is by far the slowest pass.
constexpr double PASS_COST_GAIN = 80;
constexpr double PASS_COST_EQ = 30;
constexpr double PASS_COST_PEAK = 25;
constexpr double PASS_COST_FINAL_COMPRESS = 85;
constexpr double PASS_COST_AUDIOBOOK_FINISH = 205;
constexpr double PASS_COST_FINISHING = 20;
constexpr double PASS_COST_ENCODE_MP3 = 1300;
constexpr double PASS_COST_ENCODE_M4B = 950;
constexpr double PASS_COST_WRITE_FLAC = 190;
constexpr double PASS_COST_WRITE_WAV = 55;
constexpr double PASS_COST_READ_BACK_MP3 = 165;
constexpr double PASS_COST_READ_BACK_M4B = 125;
constexpr double PASS_COST_READ_BACK_FLAC = 145;
constexpr double PASS_COST_READ_BACK_WAV = 110;

double denoise_cost(const StageSettings& s) {
    if (s.denoise_mode == "adaptive") return 440;
    if (s.denoise_mode == "hybrid") return 140;
    if (s.denoise_mode == "spectral") return 115;
    if (s.denoise_mode == "median") return 110;
    return 55;  // wiener
}

bool always(const StageSettings&) { return true; }

// The stages after the gain stage, in the order they run.
const ChainStep STEPS_AFTER_GAIN[] = {
    {_denoise_stage, [](const StageSettings& s) { return s.denoise; }, denoise_cost},
    {_eq_stage, always, [](const StageSettings&) { return PASS_COST_EQ; }},
    {_peak_normalize_stage, [](const StageSettings& s) { return s.peak_normalize; },
     [](const StageSettings&) { return PASS_COST_PEAK; }},
    {_final_compress_stage, always, [](const StageSettings&) { return PASS_COST_FINAL_COMPRESS; }},
    {_audiobook_finish_stage, [](const StageSettings& s) { return s.audiobook.has_value(); },
     [](const StageSettings&) { return PASS_COST_AUDIOBOOK_FINISH; }},
};

}  // namespace

Result<std::string> run_chain(const std::string& source, const StageSettings& settings, StageContext& context) {
    // The block loops of every stage see the context's stop flag.
    const StopScope stop_scope(context.stop);
    if (context.stop_requested()) return Result<std::string>::cancelled();
    progress_next_pass();
    StageResult gained = _apply_gain_stage(source, settings, context);
    if (context.stop_requested()) return Result<std::string>::cancelled();
    if (!gained) return gained;

    // Every WAV handed on holds the source's frames, or the file fails: a
    // header wrapped past 4 GiB would let the next stage read only the rest.
    std::string current = gained.value();
    expect_frames(current, context.record.frames);
    for (const ChainStep& step : STEPS_AFTER_GAIN) {
        if (context.stop_requested()) return Result<std::string>::cancelled();
        if (!step.wanted(settings)) continue;
        progress_next_pass();
        StageResult next = step.run(current, settings, context);
        // A stage cut short by a stop request fails; that is no failure to log.
        if (context.stop_requested()) return Result<std::string>::cancelled();
        if (!next) {
            context.log(next.error());
            continue;
        }
        // The stage's input goes once its output exists; the source is never
        // on the list, so it is never touched.
        if (next.value() != current) expect_frames(next.value(), context.record.frames);
        if (next.value() != current && context.workspace.contains(current)) delete_temp(context.workspace, current);
        current = next.value();
    }
    return current;
}

std::vector<double> file_pass_costs(const StageSettings& settings) {
    std::vector<double> costs{PASS_COST_GAIN};
    for (const ChainStep& step : STEPS_AFTER_GAIN)
        if (step.wanted(settings)) costs.push_back(step.cost(settings));
    const std::string& format = settings.output.format;
    costs.push_back(PASS_COST_FINISHING);
    if (format == "mp3") {
        costs.push_back(PASS_COST_ENCODE_MP3);
        costs.push_back(PASS_COST_READ_BACK_MP3);
    } else if (format == "m4b") {
        costs.push_back(PASS_COST_ENCODE_M4B);
        costs.push_back(PASS_COST_READ_BACK_M4B);
    } else if (format == "flac") {
        costs.push_back(PASS_COST_WRITE_FLAC);
        costs.push_back(PASS_COST_READ_BACK_FLAC);
    } else {
        costs.push_back(PASS_COST_WRITE_WAV);
        costs.push_back(PASS_COST_READ_BACK_WAV);
    }
    return costs;
}

int chain_stage_count(const StageSettings& settings) {
    int count = 1;  // the gain stage
    for (const ChainStep& step : STEPS_AFTER_GAIN) count += step.wanted(settings) ? 1 : 0;
    return count;
}

}  // namespace zv
