// The ranges of the seven sliders, written once for the window, the batch
// tool's controls and the plan suggestions.
#pragma once

#include <algorithm>

#include "config/control_port.h"

namespace zv {

struct SliderRange {
    int min;
    int max;

    int clamp(int value) const { return std::clamp(value, min, max); }
};

/// The slider's range; the workers slider runs from 1 to the number of
/// processors (at least 1).
inline SliderRange slider_range(SliderRole role, int cpu_count) {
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

}  // namespace zv
