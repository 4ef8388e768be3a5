/*
 * Moves audio between files and processing stages a block at a time, so memory follows the block
 * size and margins, not the recording's length. BlockWindows keeps one sliding buffer per channel:
 * next() drops frames from its front, fill() appends decoded ones at its back, and window() and
 * block() give views into it that hold only until next() runs again. BlockWriter goes the other
 * way and interleaves the channels of one block before writing. ReadAhead shares a queue of blocks
 * between a reading thread and its consumer, under one mutex and one condition variable.
 */
#include "dsp/block_stream.h"

#include "platform/stop_request.h"
#include "platform/work_progress.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "localisation/texts.h"

namespace zv {

// Rounds up to whole grains, with at least one: 0 and 1 give 4096, 4097 gives 8192.
std::size_t stream_block_size(std::size_t requested) {
    const std::size_t grains = std::max<std::size_t>(1, (requested + STREAM_BLOCK_GRAIN - 1) / STREAM_BLOCK_GRAIN);
    return grains * STREAM_BLOCK_GRAIN;
}

bool BlockWindows::open(const std::string& path) {
    if (!reader_.open(path)) {
        error_ = reader_.error();
        return false;
    }
    channels_ = reader_.channels();
    if (channels_ < 1) {
        error_ = "no channels";
        return false;
    }
    chan_.assign(static_cast<std::size_t>(channels_), {});
    // The largest size the buffer reaches: fill() may start a read of 4096 frames when one frame
    // is wanted, which ends 4095 past the window's extra frame. Appending therefore needs no
    // reallocation.
    for (auto& c : chan_) c.reserve(block_ + before_ + after_ + 4096);
    return true;
}

// Reads until frame `until` is buffered or the file ends.
bool BlockWindows::fill(std::size_t until) {
    const auto ch = static_cast<std::size_t>(channels_);
    while (!eof_ && buffered_end_ < until) {
        // A tiny shortfall still reads 4096 frames, so the buffer may run past the window. A short
        // read is no end of file; the loop goes on until a read gives 0.
        const std::size_t want = std::max<std::size_t>(until - buffered_end_, 4096);
        interleaved_.resize(want * ch);
        const std::size_t got = reader_.read(interleaved_.data(), want);
        if (got == 0) {
            eof_ = true;
            if (!reader_.error().empty()) {
                error_ = reader_.error();
                return false;
            }
            break;
        }
        for (std::size_t c = 0; c < ch; ++c) {
            auto& dst = chan_[c];
            const std::size_t old = dst.size();
            dst.resize(old + got);
            const float* src = interleaved_.data() + c;
            for (std::size_t i = 0; i < got; ++i) dst[old + i] = src[i * ch];
        }
        buffered_end_ += got;
    }
    return true;
}

bool BlockWindows::next() {
    if (channels_ < 1) return false;
    const std::size_t start = started_ ? block_end_ : 0;
    if (started_ && eof_ && start >= buffered_end_) return false;
    started_ = true;

    // Drop what the new window no longer needs.
    const std::size_t keep_from = start >= before_ ? start - before_ : 0;
    if (keep_from > buffered_start_) {
        // With a margin of 1000 before and blocks of 4096, the second block starts at 4096, keeps
        // from 3096 and drops 3096 frames. The limit to buffered_end_ keeps the erase inside the
        // buffer when less than that was read.
        const std::size_t drop = std::min(keep_from, buffered_end_) - buffered_start_;
        for (auto& c : chan_) c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(drop));
        buffered_start_ += drop;
    }
    // One frame more than the window needs tells whether the file ends
    // with the window.
    if (!fill(start + block_ + after_ + 1)) return false;
    if (start >= buffered_end_) {
        // An empty file still has one (empty) block; a longer one ends here.
        if (start > 0) return false;
    }
    block_start_ = start;
    block_end_ = std::min(start + block_, buffered_end_);
    window_start_ = std::max(keep_from, buffered_start_);
    window_end_ = std::min(start + block_ + after_, buffered_end_);
    return true;
}

// Window and block positions count from the file's start, so subtracting buffered_start_ turns
// them into offsets in the buffer.
std::span<const float> BlockWindows::window(int c) const {
    const auto& v = chan_[static_cast<std::size_t>(c)];
    return {v.data() + (window_start_ - buffered_start_), window_end_ - window_start_};
}

std::span<const float> BlockWindows::block(int c) const {
    const auto& v = chan_[static_cast<std::size_t>(c)];
    return {v.data() + (block_start_ - buffered_start_), block_end_ - block_start_};
}

bool BlockWriter::open(const std::string& path, int sample_rate, int channels, PcmContainer container) {
    channels_ = channels;
    return writer_.open(path, sample_rate, channels, container);
}

// Samples of the previous block stay in the buffer after a resize, so each channel must be put
// before write(), over the full frame count.
void BlockWriter::start(std::size_t frames) { buffer_.resize(frames * static_cast<std::size_t>(channels_)); }

void BlockWriter::put(int c, std::span<const float> samples) {
    const auto ch = static_cast<std::size_t>(channels_);
    float* dst = buffer_.data() + c;
    for (std::size_t i = 0; i < samples.size(); ++i) dst[i * ch] = samples[i];
}

