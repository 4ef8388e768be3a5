// The owner mark's text, the same on every system; the process id and the
// test whether it still runs come from process.cpp and process_win.cpp.
#include "platform/owner_mark.h"

#include <cstdio>

namespace zv::owner_marks {

std::string host_hash(std::string_view host) {
    // FNV-1a: a host name in eight characters that are safe in a file name.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : host) {
        h ^= c;
        h *= 16777619u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(h));
    return text;
}

std::string make(std::uint64_t pid, std::string_view host) {
    return "zv" + std::to_string(pid) + "-" + host_hash(host);
}

std::optional<Parsed> parse(std::string_view mark) {
    if (mark.size() < 2 + 1 + 1 + 8 || mark.substr(0, 2) != "zv") return std::nullopt;
    const auto dash = mark.find('-', 2);
    if (dash == std::string_view::npos || dash == 2 || dash > 2 + 19 || mark.size() != dash + 9) return std::nullopt;
    Parsed p;
    for (char c : mark.substr(2, dash - 2)) {
        if (c < '0' || c > '9') return std::nullopt;
        p.pid = p.pid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (char c : mark.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    p.host = std::string(mark.substr(dash + 1));
    return p;
}

}  // namespace zv::owner_marks
