// The output formats, in the order the format lists show them.
#pragma once

#include <array>
#include <string_view>

namespace zv {

inline constexpr std::array<std::string_view, 4> OUTPUT_FORMATS{"mp3", "wav", "flac", "m4b"};

inline bool is_output_format(std::string_view name) {
    for (auto f : OUTPUT_FORMATS)
        if (f == name) return true;
    return false;
}

}  // namespace zv
