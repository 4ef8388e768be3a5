// The text of the owner marks of platform/process.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::owner_marks {

/// Eight hex digits for a host name.
std::string host_hash(std::string_view host);
/// "zv<pid>-<host hash>".
std::string make(std::uint64_t pid, std::string_view host);

struct Parsed {
    std::uint64_t pid = 0;
    std::string host;  // the host hash
};
/// The parts of a mark; nothing for text that is no mark.
std::optional<Parsed> parse(std::string_view mark);

}  // namespace zv::owner_marks
