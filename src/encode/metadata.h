// What a player shows of a recording (title, author, cover, chapters), read
// from a source in whatever form its format keeps it and written into an
// output in that output's own form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zv {

/// The output forms a recording's metadata is written in.
enum class TagForm { Mp3, Flac, Wav, M4b };

struct CoverPicture {
    std::string mime;         // "image/jpeg", "image/png"
    std::string description;
    int type = 3;             // the ID3/FLAC picture type; 3 is the front cover
    std::string data;         // the image file's bytes
};

struct Chapter {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string title;
};

/// The common set: text fields under their TagLib property names (TITLE,
/// ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, DISCNUMBER, DATE, GENRE, COMMENT,
/// COMPOSER, the narrator's usual place), each with its values in order.
struct RecordingMetadata {
    std::map<std::string, std::vector<std::string>> fields;
    std::vector<CoverPicture> pictures;
    std::vector<Chapter> chapters;
    /// Fields whose text was not valid UTF-8 and was read as Latin-1, for
    /// the log; the tag library alone would have dropped them.
    std::vector<std::string> repaired_fields;

    bool empty() const { return fields.empty() && pictures.empty() && chapters.empty(); }
};

/// An upper bound on the bytes `meta` adds to a file in any tag form. The tag
/// library grows a file in place and does not report a write that failed, so
/// this much must be free on the volume before it writes.
std::uintmax_t metadata_size_bound(const RecordingMetadata& meta);

/// The property names of the common set.
const std::vector<std::string>& common_field_names();

/// The chapters of a file as read_metadata() reads them, whatever its name.
std::vector<Chapter> read_file_chapters(const std::string& path);

/// The chapters of `source` that `written` lacks, or holds with another
/// title: each as its number from 1, its title's beginning and its size,
/// for the log.
std::vector<std::string> chapters_not_carried(const std::vector<Chapter>& source, const std::vector<Chapter>& written);

/// Reads `path`'s metadata by its extension: ID3v2/ID3v1 of an MP3, Vorbis
/// comments and pictures of FLAC, Ogg and Opus, MP4 atoms of M4A/M4B/AAC,
/// the ID3 or LIST/INFO chunk of a WAV; chapters through libavformat (ID3
/// CHAP frames, Vorbis CHAPTERxxx comments, MP4 chapter lists). A file that
/// cannot be read gives an empty record.
RecordingMetadata read_metadata(const std::string& path);

/// Writes `meta` into `path` (whatever its name) in the form of `form`:
/// ID3v2.4 with APIC and CHAP/CTOC frames; Vorbis comments with CHAPTERxxx
/// and PICTURE blocks; an `id3 ` chunk beside LIST/INFO; MP4 atoms (an M4B's
/// chapters are written by its muxer). Gives (ok, failure text).
std::pair<bool, std::string> write_metadata(const std::string& path, TagForm form, const RecordingMetadata& meta);

}  // namespace zv
