// Digital Butterworth band filters as cascades of second-order sections.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace zv {

/// One second-order section: b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2
/// (a[0] is always 1).
struct Biquad {
    std::array<double, 3> b{};
    std::array<double, 3> a{1.0, 0.0, 0.0};
};

using SosCascade = std::vector<Biquad>;

/// Band edges in Hz; a missing edge leaves that side open.
struct BandEdges {
    std::optional<double> low;
    std::optional<double> high;
};

/// Designs the filter of one equaliser band at sample rate `sr`: a low-pass of
/// `order` at `high` when only the high edge is given, a high-pass of `order`
/// at `low` when only the low edge is given, and a band-pass with order
/// parameter `order` (2 x order poles) between both. The design is the
/// classic one: analog prototype, pre-warped edges, bilinear transform, poles
/// paired with their nearest zeros into sections, the section whose poles lie
/// closest to the unit circle last.
///
/// Gives nothing when both edges are missing. Throws std::invalid_argument
/// when an edge is not strictly between 0 Hz and the Nyquist frequency, when
/// the low edge is not below the high edge, or when `order` is below 1.
std::optional<SosCascade> _design_band_sos(double sr, const BandEdges& band, int order = 4);

}  // namespace zv
