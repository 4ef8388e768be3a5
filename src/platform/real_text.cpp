/*
 * Turns a double into text by letting std::to_chars choose the shortest digits that read back as
 * the same number, then laying those digits out again by its own rules. Sign, digits and exponent
 * are separated once, and the exponent alone picks plain or exponent form.
 */
#include "platform/real_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zv {

std::string real_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    // Shortest scientific form "d.ddde±XX": split into digits and exponent.
    auto e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exp_text = s.substr(e + 1);
    bool exp_negative = exp_text.front() == '-';
    int exp = 0;
    // from_chars accepts no plus sign, so the sign is stepped over and applied afterwards.
    std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), exp);
    if (exp_negative) exp = -exp;

    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            // 0.06 arrives as digit 6 and exponent -2, so one zero goes between.
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (digits.size() <= static_cast<std::size_t>(exp) + 1) {
            out += digits;
            // 1500 arrives as 15 with exponent 3, so two zeros fill it up.
            out.append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exp) + 1);
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exp) + 1);
        }
        return out;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    int magnitude = exp < 0 ? -exp : exp;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

}  // namespace zv
