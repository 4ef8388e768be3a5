// A fixed pool of worker threads that runs queued jobs in submission order,
// hands their results back in completion order, and can drop the jobs that
// have not started yet.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zv {

template <typename Result>
class WorkerPool {
public:
    using Job = std::function<Result()>;

    struct Completed {
        std::size_t index;  // position of the job in submission order
        Result result;
    };

    explicit WorkerPool(std::size_t workers) {
        if (workers == 0) workers = 1;
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
    }

    /// Waits for the running jobs; jobs not yet started are dropped.
    ~WorkerPool() {
        {
            std::lock_guard guard(mutex_);
            pending_.clear();
            closing_ = true;
        }
        wake_workers_.notify_all();
        for (auto& t : threads_) t.join();
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(Job job) {
        {
            std::lock_guard guard(mutex_);
            pending_.push_back({submitted_++, std::move(job)});
        }
        wake_workers_.notify_one();
    }

    /// The next job to complete; nothing once every job that will run has
    /// been handed back.
    std::optional<Completed> next_completed() {
        std::unique_lock guard(mutex_);
        wake_taker_.wait(guard, [this] { return !done_.empty() || (pending_.empty() && running_ == 0); });
        if (done_.empty()) return std::nullopt;
        Completed c = std::move(done_.front());
        done_.pop_front();
        return c;
    }

    /// Drops every job that has not started yet; gives their positions in
    /// submission order.
    std::vector<std::size_t> cancel_pending() {
        std::vector<std::size_t> dropped;
        {
            std::lock_guard guard(mutex_);
            for (const auto& p : pending_) dropped.push_back(p.index);
            pending_.clear();
        }
        wake_taker_.notify_all();
        return dropped;
    }

private:
    struct Pending {
        std::size_t index;
        Job job;
    };

    void run() {
        for (;;) {
            Pending p;
            {
                std::unique_lock guard(mutex_);
                wake_workers_.wait(guard, [this] { return closing_ || !pending_.empty(); });
                if (pending_.empty()) return;
                p = std::move(pending_.front());
                pending_.pop_front();
                ++running_;
            }
            Result r = p.job();
            {
                std::lock_guard guard(mutex_);
                --running_;
                done_.push_back({p.index, std::move(r)});
            }
            wake_taker_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_workers_;
    std::condition_variable wake_taker_;
    std::deque<Pending> pending_;
    std::deque<Completed> done_;
    std::size_t submitted_ = 0;
    std::size_t running_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zv
