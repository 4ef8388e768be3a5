// The ranges and starting figures of the seven sliders, written once for the
// configuration, the window, the batch tool's controls and the plan.
#pragma once

#include <algorithm>

namespace zv {

/// The seven sliders, named by their role so an update finds the right one
/// even after the window was rebuilt.
enum class SliderRole { Denoise, Peak, RmsTarget, AnalysisRms, AnalysisSnr, AnalysisSeconds, MaxWorkers };

struct SliderRange {
    int min;
    int max;

    constexpr int clamp(int value) const { return std::clamp(value, min, max); }
};

/// The slider's range; the workers slider runs from 1 to the number of
/// processors (at least 1).
constexpr SliderRange slider_range(SliderRole role, int cpu_count) {
    switch (role) {
        case SliderRole::Denoise: return {0, 100};
        case SliderRole::Peak: return {80, 99};
        case SliderRole::RmsTarget: return {5, 30};
        case SliderRole::AnalysisRms: return {1, 30};
        case SliderRole::AnalysisSnr: return {-10, 60};
        case SliderRole::AnalysisSeconds: return {1, 30};
        case SliderRole::MaxWorkers: return {1, std::max(1, cpu_count)};
    }
    return {0, 0};
}

/// The figure a fresh configuration (and the reset command) gives a slider's
/// key, and the one used when a stored configuration lacks that key or holds
/// no number there. Three differ on purpose: configurations written before
/// the defaults were raised keep the figures they were made with.
struct SliderFigures {
    int default_value;
    int fallback;
};

constexpr SliderFigures slider_figures(SliderRole role) {
    switch (role) {
        case SliderRole::Denoise: return {50, 50};
        case SliderRole::Peak: return {99, 99};
        case SliderRole::RmsTarget: return {18, 18};
        case SliderRole::AnalysisRms: return {14, 10};
        case SliderRole::AnalysisSnr: return {14, 18};
        case SliderRole::AnalysisSeconds: return {20, 6};
        case SliderRole::MaxWorkers: return {1, 1};
    }
    return {0, 0};
}

}  // namespace zv
