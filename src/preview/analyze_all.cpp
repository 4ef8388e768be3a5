#include "preview/analyze_all.h"

namespace zv {

// Placeholder until the analysis lands.
void analyze_all(Session&, ControlPort&, const BatchHooks&) {}

}  // namespace zv
