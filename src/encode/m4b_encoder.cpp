/*
 * Encodes a WAV as AAC-LC in an MP4 container, holding one codec frame of samples at a time. The
 * set-up runs in a fixed order: the codec is opened before its parameters are copied to the
 * stream, and the stream exists before the header is written. Then each block read is sent to the
 * encoder and the packets it has ready are drained into the file, until the reader gives no more.
 * A single owner holds the libav objects, so every early return releases what was made so far.
 * Failures travel as text, and an empty text means success.
 */
#include "encode/m4b_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <memory>

#include "platform/sound_file.h"

namespace zv {

namespace {

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Owns the libav objects of one encoding. The pointers start null and are filled one by one;
// drain() needs all of them set and the header written.
struct Muxing {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;

    ~Muxing() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // Freeing the context does not close its file, so that comes first. After the avio_closep
        // at the end of a successful run `pb` is null and is not closed again.
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    // Takes every packet the encoder has ready into the file.
    int drain() {
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame, EOF that it is flushed; neither is a
            // failure. One frame sent may yield no packet or several.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
            if (rc < 0) return rc;
            // Packets are stamped in samples (1/rate), but the muxer may have changed the stream's
            // time base while writing the header.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(fmt, packet);
            if (rc < 0) return rc;
        }
    }
};

// The muxer takes its chapters from the context; it frees them with it.
bool add_chapters(AVFormatContext* fmt, const std::vector<Chapter>& chapters) {
    if (chapters.empty()) return true;
    fmt->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!fmt->chapters) return false;
    for (const Chapter& c : chapters) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) return false;
        chapter->id = fmt->nb_chapters;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = c.start_ms;
        chapter->end = std::max(c.end_ms, c.start_ms);
        // The count grows only with a finished entry, so a failed allocation midway leaves an
        // array the context can still free.
        fmt->chapters[fmt->nb_chapters++] = chapter;
        if (!c.title.empty()) av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0);
    }
    return true;
}

}  // namespace

int m4b_bitrate(int kbps, int sample_rate, int channels) {
    // An AAC frame of 1024 samples carries at most 6144 bits per channel.
    const long long ceiling = 6144LL * sample_rate / 1024 * channels / 1000;
    // 192 kbit/s asked at 22050 Hz mono becomes 132, as 6144 * 22050 / 1024 is 132300 bit/s. The
    // inner max keeps the upper bound from falling below 8, which std::clamp does not allow.
    return static_cast<int>(std::clamp<long long>(kbps, 8, std::max<long long>(8, ceiling)));
}

std::string encode_wav_to_m4b(const std::string& wav_path, const std::string& m4b_path,
                              const M4bEncodeOptions& options) {
    silence_av_log();
    SoundReader reader;
    if (!reader.open(wav_path)) return reader.error();
    const int in_channels = reader.channels();
    const int rate = reader.sample_rate();
    if (in_channels < 1 || rate <= 0) return "the WAV states no rate or channel count";
    // Without force_mono, a WAV of more than two channels keeps its first two; the others are not
    // mixed in.
    const int channels = options.force_mono ? 1 : std::min(in_channels, 2);

    Muxing m;
    const AVOutputFormat* container = av_guess_format("ipod", nullptr, nullptr);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!container || !aac) return "this build of libavformat/libavcodec has no M4B muxer or AAC encoder";
    int rc = avformat_alloc_output_context2(&m.fmt, container, nullptr, nullptr);
    if (rc < 0) return av_error_text(rc);

    m.codec = avcodec_alloc_context3(aac);
    if (!m.codec) return "out of memory";
    m.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.codec->sample_rate = rate;
    av_channel_layout_default(&m.codec->ch_layout, channels);
    m.codec->bit_rate = 1000LL * m4b_bitrate(options.bitrate, rate, channels);
    m.codec->profile = FF_PROFILE_AAC_LOW;
    m.codec->time_base = AVRational{1, rate};
    // Such a container keeps the codec's configuration in its header, not in the packets. The flag
    // only counts if set before the codec is opened.
    if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m.codec, aac, nullptr);
    if (rc < 0) return av_error_text(rc);

    m.stream = avformat_new_stream(m.fmt, nullptr);
    if (!m.stream) return "out of memory";
    m.stream->time_base = AVRational{1, rate};
    rc = avcodec_parameters_from_context(m.stream->codecpar, m.codec);
    if (rc < 0) return av_error_text(rc);
    if (!add_chapters(m.fmt, options.chapters)) return "out of memory";

    rc = avio_open(&m.fmt->pb, m4b_path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return av_error_text(rc);
    rc = avformat_write_header(m.fmt, nullptr);
    if (rc < 0) return av_error_text(rc);

    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.frame || !m.packet) return "out of memory";
    const int frame_size = m.codec->frame_size > 0 ? m.codec->frame_size : 1024;
    std::vector<float> block(static_cast<std::size_t>(frame_size) * static_cast<std::size_t>(in_channels));
    std::int64_t pts = 0;
    for (;;) {
        // The encoder takes a frame shorter than its frame size only as the last one.
        const std::size_t got = reader.read(block.data(), static_cast<std::size_t>(frame_size));
        if (got == 0) break;
        m.frame->nb_samples = static_cast<int>(got);
        m.frame->format = AV_SAMPLE_FMT_FLTP;
        m.frame->sample_rate = rate;
        rc = av_channel_layout_copy(&m.frame->ch_layout, &m.codec->ch_layout);
        if (rc >= 0) rc = av_frame_get_buffer(m.frame, 0);
        if (rc < 0) return av_error_text(rc);
        for (std::size_t f = 0; f < got; ++f) {
            const float* in = block.data() + f * static_cast<std::size_t>(in_channels);
            if (channels == 1) {
                float sum = 0.0f;
                for (int c = 0; c < in_channels; ++c) sum += in[c];
                reinterpret_cast<float*>(m.frame->data[0])[f] = sum / static_cast<float>(in_channels);
            } else {
                for (int c = 0; c < channels; ++c)
                    reinterpret_cast<float*>(m.frame->data[c])[f] = in[std::min(c, in_channels - 1)];
            }
        }
        m.frame->pts = pts;
        pts += static_cast<std::int64_t>(got);
        rc = avcodec_send_frame(m.codec, m.frame);
        av_frame_unref(m.frame);
        if (rc < 0 || (rc = m.drain()) < 0) return av_error_text(rc);
    }
    // A read of nothing means the end or a failure; only the error text tells them apart.
    if (!reader.error().empty()) return reader.error();
    // A null frame flushes the encoder, which still holds delayed packets; they must be in the
    // file before the trailer.
    rc = avcodec_send_frame(m.codec, nullptr);
    if (rc < 0 || (rc = m.drain()) < 0) return av_error_text(rc);
    rc = av_write_trailer(m.fmt);
    if (rc < 0) return av_error_text(rc);
    // Output is buffered, so a failed write, such as on a full disk, may show only here or on
    // closing.
    if (m.fmt->pb->error < 0) return av_error_text(m.fmt->pb->error);
    rc = avio_closep(&m.fmt->pb);
    if (rc < 0) return av_error_text(rc);
    return {};
}

}  // namespace zv
