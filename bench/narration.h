// The generated narration the benchmarks process.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "platform/sound_file.h"

namespace bench {

constexpr int NARRATION_RATE = 44100;

// A narrator in a room: voiced syllables with a drifting pitch and a few
// harmonics, pauses between phrases, a steady hiss and a little hum, slightly
// different on the two channels. Written in blocks.
inline bool write_narration(const std::filesystem::path& path, double seconds) {
    zv::SoundWriter writer;
    if (!writer.open(path.string(), NARRATION_RATE, 2)) return false;
    std::mt19937 rng(7);
    std::normal_distribution<double> hiss(0.0, 0.01);
    const auto total = static_cast<std::size_t>(seconds * NARRATION_RATE);
    const std::size_t block = 65536;
    std::vector<float> buf(block * 2);
    double phase = 0.0;
    for (std::size_t start = 0; start < total; start += block) {
        const std::size_t n = std::min(block, total - start);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + i) / NARRATION_RATE;
            phase += 2 * std::numbers::pi * (110.0 + 25.0 * std::sin(0.7 * t)) / NARRATION_RATE;
            const double syllable = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 3.3 * t)), 2);
            const double phrase = std::fmod(t, 6.0) < 4.8 ? 1.0 : 0.0;
            const double voice =
                0.12 * syllable * phrase * (std::sin(phase) + 0.6 * std::sin(2 * phase) + 0.3 * std::sin(5 * phase));
            const double hum = 0.004 * std::sin(2 * std::numbers::pi * 50.0 * t);
            buf[2 * i] = static_cast<float>(voice + hum + hiss(rng));
            buf[2 * i + 1] = static_cast<float>(0.9 * voice + hum + hiss(rng));
        }
        writer.write(buf.data(), n);  // throws WriteFailure
    }
    writer.close();
    return true;
}

}  // namespace bench
