/*
 * Asks ffprobe for a source's bitrate and channel count, and measures its RMS level by reading the
 * samples itself. The two ffprobe questions go through probe_entry, which turns a failed run or an
 * empty answer into nothing; each caller then picks its own fallback. The RMS is summed block by
 * block, so memory use does not grow with the length of the file.
 */
#include "encode/source_probes.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/process.h"
#include "platform/sound_file.h"

namespace zv::encode_probes {

namespace {

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The one value ffprobe prints for `entry` of the first audio stream.
std::optional<std::string> probe_entry(const std::string& path, const std::string& entry) {
    ProcessResult r = run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", path},
                                  StdoutMode::Capture);
    if (!r.started || r.exit_code != 0) return std::nullopt;
    std::string text = trimmed(r.output);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<int> get_source_bitrate(const std::string& path) {
    auto text = probe_entry(path, "bit_rate");
    if (!text) return std::nullopt;
    double bps = 0.0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), bps);
    // The whole text must be a number, so an answer such as N/A gives nothing.
    if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(bps)) return std::nullopt;
    // 191999 bit/s gives 191: the fraction is dropped, not rounded.
    double kbps = std::floor(std::trunc(bps) / 1000.0);
    if (kbps < 32) return 32;
    if (kbps > 320) return 320;
    return static_cast<int>(kbps);
}

int get_source_channels(const std::string& path) {
    auto text = probe_entry(path, "channels");
    if (!text) return 1;
    long long n = 0;
    const char* first = text->data();
    // from_chars takes no leading plus sign.
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size()) return 1;
    return n >= 2 ? 2 : 1;
}

std::pair<double, std::optional<int>> compute_rms_stream(const std::string& path, std::size_t block_size) {
    SoundReader reader;
    if (!reader.open(path) || reader.channels() <= 0) return {0.0, std::nullopt};
    const int ch = reader.channels();
    if (block_size == 0) block_size = 65536;
    std::vector<float> block;
    double total = 0.0;
    std::size_t count = 0;
    for (;;) {
        std::size_t got = reader.read(block, block_size);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            double sum = 0.0;
            for (int c = 0; c < ch; ++c) sum += block[i * ch + c];
            // The channels are averaged before squaring, so opposite ones cancel: 0.5 and -0.5 add
            // nothing to the total.
            double mono = sum / ch;
            total += mono * mono;
        }
        count += got;
    }
    // An end caused by a read error voids the partial sum; a readable file without frames gives
    // 0.0 with its sample rate.
    if (!reader.error().empty()) return {0.0, std::nullopt};
    return {count ? std::sqrt(total / static_cast<double>(count)) : 0.0, reader.sample_rate()};
}

}  // namespace zv::encode_probes
