#include "batch/runner.h"

namespace zv {

// Placeholder until the processing chain is joined up.
FileResult BatchRunner::process_single_file(const std::string& path) {
    return {path, STATUS_ERROR, "not available yet"};
}

}  // namespace zv
