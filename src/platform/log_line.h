// The time-stamped form of a log line: "[HH:MM:SS] text".
#pragma once

#include <ctime>
#include <string>

namespace zv {

/// "[", the local time of day (24-hour, two digits each), "] " and the text.
/// Only the first line of a multi-line text carries the stamp.
std::string format_log_line(const std::string& text);

/// The local calendar time of `t`.
std::tm local_time(std::time_t t);

}  // namespace zv
