#include "encode/mp3_encoder.h"
#include "platform/file_ops.h"

#include <atomic>
#include <cmath>
#include <filesystem>

#include "encode/bitrate_stepping.h"
#include "encode/lame_layout.h"
#include "encode/mp3_attempts.h"
#include "analysis/source_probes.h"
#include "encode/staged_file.h"
#include "platform/sound_file.h"
#include "localisation/texts.h"
#include "platform/audio_formats.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

// -1: no backend forced; otherwise the forced Mp3Backend.
std::atomic<int> g_forced_backend{-1};

[[noreturn]] void fail_to_open(const std::string& reason) {
    throw Mp3EncodeError(text("log_mp3_wav_unopenable", {{"e", reason}}));
}

std::string all_failed_text(const std::string& first_error) {
    return text("log_mp3_all_failed", {{"enc", LAME_ENCODER_NAME}, {"e", first_error}});
}

std::optional<int> whole_rate(const std::optional<double>& rate) {
    if (!rate || !std::isfinite(*rate)) return std::nullopt;
    int r = static_cast<int>(std::trunc(*rate));
    return r == 0 ? std::nullopt : std::optional<int>(r);
}

}  // namespace

Mp3Backend mp3_backend() {
    int forced = g_forced_backend.load();
    return forced < 0 ? Mp3Backend::Lame : static_cast<Mp3Backend>(forced);
}

void force_mp3_backend(std::optional<Mp3Backend> backend) {
    g_forced_backend.store(backend ? static_cast<int>(*backend) : -1);
}

std::pair<bool, std::int64_t> mp3_size_ok(const std::string& mp3_path, std::int64_t frames, int channels) {
    std::error_code ec;
    auto size = fs::file_size(to_path(mp3_path), ec);
    if (ec) return {false, 0};
    auto bytes = static_cast<std::int64_t>(size);
    return {bytes > suspicious_size_bound(frames, channels), bytes};
}

std::int64_t suspicious_size_bound(std::int64_t frames, int channels) {
    return std::max<std::int64_t>(800, static_cast<std::int64_t>(static_cast<double>(frames) * channels * 2 * 0.01));
}

Mp3Encoded encode_wav_to_mp3_chunked(const std::string& wav_path, const std::string& mp3_path,
                                     const Mp3EncodeOptions& options) {
    if (is_mp3_file_name(wav_path)) {
        std::string error;
        if (copy_file_staged(wav_path, mp3_path, true, &error) != StagedFile::Placed::Done) fail_to_open(error);
        return {};
    }

    WavSource wav{wav_path, 0};
    int wav_rate = 0;
    {
        SoundReader reader;
        if (!reader.open(wav_path)) fail_to_open(reader.error());
        wav.frames = reader.frames();
        wav_rate = reader.sample_rate();
    }

    const int start = _start_bitrate(options.bitrate ? *options.bitrate : get_source_bitrate(wav_path).value_or(128),
                                     options.max_bitrate_limit, options.min_bitrate_limit);
    const int channels = options.force_mono ? 1 : std::min(2, get_source_channels(wav_path));
    std::optional<std::int64_t> limit;
    if (options.orig_source_size && *options.orig_source_size > 0) limit = options.orig_source_size;
    const Mp3Backend backend = mp3_backend();
    const std::optional<int> target_sr = options.out_rate ? options.out_rate : whole_rate(options.target_sr);

    // What the encoder adds whatever the length, as the frame layout of each
    // bitrate gives it; ffmpeg keeps the rate it is given.
    const std::optional<int> layout_rate = backend == Mp3Backend::Command ? target_sr : options.out_rate;
    auto overhead = [&](int bitrate) -> std::int64_t {
        auto layout = lame_layout_for(bitrate, wav_rate, channels, layout_rate);
        return layout ? lame_fixed_overhead(*layout) : 0;
    };

    // Each attempt writes its own file beside the output; the latest success
    // is kept, so a failed lower step never loses the encoding before it.
    StagedFile kept;
    auto attempt = [&](int bitrate) -> AttemptResult {
        StagedFile file;
        std::string error;
        AttemptResult r;
        // ffmpeg picks the container from the name, so its file ends in ".mp3".
        if (!file.create(mp3_path, backend == Mp3Backend::Command ? ".mp3" : ".part", &error)) {
            r = {false, 0, text("log_mp3_cannot_create", {{"e", error}})};
        } else if (backend == Mp3Backend::Lame) {
            r = _encode_once_lame(wav, file.path(), bitrate, channels, options.out_rate);
        } else {
            r = _encode_once_command(wav, file.path(), bitrate, channels, target_sr);
        }
        if (r.ok) kept = std::move(file);
        if (limit) r.allowance = overhead(bitrate);
        if (options.on_attempt) options.on_attempt({bitrate, channels, r.ok, r.size, r.error});
        // The MP3 could not be written: the file fails here rather than
        // coming out at a lower bitrate than asked for.
        if (r.write_errno != 0) throw WriteFailure(mp3_path, r.write_errno);
        return r;
    };

    // LAME's sizes are known beforehand; a refused setting fails as the
    // real attempt would, with the same text.
    auto forecast = [&](int bitrate) -> AttemptResult {
        std::string error;
        LamePtr gf = configured_lame(bitrate, wav_rate, channels, &error, options.out_rate);
        if (!gf) return {false, 0, error};
        const LameLayout layout = lame_layout(gf.get());
        const std::int64_t size = lame_output_bytes(layout, wav.frames);
        if (size <= suspicious_size_bound(wav.frames, channels))
            return {false, 0, _suspicious_lame_size_text(size)};
        return {true, size, {}, lame_fixed_overhead(layout)};
    };

    // Whatever fails, an output already at `mp3_path` (from an earlier run)
    // stays as it is until a finished encoding replaces it.
    const SteppingOutcome outcome =
        backend == Mp3Backend::Lame ? step_bitrates_forecast(start, options.min_bitrate_limit, limit, forecast, attempt)
                                    : step_bitrates(start, options.min_bitrate_limit, limit, attempt);
    if (!outcome.ok) throw Mp3EncodeError(all_failed_text(outcome.first_error));
    const Mp3Encoded encoded{outcome.kept_bitrate, start, outcome.kept_bitrate != start && outcome.first_error.empty()};
    if (options.before_placing) options.before_placing(kept.path(), encoded);
    std::string error;
    if (!kept.commit(&error)) throw Mp3EncodeError(all_failed_text(error));
    return encoded;
}

}  // namespace zv
