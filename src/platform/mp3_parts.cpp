#include "platform/mp3_parts.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "platform/file_ops.h"

namespace zv {

namespace {

// ---- frame headers -----------------------------------------------------------

struct FrameHeader {
    int length = 0;       // bytes, header included
    int sample_rate = 0;
    int channels = 0;
    int side_info = 0;    // bytes of side information after the header
    bool mpeg1 = false;
    bool crc = false;     // a 16-bit check follows the header
};

// A Layer III frame header at `b`, or nothing.
std::optional<FrameHeader> parse_header(const unsigned char* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (b[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = (b[1] >> 1) & 3;    // 1: Layer III
    const int bitrate_index = b[2] >> 4;
    const int rate_index = (b[2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
        return std::nullopt;
    static constexpr int MPEG1_KBPS[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int MPEG2_KBPS[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int MPEG1_RATES[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int kbps = mpeg1 ? MPEG1_KBPS[bitrate_index] : MPEG2_KBPS[bitrate_index];
    const int rate = MPEG1_RATES[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = (b[2] >> 1) & 1;
    FrameHeader h;
    h.sample_rate = rate;
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    h.length = (mpeg1 ? 144000 : 72000) * kbps / rate + padding;
    h.side_info = mpeg1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    h.mpeg1 = mpeg1;
    h.crc = (b[1] & 1) == 0;
    return h;
}

// Whether the side information of the audio frame at `b` (header first) can
// be true: every granule's data must lie within the bytes the frame may
// reach back to and its own data, and no granule holds more than 288 pairs
// of values. Damage inside a frame whose header survived shows here.
bool side_info_possible(const unsigned char* b, const FrameHeader& h) {
    std::size_t bit = (4 + (h.crc ? 2 : 0)) * 8;
    auto take = [&](int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    const unsigned main_data_begin = take(h.mpeg1 ? 9 : 8);
    take(h.mpeg1 ? (h.channels == 1 ? 5 : 3) : (h.channels == 1 ? 1 : 2));  // private bits
    if (h.mpeg1) take(4 * h.channels);                                        // scale factor sharing
    const int granules = h.mpeg1 ? 2 : 1;
    const int granule_bits = h.mpeg1 ? 59 : 63;
    unsigned long data_bits = 0;
    for (int i = 0; i < granules * h.channels; ++i) {
        const std::size_t start = bit;
        data_bits += take(12);
        if (take(9) > 288) return false;
        bit = start + granule_bits;
    }
    const long own = h.length - 4 - (h.crc ? 2 : 0) - h.side_info;
    return data_bits <= (main_data_begin + static_cast<unsigned long>(std::max(own, 0L))) * 8;
}

// The file through a window of a few megabytes, read as the scan moves on.
class ByteWindow {
public:
    explicit ByteWindow(int fd) : fd_(fd) {
        size_ = static_cast<std::int64_t>(descriptor_size(fd).value_or(0));
    }
    std::int64_t size() const { return size_; }
    // `n` bytes from `pos`, or nullptr past the end.
    const unsigned char* at(std::int64_t pos, std::size_t n) {
        if (pos < 0 || pos + static_cast<std::int64_t>(n) > size_) return nullptr;
        if (pos < start_ || pos + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(buf_.size())) {
            buf_.resize(static_cast<std::size_t>(std::min<std::int64_t>(WINDOW, size_ - pos)));
            std::size_t filled = 0;
            while (filled < buf_.size()) {
                const std::int64_t got = read_at(fd_, buf_.data() + filled, buf_.size() - filled,
                                            pos + static_cast<std::int64_t>(filled));
                if (got <= 0) break;
                filled += static_cast<std::size_t>(got);
            }
            buf_.resize(filled);
            start_ = pos;
            if (filled < n) return nullptr;
        }
        return buf_.data() + (pos - start_);
    }

private:
    static constexpr std::int64_t WINDOW = 4 << 20;
    int fd_;
    std::int64_t size_ = 0;
    std::int64_t start_ = 0;
    std::vector<unsigned char> buf_;
};

// The length of an ID3v2 tag at `pos`, or 0.
std::int64_t id3v2_length(ByteWindow& file, std::int64_t pos) {
    const unsigned char* b = file.at(pos, 10);
    if (!b || std::memcmp(b, "ID3", 3) != 0) return 0;
    for (int i = 6; i < 10; ++i)
        if (b[i] & 0x80) return 0;
    const std::int64_t body = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
    return 10 + body + ((b[5] & 0x10) ? 10 : 0);
}

// The length of a tag at `pos` (ID3v2, ID3v1 or APE), or 0. Joined files
// carry the end tags of their parts between the parts.
std::int64_t tag_length(ByteWindow& file, std::int64_t pos) {
    if (const std::int64_t id3 = id3v2_length(file, pos)) return id3;
    const unsigned char* b = file.at(pos, 3);
    if (!b) return 0;
    if (std::memcmp(b, "TAG", 3) == 0 && pos + 128 <= file.size()) return 128;
    const unsigned char* ape = file.at(pos, 32);
    if (ape && std::memcmp(ape, "APETAGEX", 8) == 0) {
        // The size counts the items and the footer; a header adds 32 bytes.
        const std::int64_t size =
            ape[12] | (ape[13] << 8) | (ape[14] << 16) | (static_cast<std::int64_t>(ape[15]) << 24);
        const bool is_header = (ape[23] & 0x20) != 0;
        return is_header ? 32 + size : 32;
    }
    return 0;
}

// Whether the frame at `pos` carries an information frame instead of audio.
bool is_information_frame(ByteWindow& file, std::int64_t pos, const FrameHeader& h) {
    if (const unsigned char* tag = file.at(pos + 4 + h.side_info, 4))
        if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0) return true;
    const unsigned char* vbri = file.at(pos + 36, 4);
    return vbri && std::memcmp(vbri, "VBRI", 4) == 0;
}

// A frame is taken as one only when another frame, a tag or the end of the
// file follows it, so that stray sync bytes inside a tag start nothing.
bool followed_well(ByteWindow& file, std::int64_t next) {
    if (next >= file.size()) return next == file.size();
    const unsigned char* b = file.at(next, 4);
    if (!b) return true;  // fewer than four bytes left: a cut-off end
    return parse_header(b) || std::memcmp(b, "ID3", 3) == 0 || std::memcmp(b, "TAG", 3) == 0 ||
           std::memcmp(b, "APE", 3) == 0;
}

// ---- decoding one part ---------------------------------------------------------

void init_mpg123() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// A part as the decoder reads it: its byte range without the damaged
// stretches, one stream of the clean spans.
struct Range {
    int fd = -1;
    std::vector<ByteRange> spans;
    std::int64_t length = 0;  // bytes in all spans
    std::int64_t pos = 0;     // in the stream of spans

    Range(int file, const Mp3Part& part) : fd(file) {
        std::int64_t from = part.begin;
        for (const ByteRange& gap : part.damaged) {
            if (gap.begin > from) spans.push_back({from, gap.begin});
            from = std::max(from, gap.end);
        }
        if (part.end > from) spans.push_back({from, part.end});
        for (const ByteRange& span : spans) length += span.end - span.begin;
    }
};

mpg123_ssize_t range_read(void* handle, void* buf, size_t n) {
    auto* r = static_cast<Range*>(handle);
    std::int64_t span_start = 0;  // where the current span begins in the stream
    for (const ByteRange& span : r->spans) {
        const std::int64_t span_length = span.end - span.begin;
        if (r->pos < span_start + span_length) {
            const std::int64_t offset = r->pos - span_start;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::int64_t>(span_length - offset, static_cast<std::int64_t>(n)));
            const std::int64_t got = read_at(r->fd, buf, want, span.begin + offset);
            if (got > 0) r->pos += got;
            return got;
        }
        span_start += span_length;
    }
    return 0;
}

off_t range_seek(void* handle, off_t offset, int whence) {
    auto* r = static_cast<Range*>(handle);
    std::int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r->pos + offset : r->length + offset;
    if (to < 0) return -1;
    r->pos = to;
    return static_cast<off_t>(to);
}

std::string seconds_text(std::int64_t frames, int rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    return buf;
}

}  // namespace

bool begins_as_mp3(int fd) {
    ByteWindow file(fd);
    std::int64_t pos = 0;
    while (const std::int64_t tag = id3v2_length(file, pos)) pos += tag;
    const unsigned char* b = file.at(pos, 4);
    const auto h = b ? parse_header(b) : std::nullopt;
    return h && followed_well(file, pos + h->length);
}

std::vector<Mp3Part> find_mp3_parts(int fd) {
    ByteWindow file(fd);
    std::vector<Mp3Part> parts;
    std::int64_t pos = 0;
    std::int64_t skipped_from = -1;  // where the bytes skipped since the last frame or tag begin
    bool frame_seen_in_part = false;
    while (pos + 4 <= file.size()) {
        if (const std::int64_t tag = tag_length(file, pos)) {
            pos += tag;
            skipped_from = -1;
            continue;
        }
        const unsigned char* b = file.at(pos, 4);
        const auto h = b ? parse_header(b) : std::nullopt;
        if (!h || !followed_well(file, pos + h->length)) {
            if (skipped_from < 0) skipped_from = pos;
            ++pos;
            continue;
        }
        const bool info = is_information_frame(file, pos, *h);
        const unsigned char* whole = info ? nullptr : file.at(pos, static_cast<std::size_t>(h->length));
        if (whole && !side_info_possible(whole, *h)) {
            if (skipped_from < 0) skipped_from = pos;
            pos += h->length;
            continue;
        }
        // Bytes between two frames that are no tag, or frames that cannot be
        // true: a damaged stretch, left out of the part it lies in.
        if (skipped_from >= 0 && !parts.empty()) parts.back().damaged.push_back({skipped_from, pos});
        skipped_from = -1;
        const bool new_part = parts.empty() || (info && frame_seen_in_part) ||
                              h->sample_rate != parts.back().sample_rate || h->channels != parts.back().channels;
        if (new_part) {
            // The part before ends where this one begins, tags between them included.
            if (!parts.empty()) parts.back().end = pos;
            parts.push_back({parts.empty() ? 0 : pos, file.size(), h->sample_rate, h->channels, {}});
            frame_seen_in_part = false;
        }
        frame_seen_in_part = frame_seen_in_part || !info;
        pos += h->length;
    }
    return parts;
}

struct JoinedMp3::Decoder {
    explicit Decoder(Range r) : range(std::move(r)) {}
    Range range;
    mpg123_handle* handle = nullptr;
    ~Decoder() {
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

JoinedMp3::JoinedMp3(int fd, std::vector<Mp3Part> parts) : fd_(fd), parts_(std::move(parts)) {
    init_mpg123();
    if (parts_.empty()) {
        error_ = "nema MP3 okvira";
        return;
    }
    std::int64_t start = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i].sample_rate != sample_rate()) {
            rate_change_ = Mp3RateChange{sample_rate(), parts_[i].sample_rate,
                                         static_cast<double>(start) / std::max(sample_rate(), 1)};
            error_ = "sample rate changes mid-file (" + std::to_string(sample_rate()) + " Hz, then " +
                     std::to_string(parts_[i].sample_rate) + " Hz from " + seconds_text(start, sample_rate()) + " s)";
            return;
        }
        if (!open_part(i)) return;
        const off_t length = mpg123_length(decoder_->handle);
        part_frames_.push_back(length > 0 ? static_cast<std::int64_t>(length) : 0);
        start += part_frames_.back();
    }
    frames_ = start;
    open_part(0);
}

int JoinedMp3::damaged_stretches() const {
    int n = 0;
    for (const Mp3Part& part : parts_) n += static_cast<int>(part.damaged.size());
    return n;
}

JoinedMp3::~JoinedMp3() {
    decoder_.reset();
    ::close(fd_);
}

bool JoinedMp3::open_part(std::size_t index) {
    decoder_.reset();
    current_ = index;
    auto d = std::make_unique<Decoder>(Range(fd_, parts_[index]));
    int err = MPG123_OK;
    d->handle = mpg123_new(nullptr, &err);
    auto fail = [&](const char* what) {
        error_ = std::string(what) + " (deo " + std::to_string(index + 1) + "): " +
                 (d->handle ? mpg123_strerror(d->handle) : mpg123_plain_strerror(err));
        return false;
    };
    if (!d->handle) return fail("MP3 dekoder se ne može pokrenuti");
    // Quiet: the decoder would write its notes on damage straight to the
    // terminal. Damage the scan did not see (a broken frame that still looks
    // whole) is searched past to the end instead of ending the decoding.
    mpg123_param(d->handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(d->handle, MPG123_RESYNC_LIMIT, -1, 0);
    if (mpg123_replace_reader_handle(d->handle, range_read, range_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(d->handle, &d->range) != MPG123_OK)
        return fail("MP3 se ne može otvoriti");
    // Float samples at the part's own rate and channel count.
    mpg123_format_none(d->handle);
    mpg123_format(d->handle, parts_[index].sample_rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    decoder_ = std::move(d);
    return true;
}

std::size_t JoinedMp3::read(float* out, std::size_t frames) {
    const int out_ch = channels();
    std::size_t filled = 0;
    while (filled < frames && decoder_) {
        const int in_ch = parts_[current_].channels;
        scratch_.resize((frames - filled) * static_cast<std::size_t>(in_ch));
        std::size_t bytes = 0;
        const int rc = mpg123_read(decoder_->handle, scratch_.data(), scratch_.size() * sizeof(float), &bytes);
        const std::size_t got = bytes / sizeof(float) / static_cast<std::size_t>(in_ch);
        float* dst = out + filled * static_cast<std::size_t>(out_ch);
        for (std::size_t i = 0; i < got; ++i) {
            const float* src = scratch_.data() + i * static_cast<std::size_t>(in_ch);
            if (in_ch == out_ch) {
                std::copy(src, src + in_ch, dst + i * static_cast<std::size_t>(out_ch));
            } else if (out_ch == 1) {
                dst[i] = 0.5f * (src[0] + src[1]);
            } else {
                dst[2 * i] = dst[2 * i + 1] = src[0];
            }
        }
        filled += got;
        position_ += static_cast<std::int64_t>(got);
        if (rc == MPG123_DONE) {
            if (current_ + 1 >= parts_.size()) {
                decoder_.reset();
                break;
            }
            if (!open_part(current_ + 1)) return 0;
        } else if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
            error_ = std::string("MP3 dekodiranje nije uspelo: ") + mpg123_strerror(decoder_->handle);
            decoder_.reset();
            return 0;
        }
    }
    return filled;
}

bool JoinedMp3::seek(std::int64_t frame) {
    if (frame < 0 || parts_.empty()) return false;
    std::size_t index = 0;
    std::int64_t start = 0;
    while (index + 1 < parts_.size() && frame >= start + part_frames_[index]) start += part_frames_[index++];
    if (!open_part(index)) return false;
    const off_t at = mpg123_seek(decoder_->handle, static_cast<off_t>(frame - start), SEEK_SET);
    if (at < 0) return false;
    position_ = start + at;
    return position_ == frame;
}

}  // namespace zv
