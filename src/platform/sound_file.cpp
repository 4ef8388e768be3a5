#include "platform/sound_file.h"

#include "platform/stop_request.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/av_decoder.h"

namespace zv {

SoundReader::~SoundReader() { close(); }

SoundReader::SoundReader(SoundReader&& other) noexcept { *this = std::move(other); }

SoundReader& SoundReader::operator=(SoundReader&& other) noexcept {
    if (this != &other) {
        close();
        std::swap(file_, other.file_);
        std::swap(av_, other.av_);
        frames_ = other.frames_;
        sample_rate_ = other.sample_rate_;
        channels_ = other.channels_;
        seekable_ = other.seekable_;
        error_ = std::move(other.error_);
    }
    return *this;
}

void SoundReader::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    av_.reset();
}

bool SoundReader::open(const std::string& path) {
    close();
    if (decoded_by_av(path)) return open_av(path);
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    frames_ = info.frames;
    sample_rate_ = info.samplerate;
    channels_ = info.channels;
    seekable_ = info.seekable != 0;
    error_.clear();
    return true;
}

bool SoundReader::open_av(const std::string& path) {
    auto decoder = std::make_unique<AvDecoder>();
    if (!decoder->open(path)) {
        error_ = decoder->error();
        return false;
    }
    frames_ = decoder->frames();
    sample_rate_ = decoder->sample_rate();
    channels_ = decoder->channels();
    seekable_ = true;
    error_.clear();
    av_ = std::move(decoder);
    return true;
}

bool SoundReader::seek(std::int64_t frame) {
    if (av_) return av_->seek(frame);
    if (!file_) return false;
    return sf_seek(file_, frame, SEEK_SET) == frame;
}

std::size_t SoundReader::read(std::vector<float>& out, std::size_t frames) {
    out.resize(frames * static_cast<std::size_t>(channels_));
    std::size_t got = read(out.data(), frames);
    out.resize(got * static_cast<std::size_t>(channels_));
    return got;
}

std::size_t SoundReader::read(float* out, std::size_t frames) {
    // Every block loop reads through here: the one place a stop request is
    // noticed within a block's time.
    throw_if_stop_requested();
    if (av_) {
        const std::size_t got = av_->read(out, frames);
        if (!av_->error().empty()) error_ = av_->error();
        return got;
    }
    if (!file_ || frames == 0) return 0;
    sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    if (got < 0) {
        error_ = sf_strerror(file_);
        return 0;
    }
    return static_cast<std::size_t>(got);
}

SoundWriter::~SoundWriter() { close(); }

SoundWriter::SoundWriter(SoundWriter&& other) noexcept { *this = std::move(other); }

SoundWriter& SoundWriter::operator=(SoundWriter&& other) noexcept {
    if (this != &other) {
        close();
        std::swap(file_, other.file_);
        channels_ = other.channels_;
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SoundWriter::open(const std::string& path, int sample_rate, int channels,
                       PcmContainer container, FileCreation creation) {
    close();
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = (container == PcmContainer::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    if (creation == FileCreation::ExistingOnly) {
        const int fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file_) ::close(fd);
    } else {
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    if (!file_) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    channels_ = channels;
    // Saturate out-of-range samples rather than let them wrap round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool SoundWriter::write(const float* samples, std::size_t frames) {
    if (!file_) return false;
    sf_count_t put = sf_writef_float(file_, samples, static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        error_ = sf_strerror(file_);
        if (error_.empty() || error_ == "No Error.") error_ = "short write";
        return false;
    }
    return true;
}

bool SoundWriter::close() {
    if (!file_) return true;
    int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) {
        error_ = sf_error_number(rc);
        return false;
    }
    return true;
}

bool read_audio(const std::string& path, AudioBuffer& out, std::string* error) {
    SoundReader reader;
    if (!reader.open(path)) {
        if (error) *error = reader.error();
        return false;
    }
    out.sample_rate = reader.sample_rate();
    out.channels = reader.channels();
    // Read straight into a buffer sized from the header; a header that
    // under-states the length still reads to the end.
    const std::size_t channels = static_cast<std::size_t>(std::max(1, reader.channels()));
    out.samples.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, reader.frames())) * channels, 0.0f);
    std::size_t filled = 0;
    const std::size_t block = 65536;
    for (;;) {
        if (out.samples.size() < (filled + block) * channels) out.samples.resize((filled + block) * channels);
        std::size_t got = reader.read(out.samples.data() + filled * channels, block);
        if (got == 0) break;
        filled += got;
    }
    out.samples.resize(filled * channels);
    if (!reader.error().empty()) {
        if (error) *error = reader.error();
        return false;
    }
    return true;
}

bool write_pcm16(const std::string& path, const AudioBuffer& audio, PcmContainer container,
                 std::string* error, FileCreation creation) {
    SoundWriter writer;
    if (!writer.open(path, audio.sample_rate, audio.channels, container, creation) ||
        !writer.write(audio.samples.data(), audio.frames()) || !writer.close()) {
        if (error) *error = writer.error();
        return false;
    }
    return true;
}

}  // namespace zv
