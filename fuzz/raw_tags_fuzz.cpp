// The tag-byte readers over arbitrary bytes: the start of a FLAC file (its
// Vorbis comments) and of an MP3 (its ID3v2 text frames), as a damaged or
// hostile download has them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "encode/raw_tags.h"
#include "localisation/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The same bytes as each kind of file: the readers look at their markers.
    for (const std::string& file : {std::string(bytes), "fLaC" + std::string(bytes), "ID3" + std::string(bytes)}) {
        for (const auto& field : zv::flac_vorbis_comments(file)) {
            bool repaired = false;
            // Whatever the bytes, the text carried on is valid UTF-8.
            if (!zv::utf8::valid(zv::utf8_or_latin1(field.bytes, repaired))) std::abort();
        }
        for (const auto& field : zv::id3v2_utf8_text_frames(file))
            if (field.bytes.empty() || field.bytes.size() > file.size()) std::abort();
    }
    return 0;
}
