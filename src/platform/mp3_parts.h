// MP3 files made by joining whole MP3 files end to end (chapters put
// together with `cat`, as downloaded books often are).
//
// Each part may begin with its own information frame (Xing, Info or VBRI)
// that states the length of that part only. A decoder that takes the first
// of them for the length of the whole file stops after the first part, so a
// joined file is decoded part by part: each part with its own information
// frame (which also trims its encoder delay and padding), all of them in the
// format of the first part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv {

/// A byte range of a file, `begin` included, `end` not.
struct ByteRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

/// A joined MP3 whose later part has another sample rate than its first:
/// both rates and where the change comes, for the message the log shows.
struct Mp3RateChange {
    int first_rate = 0;
    int other_rate = 0;
    double at_seconds = 0.0;
};

/// One part of an MP3 file: a byte range that starts with a frame.
struct Mp3Part {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    int sample_rate = 0;
    int channels = 0;
    /// Damaged stretches inside the range: bytes between two frames that are
    /// neither a frame nor a tag. The decoder never sees them, so it neither
    /// stops at them nor turns them into noise.
    std::vector<ByteRange> damaged;
};

/// The parts of the MP3 open on `fd`: a new part begins at every frame after
/// the first that is an information frame, and wherever the sample rate or
/// the channel count changes. A plain MP3 has one part. Empty when no frame
/// is found. A frame counts only when another frame, a tag or the end of the
/// file follows it, so a frame whose data runs into a damaged stretch is part
/// of that stretch.
std::vector<Mp3Part> find_mp3_parts(int fd);

/// Whether the file open on `fd` begins as an MP3: with ID3v2 tags, then a
/// frame that another frame, a tag or the end of the file follows.
bool begins_as_mp3(int fd);

/// Decodes the parts of one MP3 in turn as one stream of float frames in the
/// first part's channel count (a part with another count is mixed down or
/// doubled). A part at another sample rate fails the read with a message
/// that names both rates and where the change comes.
class JoinedMp3 {
public:
    /// Takes over `fd`, which stays open until this is destroyed.
    JoinedMp3(int fd, std::vector<Mp3Part> parts);
    ~JoinedMp3();
    JoinedMp3(const JoinedMp3&) = delete;
    JoinedMp3& operator=(const JoinedMp3&) = delete;

    /// False with error() set when the first part cannot be decoded.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int sample_rate() const { return parts_.front().sample_rate; }
    int channels() const { return parts_.front().channels; }
    /// The sum of the parts' lengths as their decoders state them.
    std::int64_t frames() const { return frames_; }
    /// How many damaged stretches the decoding leaves out.
    int damaged_stretches() const;
    /// Set, with error(), when a part changes the sample rate.
    const std::optional<Mp3RateChange>& rate_change() const { return rate_change_; }

    /// Reads up to `frames` frames into `out`; 0 at the end or on a failure
    /// (error() set then).
    std::size_t read(float* out, std::size_t frames);
    /// Moves to frame `frame` of the whole file.
    bool seek(std::int64_t frame);

private:
    struct Decoder;
    bool open_part(std::size_t index);

    int fd_;
    std::vector<Mp3Part> parts_;
    std::vector<std::int64_t> part_frames_;
    std::int64_t frames_ = 0;
    std::size_t current_ = 0;
    std::int64_t position_ = 0;  // frames given so far
    std::unique_ptr<Decoder> decoder_;
    std::vector<float> scratch_;
    std::string error_;
    std::optional<Mp3RateChange> rate_change_;
};

}  // namespace zv
