// A stage run on plain values: its workspace list and the lines it logs.
#pragma once

#include <string>
#include <vector>

#include "batch/stage_settings.h"
#include "batch/stages.h"

namespace zv::test {

struct StageRun {
    CleanupList workspace;
    std::vector<std::string> logs;
    StageContext context;

    explicit StageRun(std::string source)
        : context{workspace, [this](const std::string& line) { logs.push_back(line); }, nullptr, std::move(source),
                  {}} {}
};

/// The settings a file with `plan` gets from the snapshot `cfg`.
inline StageSettings settings_for(const Config& cfg, const Plan& plan = {}) {
    auto settings = stage_settings_for(cfg, plan);
    return settings ? *settings : StageSettings{};
}

}  // namespace zv::test
