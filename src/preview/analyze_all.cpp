/*
 * Analyses the queued recordings one after another and reports on each, then on all together. The
 * paths are copied from the session first, and one settings snapshot serves the whole run. Each
 * plan is logged, kept for the averages and then applied to the controls, so a failure in that
 * last step costs the run nothing. The session's stop flag is tested around each analysis. After
 * the loop the cache is flushed, and the run ends in one of three ways: stopped, without results,
 * or complete with averages and a pruned cache.
 */
#include "preview/analyze_all.h"
#include "platform/file_ops.h"

#include <filesystem>
#include <vector>

#include "analysis/cache.h"
#include "analysis/plan.h"
#include "analysis/suggestions.h"
#include "config/beeps.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/stop_request.h"

namespace zv {

namespace {

void set_analysis_progress(ControlPort& port, int pct) {
    port.post_update(SetProgress{pct, text("progress_name_analysis_pct", {{"pct", pct}}),
                                 text("progress_label_analysis_pct", {{"pct", pct}})});
}

std::string file_name(const std::string& path) { return path_text(to_path(path).filename()); }

}  // namespace

const char* quality_rating_key(const Metrics& m) {
    // The order of the tests matters: a clipped recording is rated so however good its other
    // values are. With rms 0.2, snr_db 30 and centroid 1500 the second row fails on the centroid
    // and the third gives "quality_solid".
    if (m.clip_ratio > 0.01 || m.peak >= 0.995) return "quality_clipped";
    if (m.rms > 0.15 && m.snr_db > 25 && m.centroid > 1800) return "quality_good";
    if (m.rms > 0.08 && m.snr_db > 18) return "quality_solid";
    if (m.rms < 0.04 || m.snr_db < 10) return "quality_quiet_noisy";
    return "quality_average";
}

void analyze_all(Session& session, ControlPort& port, const BatchHooks& hooks) {
    std::vector<std::string> queue;
    {
        // The lock is held only for the copy, so the session is not blocked while the files are
        // analysed.
        std::lock_guard guard(session.lock);
        for (const auto& f : session.files) queue.push_back(f.path);
    }
    if (queue.empty()) {
        port.post_log(text("log_no_files_analyze"));
        return;
    }
    if (beeps_enabled(session) && hooks.beep_ok) hooks.beep_ok();
    // This comes before the snapshot, so that what it stores in the session is part of the
    // settings used below.
    read_back_controls(session, port);
    // Every file is planned with the settings from before the command; the
    // suggestions it shows change none of them.
    const Config settings = settings_snapshot(session);
    port.post_log(text("log_analyze_all_start"));
    set_analysis_progress(port, 0);

    // A stop ends the analysis of the current file at its next block; only
    // the cache is written by then, so nothing half done is shown.
    const StopScope stop_scope(&session.cancel_requested);
    std::vector<Plan> plans;
    const std::size_t n = queue.size();
    std::size_t analysed = 0;
    for (std::size_t i = 0; i < n && !session.cancel_requested; ++i) {
        const std::string& path = queue[i];
        // The bar counts the files finished before this one: three files show 0, 33 and 66, and
        // 100 comes only after the loop.
        set_analysis_progress(port, static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0));
        Plan plan;
        try {
            plan = decide_pipeline(settings, port, path);
            // A plan that returns after a stop may be incomplete, so it is neither logged, kept
            // nor counted.
            if (session.cancel_requested) break;
            if (plan.metrics) {
                const Metrics& m = *plan.metrics;
                port.post_log(text("log_analysis_result",
                                   {{"file", file_name(path)},
                                    {"ocena", text(quality_rating_key(m))},
                                    {"rms", m.rms},
                                    {"peak", m.peak},
                                    {"snr", m.snr_db},
                                    {"centroid", m.centroid},
                                    {"low", m.low_freq_ratio},
                                    {"clip", m.clip_ratio}}));
            } else {
                port.post_log(text("log_analysis_unavailable_for", {{"file", file_name(path)}}));
            }
            // A plan without metrics is kept too, so a non-empty list does not mean that anything
            // was measured.
            plans.push_back(plan);
        } catch (const std::exception& e) {
            // An exception that arrives after a stop is taken as its result and not logged as an
            // analysis error.
            if (session.cancel_requested) break;
            port.post_log(text("log_analysis_error", {{"p", path}, {"e", e.what()}}));
            // A failed file counts as done in the stop message, though it adds no plan.
            ++analysed;
            continue;
        }
        ++analysed;
        try {
            apply_plan_to_ui(session, port, plan);
            // Without a suggestion both names fall back to the "off" profile, which goes through
            // the same translation tables.
            const std::string preset = plan.suggested ? plan.suggested->preset : "Isključeno";
            const std::string eq = plan.suggested ? plan.suggested->eq : "Isključeno";
            port.post_log(text("log_suggested_preset", {{"file", file_name(path)},
                                                        {"preset", translated_name(preset, PRESET_NAME_KEYS)},
                                                        {"eq", translated_name(eq, EQ_NAME_KEYS)},
                                                        {"conf", plan.confidence}}));
        } catch (...) {
            // Suggestions are a convenience; the next file is analysed all the same.
        }
    }
    // Placed before the early returns, so a stopped run or one without results also flushes its
    // entries.
    flush_analysis_cache();

    const bool beeps = beeps_enabled(session);
    if (session.cancel_requested) {
        // The suggestions already shown stay; the cache keeps every entry,
        // as the files not reached were not looked at.
        port.post_log(text("log_analysis_stopped", {{"done", static_cast<long long>(analysed)},
                                                    {"total", static_cast<long long>(n)}}));
        if (beeps && hooks.beep_err) hooks.beep_err();
        return;
    }
    // Without a stop, this is reached only when the analysis of every file threw.
    if (plans.empty()) {
        port.post_log(text("log_analysis_no_results"));
        // The bar's name keeps its last text; only the value and label go back.
        port.post_update(SetProgress{0, {}, text("progress_label_0")});
        if (beeps && hooks.beep_err) hooks.beep_err();
        return;
    }
    set_analysis_progress(port, 100);

    double rms = 0, peak = 0, centroid = 0, snr = 0, low = 0;
    int measured = 0;
    for (const auto& plan : plans) {
        if (!plan.metrics) continue;
        rms += plan.metrics->rms;
        peak += plan.metrics->peak;
        centroid += plan.metrics->centroid;
        snr += plan.metrics->snr_db;
        low += plan.metrics->low_freq_ratio;
        ++measured;
    }
    if (measured > 0) {
        // The divisor is the number of measured plans: with three plans and one lacking metrics,
        // the sums are divided by 2.
        const double k = measured;
        port.post_log(text("log_analysis_average", {{"rms", rms / k},
                                                    {"peak", peak / k},
                                                    {"centroid", centroid / k},
                                                    {"snr", snr / k},
                                                    {"low", low / k}}));
    }
    if (beeps && hooks.beep_ok) hooks.beep_ok();
    // The queue as copied at the start decides what is kept, including files whose analysis
    // failed.
    prune_analysis_cache(queue);
}

}  // namespace zv
