// The band workers: a fixed set of threads taking jobs from one queue.
#include "page/band_workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/prefetch.h"
#include "output/drivers.h"
#include "page/page.h"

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

// Where a worker's printer bytes go while it sends a band.
void to_job_bytes(void* to, const std::uint8_t* bytes, int count) {
    band_job& job = *static_cast<band_job*>(to);
    if (count <= 0 || job.overflowed) return;
    const std::size_t n = static_cast<std::size_t>(count);
    if (n > job.bytes.size() - job.used) {
        job.overflowed = true;
        return;
    }
    std::uint8_t* const at = job.bytes.data() + job.used;
    std::memcpy(at, bytes, n);
    job.used += n;
    // The output's writer thread read this vector last: the lines that
    // bytes of about this many will go to next are asked for now.
    for (std::size_t k = 0; k < n + 64; k += 64) prefetch_for_write(at, n + k);
}

class alignas(64) worker_pool {
public:
    // Starts as many of the workers as the system allows: with none, the
    // page loop draws every band itself. A worker's stack is small, so that
    // a limit on the address space leaves room for the rest of the run.
    explicit worker_pool(int workers) : wanted_(workers) {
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
    ~worker_pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (pthread_t t : threads_) pthread_join(t, nullptr);
    }
    int size() const { return static_cast<int>(threads_.size()); }
    int wanted() const { return wanted_; }

    // The page loop alone starts jobs, and at most one for each of its job
    // slots is queued at a time, far fewer than the queue holds: a job goes
    // in behind the others, and a worker takes the first by moving the
    // queue's head past it. Waking a sleeping thread costs a system call,
    // and in a virtual machine a dear one: the page loop wakes one worker at
    // a time, and the one it woke wakes the others the waiting jobs need.
    void start(band_job& job) {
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

    bool wait(band_job& job, const std::atomic<std::uint64_t>* count, std::uint64_t seen) {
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

    // Wakes the page loop if it waits, so that it looks at what was set.
    void wake_waiting() {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        done_.notify_all();
    }

private:
    static void* start_worker(void* pool) {
        static_cast<worker_pool*>(pool)->work();
        return nullptr;
    }

    // A worker yields to the page loop and the reading thread: each waits
    // for the other threads' work now and then, and a thread that wakes
    // while every processor draws would otherwise wait for a worker's time
    // slice to end. Five steps of niceness below the process's own, as far
    // as they go; a system that refuses leaves it as it was.
    static void yield_to_the_page_loop() {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        if (nice == -1 && errno != 0) return;
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + 5, 19));
    }

    // The first job of the queue, taken; null when it is empty.
    band_job* take() {
        std::uint64_t h = head_.load();
        while (h != tail_.load()) {
            band_job* const job = queue_[h % queue_size].load(std::memory_order_relaxed);
            if (head_.compare_exchange_weak(h, h + 1)) return job;
        }
        return nullptr;
    }
    // The jobs queued: the head is read first, so that it is never past the
    // tail read after it, whatever the workers take meanwhile.
    std::uint64_t queued_count() const {
        const std::uint64_t h = head_.load();
        return tail_.load() - h;
    }
    bool queued() const { return queued_count() != 0; }

    void work() {
        yield_to_the_page_loop();
        for (;;) {
            band_job* const job = take();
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
                if (!queued()) return;  // stopping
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
            run_job(*job);
            job->done.store(true);  // before waiting_ is looked at
            if (waiting_.load() > 0) {
                { const std::lock_guard<std::mutex> lock(mutex_); }
                done_.notify_all();
            }
        }
    }

    // Jobs come a few tens of microseconds apart while a page goes out, and
    // a woken thread takes longer than that to run in a virtual machine: a
    // worker out of jobs watches the queue for a while before it sleeps,
    // giving its processor to any other thread that wants it now and then
    // (the workers run below the others). True when a job came (or the
    // pool stops) meanwhile.
    static constexpr auto watch_time = std::chrono::microseconds(200);
    bool watch_for_job() const {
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

    static constexpr std::size_t queue_size = 256;
    std::atomic<band_job*> queue_[queue_size] = {};
    alignas(64) std::atomic<std::uint64_t> head_{0};  // the workers'
    alignas(64) std::atomic<std::uint64_t> tail_{0};  // the page loop's
    alignas(64) std::atomic<int> sleeping_{0};        // workers waiting for a job
    std::atomic<int> waiting_{0};                     // the page loop waits for a job
    std::atomic<bool> stopping_{false};               // set under mutex_
    std::mutex mutex_;
    std::condition_variable ready_, done_;
    int in_wait_ = 0;      // workers inside ready_.wait (under mutex_)
    bool waking_ = false;  // the page loop woke one that has not run yet (under mutex_)
    std::vector<pthread_t> threads_;
    int wanted_;
};

// The workers of the run: made by band_workers on first use with the
// workers GELVANE_THREADS asks for, and again when that changes between
// pages. Jobs of a page go to the pool its band_workers call settled.
std::unique_ptr<worker_pool> g_pool;

worker_pool* pool_of(int workers) {
    if (!g_pool || g_pool->wanted() != workers) {
        g_pool.reset();
        g_pool = std::make_unique<worker_pool>(workers);
    }
    return g_pool.get();
}

}  // namespace

