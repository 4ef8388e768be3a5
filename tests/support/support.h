// Helpers shared by the tests: scratch folders, generated audio, file checks.
#pragma once

#include <cmath>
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
/// An amplitude (1.0 = full scale) in decibels.
inline double db(double amplitude) { return 20.0 * std::log10(amplitude); }

/// The RMS of the speech alone in mono samples at `rate`: the 20 ms frames
/// within 40 dB of the loudest one.
double active_rms(const std::vector<float>& samples, int rate);

AudioBuffer make_sine(int sample_rate, int channels, double seconds, double freq, double amplitude);
/// Writes a buffer as a 16-bit WAV; fails the test on error.
void write_wav(const fs::path& path, const AudioBuffer& audio);
/// The repository's source folder and the build folder.
fs::path source_dir();
fs::path binary_dir();
/// The shared folder of real recordings, if it exists beside the checkout.
fs::path shared_fixtures_dir();
/// /usr/bin/python3 (with numpy and scipy) for reference computations; under
/// Wine the stand-in that reaches it.
std::string reference_python();
/// The name a tool started by the tests sees for `path`: under Wine the Linux
/// name of a Windows path, elsewhere the path itself. For paths written into
/// files that a host tool reads (paths given as arguments are mapped already).
std::string host_path(const fs::path& path);
/// `text` with the line ends and the folder separators of files this system
/// writes here: CR LF and backslashes on Windows, as written elsewhere.
std::string native_newlines(std::string text);
std::string native_separators(std::string text);
/// The batch tool of this build, and the start of a command that runs it with
/// its temporary workspace under `tmp` where the system lets the caller say so.
fs::path batch_tool();
std::vector<std::string> batch_tool_command(const fs::path& tmp);
/// A file's bytes as text ("" when it cannot be read), and a file written
/// with exactly `text`.
std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);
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
