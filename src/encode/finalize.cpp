#include "encode/finalize.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "analysis/source_probes.h"
#include "dsp/block_stream.h"
#include "dsp/dynamics.h"
#include "dsp/final_compress.h"
#include "encode/id3_copy.h"
#include "encode/level_trace.h"
#include "encode/loudness.h"
#include "encode/m4b_encoder.h"
#include "encode/metadata.h"
#include "encode/mp3_encoder.h"
#include "encode/space_needs.h"
#include "encode/staged_file.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/sound_file.h"
#include "platform/work_progress.h"
#include "platform/workspace.h"
#include "platform/audio_formats.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

int config_int(const Config& cfg, const char* key, int fallback) {
    if (!cfg.is_object() || !cfg.contains(key)) return fallback;
    auto v = to_integer(cfg[key]);
    return v ? static_cast<int>(std::clamp<long long>(*v, -1000000, 1000000)) : fallback;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::int64_t> file_size(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(to_path(path), ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// The finishing pass: a gentle compression, then the limiter; no clip, as
// the limiter keeps every sample within +-0.96.
const ClosingDynamics FINISHING_DYNAMICS{0.78, 3.5, 0.96, std::nullopt};

// The finishing pass into a new workspace WAV; gives the WAV to encode:
// the new one, or `final_wav` when it is empty or anything but a write
// fails. A write that fails (a full workspace) throws WriteFailure: the
// limiter is never left out for want of space.
std::string finish(const std::string& final_wav, CleanupList& cleanup) {
    errno = 0;
    std::string finished = make_temp_file("final_", ".wav");
    if (finished.empty()) throw WriteFailure(path_text(temp_dir() / "final_.wav"), errno != 0 ? errno : EIO);
    cleanup.add(finished);
    try {
        const StreamOutcome outcome = compress_and_limit_wav(final_wav, finished, FINISHING_DYNAMICS);
        if (outcome.kind != StreamOutcome::Written) {
            delete_temp(cleanup, finished);
            return final_wav;
        }
        return finished;
    } catch (const WriteFailure&) {
        throw;
    } catch (...) {
        delete_temp(cleanup, finished);
        return final_wav;
    }
}

// The checks on the finished output, tags and all, before it takes its
// name: the RMS check line, then its loudness and audio-book check. The same
// read proves the file whole, which matters because the tag library does not
// report a write that failed (a full disk while a cover goes in): an output
// that cannot be read, or a WAV or FLAC that reads shorter than it states, is
// not placed.
struct OutputChecks {
    std::optional<LoudnessFigures> loudness;
    std::string not_whole;  // why the output is not whole; empty when it is
    std::shared_ptr<const LevelCurve> levels = {};
};

OutputChecks check_output(ControlPort& port, const std::string& out, bool exact_length) {
    // One read of the output serves both: the loudness measurement also
    // takes the RMS check's figure.
    progress_next_pass();
    const LoudnessMeasurement loudness = measure_output_loudness(out);
    if (loudness.unreadable) return {std::nullopt, loudness.error};
    // Only a PCM container states its length exactly; an MP3's or AAC's
    // stated length may be the decoder's estimate.
    if (exact_length && loudness.read_frames != loudness.stated_frames)
        return {std::nullopt, text("log_output_cut_off", {{"read", loudness.read_frames},
                                                            {"frames", loudness.stated_frames}})};
    const double rms = loudness.mono_rms ? *loudness.mono_rms : compute_rms_stream(out).first;
    port.post_log(text("log_output_check_rms", {{"rms", rms}}));
    for (const std::string& line : loudness_log_lines(loudness)) port.post_log(line);
    return {loudness.figures, {}, loudness.curve};
}

FileResult done(const std::string& path, std::string message, const std::string& out,
                 std::optional<LoudnessFigures> loudness, std::shared_ptr<const LevelCurve> levels) {
    FileResult result{path, STATUS_DONE, std::move(message)};
    result.output_path = out;
    result.loudness = loudness;
    result.output_levels = std::move(levels);
    return result;
}

// The source's tags, cover and chapters into the finished (still unnamed)
// output; gives the line saying whether they made it, which follows the
// output's checks. A source without any leaves no line.
std::string carry_metadata(const std::string& path, const RecordingMetadata& meta, const std::string& output,
                           TagForm form) {
    if (meta.empty()) return {};
    // The tag library would leave a file cut off, and say nothing, when the
    // volume fills while it writes (a large cover, say).
    std::error_code ec;
    const auto space = fs::space(to_path(output).parent_path(), ec);
    if (!ec && space.available < metadata_size_bound(meta)) throw WriteFailure(output, ENOSPC);
    auto [ok, message] = write_metadata(output, form, meta);
    const std::string file = path_text(to_path(path).filename());
    if (ok && !meta.chapters.empty()) {
        // What a reader finds in the output, not what was handed to the tag
        // library: a chapter it drops is named, never counted as carried.
        const std::vector<std::string> lost = chapters_not_carried(meta.chapters, read_file_chapters(output));
        if (!lost.empty()) {
            std::string chapters;
            for (const auto& c : lost) chapters += (chapters.empty() ? "" : ", ") + c;
            return text("log_tags_written_chapters_lost", {{"file", file}, {"chapters", chapters}});
        }
    }
    if (ok && !meta.repaired_fields.empty()) {
        std::string fields;
        for (const auto& f : meta.repaired_fields) fields += (fields.empty() ? "" : ", ") + f;
        return text("log_tags_written_repaired", {{"file", file}, {"fields", fields}});
    }
    if (ok) return text("log_tags_written", {{"file", file}});
    return text("log_tags_not_written", {{"msg", message}});
}

// An MP3 source's tag goes over whole, every frame as it is; any other
// source's metadata is written as ID3v2.4.
std::string carry_tags_to_mp3(const std::string& path, const std::string& mp3) {
    if (!is_mp3_file_name(path)) return carry_metadata(path, read_metadata(path), mp3, TagForm::Mp3);
    auto [ok, message] = copy_id3_tags(path, mp3);
    if (ok) return text("log_id3_copied", {{"file", path_text(to_path(path).filename())}});
    return text("log_id3_not_copied", {{"msg", message}});
}

FileResult encode_mp3(ControlPort& port, const OutputSettings& settings, const std::string& wav,
                      const std::string& out_path, const std::string& path, const std::string& eq_name,
                      double gain_applied, double rms_before, std::optional<int> orig_bitrate,
                      std::optional<int> detected_channels) {
    const int bitrate = mp3_output_bitrate(orig_bitrate, settings.max_bitrate, settings.min_bitrate);
    const bool force_mono = !detected_channels || *detected_channels == 1;
    int target_sr = settings.mp3_sample_rate > 0 ? settings.mp3_sample_rate : SoundReader(wav).sample_rate();
    if (target_sr <= 0) target_sr = 44100;
    port.post_log(text("log_encoding_mp3", {{"br", bitrate}, {"fm", force_mono}, {"sr", target_sr}}));

    Mp3EncodeOptions options;
    options.bitrate = bitrate;
    options.force_mono = force_mono;
    options.target_sr = target_sr;
    if (settings.mp3_sample_rate > 0) options.out_rate = settings.mp3_sample_rate;
    options.max_bitrate_limit = settings.max_bitrate;
    options.min_bitrate_limit = settings.min_bitrate;
    if (is_mp3_file_name(path)) options.orig_source_size = file_size(path);
    // Size, level and tags are handled on the finished file before it takes
    // its name, so a tagged output never shows up untagged.
    std::optional<LoudnessFigures> loudness;
    std::shared_ptr<const LevelCurve> levels;
    options.before_placing = [&](const std::string& mp3, const Mp3Encoded& encoded) {
        if (encoded.bitrate != encoded.wanted_bitrate)
            port.post_log(text(encoded.size_limited ? "log_mp3_bitrate_size_limit" : "log_mp3_bitrate_after_failure",
                               {{"br", encoded.bitrate}, {"wanted", encoded.wanted_bitrate}}));
        if (auto size = file_size(mp3)) port.post_log(text("log_mp3_size", {{"kb", *size / 1024}}));
        const std::string tags_line = carry_tags_to_mp3(path, mp3);
        OutputChecks checks = check_output(port, mp3, false);
        if (!checks.not_whole.empty()) throw std::runtime_error(checks.not_whole);
        loudness = checks.loudness;
        levels = checks.levels;
        if (!tags_line.empty()) port.post_log(tags_line);
    };
    try {
        encode_wav_to_mp3_chunked(wav, out_path, options);
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return {path, STATUS_ERROR, text_without_trace("log_mp3_encode_error", {{"e", e.what()}})};
    }
    return done(path,
                text("log_saved_mp3", {{"out", out_path},
                                       {"gain", gain_applied},
                                       {"rms", rms_before},
                                       {"eq", translated_name(eq_name, EQ_NAME_KEYS)},
                                       {"br", bitrate}}),
                out_path, loudness, levels);
}

FileResult write_pcm_output(ControlPort& port, const std::string& format, const std::string& wav,
                            const std::string& out_path, const std::string& path, const std::string& eq_name,
                            double gain_applied, double rms_before) {
    const bool is_wav = format == "wav";
    const std::string out = path_text(to_path(out_path).replace_extension(is_wav ? ".wav" : ".flac"));
    std::string error;
    std::optional<LoudnessFigures> loudness;
    std::shared_ptr<const LevelCurve> levels;
    try {
        StagedFile staged;
        if (!staged.create(out, ".part", &error) ||
            !copy_as_pcm16(wav, staged.path(), is_wav ? PcmContainer::Wav : PcmContainer::Flac, &error,
                           FileCreation::ExistingOnly)) {
            return {path, STATUS_ERROR, text_without_trace("log_save_format_error", {{"fmt", upper(format)}, {"e", error}})};
        }
        const std::string tags_line =
            carry_metadata(path, read_metadata(path), staged.path(), is_wav ? TagForm::Wav : TagForm::Flac);
        if (auto size = file_size(staged.path()))
            port.post_log(text("log_output_size", {{"fmt", format}, {"kb", *size / 1024}}));
        OutputChecks checks = check_output(port, staged.path(), true);
        if (checks.not_whole.empty()) {
            loudness = checks.loudness;
            levels = checks.levels;
            if (!tags_line.empty()) port.post_log(tags_line);
            if (!staged.commit(&error)) checks.not_whole = error;
        }
        if (!checks.not_whole.empty())
            return {path, STATUS_ERROR,
                    text_without_trace("log_save_format_error", {{"fmt", upper(format)}, {"e", checks.not_whole}})};
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return {path, STATUS_ERROR, text_without_trace("log_save_format_error", {{"fmt", upper(format)}, {"e", e.what()}})};
    }
    if (is_wav && is_rf64(out)) port.post_log(text("log_output_rf64", {{"out", out}}));
    return done(path,
                text("log_saved_other", {{"out", out},
                                         {"gain", gain_applied},
                                         {"rms", rms_before},
                                         {"eq", translated_name(eq_name, EQ_NAME_KEYS)},
                                         {"fmt", format}}),
                out, loudness, levels);
}

SpaceNeeds needs_of(const OutputSettings& settings, std::int64_t frames, int channels, int sample_rate,
                    const std::string& path, std::optional<int> orig_bitrate) {
    return space_needs(frames, channels, sample_rate, settings.format,
                       mp3_output_bitrate(orig_bitrate, settings.max_bitrate, settings.min_bitrate),
                       is_mp3_file_name(path) ? id3v2_tag_bytes(path) : 0);
}

bool in_workspace(const std::string& file) {
    const fs::path folder = to_path(file).parent_path();
    return !temp_dir().empty() && folder == temp_dir();
}

// AAC-LC in an M4B with the MP3 output's bitrate and mono rules; the
// source's chapters go into the container's chapter track, its tags and
// cover into the MP4 atoms, and the loudness lines are measured on the
// finished file before it takes its name.
FileResult write_m4b_output(ControlPort& port, const OutputSettings& settings, const std::string& wav,
                            const std::string& out_path, const std::string& path, const std::string& eq_name,
                            double gain_applied, double rms_before, std::optional<int> orig_bitrate,
                            std::optional<int> detected_channels) {
    const std::string out = path_text(to_path(out_path).replace_extension(".m4b"));
    M4bEncodeOptions options;
    options.bitrate = mp3_output_bitrate(orig_bitrate, settings.max_bitrate, settings.min_bitrate);
    options.force_mono = !detected_channels || *detected_channels == 1;
    port.post_log(text("log_encoding_m4b", {{"br", options.bitrate}, {"fm", options.force_mono}}));
    const RecordingMetadata meta = read_metadata(path);
    options.chapters = meta.chapters;
    auto failed = [&](const std::string& error) {
        return FileResult{path, STATUS_ERROR,
                          text_without_trace("log_save_format_error", {{"fmt", upper(settings.format)}, {"e", error}})};
    };
    std::optional<LoudnessFigures> loudness;
    std::shared_ptr<const LevelCurve> levels;
    try {
        StagedFile staged;
        std::string error;
        // The name keeps its ending so the loudness check reads it as M4B.
        if (!staged.create(out, ".m4b", &error)) return failed(error);
        error = encode_wav_to_m4b(wav, staged.path(), options);
        if (!error.empty()) return failed(error);
        if (auto size = file_size(staged.path()))
            port.post_log(text("log_output_size", {{"fmt", settings.format}, {"kb", *size / 1024}}));
        const std::string tags_line = carry_metadata(path, meta, staged.path(), TagForm::M4b);
        OutputChecks checks = check_output(port, staged.path(), false);
        if (!checks.not_whole.empty()) return failed(checks.not_whole);
        loudness = checks.loudness;
        levels = checks.levels;
        if (!tags_line.empty()) port.post_log(tags_line);
        if (!staged.commit(&error)) return failed(error);
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return done(path,
                text("log_saved_other", {{"out", out},
                                         {"gain", gain_applied},
                                         {"rms", rms_before},
                                         {"eq", translated_name(eq_name, EQ_NAME_KEYS)},
                                         {"fmt", settings.format}}),
                out, loudness, levels);
}

}  // namespace

SpaceNeeds output_space_needs(const OutputSettings& settings, std::int64_t frames, int channels, int sample_rate,
                              const std::string& path, std::optional<int> orig_bitrate) {
    return needs_of(settings, frames, channels, sample_rate, path, orig_bitrate);
}

int mp3_output_bitrate(std::optional<int> orig_bitrate, int max_limit, int min_limit) {
    return std::max(std::min(orig_bitrate.value_or(64), max_limit), min_limit);
}

OutputSettings output_settings_from(const Config& cfg) {
    OutputSettings s;
    s.format = cfg.is_object() && cfg.contains("selected_format") && cfg["selected_format"].is_string()
                   ? cfg["selected_format"].get<std::string>()
                   : "mp3";
    if (s.format.empty()) s.format = "mp3";
    s.max_bitrate = config_int(cfg, "max_bitrate_limit", 320);
    s.min_bitrate = config_int(cfg, "min_bitrate_limit", 32);
    return s;
}

std::vector<float> _finishing_pass_channel(std::span<const float> channel) {
    std::vector<float> compressed = simple_rms_compressor_array(channel, 0.78, 3.5);
    return apply_soft_limiter(compressed, 0.96);
}

FileResult _finalize_and_encode(const OutputSettings& settings, ControlPort& port, const std::string& final_wav,
                                const std::string& out_path, const std::string& path,
                                const std::string& eq_name, double gain_applied, double rms_before,
                                std::optional<int> orig_bitrate, std::optional<int> detected_channels) {
    CleanupList cleanup;  // deletes the finishing WAV whatever happens
    try {
        progress_next_pass();
        const std::string wav = finish(final_wav, cleanup);
        progress_next_pass();
        if (settings.format == "mp3")
            return encode_mp3(port, settings, wav, out_path, path, eq_name, gain_applied, rms_before, orig_bitrate,
                              detected_channels);
        if (settings.format == "m4b")
            return write_m4b_output(port, settings, wav, out_path, path, eq_name, gain_applied, rms_before,
                                    orig_bitrate, detected_channels);
        return write_pcm_output(port, settings.format, wav, out_path, path, eq_name, gain_applied, rms_before);
    } catch (const WriteFailure& e) {
        SoundReader wav(final_wav);
        const SpaceNeeds needs = needs_of(settings, wav.frames(), wav.channels(), wav.sample_rate(), path, orig_bitrate);
        return {path, STATUS_ERROR, write_failure_text(e, in_workspace(e.path()) ? needs.workspace : needs.output)};
    }
}

}  // namespace zv
