#include "platform/sound_file.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#else
#include <unistd.h>
#endif
#include "platform/stop_request.h"
#include "platform/work_progress.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/file_ops.h"
#include "platform/mp3_parts.h"
#include "platform/av_decoder.h"

namespace zv {

namespace {

std::string describe_errno(int err) { return std::strerror(err); }

#ifdef _WIN32
// On Windows libsndfile reads and writes through the C runtime's descriptor
// by the callbacks below and never holds the system handle itself. Given the
// descriptor, it closes only the handle (the runtime's small table of slots
// would run out in a long run), and when an open fails it closes the handle
// even when told to leave it: the runtime's close after that closed whatever
// file another worker had meanwhile been given the same handle value, and
// that worker's reads went to nothing or hung.
std::mutex g_descriptors_lock;
std::map<SNDFILE*, std::unique_ptr<int>> g_descriptors;

int descriptor_of(void* user) { return *static_cast<int*>(user); }

sf_count_t descriptor_length(void* user) { return _filelengthi64(descriptor_of(user)); }

sf_count_t descriptor_seek(sf_count_t offset, int whence, void* user) {
    return _lseeki64(descriptor_of(user), offset, whence);
}

sf_count_t descriptor_tell(void* user) { return _telli64(descriptor_of(user)); }

// Moves `count` bytes by the runtime's _read or _write, which take at most
// INT_MAX a call; stops at the end of the file or an error, whose errno stays.
template <class Byte, class Transfer>
sf_count_t transfer_all(Transfer transfer, Byte* bytes, sf_count_t count, void* user) {
    sf_count_t done = 0;
    while (done < count) {
        const int moved = transfer(descriptor_of(user), bytes + done,
                                   static_cast<unsigned>(std::min<sf_count_t>(count - done, 1 << 30)));
        if (moved <= 0) break;
        done += moved;
    }
    return done;
}

sf_count_t descriptor_read(void* buffer, sf_count_t count, void* user) {
    return transfer_all(_read, static_cast<char*>(buffer), count, user);
}

sf_count_t descriptor_write(const void* data, sf_count_t count, void* user) {
    return transfer_all(_write, static_cast<const char*>(data), count, user);
}

SF_VIRTUAL_IO g_descriptor_io{descriptor_length, descriptor_seek, descriptor_read, descriptor_write,
                              descriptor_tell};
#endif

// libsndfile keeps the reason an open failed in one global, which another
// thread's open may overwrite before it is read; every open, and that read,
// goes under one lock. Opening is quick next to reading and writing. The
// descriptor is the file's from here on, closed with it or on failure.
SNDFILE* open_with_libsndfile(int fd, int mode, SF_INFO* info, std::string& error) {
    static std::mutex opening;
    std::lock_guard guard(opening);
#ifdef _WIN32
    auto descriptor = std::make_unique<int>(fd);
    SNDFILE* file = sf_open_virtual(&g_descriptor_io, mode, info, descriptor.get());
    if (!file) {
        error = sf_strerror(nullptr);
        ::_close(fd);
        return nullptr;
    }
    std::lock_guard held(g_descriptors_lock);
    g_descriptors[file] = std::move(descriptor);
    return file;
#else
    SNDFILE* file = sf_open_fd(fd, mode, info, SF_TRUE);
    if (!file) error = sf_strerror(nullptr);
    return file;
#endif
}

// sf_close, and on Windows the descriptor the file was opened from.
int close_libsndfile(SNDFILE* file) {
#ifdef _WIN32
    // Taken out before sf_close, after which another open may get the
    // same address.
    std::unique_ptr<int> descriptor;
    {
        std::lock_guard held(g_descriptors_lock);
        if (auto it = g_descriptors.find(file); it != g_descriptors.end()) {
            descriptor = std::move(it->second);
            g_descriptors.erase(it);
        }
    }
    const int rc = sf_close(file);
    const int saved = errno;
    if (descriptor) ::_close(*descriptor);
    errno = saved;
    return rc;
#else
    return sf_close(file);
#endif
}

// An RF64 file that stayed under 4 GiB comes out of libsndfile as a RIFF
// WAV whose format is "extensible" (as RF64 requires). Plain 16-bit PCM says
// so with format tag 1, which every reader knows; the chunk's extra bytes
// and the JUNK chunk that held the 64-bit lengths are skipped by readers.
void mark_plain_pcm(const std::string& path) {
    const int fd = open_descriptor(path, OpenMode::Update);
    if (fd < 0) return;
    unsigned char head[128];
    const auto got = ::read(fd, head, sizeof head);
    std::size_t at = 12;
    while (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && at + 10 <= static_cast<std::size_t>(got)) {
        const std::uint32_t size = head[at + 4] | head[at + 5] << 8 | head[at + 6] << 16 |
                                   static_cast<std::uint32_t>(head[at + 7]) << 24;
        if (std::memcmp(head + at, "fmt ", 4) == 0) {
            if (head[at + 8] == 0xFE && head[at + 9] == 0xFF) {
                const unsigned char pcm[2] = {1, 0};
                if (::lseek(fd, static_cast<long>(at + 8), SEEK_SET) < 0 || ::write(fd, pcm, 2) != 2) break;
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    ::close(fd);
}

// Moves the descriptor's position; gives the new one, or -1.
std::int64_t seek_descriptor(int fd, std::int64_t offset, int whence) {
#ifdef _WIN32
    return _lseeki64(fd, offset, whence);
#else
    return ::lseek(fd, static_cast<off_t>(offset), whence);
#endif
}

// Reads up to `count` bytes; stops at the end of the file or an error.
std::int64_t read_descriptor(int fd, unsigned char* bytes, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
#ifdef _WIN32
        const int got = _read(fd, bytes + done, static_cast<unsigned>(std::min<std::int64_t>(count - done, 1 << 30)));
#else
        const auto got = ::read(fd, bytes + done, static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30)));
#endif
        if (got <= 0) break;
        done += got;
    }
    return done;
}

std::uint32_t le32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// A WAV whose RIFF or data length reads 0, as a recorder that crashed
// before closing its file leaves it: the audio is all there, but libsndfile
// would take the 0 at its word. The lengths the file's size gives, by the
// offset of each 32-bit field; empty when the header needs no repair.
std::vector<std::pair<std::int64_t, std::uint32_t>> zero_wav_lengths(int fd) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> repairs;
    // libsndfile reads from where the descriptor stands: back at the start
    // whatever was found.
    struct Rewind {
        int fd;
        ~Rewind() { seek_descriptor(fd, 0, SEEK_SET); }
    } back_to_start{fd};
    const std::int64_t length = seek_descriptor(fd, 0, SEEK_END);
    unsigned char head[12];
    if (length < 44 || seek_descriptor(fd, 0, SEEK_SET) != 0 || read_descriptor(fd, head, 12) != 12 ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return repairs;
    auto clamp32 = [](std::int64_t n) { return static_cast<std::uint32_t>(std::min<std::int64_t>(n, 0xFFFFFFFF)); };
    std::int64_t at = 12;
    // The chunks before the audio are small; a header that does not reach
    // its data chunk soon is no crashed recorder's.
    for (int chunk = 0; chunk < 64 && at + 8 <= length; ++chunk) {
        unsigned char c[8];
        if (seek_descriptor(fd, at, SEEK_SET) != at || read_descriptor(fd, c, 8) != 8) break;
        const std::uint32_t size = le32(c + 4);
        if (std::memcmp(c, "data", 4) == 0) {
            if (size == 0 && length > at + 8) {
                repairs.emplace_back(at + 4, clamp32(length - at - 8));
                if (le32(head + 4) == 0) repairs.emplace_back(4, clamp32(length - 8));
            }
            break;
        }
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return repairs;
}

// The bytes of a file with some 32-bit little-endian fields replaced, as
// libsndfile's virtual I/O reads them; the file itself is never written.
struct PatchedFile {
    int fd = -1;
    std::int64_t length = 0;
    std::int64_t position = 0;
    std::vector<std::pair<std::int64_t, std::uint32_t>> fields;
};

sf_count_t patched_length(void* user) { return static_cast<PatchedFile*>(user)->length; }

sf_count_t patched_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<PatchedFile*>(user);
    const std::int64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->length : 0;
    if (base + offset < 0) return -1;
    f->position = base + offset;
    return f->position;
}

sf_count_t patched_read(void* buffer, sf_count_t count, void* user) {
    auto* f = static_cast<PatchedFile*>(user);
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (seek_descriptor(f->fd, f->position, SEEK_SET) != f->position) return 0;
    const std::int64_t got = read_descriptor(f->fd, bytes, count);
    for (const auto& [offset, value] : f->fields)
        for (int i = 0; i < 4; ++i) {
            const std::int64_t at = offset + i - f->position;
            if (at >= 0 && at < got) bytes[at] = static_cast<unsigned char>(value >> (8 * i));
        }
    f->position += got;
    return got;
}

sf_count_t patched_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t patched_tell(void* user) { return static_cast<PatchedFile*>(user)->position; }

SF_VIRTUAL_IO g_patched_io{patched_length, patched_seek, patched_read, patched_write, patched_tell};

// The patched files open now, each closed with its SNDFILE.
std::mutex g_patched_lock;
std::map<SNDFILE*, std::unique_ptr<PatchedFile>> g_patched;

// Opens the WAV on `fd` (taken over) for reading with `fields` repaired.
SNDFILE* open_patched_wav(int fd, std::vector<std::pair<std::int64_t, std::uint32_t>> fields, SF_INFO* info,
                          std::string& error) {
    auto patched = std::make_unique<PatchedFile>();
    patched->fd = fd;
    patched->length = seek_descriptor(fd, 0, SEEK_END);
    patched->fields = std::move(fields);
    static std::mutex opening;
    std::lock_guard guard(opening);
    SNDFILE* file = sf_open_virtual(&g_patched_io, SFM_READ, info, patched.get());
    if (!file) {
        error = sf_strerror(nullptr);
#ifdef _WIN32
        ::_close(fd);
#else
        ::close(fd);
#endif
        return nullptr;
    }
    std::lock_guard held(g_patched_lock);
    g_patched[file] = std::move(patched);
    return file;
}

// The frames of a file whose header does not state its length (a FLAC
// written to a pipe: its STREAMINFO says 0, which libsndfile gives as the
// largest count): decoded once to the end and then back at the start.
// Remembered per file version, since every open of the source would pay
// for the decoding again. -1 when the file cannot be read through.
std::int64_t frames_by_decoding(SNDFILE* file, int channels, const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::pair<FileVersion, std::int64_t>> known;
    const auto version = file_version(path);
    {
        std::lock_guard guard(lock);
        if (auto it = known.find(path); version && it != known.end() && it->second.first == *version) {
            return sf_seek(file, 0, SEEK_SET) == 0 ? it->second.second : -1;
        }
    }
    std::vector<float> block(static_cast<std::size_t>(std::max(channels, 1)) * 65536);
    std::int64_t frames = 0;
    for (;;) {
        throw_if_stop_requested();
        const sf_count_t got = sf_readf_float(file, block.data(), 65536);
        if (got <= 0) break;
        frames += got;
    }
    if (sf_seek(file, 0, SEEK_SET) != 0) return -1;
    if (version) {
        std::lock_guard guard(lock);
        known[path] = {*version, frames};
    }
    return frames;
}

// Closes a file, also one opened through a patched header.
int close_sound_file(SNDFILE* file) {
    std::unique_ptr<PatchedFile> patched;
    {
        std::lock_guard held(g_patched_lock);
        if (auto it = g_patched.find(file); it != g_patched.end()) {
            patched = std::move(it->second);
            g_patched.erase(it);
        }
    }
    if (!patched) return close_libsndfile(file);
    const int rc = sf_close(file);
#ifdef _WIN32
    ::_close(patched->fd);
#else
    ::close(patched->fd);
#endif
    return rc;
}

}  // namespace

WriteFailure::WriteFailure(std::string path, int error_number)
    : std::runtime_error(describe_errno(error_number)), path_(std::move(path)), errno_(error_number) {}

bool WriteFailure::out_of_space() const { return errno_ == ENOSPC
#ifdef EDQUOT
        || errno_ == EDQUOT
#endif
        ;
}

void SoundReader::JoinedDeleter::operator()(JoinedMp3* mp3) const { delete mp3; }

SoundReader::~SoundReader() { close(); }

SoundReader::SoundReader(SoundReader&& other) noexcept { *this = std::move(other); }

SoundReader& SoundReader::operator=(SoundReader&& other) noexcept {
    if (this != &other) {
        close();
        std::swap(file_, other.file_);
        std::swap(joined_, other.joined_);
        std::swap(av_, other.av_);
        frames_ = other.frames_;
        position_ = other.position_;
        sample_rate_ = other.sample_rate_;
        channels_ = other.channels_;
        seekable_ = other.seekable_;
        header_repaired_ = other.header_repaired_;
        rate_change_ = other.rate_change_;
        error_ = std::move(other.error_);
    }
    return *this;
}

void SoundReader::close() {
    if (file_) close_sound_file(file_);
    file_ = nullptr;
    joined_.reset();
    av_.reset();
}

bool SoundReader::open(const std::string& path) {
    close();
    header_repaired_ = false;
    rate_change_.reset();
    if (decoded_by_av(path)) return open_av(path);
    const int fd = open_descriptor(path, OpenMode::Read);
    if (fd < 0) {
        error_ = path + ": " + describe_errno(errno);
        return false;
    }
    // MP3s are decoded here, not by libsndfile: it would stop at the length
    // the first information frame states (a file of joined parts is decoded
    // part by part instead) and at the first damaged stretch, and its decoder
    // writes its notes on damage and odd lengths to the terminal, opening the
    // file included.
    if (begins_as_mp3(fd)) return open_mp3(fd, find_mp3_parts(fd));
    SF_INFO info{};
    auto repairs = zero_wav_lengths(fd);
    header_repaired_ = !repairs.empty();
    file_ = header_repaired_ ? open_patched_wav(fd, std::move(repairs), &info, error_)
                             : open_with_libsndfile(fd, SFM_READ, &info, error_);
    if (!file_) return false;
    if (info.frames == SF_COUNT_MAX && info.seekable) {
        info.frames = frames_by_decoding(file_, info.channels, path);
        if (info.frames < 0) {
            error_ = path + ": " + sf_strerror(file_);
            close();
            return false;
        }
    }
    frames_ = info.frames;
    position_ = 0;
    sample_rate_ = info.samplerate;
    channels_ = info.channels;
    seekable_ = info.seekable != 0;
    error_.clear();
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // An MP3 behind leading junk, which libsndfile found.
        std::vector<Mp3Part> parts = find_mp3_parts(fd);
        if (!parts.empty()) {
            const int own = ::dup(fd);
            if (own < 0) {
                error_ = describe_errno(errno);
                close();
                return false;
            }
            close_libsndfile(file_);
            file_ = nullptr;
            return open_mp3(own, std::move(parts));
        }
    }
    return true;
}

