// How much disk a file's processing takes, and the messages of a file that
// finds too little.
//
// The chain keeps at most two of its 16-bit intermediate WAVs in the
// workspace at a time (a stage's input and its output; at the end the last
// stage's WAV and the finishing pass's). The output is written beside its
// final name: an MP3 may exist twice there for a moment (the kept encoding
// and the next attempt, or the encoding and its tagged copy), an M4B, a WAV
// or a FLAC once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sound_file.h"

namespace zv {

struct SpaceNeeds {
    std::uintmax_t workspace = 0;  // bytes in the temp workspace
    std::uintmax_t output = 0;     // bytes in the output folder
};

/// The needs of a recording of `frames` frames of `channels` channels at
/// `sample_rate`, written as `format` ("mp3", "wav", "flac" or "m4b"); an MP3
/// or M4B at `mp3_kbps` with the source's tag of `tag_bytes` copied onto it.
SpaceNeeds space_needs(std::int64_t frames, int channels, int sample_rate, const std::string& format, int mp3_kbps,
                       std::uintmax_t tag_bytes);

/// The size of the ID3v2 tag at the start of `path` (0 when it has none).
std::uintmax_t id3v2_tag_bytes(const std::string& path);

/// "Nema dovoljno slobodnog prostora u {d}: potrebno je oko {need} MB,
/// slobodno je {free} MB" (free read from the volume when not given).
std::string no_space_text(const std::string& folder, std::uintmax_t need,
                          std::optional<std::uintmax_t> free = std::nullopt);

/// The file's message for a write that failed: no_space_text for the folder
/// of the file when the volume is full, the write's own failure otherwise.
std::string write_failure_text(const WriteFailure& failure, std::uintmax_t need);

}  // namespace zv
