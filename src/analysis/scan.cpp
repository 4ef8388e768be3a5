#include "analysis/scan.h"

namespace zv {

// Placeholder until the analysis lands: no analysis available.
std::optional<Metrics> scan_file(const std::string&, int, const Config*) { return std::nullopt; }

}  // namespace zv
