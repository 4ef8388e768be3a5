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
};

bool always(const StageSettings&) { return true; }

// The stages after the gain stage, in the order they run.
const ChainStep STEPS_AFTER_GAIN[] = {
    {_denoise_stage, [](const StageSettings& s) { return s.denoise; }},
    {_eq_stage, always},
    {_peak_normalize_stage, [](const StageSettings& s) { return s.peak_normalize; }},
    {_final_compress_stage, always},
    {_audiobook_finish_stage, [](const StageSettings& s) { return s.audiobook.has_value(); }},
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

int chain_stage_count(const StageSettings& settings) {
    int count = 1;  // the gain stage
    for (const ChainStep& step : STEPS_AFTER_GAIN) count += step.wanted(settings) ? 1 : 0;
    return count;
}

}  // namespace zv
