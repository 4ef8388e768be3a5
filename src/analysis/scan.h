// Measuring a recording from a few segments spread over it.
#pragma once

#include <optional>
#include <string>

#include "analysis/metrics.h"
#include "config/config.h"

namespace zv {

/// Measures `path` (answered from the analysis cache while the file is
/// unchanged). Without `cfg` the configuration is loaded from config.json.
/// Gives nothing when the file cannot be analysed. Never throws.
std::optional<Metrics> scan_file(const std::string& path, int scan_seconds = 6,
                                 const Config* cfg = nullptr);

}  // namespace zv
