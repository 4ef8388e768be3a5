#include "dsp/peak_normalize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/sound_file.h"

namespace zv {

DspResult peak_normalize_wav(const std::string& src_path, const std::string& dst_path, double target_peak) {
    try {
        AudioBuffer audio;
        std::string error;
        if (!read_audio(src_path, audio, &error)) return DspResult::failed(error);
        if (audio.samples.empty()) return DspResult::failed("prazan fajl");
        float peak = 0.0f;
        for (float v : audio.samples) peak = std::max(peak, std::fabs(v));
        if (peak <= 0.0f) {
            if (!write_pcm16(dst_path, audio, PcmContainer::Wav, &error)) return DspResult::failed(error);
            return DspResult::note("Peak je nula, fajl kopiran bez promene");
        }
        const double gain = target_peak / peak;
        const auto g = static_cast<float>(gain);
        for (auto& v : audio.samples) v = std::clamp(v * g, -1.0f, 1.0f);
        if (!write_pcm16(dst_path, audio, PcmContainer::Wav, &error)) return DspResult::failed(error);
        char note[64];
        std::snprintf(note, sizeof note, "Peak normalizacija primenjena, gain=%.3f", gain);
        return DspResult::note(note);
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace zv
