// The frames of an MP3 file as its headers describe them, read without a
// decoder: enough to tell a constant bitrate from a variable one.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace zv::test {

struct Mp3Frames {
    /// The bitrates (kbps) of the audio frames, the header frame left out.
    std::set<int> bitrates;
    /// The sample rates (Hz) of all frames.
    std::set<int> sample_rates;
    /// "Info" (constant bitrate), "Xing" (variable) or "" when the first
    /// frame carries no such header.
    std::string header_tag;
    int audio_frames = 0;
};

/// Walks the Layer III frames of `file` after any ID3v2 tag, up to an ID3v1
/// tag or the first byte that is not a frame header.
Mp3Frames read_mp3_frames(const std::filesystem::path& file);

}  // namespace zv::test