bool SoundReader::open_mp3(int fd, std::vector<Mp3Part> parts) {
    if (parts.empty()) {
        ::close(fd);
        error_ = "nema MP3 okvira";
        return false;
    }
    joined_.reset(new JoinedMp3(fd, std::move(parts)));
    if (!joined_->ok()) {
        error_ = joined_->error();
        rate_change_ = joined_->rate_change();
        close();
        return false;
    }
    frames_ = joined_->frames();
    position_ = 0;
    sample_rate_ = joined_->sample_rate();
    channels_ = joined_->channels();
    seekable_ = true;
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
    position_ = 0;
    sample_rate_ = decoder->sample_rate();
    channels_ = decoder->channels();
    seekable_ = true;
    error_.clear();
    av_ = std::move(decoder);
    return true;
}

int SoundReader::damaged_stretches() const { return joined_ ? joined_->damaged_stretches() : 0; }

bool SoundReader::seek(std::int64_t frame) {
    // Never past the end: a decoder asked to find audio that is not there
    // (a cut-off Ogg stream) may search for ever.
    if (frame < 0 || frame > frames_) return false;
    bool done = false;
    if (av_) {
        done = av_->seek(frame);
    } else if (joined_) {
        done = joined_->seek(frame);
    } else {
        done = file_ && sf_seek(file_, frame, SEEK_SET) == frame;
    }
    if (done) position_ = frame;
    return done;
}

