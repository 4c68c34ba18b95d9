// Worker threads that draw a recorded page's bands at once, each into a
// buffer of its own, and encode them for the page loop to send in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/byte_buffer.h"
#include "device/band_context.h"
#include "device/descriptor.h"
#include "device/print_run.h"
#include "output/pcl_bands.h"
#include "page/page_record.h"
#include "page/worker_pool.h"

namespace gelvane {

// What the workers and the page loop draw and send a page's bands with:
// the band settings of the descriptor as the page's reading left it, and
// the run-wide keywords it was read with and the run's trace, taken as a
// whole by of, so that a worker reads nothing the reading may change
// meanwhile. The copy shares the descriptor's format routines and control
// strings, which last till a Device-initialization command, and such a
// command stops the reading ahead before it changes them. The workers draw
// into their jobs' own buffers, the page's text goes with its place in the
// ring, and the descriptor's band and line buffer are lent to the page loop
// alone, which draws there the bands no worker could.
struct page_snapshot {
    band_settings settings{};
    run_keywords keywords{};
    std::int16_t trace = 0;
    std::uint8_t* loop_band = nullptr;
    std::uint8_t* loop_linebuf = nullptr;

    static page_snapshot of(const device& d, const print_run& run) {
        return {d, run.keywords, run.trace, d.band, d.linebuf};
    }
    // Jobs started with one snapshot may be taken over by a page whose
    // snapshot equals it in every field.
    bool operator==(const page_snapshot&) const = default;
};

// One band of one colour pass: drawn from the record into rows, then, when
// the format's own routine sends bands, encoded into bytes. Every buffer is
// made by the page loop before a worker takes the job, so a worker never
// allocates: when memory is short, or the bytes outgrow their room, the
// page loop draws the band itself. failure holds whatever else stopped it.
// Cache-line aligned, so that workers filling neighbouring jobs do not
// share a line.
struct alignas(64) band_job : pool_job {
    band_job();
    const page_record* record = nullptr;
    const page_snapshot* page = nullptr;  // what the page is drawn with, read only
    int band = 0, pass = 0;
    bool encode = false;
    byte_buffer rows, bytes;  // rows cleared by the worker, bytes written before they are read
    std::vector<std::uint8_t> line;
    pcl_band_code pcl;  // a compressed PCL band's versions, which the page loop finishes
    std::size_t used = 0;  // bytes of bytes sent
    bool overflowed = false;
    bool short_of_memory = false;  // memory ran out while drawing it
    std::exception_ptr failure;
};

// Jobs in flight at once, each in a slot of its own whose buffers last the
// run: enough for the workers to draw a Letter page at 300 dpi while the
// next page is read, and few enough that their buffers stay within a few
// MiB. A slot's job starts again only once it is done, so the pool's queue
// never holds more than these.
constexpr std::size_t jobs_ahead = 64;
static_assert(jobs_ahead <= worker_pool::capacity, "the pool's queue must hold every job in flight");

// Makes the job's buffers; false (nothing kept) when memory is short.
bool prepare_job(band_job& job);

// What the environment asks of the page loop, read once a run: at the
// first use, and again after forget_run_settings (a new run).
struct page_settings {
    int threads = 1;      // GELVANE_THREADS, or the hardware threads when unset, 1 to 256
    bool reread = false;  // GELVANE_REPLAY=reread: every band read again, as the reference
};
const page_settings& settings_of_the_run();
void forget_run_settings();

// Threads drawing and sending bands: GELVANE_THREADS in all (the hardware
// threads when unset; 1 means none besides the page loop's). From 3 on, a
// reading thread runs beside them.
int band_threads();

// With three threads or more, a thread besides them reads the pages ahead
// while the page loop sends the bands of those before; with two, the page
// loop reads the next page itself while the worker draws. The reading is
// a small share of a page's work: taking a worker for it would slow down
// every run with few threads.
bool reading_thread_wanted();

// Worker threads running: GELVANE_THREADS - 1, one fewer when seven or
// more of them and the page loop would take every processor (the reading
// thread then has one of its own), and fewer when the system would not
// start them all.
int band_workers();

// Hands the job to a worker of the pool that band_workers made for this
// page; wait_for returns once it is done.
void start_job(band_job& job);
void wait_for(band_job& job);

// Draws a job as a worker does, on the calling thread.
void run_job(band_job& job);

// The context a job's band is drawn in: its window, base row and colour
// pass from the record, the page's snapshot for the rest.
band_context job_context(const band_job& job, std::uint8_t* rows, std::uint8_t* linebuf, byte_sink out);

// Waits until the job is done or count is no longer seen; true when the
// job is done. Whatever changes count calls wake_page_loop after.
bool wait_for_job_or_count(band_job& job, const std::atomic<std::uint64_t>& count, std::uint64_t seen);
void wake_page_loop();

// Whether pageout is one of the format routines, whose bands a worker may
// encode (compressed PCL bands in part, see pcl_bands.h): other routines
// (the previewer's) run in the page loop.
bool is_format_pageout(void (*pageout)(band_context&));

}  // namespace gelvane
