// Finding one member of a large JSON object without building the whole
// document: the analysis cache's lookup reads thousands of entries to use one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

struct MemberScan {
    enum class Result {
        Found,      // the text is a valid object holding the member
        Absent,     // the text is a valid object without the member
        Undecided,  // anything else: parse the text in full to know
    } result = Result::Undecided;
    std::string_view value;  // the member's value text, when found (the last one if repeated)
};

/// Checks that `text` is one well-formed JSON object and finds the top-level
/// member named `key`. Strict and conservative: whatever it does not accept
/// for certain (a byte-order mark, a \u escape of a surrogate, deep nesting,
/// non-standard words) is Undecided, never mistaken for valid.
MemberScan find_top_level_member(std::string_view text, std::string_view key);

}  // namespace zv
