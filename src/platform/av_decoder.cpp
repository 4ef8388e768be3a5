/*
 * Decodes the best audio stream of a file through FFmpeg into interleaved float samples, at the
 * stream's own rate and channel count. open() builds the state that seek() and read() need;
 * without it they give false and 0. read() copies from a buffer of decoded frames and has
 * decode_more() refill it one frame at a time, while seek() empties that buffer and restarts the
 * position count. Failures leave their text in error_. Positions and lengths count frames, one
 * frame being one sample for each channel.
 */
#include "platform/av_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace zv {

namespace {

std::string lower_extension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A container that states its length exactly; a stream of one that stops
// well short of it was cut off, and that is an error, not an end.
bool states_exact_length(const AVFormatContext* fmt) {
    // FFmpeg names this demuxer with a comma-separated list, so the name is searched rather than
    // compared.
    return std::strstr(fmt->iformat->name, "mp4") != nullptr || std::strstr(fmt->iformat->name, "mov") != nullptr;
}

}  // namespace

bool decoded_by_av(const std::string& path) {
    const std::string ext = lower_extension(path);
    return ext == ".m4a" || ext == ".m4b" || ext == ".aac" || ext == ".mp4";
}

void silence_av_log() {
    // The log level is global to the process, so setting it once serves every decoder.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct AvDecoder::State {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushing = false;  // the demuxer is done; the decoder gives its last frames
    bool finished = false;
    bool exact_length = false;
    std::vector<float> pending;  // decoded frames not yet handed out
    std::size_t pending_pos = 0;  // in frames
    std::int64_t position = 0;    // frame index of the next frame handed out
    std::int64_t drop_until = -1; // after a seek: frames before this are dropped

    // FFmpeg's free functions accept null, so a state that open() gave up on halfway is released
    // by the same path.
    ~State() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }
};

AvDecoder::AvDecoder() = default;
// Defined after State, because unique_ptr needs the complete type to delete it.
AvDecoder::~AvDecoder() = default;

bool AvDecoder::open(const std::string& path) {
    silence_av_log();
    s_ = std::make_unique<State>();
    frames_ = 0;
    sample_rate_ = channels_ = 0;
    error_.clear();
    // Resetting the state frees whatever was opened so far and makes later seek() and read() calls
    // refuse.
    auto fail = [&](const std::string& why) {
        error_ = why;
        s_.reset();
        return false;
    };
    int rc = avformat_open_input(&s_->fmt, path.c_str(), nullptr, nullptr);
    if (rc < 0) return fail(av_error_text(rc));
    rc = avformat_find_stream_info(s_->fmt, nullptr);
    if (rc < 0) return fail(av_error_text(rc));
    const AVCodec* decoder = nullptr;
    s_->stream = av_find_best_stream(s_->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s_->stream < 0 || !decoder) return fail("no audio stream that can be decoded");
    AVStream* stream = s_->fmt->streams[s_->stream];
    // The demuxer can then skip packets of other streams, such as cover art, instead of delivering
    // them.
    for (unsigned i = 0; i < s_->fmt->nb_streams; ++i)
        if (static_cast<int>(i) != s_->stream) s_->fmt->streams[i]->discard = AVDISCARD_ALL;

    s_->codec = avcodec_alloc_context3(decoder);
    if (!s_->codec) return fail("out of memory");
    rc = avcodec_parameters_to_context(s_->codec, stream->codecpar);
    if (rc < 0) return fail(av_error_text(rc));
    rc = avcodec_open2(s_->codec, decoder, nullptr);
    if (rc < 0) return fail(av_error_text(rc));
    if (s_->codec->sample_rate <= 0 || s_->codec->ch_layout.nb_channels <= 0)
        return fail("the audio stream states no rate or channel count");

    sample_rate_ = s_->codec->sample_rate;
    channels_ = s_->codec->ch_layout.nb_channels;
    // The stream's own duration is preferred to the container's, which is in microseconds:
    // 2,500,000 at 44100 Hz gives 110250 frames. With neither stated, frames_ stays 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        frames_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, sample_rate_});
    else if (s_->fmt->duration != AV_NOPTS_VALUE && s_->fmt->duration > 0)
        frames_ = av_rescale_q(s_->fmt->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, sample_rate_});
    s_->exact_length = states_exact_length(s_->fmt);

    s_->packet = av_packet_alloc();
    s_->frame = av_frame_alloc();
    if (!s_->packet || !s_->frame) return fail("out of memory");
    return true;
}

