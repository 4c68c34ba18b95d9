// The band workers: a fixed set of threads taking jobs from one queue.
#include "page/band_workers.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "output/drivers.h"
#include "page/page.h"

namespace gelvane {

namespace {

// Where a worker's printer bytes go while it sends a band.
thread_local std::vector<std::uint8_t>* t_bytes = nullptr;

void to_job_bytes(const std::uint8_t* bytes, int count) {
    if (count > 0) t_bytes->insert(t_bytes->end(), bytes, bytes + count);
}

class worker_pool {
public:
    // Threads the system will not start (no memory left for their stacks, a
    // task limit) are done without: the jobs go to those that started, or
    // run in the page loop when none did. pthread_create says so with a
    // status; std::thread would throw, which needs memory there may not be.
    explicit worker_pool(int workers) : asked_(workers) {
        threads_.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i) {
            pthread_t t;
            if (::pthread_create(&t, nullptr, thread_main, this) != 0) break;
            threads_.push_back(t);
        }
    }
    ~worker_pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (pthread_t t : threads_) ::pthread_join(t, nullptr);
    }
    // The workers asked for, which may be more than started.
    int asked() const { return asked_; }

    void start(band_job& job) {
        if (threads_.empty()) {
            run_job(job);
            job.done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.done = false;
            queue_.push_back(&job);
        }
        ready_.notify_one();
    }

    void wait(band_job& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return job.done; });
    }

private:
    static void* thread_main(void* pool) {
        static_cast<worker_pool*>(pool)->work();
        return nullptr;
    }

    void work() {
        for (;;) {
            band_job* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            run_job(*job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->done = true;
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, done_;
    std::deque<band_job*> queue_;
    std::vector<pthread_t> threads_;
    int asked_;
    bool stopping_ = false;
};

// Made on first use with the workers GELVANE_THREADS asks for, and again
// when that changes between runs.
worker_pool* pool_of(int workers) {
    static std::unique_ptr<worker_pool> pool;
    if (!pool || pool->asked() != workers) {
        pool.reset();
        pool = std::make_unique<worker_pool>(workers);
    }
    return pool.get();
}

}  // namespace

int band_threads() {
    const char* text = std::getenv("GELVANE_THREADS");
    long n = text && *text ? std::strtol(text, nullptr, 10) : 0;
    if (n <= 0) n = static_cast<long>(std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<long>(n, 1, 256));
}

void start_job(band_job& job) { pool_of(band_threads() - 1)->start(job); }

void wait_for(band_job& job) { pool_of(band_threads() - 1)->wait(job); }

void run_job(band_job& job) {
    device* const saved_dev = g_dev;
    const hook_table saved_hooks = g_hooks;
    std::vector<std::uint8_t>* const saved_bytes = t_bytes;
    try {
        const device& page = *job.dev;
        device d = page;
        job.rows.assign(page.nsize, 0);
        if (job.encode) job.bytes.reserve(static_cast<std::size_t>(page.nsize) + static_cast<std::size_t>(page.nbyh) * 16u);
        // The routines that send a band build pieces of a row in the line
        // buffer, so every worker has its own.
        std::vector<std::uint8_t> linebuf(static_cast<std::size_t>(std::max(page.minsize + page.LEFTMARGIN, 1)));
        d.band = job.rows.data();
        d.linebuf = linebuf.data();
        const band_window& w = job.record->window(job.band);
        d.nrboty = w.nrboty;
        d.nrtopy = w.nrtopy;
        d.nrbase = w.nrbase;
        d.nboty = w.nboty;
        d.ntopy = w.ntopy;
        d.nrleftx = 0;
        d.nrrightx = d.rpw;
        d.nleftx = 0;
        d.nrightx = d.WIDTH;
        d.colorpass = static_cast<std::int16_t>(job.pass);
        g_dev = &d;
        g_hooks = *job.hooks;
        g_hooks.gt_focsp = to_job_bytes;
        t_bytes = &job.bytes;
        replay_band(*job.record, job.band, job.pass);
        if (job.encode && g_hooks.pageout) g_hooks.pageout();
    } catch (const std::bad_alloc&) {
        // Told by a flag: rethrowing it later would need memory again.
        job.short_of_memory = true;
    } catch (...) {
        job.failure = std::current_exception();
    }
    g_dev = saved_dev;
    g_hooks = saved_hooks;
    t_bytes = saved_bytes;
}

bool pageout_runs_anywhere(void (*pageout)()) {
    return pageout == general_out || pageout == sixel_out || pageout == epson8_out || pageout == printronix_out ||
           pageout == pcl_out;
}

}  // namespace gelvane
