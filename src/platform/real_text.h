// Reals as text, in the one form the JSON files and the log templates share.
#pragma once

#include <string>

namespace zv {

/// A real in its shortest round-trip form: "14.0", "0.06", "1e-05", "1e+16"
/// (plain between 1e-4 and 1e16, else exponent form with a sign and at least
/// two digits); "nan", "inf" and "-inf" for numbers that are not finite.
std::string real_text(double value);

}  // namespace zv
