// Whether the work that ends now sounds its beeps.
#pragma once

namespace zv {

struct Session;

/// Whether the configuration's `enable_beeps` is on (it is when absent).
bool beeps_enabled(Session& session);

}  // namespace zv
