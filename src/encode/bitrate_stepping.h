// The order of encoding attempts that keeps an MP3 under a size limit and
// gets past encoders that fail at some bitrates.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zv {

/// Step between two attempts, in kbps.
inline constexpr int BITRATE_STEP = 16;

/// One encoding attempt: (true, size in bytes) or (false, an error text).
/// `allowance` is what the encoder adds to any recording whatever its length
/// (an information frame, its delay and padding): the size limit lets that
/// much through, so that an encoding at the source's own bitrate is not
/// turned down for a few hundred bytes that carry no audio.
struct AttemptResult {
    bool ok = false;
    std::int64_t size = 0;
    std::string error;
    std::int64_t allowance = 0;
};

/// The bitrate an encoding starts at: `wanted` cut to a whole number, capped
/// at `max_limit`, then raised to `min_limit` (the minimum wins when the two
/// limits contradict each other).
int _start_bitrate(double wanted, int max_limit, int min_limit);

/// How the stepping ended. On success the wanted encoding is the one of the
/// latest successful attempt; `first_error` is the first attempt's error text
/// when that attempt failed.
struct SteppingOutcome {
    bool ok = false;
    int kept_bitrate = 0;
    std::string first_error;
};

/// Runs `attempt` at `start` and, as needed, at lower bitrates down to
/// `min_bitrate` (`first`, when given, is the result at `start`, already made):
///  - a first success that fits `size_limit` (or has none) ends it; a larger
///    one steps down by 16 kbps while the next step stays at or above the
///    minimum, until a result fits; a failed step stops, keeping the last
///    success, and the last encoding stays when no step is left;
///  - a failed first attempt is retried 16, 32, ... kbps lower down to the
///    minimum, ending at the first success that fits, and then once more at
///    exactly the minimum, which is kept whatever its size.
SteppingOutcome step_bitrates(int start, int min_bitrate, std::optional<std::int64_t> size_limit,
                              const std::function<AttemptResult(int bitrate)>& attempt,
                              std::optional<AttemptResult> first = std::nullopt);

/// The same choice as step_bitrates, made with one encoding where sizes can
/// be known beforehand. The stepping runs first on `forecast` (what each
/// attempt would give); when it ends below `start`, only its last bitrate is
/// encoded. A real result that matches its forecast ends it there; one too
/// large goes on stepping down from that bitrate; anything else (a failure,
/// a size that fits but differs from the forecast) runs step_bitrates from
/// `start` on real attempts.
SteppingOutcome step_bitrates_forecast(int start, int min_bitrate, std::optional<std::int64_t> size_limit,
                                       const std::function<AttemptResult(int bitrate)>& forecast,
                                       const std::function<AttemptResult(int bitrate)>& attempt);

}  // namespace zv
