#include "dsp/denoise.h"

#include <exception>
#include <functional>
#include <span>
#include <vector>

#include "analysis/scan.h"
#include "dsp/spectral_denoise.h"
#include "dsp/wiener.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

using ChannelFilter = std::function<std::vector<float>(std::span<const float> x, int sample_rate)>;

// Reads `in_wav`, runs `filter` on each channel and writes `out_wav`.
DspResult filter_channels(const std::string& in_wav, const std::string& out_wav, const ChannelFilter& filter) {
    try {
        AudioBuffer audio;
        std::string error;
        if (!read_audio(in_wav, audio, &error)) return DspResult::failed(error);
        if (audio.samples.empty()) return DspResult::failed("prazan fajl");
        const std::size_t frames = audio.frames();
        const auto channels = static_cast<std::size_t>(audio.channels);
        std::vector<float> x(frames);
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < frames; ++i) x[i] = audio.samples[i * channels + c];
            const auto y = filter(x, audio.sample_rate);
            for (std::size_t i = 0; i < frames; ++i) audio.samples[i * channels + c] = y[i];
        }
        x = {};
        if (!write_pcm16(out_wav, audio, PcmContainer::Wav, &error)) return DspResult::failed(error);
        return DspResult::processed(audio.sample_rate);
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace

DspResult spectral_gating_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                                  std::size_t n_fft, std::size_t hop) {
    return filter_channels(in_wav, out_wav, [&](std::span<const float> x, int) {
        return spectral_gate_channel(x, strength, n_fft, hop);
    });
}

DspResult simple_wiener_denoise(const std::string& in_wav, const std::string& out_wav, double strength) {
    return filter_channels(in_wav, out_wav, [&](std::span<const float> x, int sr) {
        return wiener_channel(x, wiener_window(sr), strength);
    });
}

DspResult median_spectrogram_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                                     std::size_t n_fft, std::size_t hop) {
    return filter_channels(in_wav, out_wav, [&](std::span<const float> x, int) {
        return median_spectrogram_channel(x, strength, n_fft, hop);
    });
}

DspResult adaptive_hybrid_denoise(const std::string& in_wav, const std::string& out_wav, const std::string& mode,
                                  double strength) {
    const auto metrics = scan_file(in_wav, 1);
    std::vector<std::string> order;
    if (mode == "hybrid") {
        if (metrics && metrics->snr_db < 15.0) {
            order = {"spectral", "median", "wiener"};
        } else {
            order = {"wiener", "spectral", "median"};
        }
    } else {
        order = {mode, "wiener", "spectral", "median"};
    }

    std::string last_error;
    for (const auto& method : order) {
        DspResult r;
        if (method == "wiener") {
            r = simple_wiener_denoise(in_wav, out_wav, strength);
        } else if (method == "spectral") {
            r = spectral_gating_denoise(in_wav, out_wav, strength);
        } else if (method == "median") {
            r = median_spectrogram_denoise(in_wav, out_wav, strength);
        } else {
            r = DspResult::failed("unknown mode");
        }
        if (r.ok) return r;
        last_error = r.message;
    }
    return DspResult::failed(last_error.empty() ? "Denoise nije uspeo" : last_error);
}

}  // namespace zv
