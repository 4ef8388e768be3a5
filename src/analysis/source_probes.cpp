#include "analysis/source_probes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "analysis/measure.h"
#include "localisation/utf8.h"
#include "platform/audio_formats.h"
#include "platform/process.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

/// ffprobe's one printed value, stripped; nothing when the tool cannot run,
/// fails, or prints text that is not UTF-8.
std::optional<std::string> probe_stream_entry(const std::string& entry, const std::string& path) {
    ProcessResult r = run_process(ffprobe_stream_entry_command(entry, path), StdoutMode::Capture);
    if (!r.started || r.exit_code != 0) return std::nullopt;
    return r.output;
}

/// The container's overall bitrate, as ffprobe prints it.
std::optional<std::string> probe_format_bitrate(const std::string& path) {
    std::vector<std::string> command = ffprobe_stream_entry_command("bit_rate", path);
    for (auto& arg : command)
        if (arg == "stream=bit_rate") arg = "format=bit_rate";
    ProcessResult r = run_process(command, StdoutMode::Capture);
    if (!r.started || r.exit_code != 0) return std::nullopt;
    return r.output;
}

/// The stripped text of a printed value, or nothing when it is not UTF-8.
std::optional<std::string_view> stripped(const std::string& output) {
    if (!utf8::valid(output)) return std::nullopt;
    return utf8::strip(output);
}

/// A leading "+" is accepted, as the numbers' usual readers do; from_chars
/// only takes "-".
std::string_view without_plus(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

}  // namespace

std::vector<std::string> ffprobe_stream_entry_command(const std::string& entry, const std::string& path) {
    std::string input = !path.empty() && path[0] != '/' ? "./" + path : path;
    return {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + entry,
            "-of", "default=noprint_wrappers=1:nokey=1", input};
}

std::optional<int> parse_bitrate_kbps(const std::string& output) {
    auto text = stripped(output);
    if (!text || text->empty()) return std::nullopt;
    std::string_view number = without_plus(*text);
    double bps = 0.0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), bps);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(bps)) return std::nullopt;
    // Whole bits per second, floor-divided by 1000; far-out values only clamp.
    double bits = std::trunc(bps);
    if (bits >= 1e15) return 320;
    if (bits <= -1e15) return 32;
    long long b = static_cast<long long>(bits);
    long long kbps = b / 1000 - ((b % 1000 < 0) ? 1 : 0);
    return static_cast<int>(std::clamp<long long>(kbps, 32, 320));
}

int parse_channel_count(const std::string& output) {
    auto text = stripped(output);
    if (!text || text->empty()) return 1;
    std::string_view number = without_plus(*text);
    long long channels = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), channels);
    if (end != number.data() + number.size()) return 1;
    if (ec == std::errc::result_out_of_range) return number[0] == '-' ? 1 : 2;
    if (ec != std::errc()) return 1;
    return channels >= 2 ? 2 : 1;
}

std::optional<int> get_source_bitrate(const std::string& path) {
    try {
        auto output = probe_stream_entry("bit_rate", path);
        if (!output) return std::nullopt;
        if (auto kbps = parse_bitrate_kbps(*output)) return kbps;
        // FLAC and Opus streams state no bitrate ("N/A"; a file without an
        // audio stream prints nothing). A lossless source is rated as its
        // PCM, as a WAV is; any other as its container's mean.
        const auto text = stripped(*output);
        if (!text || *text != "N/A") return std::nullopt;
        if (is_lossless_file_name(path)) {
            SoundReader reader(path);
            if (!reader.is_open()) return std::nullopt;
            return parse_bitrate_kbps(std::to_string(16LL * reader.sample_rate() * reader.channels()));
        }
        output = probe_format_bitrate(path);
        return output ? parse_bitrate_kbps(*output) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

int get_source_channels(const std::string& path) {
    try {
        auto output = probe_stream_entry("channels", path);
        return output ? parse_channel_count(*output) : 1;
    } catch (...) {
        return 1;
    }
}

std::pair<double, std::optional<int>> compute_rms_stream(const std::string& path, std::size_t block_size) {
    try {
        SoundReader reader(path);
        if (!reader.is_open()) return {0.0, std::nullopt};
        const int channels = reader.channels();
        if (block_size == 0) block_size = 65536;
        std::vector<float> block;
        double total = 0.0;
        std::size_t count = 0;
        while (std::size_t got = reader.read(block, block_size)) {
            for (float v : mono_mix(block, channels)) total += static_cast<double>(v) * v;
            count += got;
            if (got < block_size) break;
        }
        double rms = count == 0 ? 0.0 : std::sqrt(total / static_cast<double>(count));
        return {rms, reader.sample_rate()};
    } catch (...) {
        return {0.0, std::nullopt};
    }
}

}  // namespace zv
