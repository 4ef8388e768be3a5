/*
 * Sorts recordings by file name alone: each question is a list of extensions put through one
 * shared suffix test, and no file is opened.
 */
#include "platform/audio_formats.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zv {

namespace {

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> extensions) {
    return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view ext) {
        if (name.size() < ext.size()) return false;
        const std::string_view tail = name.substr(name.size() - ext.size());
        // Only the name's side is lowered, so the listed extensions must be in lower case. The
        // size check above keeps both ranges equally long.
        return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    });
}

}  // namespace

bool is_audio_file_name(std::string_view name) {
    return ends_with_any(name, {".mp3", ".wav", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".m4b", ".aac"});
}

bool is_mp3_file_name(std::string_view name) { return ends_with_any(name, {".mp3"}); }

bool is_lossless_file_name(std::string_view name) { return ends_with_any(name, {".wav", ".flac"}); }

}  // namespace zv
