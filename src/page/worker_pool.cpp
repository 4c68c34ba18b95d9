// The worker pool: a queue the page loop fills and the workers empty.
#include "page/worker_pool.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "core/alloc.h"

namespace gelvane {

namespace {

// Tells the processor that the thread waits in a loop for another's store.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A worker yields to the page loop and the reading thread: each waits
// for the other threads' work now and then, and a thread that wakes
// while every processor draws would otherwise wait for a worker's time
// slice to end. Five steps of niceness below the process's own, as far
// as they go; a system that refuses leaves it as it was.
void yield_to_the_page_loop() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + 5, 19));
}

// Jobs come a few tens of microseconds apart while a page goes out, and
// a woken thread takes longer than that to run in a virtual machine: a
// worker out of jobs watches the queue for a while before it sleeps,
// giving its processor to any other thread that wants it now and then
// (the workers run below the others).
constexpr auto watch_time = std::chrono::microseconds(200);

}  // namespace

worker_pool::worker_pool(int workers) : wanted_(workers) {
    // The workers touch their buffers first while the page loop makes
    // more, and each growth of the heap waits for the page faults going
    // on in it: in large steps it grows far fewer times.
    if (workers > 0) grow_heap_in_large_steps();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, std::size_t{1} << 20);
    for (int i = 0; i < workers; ++i) {
        pthread_t t;
        if (pthread_create(&t, &attr, &worker_pool::start_worker, this) != 0) break;
        threads_.push_back(t);
    }
    pthread_attr_destroy(&attr);
}

worker_pool::~worker_pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (pthread_t t : threads_) pthread_join(t, nullptr);
}

// A job goes in behind the others, and a worker takes the first by moving
// the queue's head past it. Waking a sleeping thread costs a system call,
// and in a virtual machine a dear one: the page loop wakes one worker at
// a time, and the one it woke wakes the others the waiting jobs need.
void worker_pool::start(pool_job& job) {
    job.done.store(false, std::memory_order_relaxed);
    const std::uint64_t t = tail_.load(std::memory_order_relaxed);
    queue_[t % queue_size].store(&job, std::memory_order_relaxed);
    tail_.store(t + 1);  // after the slot; before sleeping_ is looked at
    if (sleeping_.load() == 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (waking_ || in_wait_ == 0) return;  // the one woken last takes it
    waking_ = true;
    ready_.notify_one();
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

// The first job of the queue, taken; null when it is empty.
pool_job* worker_pool::take() {
    std::uint64_t h = head_.load();
    while (h != tail_.load()) {
        pool_job* const job = queue_[h % queue_size].load(std::memory_order_relaxed);
        if (head_.compare_exchange_weak(h, h + 1)) return job;
    }
    return nullptr;
}

// The jobs queued: the head is read first, so that it is never past the
// tail read after it, whatever the workers take meanwhile.
std::uint64_t worker_pool::queued_count() const {
    const std::uint64_t h = head_.load();
    return tail_.load() - h;
}

void worker_pool::work() {
    live_.fetch_add(1);
    struct leaving {
        std::atomic<int>& live;
        ~leaving() { live.fetch_sub(1); }
    } counted{live_};
    yield_to_the_page_loop();
    for (;;) {
        pool_job* const job = take();
        if (job == nullptr) {
            if (stopping_.load()) return;
            if (watch_for_job()) continue;
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.fetch_add(1);  // before the last look at the queue
            bool woken = false;
            while (!stopping_ && !queued()) {
                ++in_wait_;
                ready_.wait(lock);
                --in_wait_;
                // Whichever worker wakes first answers the page loop's call.
                woken = std::exchange(waking_, false) || woken;
            }
            sleeping_.fetch_sub(1);
            // A worker that watched the queue may have taken the job meanwhile:
            // only a pool that stops lets its workers go.
            if (stopping_ && !queued()) return;
            if (woken) {
                // The others for the jobs after this one.
                const std::uint64_t waiting = queued_count();
                const std::uint64_t more = waiting > 0 ? waiting - 1 : 0;
                if (more >= static_cast<std::uint64_t>(in_wait_))
                    ready_.notify_all();
                else
                    for (std::uint64_t k = 0; k < more; ++k) ready_.notify_one();
            }
            continue;
        }
        job->run(*job);
        job->done.store(true);  // before waiting_ is looked at
        if (waiting_.load() > 0) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            done_.notify_all();
        }
    }
}

// True when a job came (or the pool stops) while the worker watched.
bool worker_pool::watch_for_job() const {
    const auto until = std::chrono::steady_clock::now() + watch_time;
    for (int k = 1;; ++k) {
        if (queued() || stopping_.load(std::memory_order_relaxed)) return true;
        cpu_relax();
        if (k % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            sched_yield();
        }
    }
}

}  // namespace gelvane