int band_threads() {
    const char* text = std::getenv("GELVANE_THREADS");
    long n = text && *text ? std::strtol(text, nullptr, 10) : 0;
    if (n <= 0) n = static_cast<long>(std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<long>(n, 1, 256));
}

namespace {

// With three threads or more, a thread besides them reads the pages
// ahead while the page loop sends the bands of those before; with two, the
// page loop reads the next page itself while the worker draws. The reading
// is a small share of a page's work: taking a worker for it would slow
// down every run with few threads.
bool reading_thread_wanted() { return band_threads() >= 3; }

}  // namespace

int band_workers() {
    int workers = band_threads() - 1;
    // The reading is about a twentieth of a page's work, so beside seven
    // workers or more it keeps a processor busy half the time and longer:
    // where the workers and the page loop would take every processor, one
    // worker fewer leaves it one of its own.
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    if (reading_thread_wanted() && workers >= 7 && processors > 0 && workers + 1 >= processors) --workers;
    return pool_of(workers)->size();
}

void start_job(band_job& job) { g_pool->start(job); }

void wait_for(band_job& job) { g_pool->wait(job, nullptr, 0); }

bool wait_for_job_or_count(band_job& job, const std::atomic<std::uint64_t>& count, std::uint64_t seen) {
    return g_pool->wait(job, &count, seen);
}

void wake_page_loop() {
    if (g_pool) g_pool->wake_waiting();
}

bool prepare_job(band_job& job) {
    const device& page = *job.dev;
    job.used = 0;
    job.overflowed = job.short_of_memory = false;
    job.failure = nullptr;
    try {
        // Kept from job to job: only a larger band makes them anew. The
        // worker clears the rows; the routines that send a band build
        // pieces of a row in the line buffer, so every job has its own.
        const std::size_t line = static_cast<std::size_t>(std::max(page.minsize + page.LEFTMARGIN, 2));
        const std::size_t room = job.encode ? 2 * static_cast<std::size_t>(page.nsize) +
                                                  512 * static_cast<std::size_t>(page.nbyh) + 4096
                                            : 0;
        if (job.rows.size() != page.nsize) job.rows.resize(page.nsize);
        if (job.line.size() < line) job.line.resize(line);
        // Room for the encoded rows and a few control strings per row.
        if (job.bytes.size() < room) job.bytes.resize(room);
    } catch (const std::bad_alloc&) {
        job.rows = {};
        job.line = {};
        job.bytes = {};
        keep_fatal_reserve();
        return false;
    }
    return true;
}

band_context job_context(const band_job& job, std::uint8_t* rows, std::uint8_t* linebuf, byte_sink out) {
    const device& page = *job.dev;
    const band_window& w = job.record->window(job.band);
    band_context band = band_of(page, out);
    band.rows = rows;
    band.linebuf = linebuf;
    band.win = {0, page.WIDTH, w.nboty, w.ntopy, 0, page.rpw, w.nrboty, w.nrtopy};
    band.nrbase = w.nrbase;
    band.colorpass = static_cast<std::int16_t>(job.pass);
    return band;
}

void run_job(band_job& job) {
    try {
        std::memset(job.rows.data(), 0, job.rows.size());
        band_context band = job_context(job, job.rows.data(), job.line.data(), {to_job_bytes, &job});
        replay_band(*job.record, band, job.band, job.pass);
        if (job.encode) band.fmt.pageout(band);
    } catch (const std::bad_alloc&) {
        // Told by a flag: rethrowing it later would need memory again.
        job.short_of_memory = true;
    } catch (...) {
        job.failure = std::current_exception();
    }
}

namespace {

class page_reader {
public:
    page_reader() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~page_reader() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return thread_.joinable(); }

    void start(std::function<void()> task) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            task_ = std::move(task);
            busy_ = true;
        }
        ready_.notify_one();
    }
    std::exception_ptr wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        return std::exchange(failure_, nullptr);
    }

private:
    void run() {
        // Its fatal errors keep their message apart from those of the
        // page loop, which may be failing at the same time.
        static char message[fatal_message_size];
        own_message_buffer(message, sizeof message);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return busy_ || stopping_; });
            if (!busy_) return;
            std::function<void()> task = std::move(task_);
            lock.unlock();
            std::exception_ptr failure;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            task = nullptr;
            lock.lock();
            failure_ = failure;
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, done_;
    std::function<void()> task_;
    std::exception_ptr failure_;  // what the last task threw
    bool busy_ = false, stopping_ = false;
    std::thread thread_;
};

std::unique_ptr<page_reader> g_reader;

}  // namespace

bool reading_thread_available() {
    if (!reading_thread_wanted()) return false;
    if (!g_reader) g_reader = std::make_unique<page_reader>();
    return g_reader->running();
}

void start_reading(std::function<void()> task) { g_reader->start(std::move(task)); }

std::exception_ptr wait_for_reading() { return g_reader->wait(); }

bool pageout_runs_anywhere(void (*pageout)(band_context&)) {
    return pageout == general_out || pageout == sixel_out || pageout == epson8_out || pageout == printronix_out ||
           pageout == pcl_out;
}

}  // namespace gelvane
