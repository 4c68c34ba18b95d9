// A fixed set of worker threads taking jobs from one queue.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gelvane {

// A job for the pool: a worker calls run, then sets done.
struct pool_job {
    void (*run)(pool_job&) = nullptr;
    std::atomic<bool> done{false};
};

// The jobs queue under one mutex; a worker with none watches the queue a
// while, then sleeps on a condition variable, and a thread waiting for a
// job sleeps on another.
class worker_pool {
public:
    // Jobs the queue holds: one thread starts jobs, and never more than
    // this many that no worker has taken yet.
    static constexpr std::size_t capacity = 64;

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

    void start(pool_job& job);
    // Waits until the job is done or count is no longer seen (no count:
    // until it is done); true when the job is done.
    bool wait(pool_job& job, const std::atomic<std::uint64_t>* count, std::uint64_t seen);
    // Wakes the thread in wait, so that it looks at its count again.
    void wake_waiting();

private:
    static void* start_worker(void* pool);
    void work();
    bool watch_for_job(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable ready_;  // a job was queued, or the pool stops
    std::condition_variable done_;   // a job is done, or a count changed
    pool_job* queue_[capacity] = {};
    std::size_t head_ = 0;               // the first job
    std::atomic<std::size_t> queued_{0};  // the jobs queued; changed under the mutex
    std::atomic<bool> stopping_{false};   // changed under the mutex
    int idle_ = 0;                        // workers asleep till a job comes
    bool waking_ = false;                 // one of them was called and has not run yet
    std::atomic<int> waiting_{0};         // threads waiting for a job to be done
    std::atomic<int> live_{0};
    std::vector<pthread_t> threads_;
    int wanted_;
};

}  // namespace gelvane