std::size_t SoundReader::read(std::vector<float>& out, std::size_t frames) {
    out.resize(frames * static_cast<std::size_t>(channels_));
    std::size_t got = read(out.data(), frames);
    out.resize(got * static_cast<std::size_t>(channels_));
    return got;
}

std::size_t SoundReader::read(float* out, std::size_t frames) {
    // Every block loop reads through here: the one place a stop request is
    // noticed within a block's time, and where the work's progress is told.
    throw_if_stop_requested();
    const std::size_t got = read_block(out, frames);
    position_ += static_cast<std::int64_t>(got);
    progress_read(position_, frames_);
    return got;
}

std::size_t SoundReader::read_block(float* out, std::size_t frames) {
    if (av_) {
        const std::size_t got = av_->read(out, frames);
        if (!av_->error().empty()) error_ = av_->error();
        return got;
    }
    if (joined_) {
        const std::size_t got = frames == 0 ? 0 : joined_->read(out, frames);
        if (got == 0 && !joined_->ok()) error_ = joined_->error();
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

SoundWriter::~SoundWriter() { abandon(); }

SoundWriter::SoundWriter(SoundWriter&& other) noexcept { *this = std::move(other); }

SoundWriter& SoundWriter::operator=(SoundWriter&& other) noexcept {
    if (this != &other) {
        abandon();
        std::swap(file_, other.file_);
        path_ = std::move(other.path_);
        channels_ = other.channels_;
        format_ = other.format_;
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SoundWriter::open(const std::string& path, int sample_rate, int channels,
                       PcmContainer container, FileCreation creation) {
    abandon();
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = (container == PcmContainer::Flac ? SF_FORMAT_FLAC : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    const int fd = open_descriptor(path, creation == FileCreation::ExistingOnly ? OpenMode::WriteExisting
                                                                              : OpenMode::WriteCreate);
    if (fd < 0) {
        error_ = describe_errno(errno);
        return false;
    }
    file_ = open_with_libsndfile(fd, SFM_WRITE, &info, error_);
    if (!file_) return false;
    path_ = path;
    channels_ = channels;
    format_ = info.format;
    // A WAV that stays under 4 GiB gets a plain header at close.
    if (container == PcmContainer::Wav) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Saturate out-of-range samples rather than let them wrap round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

void SoundWriter::write(const float* samples, std::size_t frames) {
    if (!file_) throw WriteFailure(path_, EBADF);
    errno = 0;
    sf_count_t put = sf_writef_float(file_, samples, static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        const int err = errno != 0 ? errno : EIO;
        error_ = describe_errno(err);
        abandon();
        throw WriteFailure(path_, err);
    }
}

void SoundWriter::close() {
    if (!file_) return;
    errno = 0;
    const int rc = close_libsndfile(file_);
    file_ = nullptr;
    if (rc != 0) {
        const int err = errno != 0 ? errno : EIO;
        error_ = describe_errno(err);
        throw WriteFailure(path_, err);
    }
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) mark_plain_pcm(path_);
}

void SoundWriter::abandon() {
    if (file_) close_libsndfile(file_);
    file_ = nullptr;
}

bool is_rf64(const std::string& path) {
    char magic[4] = {};
    const int fd = open_descriptor(path, OpenMode::Read);
    if (fd < 0) return false;
    const bool got = ::read(fd, magic, 4) == 4;
    ::close(fd);
    return got && std::memcmp(magic, "RF64", 4) == 0;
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
    if (!writer.open(path, audio.sample_rate, audio.channels, container, creation)) {
        if (error) *error = writer.error();
        return false;
    }
    writer.write(audio.samples.data(), audio.frames());
    writer.close();
    return true;
}

}  // namespace zv
