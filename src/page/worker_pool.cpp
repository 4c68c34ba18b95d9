// The worker pool: a queue the page loop fills and the workers empty.
#include "page/worker_pool.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "core/alloc.h"

namespace gelvane {

namespace {

// A worker yields to the page loop and the reading thread: each waits
// for the other threads' work now and then, and a thread that wakes
// while every processor draws would otherwise wait for a worker's time
// slice to end. Five steps of niceness below the process's own, as far
// as they go; a system that refuses leaves it as it was.
void lower_priority() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + 5, 19));
}

// Tells the processor that the thread waits in a loop for another's store.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Jobs come a few tens of microseconds apart while a page goes out, and a
// woken thread takes longer than that to run in a virtual machine: a
// worker out of jobs watches the queue this long before it sleeps.
constexpr auto watch_time = std::chrono::microseconds(200);

constexpr std::size_t worker_stack = std::size_t{1} << 20;
// What the run needs beside its workers at most: the page record before it
// spills, the output's buffers, the heap's steps, band buffers.
constexpr std::size_t run_headroom = std::size_t{48} << 20;

// True when size bytes of address space can still be had (they are given
// back at once).
bool room_for(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, size);
    return true;
}

}  // namespace

worker_pool::worker_pool(int workers) : wanted_(workers) {
    // The workers touch their buffers first while the page loop makes
    // more, and each growth of the heap waits for the page faults going
    // on in it: in large steps it grows far fewer times.
    if (workers > 0) grow_heap_in_large_steps();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, worker_stack);
    for (int i = 0; i < workers; ++i) {
        // Under a limit of address space the threads that fit are started,
        // leaving the run the room it needs beside them: more threads
        // would only make it fail for want of memory.
        if (!room_for(worker_stack + run_headroom)) break;
        pthread_t t;
        if (pthread_create(&t, &attr, &worker_pool::start_worker, this) != 0) break;
        threads_.push_back(t);
    }
    pthread_attr_destroy(&attr);
}

worker_pool::~worker_pool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (pthread_t t : threads_) pthread_join(t, nullptr);
}

// Waking a sleeping thread costs a system call, and in a virtual machine a
// dear one: the page loop wakes one worker at a time, and the one it woke
// wakes the others the waiting jobs need.
void worker_pool::start(pool_job& job) {
    job.done.store(false, std::memory_order_relaxed);
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_[(head_ + queued_) % capacity] = &job;
        ++queued_;
        if (idle_ > 0 && !waking_) wake = waking_ = true;
    }
    if (wake) ready_.notify_one();
}

bool worker_pool::wait(pool_job& job, const std::atomic<std::uint64_t>* count, std::uint64_t seen) {
    auto over = [&] { return job.done.load() || (count && count->load() != seen); };
    if (over()) return job.done.load();
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the last look, so that a worker that finishes the
    // job after it sees the count and wakes this thread.
    waiting_.fetch_add(1);
    done_.wait(lock, over);
    waiting_.fetch_sub(1);
    return job.done.load();
}

void worker_pool::wake_waiting() {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    done_.notify_all();
}

void* worker_pool::start_worker(void* pool) {
    static_cast<worker_pool*>(pool)->work();
    return nullptr;
}

void worker_pool::work() {
    live_.fetch_add(1);
    lower_priority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queued_ == 0 && !stopping_) {
            lock.unlock();
            // Back with the mutex: a job came, or none and the pool may
            // stop, or it is time to sleep.
            if (!watch_for_job(lock)) {
                lock.lock();
                // Whichever worker wakes first answers the page loop's call
                // (even when the job was taken meanwhile), and calls the
                // others for the jobs after the one it takes.
                ++idle_;
                bool woken = false;
                while (queued_ == 0 && !stopping_) {
                    ready_.wait(lock);
                    woken = std::exchange(waking_, false) || woken;
                }
                --idle_;
                if (woken) {
                    const std::size_t after = queued_ > 0 ? queued_ - 1 : 0;
                    for (std::size_t k = std::min(after, static_cast<std::size_t>(idle_)); k > 0; --k)
                        ready_.notify_one();
                }
            }
            if (queued_ == 0 && !stopping_) continue;
        }
        if (queued_ == 0) break;  // stopping
        pool_job* const job = queue_[head_];
        head_ = (head_ + 1) % capacity;
        --queued_;
        lock.unlock();
        job->run(*job);
        // Done before waiting_ is looked at: a thread that counted itself
        // there before its last look at the job is told.
        job->done.store(true);
        if (waiting_.load() > 0) {
            { const std::lock_guard<std::mutex> told(mutex_); }
            done_.notify_all();
        }
        lock.lock();
    }
    live_.fetch_sub(1);
}

// Watches the queue, giving the processor to any other thread that wants
// it now and then (the workers run below the others): true, with the
// mutex taken, when a job came (or the pool stops) meanwhile. The mutex is
// only tried, so that the workers watching never queue up for it behind
// the page loop.
bool worker_pool::watch_for_job(std::unique_lock<std::mutex>& lock) {
    const auto until = std::chrono::steady_clock::now() + watch_time;
    for (int k = 1;; ++k) {
        if ((queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(std::memory_order_relaxed)) &&
            lock.try_lock()) {
            if (queued_ > 0 || stopping_) return true;
            lock.unlock();
        }
        cpu_relax();
        if (k % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            sched_yield();
        }
    }
}

}  // namespace gelvane
