// Reading and writing the chain's WAVs block by block, so that a stage needs
// memory for a block and not for the recording.
//
// A stage whose output at a sample depends on its neighbours (a framed
// compressor, a filter that looks both ways, overlapping FFT frames) sees
// each block through a window that reaches a margin before and after it; the
// margins are read once and kept for the next window, not read again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "localisation/texts.h"
#include "dsp/result.h"
#include "platform/sound_file.h"

namespace zv {

/// Frames per block of the streamed stages. A multiple of every grid the
/// stages keep (the compressor's 2048-sample hop, the Wiener filter's
/// 4096-sample refresh, the spectral frames' 256-sample hop).
inline constexpr std::size_t STREAM_BLOCK_FRAMES = 65536;
/// Every block size is rounded up to a multiple of this.
inline constexpr std::size_t STREAM_BLOCK_GRAIN = 4096;

std::size_t stream_block_size(std::size_t requested);

/// A sound file read as consecutive blocks of `block` frames, each seen
/// through a window from `before` frames before the block to `after` frames
/// after it, cut at the file's ends. Channels are held apart.
class BlockWindows {
public:
    BlockWindows(std::size_t block, std::size_t before, std::size_t after)
        : block_(stream_block_size(block)), before_(before), after_(after) {}

    /// Opens the file; false with error() set.
    bool open(const std::string& path);
    const std::string& error() const { return error_; }
    int channels() const { return channels_; }
    int sample_rate() const { return reader_.sample_rate(); }
    /// The length the file's header states.
    std::int64_t header_frames() const { return reader_.frames(); }

    /// Moves to the next block; false after the last one and on a failed
    /// read (error() set then).
    bool next();

    std::size_t block_start() const { return block_start_; }
    std::size_t block_frames() const { return block_end_ - block_start_; }
    std::size_t window_start() const { return window_start_; }
    std::size_t window_frames() const { return window_end_ - window_start_; }
    /// Whether the window reaches the file's end (so its length is known).
    bool at_end() const { return eof_ && window_end_ == buffered_end_; }
    /// The file's length once the window has reached its end.
    std::size_t total_frames() const { return buffered_end_; }
    /// Channel `c` across the window.
    std::span<const float> window(int c) const;
    /// Channel `c` across the block only.
    std::span<const float> block(int c) const;

private:
    bool fill(std::size_t until);

    std::size_t block_;
    std::size_t before_;
    std::size_t after_;
    SoundReader reader_;
    int channels_ = 0;
    std::string error_;
    bool started_ = false;
    bool eof_ = false;
    std::size_t block_start_ = 0, block_end_ = 0;
    std::size_t window_start_ = 0, window_end_ = 0;
    std::size_t buffered_start_ = 0, buffered_end_ = 0;  // frames held in chan_
    std::vector<std::vector<float>> chan_;
    std::vector<float> interleaved_;
};

/// Gathers one block's channels and writes them interleaved to a 16-bit WAV.
class BlockWriter {
public:
    bool open(const std::string& path, int sample_rate, int channels, PcmContainer container = PcmContainer::Wav);
    const std::string& error() const { return writer_.error(); }
    /// Room for `frames` frames; then fill each channel with put().
    void start(std::size_t frames);
    void put(int c, std::span<const float> samples);
    /// The interleaved block being built (after start()).
    std::span<float> interleaved() { return buffer_; }
    /// Both throw WriteFailure when the data does not reach the file.
    void write();
    void close() { writer_.close(); }

private:
    SoundWriter writer_;
    int channels_ = 0;
    std::vector<float> buffer_;
};

/// Reads an open file's blocks on a thread of its own, a few blocks ahead,
/// so that decoding (an MP3's above all) runs while the caller works on the
/// block before. The blocks are those the reader would give in turn.
class ReadAhead {
public:
    /// Takes `reader` over; it must stay untouched until this is destroyed.
    ReadAhead(SoundReader& reader, std::size_t block_frames, std::size_t depth = 3);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// The next block into `out` (interleaved); its frame count, 0 at the end.
    std::size_t next(std::vector<float>& out);
    /// The reader's failure, once next() has given 0.
    const std::string& error() const { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

/// Copies any readable sound file into a 16-bit PCM file block by block,
/// samples unchanged (beyond the 16-bit conversion). Gives the rate, or
/// nothing with `error` set; a failed write throws WriteFailure.
std::optional<int> copy_as_pcm16(const std::string& in, const std::string& out,
                                 PcmContainer container = PcmContainer::Wav, std::string* error = nullptr,
                                 FileCreation creation = FileCreation::CreateOrReplace);

/// Throws (with the log text "log_frames_lost") unless the header of `wav`
/// states `expected` frames. Each stage hands on exactly as many frames as
/// it was given; a WAV whose header lengths wrapped past 4 GiB would let the
/// next stage read only the remainder, and the book would come out cut short.
void expect_frames(const std::string& wav, std::int64_t expected);

/// Streams `in_wav` into `out_wav` through a processor made by
/// `make(channels, sample_rate)`, which takes interleaved blocks of `block`
/// frames with push(span, out) and gives what it still holds with
/// finish(out). An empty file, or one shorter than its header states, fails;
/// a failed write throws WriteFailure.
template <class Make>
DspResult stream_through(const std::string& in_wav, const std::string& out_wav, std::size_t block, Make make) {
    try {
        SoundReader reader;
        if (!reader.open(in_wav)) return DspResult::failed(reader.error());
        if (reader.frames() <= 0) return DspResult::failed(text("log_empty_file"));
        SoundWriter writer;
        if (!writer.open(out_wav, reader.sample_rate(), reader.channels())) return DspResult::failed(writer.error());
        const auto channels = static_cast<std::size_t>(reader.channels());
        auto processor = make(reader.channels(), reader.sample_rate());
        std::vector<float> in, out;
        std::size_t total = 0;
        while (const std::size_t got = reader.read(in, std::max<std::size_t>(block, 1))) {
            total += got;
            out.clear();
            processor.push(std::span(in).first(got * channels), out);
            writer.write(out.data(), out.size() / channels);
        }
        if (!reader.error().empty()) return DspResult::failed(reader.error());
        if (static_cast<std::int64_t>(total) != reader.frames())
            return DspResult::failed(text("log_file_shorter_than_header"));
        out.clear();
        processor.finish(out);
        writer.write(out.data(), out.size() / channels);
        writer.close();
        return DspResult::processed(reader.sample_rate());
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

/// Sums of squares kept in four lanes by the sample's position in the whole
/// channel, so that a channel fed in blocks whose starts are multiples of four
/// sums exactly as it would whole.
class SquareSum {
public:
    void add(std::span<const float> x, std::size_t position);
    double sum() const { return (s_[0] + s_[1]) + (s_[2] + s_[3]); }
    std::size_t count() const { return count_; }
    double rms() const;

private:
    double s_[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t count_ = 0;
};

}  // namespace zv
