#include "encode/mp3_attempts.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "dsp/block_stream.h"
#include "encode/lame_layout.h"
#include "encode/mp3_encoder.h"
#include "localisation/texts.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/sound_file.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK_FRAMES = 65536;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

AttemptResult failed(const std::string& mp3_path, std::string error, int write_errno = 0) {
    std::error_code ec;
    fs::remove(to_path(mp3_path), ec);
    AttemptResult r{false, 0, std::move(error)};
    r.write_errno = write_errno;
    return r;
}

// A write into the MP3 that failed, with the errno it left.
AttemptResult write_failed(const std::string& mp3_path) {
    const int err = errno != 0 ? errno : EIO;
    return failed(mp3_path, text("log_mp3_write_failed", {{"e", std::string(std::strerror(err))}}), err);
}

bool put(std::FILE* f, const unsigned char* data, int size) {
    return size <= 0 || std::fwrite(data, 1, static_cast<std::size_t>(size), f) == static_cast<std::size_t>(size);
}

short to_pcm16(float v) {
    if (!(v >= -1.0f)) v = std::isnan(v) ? 0.0f : -1.0f;
    if (v > 1.0f) v = 1.0f;
    return static_cast<short>(static_cast<double>(v) * 32767.0);  // cut toward zero
}

// Makes a path absolute so that the tool never reads it as an option or a
// protocol ("-x.wav", "http:x.wav").
std::string tool_path(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(to_path(path), ec);
    return ec ? path : path_text(abs);
}

// True when the file system holding `path` has no block left for this
// process. ffmpeg can end with status 0 after its writes failed for want of
// space, leaving a cut-off file; a full disk after its run means exactly that.
bool disk_full_at(const std::string& path) {
#ifdef _WIN32
    std::error_code ec;
    const auto space = fs::space(to_path(path).parent_path(), ec);
    return !ec && space.available == 0;
#else
    struct statvfs st {};
    if (::statvfs(fs::path(path).parent_path().c_str(), &st) != 0) return false;
    return (::geteuid() == 0 ? st.f_bfree : st.f_bavail) == 0;
#endif
}

}  // namespace

std::string _suspicious_lame_size_text(std::int64_t size) {
    return text("log_mp3_suspicious_size", {{"size", static_cast<long long>(size)}, {"enc", LAME_ENCODER_NAME}});
}

