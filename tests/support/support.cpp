/*
 * Shared helpers for the tests: scratch folders, generated audio, file and environment access, and
 * paths to the tools and fixtures. The platform branches let the same test run on Linux and in a
 * Windows build under Wine. Speech is made by external programs working in a ScratchDir, which
 * disappears when its owner goes out of scope.
 */
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include "platform/file_ops.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zv::test {

ScratchDir::ScratchDir() {
#ifdef _WIN32
    std::random_device random;
    for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
        fs::path candidate = fs::temp_directory_path() / ("zvukovid_test_" + std::to_string(random()));
        // create_directory gives false for a folder that already exists, so a name is taken only
        // when this call made it. Otherwise another random number is tried.
        if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a scratch folder");
#else
    std::string templ = (fs::temp_directory_path() / "zvukovid_test_XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder in the same step, so templ holds
    // the final name afterwards.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
#endif
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // A test may have made the folder read-only, which would block the removal of its entries.
    // Errors go to ec because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// RMS level over the parts that are not silent. The samples are cut into 20 ms windows (320
// samples at 16000 Hz), and windows 40 dB or more below the loudest are left out. A sine of
// amplitude 0.5 followed by equal silence thus gives about 0.354, not 0.25. The rate must be at
// least 50, so that a window holds a sample; an incomplete last window is ignored.
double active_rms(const std::vector<float>& samples, int rate) {
    const std::size_t n = static_cast<std::size_t>(rate) / 50;
    std::vector<double> energy;
    for (std::size_t i = 0; i + n <= samples.size(); i += n) {
        double e = 0.0;
        for (std::size_t k = i; k < i + n; ++k) e += double(samples[k]) * samples[k];
        energy.push_back(e / n);
    }
    if (energy.empty()) return 0.0;
    const double loudest = *std::max_element(energy.begin(), energy.end());
    double sum = 0.0;
    int count = 0;
    for (double e : energy)
        if (e > loudest * 1e-4) sum += e, ++count;
    return count == 0 ? 0.0 : std::sqrt(sum / count);
}

AudioBuffer make_sine(int sample_rate, int channels, double seconds, double freq, double amplitude) {
    AudioBuffer a;
    a.sample_rate = sample_rate;
    a.channels = channels;
    auto frames = static_cast<std::size_t>(seconds * sample_rate);
    a.samples.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * i / sample_rate));
        // Samples are interleaved, and every channel gets the same value.
        for (int c = 0; c < channels; ++c) a.samples[i * channels + c] = v;
    }
    return a;
}

void write_wav(const fs::path& path, const AudioBuffer& audio) {
    std::string error;
    // ASSERT_TRUE leaves only this function. The test is marked as failed, but the caller goes on
    // unless it checks for that.
    ASSERT_TRUE(write_pcm16(path_text(path), audio, PcmContainer::Wav, &error)) << error;
}

fs::path source_dir() { return ZVUKOVID_SOURCE_DIR; }
fs::path binary_dir() { return ZVUKOVID_BINARY_DIR; }
fs::path shared_fixtures_dir() {
    // The shared folder lies beside the checkout (or beside the folder that
    // holds a work tree of it).
    for (fs::path dir = source_dir().parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::is_directory(dir / "shared" / "fixtures")) return dir / "shared" / "fixtures";
    // Nothing was found on the way up, so callers get the expected place, whether or not it
    // exists.
    return source_dir().parent_path() / "shared" / "fixtures";
}
std::string reference_python() {
#ifdef _WIN32
    return "python3";  // the stand-in on the test's PATH
#else
    return "/usr/bin/python3";
#endif
}

std::string host_path(const fs::path& path) {
#ifdef _WIN32
    using UnixName = char*(__cdecl*)(const wchar_t*);
    static const auto unix_name =
        reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    // Only Wine exports this function; elsewhere the path stays a Windows one. The name it returns
    // belongs to the process heap and is freed once copied.
    if (unix_name != nullptr) {
        if (char* name = unix_name(fs::path(path).make_preferred().c_str())) {
            std::string out = name;
            HeapFree(GetProcessHeap(), 0, name);
            return out;
        }
    }
#endif
    return path_text(path);
}

// Expects bare \n line ends: on Windows "a\nb" becomes "a\r\nb", and an existing \r\n would gain a
// second \r.
std::string native_newlines(std::string text) {
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

std::string native_separators(std::string text) {
#ifdef _WIN32
    for (char& c : text)
        if (c == '/') c = '\\';
#endif
    return text;
}

fs::path batch_tool() { return binary_dir() / ("zvukovid-batch" ZVUKOVID_EXECUTABLE_SUFFIX); }

std::vector<std::string> batch_tool_command(const fs::path& tmp) {
#ifdef _WIN32
    (void)tmp;  // the tool's workspace goes under the user's temp folder
    return {path_text(batch_tool())};
#else
    return {"env", "TMPDIR=" + tmp.string(), batch_tool().string()};
#endif
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // Both the C runtime's copy and the system's, which looks programs up.
    ::_putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableW(to_path(name).c_str(), to_path(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_environment(const std::string& name) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), "");
    // A null value deletes the variable from the system's copy.
    SetEnvironmentVariableW(to_path(name).c_str(), nullptr);
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace zv::test

#include "platform/process.h"

namespace zv::test {

// Speaks `words` with espeak-ng and has sox shape the result to the given length, rate and
// channels. A positive `noise` is the volume factor of the pink noise mixed in. Returns false as
// soon as one of the programs fails.
bool make_speech(const fs::path& out, double seconds, int sample_rate, int channels, const std::string& words,
                 double noise) {
    ScratchDir work;
    const std::string voice = (work / "voice.wav").string();
    if (run_process({"espeak-ng", "-w", voice, words}, StdoutMode::Discard).exit_code != 0) return false;
    const std::string secs = std::to_string(seconds);
    std::vector<std::string> shaped = {"sox", voice, "-r", std::to_string(sample_rate), "-c", std::to_string(channels)};
    if (noise > 0) {
        // Speech and pink noise, mixed: the noise keeps the silences from being digital zero.
        const std::string noise_wav = (work / "noise.wav").string();
        if (run_process({"sox", "-n", "-r", std::to_string(sample_rate), "-c", "1", noise_wav, "synth", secs,
                         "pinknoise", "vol", std::to_string(noise)},
                        StdoutMode::Discard).exit_code != 0)
            return false;
        // sox mixes only inputs of the same sample rate, so the voice is first brought to the
        // rate, channel count and length of the noise.
        const std::string voice_r = (work / "voice_r.wav").string();
        if (run_process({"sox", voice, "-r", std::to_string(sample_rate), "-c", "1", voice_r, "pad", "0", secs,
                         "trim", "0", secs},
                        StdoutMode::Discard).exit_code != 0)
            return false;
        shaped = {"sox", "-m", voice_r, noise_wav, "-r", std::to_string(sample_rate), "-c", std::to_string(channels)};
    }
    shaped.push_back(out.string());
    // Padding by the full length before trimming makes the result exact for any voice: for 10
    // seconds, a voice of 3 grows to 13 and one of 12 to 22, and both are cut to 10.
    for (auto a : {"pad", "0", secs.c_str(), "trim", "0", secs.c_str()}) shaped.push_back(a);
    return run_process(shaped, StdoutMode::Discard).exit_code == 0 && fs::exists(out);
}

}  // namespace zv::test
