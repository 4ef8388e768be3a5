// Encoding the finished WAV of a recording into the output MP3.
//
// The WAV is streamed through LAME in blocks of 65536 frames, so recordings
// of many hours never sit in memory whole. The bitrate stays between the
// configured limits; an MP3 too small to be real is rejected; the bitrate
// steps down by 16 kbps to bring the MP3 under a size limit or to get past a
// failing attempt. Without LAME the command-line tool ffmpeg encodes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zv {

/// The encoder's name in the messages that mention it.
inline constexpr const char* LAME_ENCODER_NAME = "LAME";

/// The failure of an encoding; what() is the message for the user.
class Mp3EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What one attempt did, for observers (tests, benchmarks).
struct Mp3Attempt {
    int bitrate = 0;
    int channels = 0;
    bool ok = false;
    std::int64_t size = 0;
    std::string error;
};

/// The bitrate an encoding ended on.
struct Mp3Encoded {
    /// The bitrate in effect in kbps; 0 when an MP3 was copied, not encoded.
    int bitrate = 0;
    /// The bitrate the encoding started at (the wanted one within the limits).
    int wanted_bitrate = 0;
    /// Lowered to keep the MP3 within the size limit (otherwise, when lower,
    /// because encoding at the higher bitrates failed).
    bool size_limited = false;
};

struct Mp3EncodeOptions {
    /// Wanted bitrate in kbps; without it the WAV's probed bitrate, or 128.
    std::optional<double> bitrate;
    /// A single-channel MP3 whatever the WAV holds.
    bool force_mono = false;
    /// Output rate for the command-line encoder only; 0 or none: the tool's choice.
    std::optional<double> target_sr;
    /// Output rate for either encoder, over `target_sr`; the size forecast
    /// and every attempt use it. None: each encoder's own choice.
    std::optional<int> out_rate;
    int max_bitrate_limit = 320;
    int min_bitrate_limit = 32;
    /// Size limit in bytes (the source file's size); none, 0 or less: no limit.
    std::optional<std::int64_t> orig_source_size;
    /// Called after every attempt, in order.
    std::function<void(const Mp3Attempt&)> on_attempt;
    /// Called with the finished MP3, still under its temporary name, and the
    /// bitrate it was made at, just before it takes the name `mp3_path`: work
    /// done here (adding tags) is never seen half-done under the final name.
    std::function<void(const std::string& finished_mp3, const Mp3Encoded& encoded)> before_placing;
};

/// Encodes `wav_path` into `mp3_path`, created or replaced only when an
/// encoding succeeded; a name ending in ".mp3" (any case) is copied instead,
/// with its permission bits and times. Throws Mp3EncodeError with the
/// message for the user, or WriteFailure when the MP3 could not be written
/// (then no lower bitrate is tried). A failure leaves whatever was at
/// `mp3_path` untouched and no file of its own behind.
///
/// With LAME and a size limit the bitrate that the stepping would end on is
/// found before encoding, from the sizes LAME's frame layout gives; one
/// encoding then confirms it, and the stepping goes on as usual only where
/// the real size says otherwise.
Mp3Encoded encode_wav_to_mp3_chunked(const std::string& wav_path, const std::string& mp3_path,
                                     const Mp3EncodeOptions& options = {});

/// The suspicious-size rule: an MP3 counts only when its size exceeds
/// max(800, whole part of frames x channels x 2 x 0.01) bytes. Gives
/// (accepted, size), or (false, 0) when the size cannot be read.
std::pair<bool, std::int64_t> mp3_size_ok(const std::string& mp3_path, std::int64_t frames, int channels);
/// The bound of that rule, in bytes.
std::int64_t suspicious_size_bound(std::int64_t frames, int channels);

/// Which encoder the attempts use.
enum class Mp3Backend { Lame, Command };

/// LAME when it is linked in, unless a backend was forced.
Mp3Backend mp3_backend();
/// Forces a backend for the whole process (nothing: back to the default).
/// Lets a build or a test run the command-line path on purpose.
void force_mp3_backend(std::optional<Mp3Backend> backend);

}  // namespace zv
