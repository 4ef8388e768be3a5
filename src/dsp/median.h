// The median of a set of values, for the analysis's segment figures and the
// spectral gate's noise profile alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zv {

/// Median (mean of the two middle values for an even count); 0 when empty.
/// Taken by value: the values are partly reordered to find it.
template <class T>
double median(std::vector<T> values) {
    if (values.empty()) return 0.0;
    const auto mid = static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[static_cast<std::size_t>(mid)];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2.0;
}

}  // namespace zv
