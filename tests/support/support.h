// Helpers shared by the tests: scratch folders, generated audio, file checks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sound_file.h"

namespace zv::test {

namespace fs = std::filesystem;

/// A fresh folder under the system temp folder, removed when it goes out of scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

/// A sine of `seconds` at `freq` Hz and `amplitude`, on every channel.
AudioBuffer make_sine(int sample_rate, int channels, double seconds, double freq, double amplitude);
/// Writes a buffer as a 16-bit WAV; fails the test on error.
void write_wav(const fs::path& path, const AudioBuffer& audio);
/// The repository's source folder and the build folder.
fs::path source_dir();
fs::path binary_dir();
/// The shared folder of real recordings, if it exists beside the checkout.
fs::path shared_fixtures_dir();
/// /usr/bin/python3 (with numpy and scipy) for reference computations.
std::string reference_python();
/// Sets an environment variable of this process.
void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

}  // namespace zv::test

namespace zv::test {

/// Speech from espeak-ng, converted by sox to `sample_rate` and `channels`,
/// padded or cut to `seconds`, with a little noise mixed in when `noise` > 0.
/// The container follows the extension (.wav or .mp3). False when the tools
/// failed.
bool make_speech(const fs::path& out, double seconds, int sample_rate, int channels,
                 const std::string& words = "This is a test of the spoken word, read slowly and clearly.",
                 double noise = 0.0);

}  // namespace zv::test
