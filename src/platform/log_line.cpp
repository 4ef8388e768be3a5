#include "platform/log_line.h"

#include <cstdio>
#include <ctime>

namespace zv {

std::string format_log_line(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    return stamp + text;
}

}  // namespace zv