bool AvDecoder::seek(std::int64_t frame) {
    if (!s_ || frame < 0) return false;
    AVStream* stream = s_->fmt->streams[s_->stream];
    // Each decoded frame overlaps the one before it, so decoding starts a
    // few frames early; the frames before `frame` are decoded and dropped.
    constexpr std::int64_t PREROLL_FRAMES = 4096;
    // Near the start this reaches before zero, into the encoder's priming,
    // which the decoder drops itself.
    const std::int64_t from = frame - PREROLL_FRAMES;
    // Seeking to frame 10000 aims at 5904, turned into the stream's time base and shifted by its
    // start time; decode_more() takes that shift off again.
    std::int64_t ts = av_rescale_q(from, AVRational{1, sample_rate_}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) ts += stream->start_time;
    // The backward flag lands at or before the target. Landing later would lose frames that
    // dropping cannot bring back.
    if (av_seek_frame(s_->fmt, s_->stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Clears frames held from the old place, and lets a decoder that was already drained take
    // packets again.
    avcodec_flush_buffers(s_->codec);
    s_->pending.clear();
    s_->pending_pos = 0;
    s_->flushing = s_->finished = false;
    s_->position = -1;  // learnt from the first decoded frame's time
    s_->drop_until = frame;
    error_.clear();
    return true;
}

// Decodes the next frame into `pending`; false at the end or on a failure.
bool AvDecoder::decode_more() {
    State& s = *s_;
    for (;;) {
        // Finished frames are taken out before a new packet is sent, so the decoder has room for
        // it. EAGAIN here means it needs more input.
        int rc = avcodec_receive_frame(s.codec, s.frame);
        if (rc == 0) break;
        if (rc == AVERROR_EOF) {
            s.finished = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            error_ = av_error_text(rc);
            return false;
        }
        if (s.flushing) {
            s.finished = true;
            return false;
        }
        rc = av_read_frame(s.fmt, s.packet);
        if (rc == AVERROR_EOF) {
            s.flushing = true;
            // A null packet tells the decoder that no more input comes; it then gives the frames
            // it still holds, and after them AVERROR_EOF.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (rc < 0) {
            error_ = av_error_text(rc);
            return false;
        }
        // For a packet of another stream rc keeps the success of av_read_frame, so the check below
        // lets it pass.
        if (s.packet->stream_index == s.stream) rc = avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
            error_ = av_error_text(rc);
            return false;
        }
    }

    AVFrame* f = s.frame;
    // The buffer layout and all position sums rest on one fixed rate and channel count.
    if (f->ch_layout.nb_channels != channels_ || f->sample_rate != sample_rate_) {
        av_frame_unref(f);
        error_ = "the stream changes its rate or channel count midway";
        return false;
    }
    // Built from the first frame, which tells the real sample format. Rate and layout are the same
    // on both sides, so only the format changes, to interleaved float.
    if (!s.swr) {
        int rc = swr_alloc_set_opts2(&s.swr, &f->ch_layout, AV_SAMPLE_FMT_FLT, sample_rate_, &f->ch_layout,
                                     static_cast<AVSampleFormat>(f->format), sample_rate_, 0, nullptr);
        if (rc >= 0) rc = swr_init(s.swr);
        if (rc < 0) {
            av_frame_unref(f);
            error_ = av_error_text(rc);
            return false;
        }
    }
    // Where this frame starts: counted from the start when decoding on, from
    // its time stamp after a seek.
    std::int64_t start = s.position;
    if (start < 0) {
        AVStream* stream = s.fmt->streams[s.stream];
        std::int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
        start = av_rescale_q(pts, stream->time_base, AVRational{1, sample_rate_});
    }
    const std::size_t count = static_cast<std::size_t>(f->nb_samples);
    s.pending.resize(count * static_cast<std::size_t>(channels_));
    auto* out = reinterpret_cast<uint8_t*>(s.pending.data());
    const int got = swr_convert(s.swr, &out, f->nb_samples, const_cast<const uint8_t**>(f->extended_data),
                                f->nb_samples);
    av_frame_unref(f);
    if (got < 0) {
        error_ = av_error_text(got);
        return false;
    }
    // Cut to what was really converted, since read() derives the available frames from the
    // buffer's size.
    s.pending.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_));
    s.pending_pos = 0;
    s.position = start;
    // After a seek to 10000, a frame of 1024 starting at 9216 loses its first 784. One starting at
    // 5120 is dropped whole, and read() comes back for the next.
    if (s.drop_until > start) {
        const auto drop = static_cast<std::size_t>(std::min<std::int64_t>(s.drop_until - start, got));
        s.pending_pos = drop;
        s.position = start + static_cast<std::int64_t>(drop);
    }
    // Once the target is reached, dropping ends; until then a value of 0 or more tells read() that
    // the seek is still short of it.
    if (s.position >= s.drop_until) s.drop_until = -1;
    return true;
}

// The buffer must hold frames times channels floats. A short count means the end or a failure, and
// error_ tells which; frames decoded before a failure are still handed out.
std::size_t AvDecoder::read(float* out, std::size_t frames) {
    if (!s_ || frames == 0) return 0;
    State& s = *s_;
    const auto ch = static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t available = s.pending.size() / ch - s.pending_pos;
        if (available == 0) {
            if (s.finished || !decode_more()) break;
            continue;
        }
        const std::size_t take = std::min(available, frames - done);
        std::memcpy(out + done * ch, s.pending.data() + s.pending_pos * ch, take * ch * sizeof(float));
        s.pending_pos += take;
        s.position += static_cast<std::int64_t>(take);
        done += take;
    }
    // A cut-off MP4 ends its stream early; handing out what came and calling
    // it the end would lose the rest of the book without a word.
    if (done == 0 && s.finished && error_.empty() && s.exact_length && s.drop_until < 0 &&
        s.position + sample_rate_ < frames_) {
        // One second of slack is allowed: at 44100 Hz with 441000 frames stated, ending at 400000
        // passes and ending at 390000 is an error. A seek beyond the end is not reported, as its
        // target was never reached.
        error_ = "the stream ends at frame " + std::to_string(s.position) + " of " + std::to_string(frames_);
    }
    return done;
}

}  // namespace zv
