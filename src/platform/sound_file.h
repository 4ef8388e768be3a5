// Reading and writing sound files through libsndfile.
//
// Samples are 32-bit floats normalised to full scale 1.0, interleaved frame by
// frame (frames x channels). Every write is 16-bit PCM with libsndfile's
// clipping mode on: a sample beyond full scale saturates instead of wrapping
// round into a full-scale click, and the conversion scales by 32768, the
// factor reads use, so a sample read from a 16-bit file and written again
// comes back unchanged.
//
// Files are opened by this code and handed to libsndfile as descriptors:
// libsndfile keeps a path of at most 1023 bytes, and a deep folder tree of
// long names reaches that easily.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/av_decoder.h"
#include "platform/mp3_parts.h"

typedef struct sf_private_tag SNDFILE;

namespace zv {

class JoinedMp3;
struct Mp3Part;

/// A write into a file that did not go through: a full disk above all. Going
/// on without it would skip a stage or cut the audio short, so it ends the
/// processing of the whole file instead of one step of it.
class WriteFailure : public std::runtime_error {
public:
    WriteFailure(std::string path, int error_number);
    /// The file whose write failed.
    const std::string& path() const { return path_; }
    /// Whether the volume ran out of space (or the user's quota).
    bool out_of_space() const;

private:
    std::string path_;
    int errno_;
};

/// A whole recording in memory.
struct AudioBuffer {
    int sample_rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, frames() * channels values

    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    float at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
    float& at(std::size_t frame, int channel) { return samples[frame * channels + channel]; }
};

/// An open sound file for reading; closed when it goes out of scope. AAC in
/// MP4 or ADTS is decoded through AvDecoder, everything else by libsndfile.
class SoundReader {
public:
    SoundReader() = default;
    explicit SoundReader(const std::string& path) { open(path); }
    ~SoundReader();
    SoundReader(SoundReader&& other) noexcept;
    SoundReader& operator=(SoundReader&& other) noexcept;
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr || joined_ != nullptr || av_ != nullptr; }
    /// libsndfile's description of the last failure.
    const std::string& error() const { return error_; }

    std::int64_t frames() const { return frames_; }
    int sample_rate() const { return sample_rate_; }
    int channels() const { return channels_; }
    bool seekable() const { return seekable_; }
    /// How many damaged stretches of an MP3 the decoding leaves out.
    int damaged_stretches() const;
    /// Whether a WAV's RIFF or data length read 0 and was taken from the
    /// file's size instead (the file itself is left as it is).
    bool header_repaired() const { return header_repaired_; }
    /// Set when an MP3 could not be opened because a joined part changes
    /// the sample rate (error() says so in English).
    const std::optional<Mp3RateChange>& rate_change() const { return rate_change_; }

    /// Moves to frame `frame`; false when the file cannot seek there.
    bool seek(std::int64_t frame);
    /// Reads up to `frames` frames into `out` (resized); gives the count read.
    /// Throws StopRequested when this thread's work was asked to stop
    /// (platform/stop_request.h).
    std::size_t read(std::vector<float>& out, std::size_t frames);
    /// Reads up to `frames` frames into `out`, which holds room for them.
    std::size_t read(float* out, std::size_t frames);

private:
    void close();
    std::size_t read_block(float* out, std::size_t frames);
    bool open_av(const std::string& path);
    /// Decodes the MP3 open on `fd` (taken over) through JoinedMp3.
    bool open_mp3(int fd, std::vector<Mp3Part> parts);
    SNDFILE* file_ = nullptr;
    struct JoinedDeleter {
        void operator()(JoinedMp3* mp3) const;
    };
    std::unique_ptr<JoinedMp3, JoinedDeleter> joined_;  // an MP3 of several joined parts
    std::unique_ptr<AvDecoder> av_;
    std::int64_t frames_ = 0;
    std::int64_t position_ = 0;  // the next frame a read gives
    int sample_rate_ = 0;
    int channels_ = 0;
    bool seekable_ = false;
    bool header_repaired_ = false;
    std::optional<Mp3RateChange> rate_change_;
    std::string error_;
};

enum class PcmContainer { Wav, Flac };

/// Whether opening a file for writing may create it. A result staged beside
/// its final name was created beforehand; opening it without creating means
/// a worker still writing after the exit clean-up removed it cannot make it
/// appear again.
enum class FileCreation { CreateOrReplace, ExistingOnly };

/// A 16-bit PCM file being written; closed (and so finished) by close() or
/// when it goes out of scope (then silently: an abandoned file).
///
/// A WAV is written as RF64, which libsndfile turns back into a plain WAV
/// header at close when the file stayed under 4 GiB; past that size a plain
/// header's 32-bit lengths would wrap and later reads would see only the
/// remainder.
class SoundWriter {
public:
    SoundWriter() = default;
    ~SoundWriter();
    SoundWriter(SoundWriter&& other) noexcept;
    SoundWriter& operator=(SoundWriter&& other) noexcept;
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    bool open(const std::string& path, int sample_rate, int channels,
              PcmContainer container = PcmContainer::Wav,
              FileCreation creation = FileCreation::CreateOrReplace);
    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    /// The libsndfile format the open file is being written in.
    int format() const { return format_; }

    /// Writes `frames` interleaved frames; throws WriteFailure on a short write.
    void write(const float* samples, std::size_t frames);
    /// Finishes the file; throws WriteFailure when the header or data could
    /// not be written.
    void close();

private:
    void abandon();
    SNDFILE* file_ = nullptr;
    std::string path_;
    int channels_ = 0;
    int format_ = 0;
    std::string error_;
};

/// Whether a WAV file's header is an RF64 one (a WAV past 4 GiB).
bool is_rf64(const std::string& path);

/// Reads a whole file; false with `error` set when it cannot be read.
bool read_audio(const std::string& path, AudioBuffer& out, std::string* error = nullptr);
/// Writes a whole buffer as 16-bit PCM; false with `error` set when the file
/// cannot be created, WriteFailure when writing it fails.
bool write_pcm16(const std::string& path, const AudioBuffer& audio,
                 PcmContainer container = PcmContainer::Wav, std::string* error = nullptr,
                 FileCreation creation = FileCreation::CreateOrReplace);

}  // namespace zv
