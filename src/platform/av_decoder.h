// Decoding the sources libsndfile cannot read (AAC in MP4 or ADTS: M4A, M4B,
// AAC) through libavformat and libavcodec, in-process and a packet at a
// time, so a ten-hour book needs memory for a block, not for the book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zv {

/// Whether a file of this name is decoded here rather than by libsndfile.
bool decoded_by_av(const std::string& path);

/// Keeps ffmpeg's libraries from printing to standard error: their failures
/// reach the log as this program's own messages.
void silence_av_log();

/// An open compressed source giving interleaved 32-bit float frames at the
/// stream's own rate and channel count (nothing is resampled).
class AvDecoder {
public:
    AvDecoder();
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    /// Opens the first audio stream; false with error() set.
    bool open(const std::string& path);
    const std::string& error() const { return error_; }

    /// The length the container states (the decoded length may differ by a
    /// frame at the ends; readers read until nothing comes).
    std::int64_t frames() const { return frames_; }
    int sample_rate() const { return sample_rate_; }
    int channels() const { return channels_; }

    /// Moves to frame `frame`: the container's index gets near, decoding
    /// and dropping gets there exactly. False when the stream cannot seek.
    bool seek(std::int64_t frame);
    /// Reads up to `frames` frames into `out`; gives the count read, 0 at
    /// the end or on a failure (error() set then).
    std::size_t read(float* out, std::size_t frames);

private:
    struct State;
    bool decode_more();
    std::unique_ptr<State> s_;
    std::int64_t frames_ = 0;
    int sample_rate_ = 0;
    int channels_ = 0;
    std::string error_;
};

}  // namespace zv
