/*
 * Picks the bitrate to encode at by trying attempts in descending order and checking each result
 * against an optional size limit. The encoder is reached only through callbacks, so the same
 * stepping runs on real encodings or on forecasts. The forecast variant plans first, encodes the
 * planned bitrate, and falls back to real stepping when the two disagree.
 */
#include "encode/bitrate_stepping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace zv {

int _start_bitrate(double wanted, int max_limit, int min_limit) {
    double whole = std::trunc(wanted);
    // NaN fails the comparison and so takes the minimum, like negative infinity.
    if (!std::isfinite(whole)) whole = whole > 0 ? max_limit : min_limit;
    // Converting a double outside int's range is undefined, so the clamp must come before the
    // cast.
    whole = std::clamp(whole, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    int b = static_cast<int>(whole);
    if (b > max_limit) b = max_limit;
    if (b < min_limit) b = min_limit;
    return b;
}

namespace {

// The bound is inclusive: with a limit of 1000 and an allowance of 24, 1024 fits and 1025 does
// not.
bool fits(const AttemptResult& r, std::optional<std::int64_t> size_limit) {
    return !size_limit || r.size <= *size_limit + r.allowance;
}

}  // namespace

SteppingOutcome step_bitrates(int start, int min_bitrate, std::optional<std::int64_t> size_limit,
                              const std::function<AttemptResult(int bitrate)>& attempt,
                              std::optional<AttemptResult> made) {
    auto fits = [&](const AttemptResult& r) { return zv::fits(r, size_limit); };
    SteppingOutcome out;

    int b = start;
    AttemptResult first = made ? std::move(*made) : attempt(b);
    if (first.ok) {
        out.ok = true;
        out.kept_bitrate = b;
        if (fits(first)) return out;
        // From 64 with a minimum of 40 this tries 48 and stops; 40 itself is not tried here.
        while (b - BITRATE_STEP >= min_bitrate) {
            b -= BITRATE_STEP;
            AttemptResult r = attempt(b);
            if (!r.ok) return out;  // the previous success stays
            out.kept_bitrate = b;
            if (fits(r)) return out;
        }
        return out;  // nothing lower is allowed: the last encoding stays
    }

    out.first_error = first.error;
    for (b = start - BITRATE_STEP; b >= min_bitrate; b -= BITRATE_STEP) {
        AttemptResult r = attempt(b);
        if (r.ok && fits(r)) {
            out.ok = true;
            out.kept_bitrate = b;
            return out;
        }
    }
    // Runs even if the loop already tried the minimum, since an oversized success there was passed
    // over.
    AttemptResult last = attempt(min_bitrate);
    if (last.ok) {
        out.ok = true;
        out.kept_bitrate = min_bitrate;
    }
    return out;
}

SteppingOutcome step_bitrates_forecast(int start, int min_bitrate, std::optional<std::int64_t> size_limit,
                                       const std::function<AttemptResult(int bitrate)>& forecast,
                                       const std::function<AttemptResult(int bitrate)>& attempt) {
    std::map<int, std::int64_t> expected_size;
    const SteppingOutcome plan = step_bitrates(start, min_bitrate, size_limit, [&](int bitrate) {
        AttemptResult r = forecast(bitrate);
        expected_size[bitrate] = r.size;
        return r;
    });
    // A plan that fails, passes a failure or stays at the start begins like
    // the ordinary stepping anyway.
    if (!plan.ok || !plan.first_error.empty() || plan.kept_bitrate == start)
        return step_bitrates(start, min_bitrate, size_limit, attempt);

    const int chosen = plan.kept_bitrate;
    AttemptResult real = attempt(chosen);
    // A match ends it even above the limit: the plan found no usable lower step.
    if (real.ok && real.size == expected_size[chosen]) return plan;
    // Handing over the result spares a second encoding at this bitrate.
    if (real.ok && !fits(real, size_limit)) return step_bitrates(chosen, min_bitrate, size_limit, attempt, std::move(real));
    return step_bitrates(start, min_bitrate, size_limit, attempt);
}

}  // namespace zv