void _block_to_pcm16(const float* in, std::size_t frames, int in_channels, int out_channels,
                     std::vector<short>& out) {
    out.resize(frames * static_cast<std::size_t>(out_channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = in + i * static_cast<std::size_t>(in_channels);
        short* dst = out.data() + i * static_cast<std::size_t>(out_channels);
        if (out_channels == 1 && in_channels > 1) {
            float sum = 0.0f;
            for (int c = 0; c < in_channels; ++c) sum += frame[c];
            dst[0] = to_pcm16(sum / static_cast<float>(in_channels));
        } else {
            for (int c = 0; c < out_channels; ++c) dst[c] = to_pcm16(frame[in_channels == 1 ? 0 : c]);
        }
    }
}

AttemptResult _encode_once_lame(const WavSource& wav, const std::string& mp3_path, int bitrate,
                                int channels, std::optional<int> out_rate) {
    SoundReader reader;
    if (!reader.open(wav.path)) return failed(mp3_path, text("log_mp3_wav_open_failed", {{"e", reader.error()}}));

    std::string error;
    LamePtr gf = configured_lame(bitrate, reader.sample_rate(), channels, &error, out_rate);
    if (!gf) return failed(mp3_path, error);

    // The file was staged beforehand: opened without creating it, so it
    // cannot reappear after the exit clean-up removed it.
    const int fd = open_descriptor(mp3_path, OpenMode::WriteExisting);
    FilePtr out(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!out) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        errno = err;
        return write_failed(mp3_path);
    }
    std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 20);

    const int in_channels = reader.channels();
    std::vector<float> block(BLOCK_FRAMES * static_cast<std::size_t>(in_channels));
    std::vector<short> pcm;
    // LAME's bound on its output is 1.25 bytes a sample at the output rate,
    // plus 7200: a block raised to a higher rate needs room for more.
    const double raised = std::max(1.0, static_cast<double>(lame_get_out_samplerate(gf.get())) / reader.sample_rate());
    std::vector<unsigned char> mp3(static_cast<std::size_t>(std::ceil(BLOCK_FRAMES * 1.25 * raised)) + 7200);
    // The WAV is read a block ahead while LAME encodes.
    ReadAhead ahead(reader, BLOCK_FRAMES);
    for (;;) {
        std::size_t got = ahead.next(block);
        if (got == 0) break;
        _block_to_pcm16(block.data(), got, in_channels, channels, pcm);
        const int n = static_cast<int>(got);
        int bytes = channels == 2
                        ? lame_encode_buffer_interleaved(gf.get(), pcm.data(), n, mp3.data(), static_cast<int>(mp3.size()))
                        : lame_encode_buffer(gf.get(), pcm.data(), pcm.data(), n, mp3.data(), static_cast<int>(mp3.size()));
        if (bytes < 0) return failed(mp3_path, text("log_lame_encode_failed", {{"code", bytes}}));
        if (!put(out.get(), mp3.data(), bytes)) return write_failed(mp3_path);
    }
    if (!ahead.error().empty()) return failed(mp3_path, text("log_mp3_wav_read_failed", {{"e", ahead.error()}}));

    int bytes = lame_encode_flush(gf.get(), mp3.data(), static_cast<int>(mp3.size()));
    if (bytes < 0) return failed(mp3_path, text("log_lame_encode_failed", {{"code", bytes}}));
    if (!put(out.get(), mp3.data(), bytes)) return write_failed(mp3_path);

    // LAME leaves room for an information frame at the start (length and
    // encoder delay, for exact durations and gapless playback); fill it in.
    unsigned char tag[4096];
    std::size_t tag_size = lame_get_lametag_frame(gf.get(), tag, sizeof tag);
    if (tag_size > 0 && tag_size <= sizeof tag) {
        if (std::fseek(out.get(), 0, SEEK_SET) != 0 || !put(out.get(), tag, static_cast<int>(tag_size)))
            return write_failed(mp3_path);
    }
    if (std::fclose(out.release()) != 0) return write_failed(mp3_path);

    auto [ok, size] = mp3_size_ok(mp3_path, wav.frames, channels);
    if (!ok)
        return failed(mp3_path, _suspicious_lame_size_text(size));
    return {true, size, {}};
}

std::vector<std::string> _ffmpeg_arguments(const std::string& wav_path, const std::string& mp3_path,
                                           int bitrate, int channels, std::optional<int> target_sr) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
                                     "-i", tool_path(wav_path), "-b:a", std::to_string(bitrate) + "k",
                                     "-ac", std::to_string(channels)};
    if (target_sr && *target_sr != 0) {
        argv.push_back("-ar");
        argv.push_back(std::to_string(*target_sr));
    }
    argv.push_back(tool_path(mp3_path));
    return argv;
}

AttemptResult _encode_once_command(const WavSource& wav, const std::string& mp3_path, int bitrate,
                                   int channels, std::optional<int> target_sr) {
    ProcessResult r = run_process(_ffmpeg_arguments(wav.path, mp3_path, bitrate, channels, target_sr),
                                  StdoutMode::Discard);
    if (!r.started) return failed(mp3_path, text("log_ffmpeg_start_failed"));
    if (disk_full_at(tool_path(mp3_path))) return failed(mp3_path, text("log_ffmpeg_disk_full"), ENOSPC);
    if (r.exit_code != 0) return failed(mp3_path, text("log_ffmpeg_exit_code", {{"code", r.exit_code}}));
    auto [ok, size] = mp3_size_ok(mp3_path, wav.frames, channels);
    if (!ok) return failed(mp3_path, text("log_ffmpeg_small_mp3", {{"size", static_cast<long long>(size)}}));
    return {true, size, {}};
}

}  // namespace zv
