#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace zv::test {

ScratchDir::ScratchDir() {
    std::string templ = (fs::temp_directory_path() / "zvukovid_test_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

AudioBuffer make_sine(int sample_rate, int channels, double seconds, double freq, double amplitude) {
    AudioBuffer a;
    a.sample_rate = sample_rate;
    a.channels = channels;
    auto frames = static_cast<std::size_t>(seconds * sample_rate);
    a.samples.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * i / sample_rate));
        for (int c = 0; c < channels; ++c) a.samples[i * channels + c] = v;
    }
    return a;
}

void write_wav(const fs::path& path, const AudioBuffer& audio) {
    std::string error;
    ASSERT_TRUE(write_pcm16(path.string(), audio, PcmContainer::Wav, &error)) << error;
}

fs::path source_dir() { return ZVUKOVID_SOURCE_DIR; }
fs::path binary_dir() { return ZVUKOVID_BINARY_DIR; }
fs::path shared_fixtures_dir() { return source_dir().parent_path() / "shared" / "fixtures"; }
std::string reference_python() { return "/usr/bin/python3"; }

}  // namespace zv::test
