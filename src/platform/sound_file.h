// Reading and writing sound files through libsndfile.
//
// Samples are 32-bit floats normalised to full scale 1.0, interleaved frame by
// frame (frames x channels). Every write is 16-bit PCM with libsndfile's
// clipping mode on: a sample beyond full scale saturates instead of wrapping
// round into a full-scale click, and the conversion scales by 32768, the
// factor reads use, so a sample read from a 16-bit file and written again
// comes back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/av_decoder.h"

typedef struct sf_private_tag SNDFILE;

namespace zv {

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
    bool is_open() const { return file_ != nullptr || av_ != nullptr; }
    /// libsndfile's description of the last failure.
    const std::string& error() const { return error_; }

    std::int64_t frames() const { return frames_; }
    int sample_rate() const { return sample_rate_; }
    int channels() const { return channels_; }
    bool seekable() const { return seekable_; }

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
    bool open_av(const std::string& path);
    SNDFILE* file_ = nullptr;
    std::unique_ptr<AvDecoder> av_;
    std::int64_t frames_ = 0;
    int sample_rate_ = 0;
    int channels_ = 0;
    bool seekable_ = false;
    std::string error_;
};

enum class PcmContainer { Wav, Flac };

/// Whether opening a file for writing may create it. A result staged beside
/// its final name was created beforehand; opening it without creating means
/// a worker still writing after the exit clean-up removed it cannot make it
/// appear again.
enum class FileCreation { CreateOrReplace, ExistingOnly };

/// A 16-bit PCM file being written; closed (and so finished) by close() or
/// when it goes out of scope.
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

    /// Writes `frames` interleaved frames; false on a short write.
    bool write(const float* samples, std::size_t frames);
    /// Finishes the file; false when the header or data could not be written.
    bool close();

private:
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    std::string error_;
};

/// Reads a whole file; false with `error` set when it cannot be read.
bool read_audio(const std::string& path, AudioBuffer& out, std::string* error = nullptr);
/// Writes a whole buffer as 16-bit PCM; false with `error` set on failure.
bool write_pcm16(const std::string& path, const AudioBuffer& audio,
                 PcmContainer container = PcmContainer::Wav, std::string* error = nullptr,
                 FileCreation creation = FileCreation::CreateOrReplace);

}  // namespace zv
