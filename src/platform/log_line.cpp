/*
 * Stamps text with the current local time, using conversions that fill a local struct, not a
 * shared static one.
 */
#include "platform/log_line.h"

#include <cstdio>
#include <ctime>

namespace zv {

std::tm local_time(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::string format_log_line(const std::string& text) {
    const std::tm local = local_time(std::time(nullptr));
    // "[09:05:07] " needs 12 bytes, terminator included.
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    return stamp + text;
}

}  // namespace zv