void BlockWriter::write() {
    const auto ch = static_cast<std::size_t>(std::max(channels_, 1));
    writer_.write(buffer_.data(), buffer_.size() / ch);
}

// The mutex guards ready, spare, done, stop and error; taken belongs to the consumer alone. With a
// single producer that waits for room, ready never holds more than depth blocks.
struct ReadAhead::Impl {
    SoundReader& reader;
    std::size_t block;
    std::size_t depth;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> ready;  // read, not yet taken
    std::vector<std::vector<float>> spare;  // taken back, to read into again
    bool done = false;
    bool stop = false;
    std::string error;
    std::int64_t taken = 0;  // frames handed to the consumer
    std::thread thread;

    Impl(SoundReader& r, std::size_t b, std::size_t d) : reader(r), block(b), depth(std::max<std::size_t>(d, 1)) {
        // Started in the body, once the other members exist, because run() uses them at once.
        thread = std::thread([this] { run(); });
    }

    void run() {
        for (;;) {
            std::vector<float> buf;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || ready.size() < depth; });
                if (stop) break;
                if (!spare.empty()) {
                    buf = std::move(spare.back());
                    spare.pop_back();
                }
            }
            // Read without the lock, so the consumer can take finished blocks while this one is
            // decoded.
            const std::size_t got = reader.read(buf, block);
            std::lock_guard lock(mutex);
            // End of file and failure both give 0; the error is stored before done becomes
            // visible, under the same lock.
            if (got == 0) {
                error = reader.error();
                done = true;
                changed.notify_all();
                break;
            }
            ready.push_back(std::move(buf));
            changed.notify_all();
        }
    }
};

ReadAhead::ReadAhead(SoundReader& reader, std::size_t block_frames, std::size_t depth)
    : impl_(std::make_unique<Impl>(reader, std::max<std::size_t>(block_frames, 1), depth)) {}

// Setting stop under the lock keeps the thread from missing the wake-up between its check and its
// wait. The join waits out a read in progress, since the thread still uses the reader and this
// state.
ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->changed.notify_all();
    impl_->thread.join();
}

std::size_t ReadAhead::next(std::vector<float>& out) {
    // The reads run on the thread ahead; the stop request and the progress
    // of the work are this thread's.
    throw_if_stop_requested();
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return !impl_->ready.empty() || impl_->done; });
    // Blocks queued before the end or a failure are handed out first; only an empty queue reports
    // it.
    if (impl_->ready.empty()) {
        error_ = impl_->error;
        out.clear();
        return 0;
    }
    // The caller's old buffer goes back for reuse, so its contents are gone after this call.
    impl_->spare.push_back(std::move(out));
    out = std::move(impl_->ready.front());
    impl_->ready.pop_front();
    impl_->changed.notify_all();
    const auto channels = static_cast<std::size_t>(std::max(impl_->reader.channels(), 1));
    // Derived from the buffer's size, so a last, shorter block gives its own count.
    const std::size_t frames = out.size() / channels;
    impl_->taken += static_cast<std::int64_t>(frames);
    progress_read(impl_->taken, impl_->reader.frames());
    return frames;
}

std::optional<int> copy_as_pcm16(const std::string& in, const std::string& out, PcmContainer container,
                                 std::string* error, FileCreation creation) {
    SoundReader reader;
    SoundWriter writer;
    auto fail = [&](const std::string& why) -> std::optional<int> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!reader.open(in)) return fail(reader.error());
    if (!writer.open(out, reader.sample_rate(), reader.channels(), container, creation))
        return fail(writer.error());
    std::vector<float> block(STREAM_BLOCK_FRAMES * static_cast<std::size_t>(std::max(reader.channels(), 1)));
    for (;;) {
        const std::size_t got = reader.read(block.data(), STREAM_BLOCK_FRAMES);
        if (got == 0) break;
        writer.write(block.data(), got);
    }
    // A failure halfway also ends the loop with 0, and is told apart only here; by then the output
    // holds the blocks copied so far.
    if (!reader.error().empty()) return fail(reader.error());
    writer.close();
    return reader.sample_rate();
}

void expect_frames(const std::string& wav, std::int64_t expected) {
    SoundReader reader;
    if (!reader.open(wav)) throw std::runtime_error(reader.error());
    if (reader.frames() != expected)
        throw std::runtime_error(text("log_frames_lost", {{"got", static_cast<long long>(reader.frames())},
                                                          {"want", static_cast<long long>(expected)},
                                                          {"p", wav}}));
}

void SquareSum::add(std::span<const float> x, std::size_t position) {
    // Positions are block starts, multiples of four; only the channel's last
    // few samples (after its last whole group of four) go to the first lane,
    // as they do when the channel is summed whole.
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double v = x[i + k];
            // Floating-point sums depend on their order, so the lane follows the position in the
            // channel: at position 4096, the sample at offset 5 goes to lane 1, as in a whole
            // pass.
            s_[(position + i + k) % 4] += v * v;
        }
    }
    for (; i < x.size(); ++i) s_[0] += static_cast<double>(x[i]) * x[i];
    count_ += x.size();
}

// No samples give 0 instead of a division by zero.
double SquareSum::rms() const { return count_ ? std::sqrt(sum() / static_cast<double>(count_)) : 0.0; }

}  // namespace zv
