// Carrying the ID3 tag of an MP3 source over to the MP3 made from it.
#pragma once

#include <string>
#include <utility>

namespace zv {

/// Gives `dst_mp3` a copy of every frame of the ID3v2 tag of `src_mp3`
/// (pictures, chapters with their sub-frames, comments, text in any
/// encoding, frames no reader knows), replacing any tag `dst_mp3` had; the
/// tag keeps the source's version (2.3 or 2.4). Returns (true, "ID3 tagovi
/// kopirani"), (false, "Izvor nema ID3 tagove") for a source without a tag
/// or with an empty one, or (false, "Greška pri kopiranju tagova: ...") on
/// any other failure to read or build the tag.
///
/// The tagged file is written beside `dst_mp3` with every write checked and
/// renamed over it only when complete, so `dst_mp3` is never left cut off;
/// a write that fails (a full disk) throws WriteFailure.
std::pair<bool, std::string> copy_id3_tags(const std::string& src_mp3, const std::string& dst_mp3);

}  // namespace zv
