/*
 * Estimates the disk space a recording's processing takes and words the messages for a volume with
 * too little. space_needs works from the frame count and the bitrate alone, without looking at the
 * disk; id3v2_tag_bytes reads a tag's size from its header. The message functions take a need in
 * bytes and show it in whole units of 1048576, and write_failure_text hands on to no_space_text
 * when the volume is full.
 */
#include "encode/space_needs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "localisation/texts.h"
#include "platform/file_ops.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MIB = 1048576;
// Headers, the MP3's information frame, a tag's padding, rounding.
constexpr std::uintmax_t SLACK = MIB;

// Rounds up, while the free space is rounded down, so a real shortage never shows as two equal
// numbers.
long long whole_mib(std::uintmax_t bytes) { return static_cast<long long>((bytes + MIB - 1) / MIB); }

}  // namespace

SpaceNeeds space_needs(std::int64_t frames, int channels, int sample_rate, const std::string& format, int mp3_kbps,
                       std::uintmax_t tag_bytes) {
    const auto n = static_cast<std::uintmax_t>(std::max<std::int64_t>(frames, 0));
    // One minute of mono at 48000 Hz: 2880000 x 2 + 1048576 = 6808576 bytes, so the workspace
    // needs 13617152.
    const std::uintmax_t pcm = n * static_cast<std::uintmax_t>(std::max(channels, 1)) * 2 + SLACK;
    SpaceNeeds needs;
    needs.workspace = 2 * pcm;
    // The coded formats by their bitrate (the M4B's AAC is asked for the
    // MP3's bitrate or less); the PCM ones by their samples.
    const double seconds = sample_rate > 0 ? static_cast<double>(n) / sample_rate : 0.0;
    // The same minute at 128 kbps: 60 x 128000 / 8 = 960000 bytes, plus the slack.
    const auto coded = static_cast<std::uintmax_t>(seconds * std::max(mp3_kbps, 8) * 1000.0 / 8.0) + SLACK;
    if (format == "mp3")
        needs.output = 2 * coded + tag_bytes;
    else if (format == "m4b")
        needs.output = coded + tag_bytes;  // written once; the tags go into it in place
    else
        needs.output = pcm;
    return needs;
}

std::uintmax_t id3v2_tag_bytes(const std::string& path) {
    unsigned char h[10] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
    // Seven bits a byte; the ten header bytes are not in the stored size, so 00 00 02 01 gives 10
    // + 257 = 267.
    return 10 + ((std::uintmax_t{h[6]} & 0x7F) << 21 | (std::uintmax_t{h[7]} & 0x7F) << 14 |
                 (std::uintmax_t{h[8]} & 0x7F) << 7 | (std::uintmax_t{h[9]} & 0x7F));
}

std::string no_space_text(const std::string& folder, std::uintmax_t need, std::optional<std::uintmax_t> free) {
    if (!free) {
        std::error_code ec;
        const auto info = fs::space(folder, ec);
        // Free space that cannot be read counts as 0.
        free = ec ? 0 : info.available;
    }
    return text("log_no_space", {{"d", folder}, {"need", whole_mib(need)}, {"free", static_cast<long long>(*free / MIB)}});
}

std::string write_failure_text(const WriteFailure& failure, std::uintmax_t need) {
    if (failure.out_of_space()) return no_space_text(path_text(to_path(failure.path()).parent_path()), need);
    return text("log_write_failed", {{"p", failure.path()}, {"e", failure.what()}});
}

}  // namespace zv
