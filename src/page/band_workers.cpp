// The band workers: a recorded page's bands drawn and encoded on the pool's threads.
#include "page/band_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/prefetch.h"
#include "output/drivers.h"
#include "page/page.h"
#include "page/worker_pool.h"

namespace gelvane {

namespace {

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

namespace {

// The run's settings, once read.
struct {
    bool read = false;
    page_settings values;
} g_settings;

}  // namespace

const page_settings& settings_of_the_run() {
    if (!g_settings.read) {
        const char* text = std::getenv("GELVANE_THREADS");
        long n = text && *text ? std::strtol(text, nullptr, 10) : 0;
        if (n <= 0) n = static_cast<long>(std::thread::hardware_concurrency());
        g_settings.values.threads = static_cast<int>(std::clamp<long>(n, 1, 256));
        const char* mode = std::getenv("GELVANE_REPLAY");
        g_settings.values.reread = mode != nullptr && std::strcmp(mode, "reread") == 0;
        g_settings.read = true;
    }
    return g_settings.values;
}

void forget_run_settings() { g_settings.read = false; }

int band_threads() { return settings_of_the_run().threads; }

bool reading_thread_wanted() { return band_threads() >= 3; }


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
    const band_settings& page = job.page->settings;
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
        if (job.encode && pcl_bands_by_workers(page)) prepare_pcl_band_code(job.pcl, page);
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
    const band_settings& page = job.page->settings;
    const band_window& w = job.record->window(job.band);
    return band_context{page,
                        routines_of(page),
                        rows,
                        linebuf,
                        {0, page.WIDTH, w.nboty, w.ntopy, 0, page.rpw, w.nrboty, w.nrtopy},
                        w.nrbase,
                        static_cast<std::int16_t>(job.pass),
                        false,
                        {},
                        0,
                        {},
                        out,
                        job.page->keywords,
                        job.page->trace};
}

band_job::band_job() {
    run = [](pool_job& job) { run_job(static_cast<band_job&>(job)); };
}

void run_job(band_job& job) {
    try {
        std::memset(job.rows.data(), 0, job.rows.size());
        band_context band = job_context(job, job.rows.data(), job.line.data(), {to_job_bytes, &job});
        replay_band(*job.record, band, job.band, job.pass);
        if (job.encode && pcl_bands_by_workers(band.dev))
            pcl_encode_band(band, job.pcl);
        else if (job.encode)
            band.fmt.pageout(band);
    } catch (const std::bad_alloc&) {
        // Told by a flag: rethrowing it later would need memory again.
        job.short_of_memory = true;
    } catch (...) {
        job.failure = std::current_exception();
    }
}

bool is_format_pageout(void (*pageout)(band_context&)) {
    return pageout == general_out || pageout == sixel_out || pageout == epson8_out || pageout == printronix_out ||
           pageout == pcl_out || pageout == pcl_compressed_out;
}

}  // namespace gelvane
