// Zero-phase (forward-backward) filtering through a cascade of sections.
//
// The channel is extended at both ends by P = 3 x (2 x sections + 1) samples
// of odd reflection about its end samples, so the filter's start-up transient
// falls outside it. Each pass starts every section in the steady state that a
// constant input equal to the pass's first sample would have left it in. The
// edge samples are dropped again afterwards.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dsp/butterworth.h"

namespace zv {

/// The edge length P of a cascade.
std::size_t zero_phase_edge(const SosCascade& sos);

/// The steady-state section states for a constant input of 1: section i's
/// state is scaled by the DC gains of the sections before it.
std::vector<std::array<double, 2>> sos_steady_state(const SosCascade& sos);

/// Filters `x` forward and backward in double precision. Throws
/// std::invalid_argument when `x` holds P samples or fewer.
std::vector<double> sosfiltfilt(const SosCascade& sos, std::span<const double> x);

/// The same filtering on `n` samples read from `x` with a stride (one channel
/// of an interleaved buffer), adding gain x result into `acc` (n values). The
/// forward pass is kept in `scratch` as single precision, which is as precise
/// as the audio this serves. Throws std::invalid_argument like sosfiltfilt.
void sosfiltfilt_add(const SosCascade& sos, const float* x, std::size_t n, std::size_t stride,
                     double gain, std::span<float> acc, std::vector<float>& scratch);

}  // namespace zv
