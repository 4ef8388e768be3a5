// Tag texts read from their bytes, for what the tag library gives up on: a
// Vorbis comment or an ID3v2 UTF-8 text frame whose text is not valid UTF-8
// (a Latin-1 "Café" written by an old tagger). The library drops such a
// field whole, or keeps it empty; these readers find it again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

/// One text field as the file holds it: the common set's property name
/// (TITLE, ARTIST, ...) and the text's bytes, not yet checked.
struct RawTagText {
    std::string field;
    std::string bytes;
};

/// The comments of the VORBIS_COMMENT block of the FLAC file `file` (its
/// bytes from the start; the metadata blocks suffice), keys upper-cased.
/// Empty when there is none or the block is malformed.
std::vector<RawTagText> flac_vorbis_comments(std::string_view file);

/// The text frames of the common set (TIT2, TPE1, TALB, TPE2, TRCK, TPOS,
/// TDRC or TYER, TCON, TCOM) in the ID3v2.3 or 2.4 tag at the start of
/// `file` whose encoding is UTF-8, each value of a frame on its own. Frames
/// that are compressed, encrypted or unsynchronised are passed over.
std::vector<RawTagText> id3v2_utf8_text_frames(std::string_view file);

/// `bytes` as UTF-8 text: unchanged when they are valid UTF-8, otherwise
/// read as Latin-1, with `repaired` set.
std::string utf8_or_latin1(std::string_view bytes, bool& repaired);

}  // namespace zv
