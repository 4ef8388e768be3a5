// The file names the program takes for recordings.
#pragma once

#include <string_view>

namespace zv {

/// Whether a name ends (any letter case) in the extension of a recording the
/// program reads: MP3, WAV, FLAC, Ogg Vorbis, Opus, M4A, M4B or AAC. Such a
/// file is queued as a source and never copied along as a non-audio file.
bool is_audio_file_name(std::string_view name);

/// Whether the name is of an MP3 (any letter case).
bool is_mp3_file_name(std::string_view name);

/// Whether the name is of a lossless recording (WAV, FLAC): its MP3 gets the
/// bitrate of uncompressed audio.
bool is_lossless_file_name(std::string_view name);

}  // namespace zv
