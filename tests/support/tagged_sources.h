// Tagged recordings of every source format, made by ffmpeg and, where it
// cannot write them (covers in Ogg, ID3 chunks in WAV), by TagLib's API:
// the same tags, a cover and three chapters in each format's own form.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zv::test {

/// The tags every tagged source carries, by ffprobe's names for them.
const std::map<std::string, std::string>& tagged_source_tags();
/// The chapters' start and end times in milliseconds, and their titles.
struct ChapterMark {
    long long start_ms;
    long long end_ms;
    std::string title;
};
const std::vector<ChapterMark>& tagged_source_chapters();
/// The seconds of audio in a tagged source.
inline constexpr double TAGGED_SOURCE_SECONDS = 6.0;

/// Writes speech-like audio tagged with tagged_source_tags(), a PNG front
/// cover and tagged_source_chapters() to `out`, in the format its extension
/// names (mp3, flac, ogg, opus, m4a, m4b, wav). False when a tool failed.
bool make_tagged_source(const std::filesystem::path& out);

/// What ffprobe sees of a file: its format tags (lower-case names), chapters
/// and whether an attached picture stream is there.
struct ProbedMetadata {
    std::map<std::string, std::string> tags;
    std::vector<ChapterMark> chapters;
    bool has_cover = false;
    std::string codec;  // of the first audio stream
};
ProbedMetadata probe_metadata(const std::filesystem::path& file);

}  // namespace zv::test
