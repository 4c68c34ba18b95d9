// A fixed set of worker threads taking jobs from one queue.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gelvane {

// A job for the pool: a worker calls run, then sets done.
struct pool_job {
    void (*run)(pool_job&) = nullptr;
    std::atomic<bool> done{false};
};

class alignas(64) worker_pool {
public:
    // Starts as many of the workers as the system allows: with none, the
    // page loop draws every band itself. A worker's stack is small, so that
    // a limit on the address space leaves room for the rest of the run.
    explicit worker_pool(int workers);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // The workers started, and those of them still taking jobs.
    int size() const { return static_cast<int>(threads_.size()); }
    int live() const { return live_.load(); }
    int wanted() const { return wanted_; }

    // Queues the job; one thread alone starts jobs, at most queue_size
    // not yet done at a time.
    void start(pool_job& job);
    // Waits until the job is done or count is no longer seen (no count:
    // until it is done); true when the job is done.
    bool wait(pool_job& job, const std::atomic<std::uint64_t>* count, std::uint64_t seen);
    // Wakes the thread in wait, so that it looks at its count again.
    void wake_waiting();

    static constexpr std::size_t queue_size = 256;

private:
    static void* start_worker(void* pool);
    pool_job* take();
    std::uint64_t queued_count() const;
    bool queued() const { return queued_count() != 0; }
    void work();
    bool watch_for_job() const;

    std::atomic<pool_job*> queue_[queue_size] = {};
    alignas(64) std::atomic<std::uint64_t> head_{0};  // the workers'
    alignas(64) std::atomic<std::uint64_t> tail_{0};  // the page loop's
    alignas(64) std::atomic<int> sleeping_{0};        // workers waiting for a job
    std::atomic<int> waiting_{0};                     // the page loop waits for a job
    std::atomic<bool> stopping_{false};               // set under mutex_
    std::atomic<int> live_{0};
    std::mutex mutex_;
    std::condition_variable ready_, done_;
    int in_wait_ = 0;      // workers inside ready_.wait (under mutex_)
    bool waking_ = false;  // the page loop woke one that has not run yet (under mutex_)
    std::vector<pthread_t> threads_;
    int wanted_;
};

}  // namespace gelvane
