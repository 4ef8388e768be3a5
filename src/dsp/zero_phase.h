// Zero-phase (forward-backward) filtering through cascades of sections.
//
// The channel is extended at both ends by P = 3 x (2 x sections + 1) samples
// of odd reflection about its end samples, so the filter's start-up transient
// falls outside it. Each pass starts every section in the steady state that a
// constant input equal to the pass's first sample would have left it in. The
// edge samples are dropped again afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/butterworth.h"

namespace zv {

/// The edge length P of a cascade.
std::size_t zero_phase_edge(const SosCascade& sos);

/// How many samples a zero-phase pass must run before the samples it is to
/// deliver, when it starts inside a longer channel, so that its start-up
/// transient has decayed to `tolerance` of the signal: the transient shrinks
/// by the radius of the slowest pole each sample. The edge length is added,
/// since the pass extends its start by that much. Throws
/// std::invalid_argument for a cascade with a pole on or outside the unit
/// circle.
std::size_t zero_phase_margin(const SosCascade& sos, double tolerance = 1e-9);

/// The steady-state section states for a constant input of 1: section i's
/// state is scaled by the DC gains of the sections before it.
std::vector<std::array<double, 2>> sos_steady_state(const SosCascade& sos);

/// Filters `x` forward and backward in double precision. Throws
/// std::invalid_argument when `x` holds P samples or fewer.
std::vector<double> sosfiltfilt(const SosCascade& sos, std::span<const double> x);

/// Filters one channel through every cascade of `bank` with zero phase and
/// replaces it by the weighted sum of the results. The channel is `n` samples
/// read and written with `stride` (one channel of an interleaved buffer).
/// All cascades run side by side in one sweep each way, which keeps the
/// processor busy while each waits on its own recursion. The forward results
/// are kept in single precision (the precision of the audio itself): one in
/// the channel, the others in `scratch`. Throws std::invalid_argument when
/// the channel is not longer than the largest P.
void sosfiltfilt_mix(std::span<const SosCascade> bank, std::span<const double> weights, float* x, std::size_t n,
                     std::size_t stride, std::vector<float>& scratch);

}  // namespace zv
