#include "analysis/source_probes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <cmath>
#include <string_view>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <mpg123.h>

#include "analysis/measure.h"
#include "localisation/utf8.h"
#include "platform/file_ops.h"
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

int clamp_kbps(long long bits_per_second) {
    return static_cast<int>(std::clamp<long long>(bits_per_second / 1000, 32, 320));
}

// An MP3's bitrate from its frame headers: the first frame's for a
// constant-rate file, otherwise the audio bytes over the duration the
// stream's header (or a scan) gives.
std::optional<int> mp3_bitrate(const std::string& path) {
    // Only a file named as MP3: PCM data can hold what looks like a frame header.
    std::string ext = path_text(to_path(path).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".mp3") return std::nullopt;
#ifdef _WIN32
    const int fd = ::_wopen(to_path(path).c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) return std::nullopt;
    std::optional<int> kbps;
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (mh && mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
        mpg123_open_fd(mh, fd) == MPG123_OK) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_frameinfo info{};
        if (mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK && mpg123_info(mh, &info) == MPG123_OK) {
            if (info.vbr == MPG123_CBR) {
                kbps = clamp_kbps(static_cast<long long>(info.bitrate) * 1000);
            } else {
                const off_t samples = mpg123_length(mh);
                std::error_code ec;
                const auto bytes = std::filesystem::file_size(to_path(path), ec);
                if (samples > 0 && rate > 0 && !ec)
                    kbps = clamp_kbps(static_cast<long long>(static_cast<double>(bytes) * 8.0 * rate /
                                                             static_cast<double>(samples)));
                else if (info.abr_rate > 0)
                    kbps = clamp_kbps(static_cast<long long>(info.abr_rate) * 1000);
            }
        }
        mpg123_close(mh);
    }
    if (mh) mpg123_delete(mh);
    ::close(fd);
    return kbps;
}

}  // namespace

std::optional<int> read_source_channels(const std::string& path) {
    try {
        SoundReader reader(path);
        if (!reader.is_open() || reader.channels() < 1) return std::nullopt;
        return reader.channels();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> read_source_bitrate(const std::string& path) {
    try {
        if (auto kbps = mp3_bitrate(path)) return kbps;
        SoundReader reader(path);
        if (!reader.is_open() || reader.frames() <= 0 || reader.sample_rate() <= 0) return std::nullopt;
        // A lossless source is rated as its 16-bit PCM, whatever it packs to.
        if (is_lossless_file_name(path)) return clamp_kbps(16LL * reader.sample_rate() * reader.channels());
        // Any other sound file: its bytes over its duration.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(to_path(path), ec);
        if (ec) return std::nullopt;
        return clamp_kbps(static_cast<long long>(static_cast<double>(bytes) * 8.0 * reader.sample_rate() /
                                                 static_cast<double>(reader.frames())));
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::string> ffprobe_stream_entry_command(const std::string& entry, const std::string& path) {
    // A path from a root ("/…", and on Windows "C:\…" or "\…") cannot be
    // read as an option or a protocol; any other is made "./…" so that "-x"
    // or "concat:…" stays a file name.
    std::string input = to_path(path).has_root_directory() ? path : "./" + path;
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
        if (auto kbps = output ? parse_bitrate_kbps(*output) : std::nullopt) return kbps;
        // FLAC and Opus streams state no bitrate ("N/A"; a file without an
        // audio stream prints nothing). A lossless source is rated as its
        // PCM, as a WAV is; any other as its container's mean.
        const auto stated = output ? stripped(*output) : std::nullopt;
        if (stated && *stated == "N/A" && !is_lossless_file_name(path)) {
            const auto container = probe_format_bitrate(path);
            return container ? parse_bitrate_kbps(*container) : std::nullopt;
        }
        return read_source_bitrate(path);
    } catch (...) {
        return std::nullopt;
    }
}

int get_source_channels(const std::string& path) {
    try {
        // A failed probe must not make a stereo recording mono.
        if (auto output = probe_stream_entry("channels", path); output && utf8::valid(*output) &&
                                                                !utf8::strip(*output).empty())
            return parse_channel_count(*output);
        auto channels = read_source_channels(path);
        return channels && *channels >= 2 ? 2 : 1;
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
