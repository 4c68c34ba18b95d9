// The page loop of recorded pages: each page read once into a record and
// every band of every colour pass drawn from it, by the band workers where
// they can, while a ring of pages is read ahead.
#include "page/page.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/prefetch.h"
#include "core/trace.h"
#include "device/band_context.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/pcl_bands.h"
#include "platform/out_stream.h"
#include "page/band_workers.h"
#include "page/page_reader.h"
#include "page/page_sequence.h"
#include "page/page_record.h"
#include "page/reread_loop.h"
#include "raster/plan.h"
#include "reader/page_commands.h"
#include "reader/reader.h"
#include "reader/tek.h"
#include "render/bitmap.h"
#include "render/drawing.h"
#include "render/line.h"
#include "render/stroke.h"
#include "render/style.h"
#include "render/text.h"

namespace gelvane {

namespace {

// Draws every band of every pass from the record and sends it, in order.
void send_bands(device& d, const page_record& rec) {
    int band = 0;
    for (;;) {
        if (d.colorpass >= 0 && d.colorpass < 4) send_control(CTL_PRECOLOR0 + d.colorpass);
        // Before the device is set up nothing is recorded and pageout stops the run.
        band_context ctx = band_of(d, gt_focsp);
        if (rec.begun()) replay_band(rec, ctx, band, d.colorpass);
        ctx.fmt.pageout(ctx);
        ++band;
        const std::int16_t pass = d.colorpass;
        if (!next_band_or_pass(d)) break;
        if (d.colorpass != pass) band = 0;
    }
}

// The dash state the page's last reading would leave.
void reading_end(device& d, const page_record& rec) {
    if (!rec.begun()) return;
    const dash_state end = rec.final_dash();
    d.dashbits = end.dashbits;
    d.dashstep = end.dashstep;
}

// Reads a page into rec; the page's start state is saved already.
int record_page(page_record& rec) {
    struct recording_scope {
        drawing_target* outer = g_recording;
        explicit recording_scope(drawing_target* r) { g_recording = r; }
        ~recording_scope() { g_recording = outer; }
    };
    rec.forget();
    int r;
    {
        recording_scope scope(&rec);
        r = read_page_content();
    }
    rec.finish();
    return r;
}

// Puts the page loop at the first pass of a page about to be printed,
// read for its first band.
void first_pass(device& d) {
    d.colorpass = 0;
    g_page_loop.firstband = true;
    sync_passoff(d);
}

// What print_page does before a page is read.
void start_page(device& d) {
    first_pass(d);
    save_page_state();
}

// The record is not used while tracing: the traces describe each reading.
bool replay_from_record() { return g_trace == 0 && !settings_of_the_run().reread; }

// What the workers and the page loop draw and send a page's bands with:
// a copy of the descriptor as the page's reading left it, taken as a whole
// by of. The copy shares the descriptor's format routines and control
// strings, which last till a Device-initialization command, and such a
// command stops the reading ahead before it changes them. It holds no
// band, line buffer or page text: the workers draw into their jobs' own
// buffers, the page's text goes with its place in the ring, and the
// descriptor's band and line buffer are lent to the page loop alone,
// which draws there the bands no worker could.
struct page_snapshot {
    device dev{};
    std::uint8_t* loop_band = nullptr;
    std::uint8_t* loop_linebuf = nullptr;

    static page_snapshot of(const device& d) {
        page_snapshot s{d, d.band, d.linebuf};
        s.dev.band = nullptr;
        s.dev.linebuf = nullptr;
        s.dev.pagetext = nullptr;
        return s;
    }
    // Jobs started with one snapshot may be taken over by a page whose
    // snapshot equals it in every field.
    bool operator==(const page_snapshot&) const = default;
};

// A page of the run, read into one of a ring of three places: from its
// first form feed on, the pages after it are read there ahead on the
// reading thread, while the page loop sends the bands of those before.
// With the record goes the snapshot of the descriptor as the page's
// reading left it, which its bands are drawn and its strings sent with,
// and the page's literal text, which the next page's reading no longer
// shares.
struct ring_page {
    // device_command and stopped: read again from its start in its turn.
    enum class ending { read, device_command, stopped, fatal, failed };
    page_record rec;
    page_snapshot snap;
    pagetext_block* text = nullptr;
    int r = 0;
    ending how = ending::read;
    // The reading stopped after this page: at its turn the page loop takes
    // the descriptor back and goes on as if it had read the page itself.
    bool last = false;
    std::exception_ptr failure;        // what stopped its reading
    char message[fatal_message_size];  // the fatal error that stopped it
};

constexpr std::uint64_t ring_size = 3;

struct page_ring {
    ring_page pages[ring_size];  // for the run, so their room is made once
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::uint64_t> read{0};  // pages of the run read so far
    std::uint64_t done = 0;              // pages whose turn is over (under mutex)
    std::atomic<bool> stop{false};       // the page loop wants the reading over (set under mutex)
    // The page loop's own.
    std::uint64_t turn = 0;    // pages whose turn has begun
    bool on = false;           // pages are read ahead
    bool threaded = false;     // on the reading thread; else the page loop reads the next page itself
    bool inline_due = false;   // the page loop is to read the next page during this one
    ring_page& page(std::uint64_t k) { return pages[k % ring_size]; }
};
page_ring g_ring;

// The ring of job slots, whose buffers last the run.
std::vector<band_job> g_slots;

// The first jobs of the next page, started into the ring behind the last
// job of the page being sent, so that the workers go on drawing while that
// page's last bands go out. The page's own turn takes them over.
struct early_jobs {
    const page_record* rec = nullptr;
    std::size_t base = 0;   // slot of its first job
    std::size_t count = 0;  // its jobs started
    bool encode = false;
};
early_jobs g_early;

// Waits for the early jobs and forgets them: their page is drawn another
// way, or its record is about to be read again.
void drop_early_jobs() {
    for (std::size_t j = 0; j < g_early.count; ++j) wait_for(g_slots[(g_early.base + j) % g_slots.size()]);
    g_early = early_jobs{};
}

// Waits for every job started, however the page ends; when it ends by an
// exception, for the next page's early jobs too.
struct jobs_in_flight {
    std::vector<band_job>& slots;
    std::size_t base = 0;  // slot of the page's first job
    std::size_t started = 0, sent = 0;
    int unwinding = std::uncaught_exceptions();
    band_job& operator[](std::size_t j) { return slots[(base + j) % slots.size()]; }
    const band_job& operator[](std::size_t j) const { return slots[(base + j) % slots.size()]; }
    // Whether every job started is done: the workers then wait for the
    // page loop (or the output failed). A stop_token's test.
    static bool all_done(const void* flight) {
        if (output_failed(nullptr)) return true;
        const jobs_in_flight& f = *static_cast<const jobs_in_flight*>(flight);
        for (std::size_t j = f.sent; j < f.started; ++j)
            if (!f[j].done.load()) return false;
        return true;
    }
    ~jobs_in_flight() {
        for (std::size_t j = sent; j < started; ++j) wait_for((*this)[j]);
        if (std::uncaught_exceptions() > unwinding) drop_early_jobs();
    }
};

// Starts job k of a page in job: band k % bands of pass k / bands, drawn
// from rec.
void start_band_job(band_job& job, const page_record& rec, const device& page, bool encode, std::size_t k) {
    const std::size_t bands = static_cast<std::size_t>(rec.band_count());
    job.record = &rec;
    job.dev = &page;
    job.band = static_cast<int>(k % bands);
    job.pass = static_cast<int>(k / bands);
    job.encode = encode;
    if (prepare_job(job))
        start_job(job);
    else
        job.done = true;
}

// Whether a record's bands are many enough to share among workers.
bool worth_sharing(const device& d, const page_record& rec) {
    return rec.begun() && !rec.overflowed() && (rec.band_count() > 1 || d.COLORPASSES > 1);
}

// Whether a page's bands are drawn by the workers (or by the page loop).
bool drawn_by_workers(const device& d, const page_record& rec) {
    return worth_sharing(d, rec) && band_threads() > 1 && band_workers() > 0;
}

// The jobs of a page: one for each band of each colour pass.
std::size_t job_count(const device& page, const page_record& rec) {
    return static_cast<std::size_t>(std::max<int>(page.COLORPASSES, 1)) * static_cast<std::size_t>(rec.band_count());
}

// Whether the workers encode the bands they draw: EPSON8 sends a page one
// dot wide from a buffer it makes itself, and a pageout that is not one of
// the formats' runs in the page loop.
bool encoded_by_workers(const device& page) {
    return is_format_pageout(routines_of(page).pageout) && page.minsize >= 2;
}

bool read_one_ahead(std::uint64_t k, stop_token stop);

// Sends every band of every pass of page k as send_bands does, with the
// bands drawn and encoded by the workers a few ahead of the one being
// sent, each in one of a ring of job slots whose buffers last the run. A
// band no worker could draw (memory was short for its buffers, or its
// bytes outgrew them) is drawn here; anything else that stopped a worker
// stops the run when its band's turn comes, after the bands before it
// have gone out. The bands go out from the record and the page's snapshot
// alone, which the workers read too.
//
// While pages are read ahead, the next page's jobs start in the slots that
// this page's bands free as soon as it is read.
void send_bands_drawn_by_workers(const page_snapshot& snap, const page_record& rec, std::uint64_t k) {
    const device& page = snap.dev;
    const bool encode = encoded_by_workers(page);
    const std::size_t total = job_count(page, rec);
    constexpr std::size_t ahead = jobs_ahead;
    if (g_slots.size() != ahead) {
        drop_early_jobs();
        g_slots = std::vector<band_job>(ahead);
    }
    jobs_in_flight flight{g_slots};
    if (g_early.rec == &rec && g_early.encode == encode) {
        // Started while the page before went out.
        flight.base = g_early.base;
        flight.started = g_early.count;
        g_early = early_jobs{};
    } else {
        drop_early_jobs();
    }
    auto start_next = [&] {
        start_band_job(flight[flight.started], rec, page, encode, flight.started);
        ++flight.started;
    };
    // The next page, once it is read, if the workers draw it.
    bool looking = g_ring.on;
    ring_page* next = nullptr;
    std::size_t next_total = 0;
    bool next_encode = false;
    auto look_for_next = [&] {
        if (!looking || g_ring.read.load() <= k + 1) return;
        looking = false;
        ring_page& n = g_ring.page(k + 1);
        if (n.how != ring_page::ending::read || !worth_sharing(n.snap.dev, n.rec)) return;
        try {
            n.rec.sort_into_bands();
        } catch (const std::bad_alloc&) {
            // Sorted again at its turn, which fails there as it would have.
            keep_fatal_reserve();
            return;
        }
        next = &n;
        next_total = job_count(n.snap.dev, n.rec);
        next_encode = encoded_by_workers(n.snap.dev);
    };
    // Its jobs, once this page's jobs are all started.
    auto start_early = [&] {
        if (next == nullptr || flight.started < total) return;
        while (g_early.count < next_total && (flight.started - flight.sent) + g_early.count < ahead) {
            if (g_early.count == 0) {
                g_early.rec = &next->rec;
                g_early.base = (flight.base + total) % ahead;
                g_early.encode = next_encode;
            }
            start_band_job(g_slots[(g_early.base + g_early.count) % ahead], next->rec, next->snap.dev, next_encode,
                           g_early.count);
            ++g_early.count;
        }
    };
    while (flight.sent < total) {
        while (flight.started < total && flight.started < flight.sent + ahead) start_next();
        if (g_ring.inline_due) {
            // No reading thread: the page loop reads the next page while
            // the workers draw this one's first bands, and leaves it to its
            // own turn once they have drawn every band they were given.
            g_ring.inline_due = false;
            read_one_ahead(k + 1, {jobs_in_flight::all_done, &flight});
        }
        band_job& job = flight[flight.sent];
        while (looking) {
            const std::uint64_t seen = g_ring.read.load();
            look_for_next();
            if (!looking) break;
            if (wait_for_job_or_count(job, g_ring.read, seen)) break;
        }
        start_early();
        wait_for(job);
        ++flight.sent;
        if (job.pass < 4) send_control(page, gt_focsp, CTL_PRECOLOR0 + job.pass);
        if (job.failure) std::rethrow_exception(job.failure);
        if (job.rows.empty() || job.overflowed || job.short_of_memory) {
            // Drawn in the descriptor's own band, which only the page loop uses.
            if (snap.loop_band && page.nsize) std::memset(snap.loop_band, 0, page.nsize);
            band_context ctx = job_context(job, snap.loop_band, snap.loop_linebuf, gt_focsp);
            replay_band(rec, ctx, job.band, job.pass);
            ctx.fmt.pageout(ctx);
        } else if (encode && pcl_bands_by_workers(page)) {
            band_context ctx = job_context(job, job.rows.data(), snap.loop_linebuf, gt_focsp);
            pcl_send_band(ctx, job.pcl, job.bytes);
        } else if (encode) {
            // When the output writes behind, the job's vector itself goes to
            // its writer thread, which copies the bytes out there; the job
            // gets back one that thread is done with.
            if (job.used > 0 && !send_whole(job.bytes, job.used))
                gt_focsp(job.bytes.data(), static_cast<int>(job.used));
        } else {
            band_context ctx = job_context(job, job.rows.data(), snap.loop_linebuf, gt_focsp);
            ctx.fmt.pageout(ctx);
        }
    }
    look_for_next();
    start_early();
}

// The reading of page k ahead, into its place in the ring, on the reading
// thread or in the page loop: what stops it (a Device-initialization
// command or the stop asked for, after which the page is read in its own
// turn; a fatal error; any other failure) is kept with the page and raised
// at its turn. False when the reading stops after this page: the page loop
// then takes the descriptor back at its turn.
bool read_one_ahead(std::uint64_t k, stop_token stop) {
    device& d = *g_dev;
    ring_page& p = g_ring.page(k);
    start_page(d);
    p.how = ring_page::ending::read;
    p.failure = nullptr;
    struct ahead_scope {
        explicit ahead_scope(stop_token stop) {
            g_page_loop.reading_ahead = true;
            if (g_ifp) g_ifp->stop_when(stop);
        }
        ~ahead_scope() {
            if (g_ifp) g_ifp->stop_when({});
            g_page_loop.reading_ahead = false;
        }
    };
    // Back to the page's start, its text dropped, for its own turn.
    auto leave_to_its_turn = [&](ring_page::ending how) {
        pagetext_release();
        replay_page();
        p.how = how;
    };
    try {
        const ahead_scope scope(stop);
        p.r = record_page(p.rec);
    } catch (const read_ahead_stop&) {
        leave_to_its_turn(ring_page::ending::device_command);
    } catch (const reading_stopped&) {
        leave_to_its_turn(ring_page::ending::stopped);
    } catch (const fatal& e) {
        const std::size_t n = std::min(std::strlen(e.what()), sizeof p.message - 1);
        std::memcpy(p.message, e.what(), n);
        p.message[n] = '\0';
        p.how = ring_page::ending::fatal;
    } catch (...) {
        p.failure = std::current_exception();
        p.how = ring_page::ending::failed;
    }
    g_page_loop.firstband = false;
    p.text = std::exchange(d.pagetext, nullptr);
    p.snap = page_snapshot::of(d);
    const bool more = p.how == ring_page::ending::read && p.r == 1 && worth_sharing(p.snap.dev, p.rec);
    if (more) reading_end(d, p.rec);
    p.last = !more;
    {
        const std::lock_guard<std::mutex> lock(g_ring.mutex);
        g_ring.read = k + 1;
    }
    g_ring.changed.notify_all();
    wake_page_loop();
    return more;
}

// The reading thread's task: the pages after the one read last, each as
// soon as its place in the ring is free, till the reading stops or the
// page loop wants it over.
void read_pages_ahead() {
    for (std::uint64_t k = g_ring.read.load();; ++k) {
        {
            std::unique_lock<std::mutex> lock(g_ring.mutex);
            g_ring.changed.wait(lock, [&] { return g_ring.stop || k - g_ring.done < ring_size; });
            if (g_ring.stop) return;
        }
        if (!read_one_ahead(k, {[](const void*) { return g_ring.stop.load(); }, nullptr})) return;
    }
}

// From page k on, which the page loop has read, the pages after it are
// read ahead; the descriptor is the reading's till the page loop takes it
// back.
void start_reading_ahead(std::uint64_t k) {
    g_ring.read = k + 1;
    g_ring.done = k;
    g_ring.stop = false;
    g_ring.on = true;
    g_page_loop.descriptor_lent = true;
    g_ring.threaded = reading_thread_available();
    if (g_ring.threaded) start_reading(read_pages_ahead);
}

// Waits till the reading ahead is over, asking it to stop first when stop
// is set: the descriptor and the stream are the page loop's again.
void end_reading_ahead(bool stop) {
    if (!g_ring.on) return;
    if (g_ring.threaded) {
        {
            const std::lock_guard<std::mutex> lock(g_ring.mutex);
            g_ring.stop = stop;
        }
        g_ring.changed.notify_all();
        wait_for_reading();
    }
    g_ring.on = false;
    g_ring.inline_due = false;
    g_page_loop.descriptor_lent = false;
}

// A page read ahead: its strings, text and bands go out from its own
// record, snapshot and text, and its place in the ring is free for
// the reading once it has gone out.
int print_page_read_ahead(std::uint64_t k, ring_page& p) {
    p.rec.sort_into_bands();
    {
        struct own_text {
            ring_page& p;
            ~own_text() { pagetext_free(std::exchange(p.text, nullptr)); }
        } text{p};
        after_first_reading(p.snap.dev, p.text);
        g_ring.inline_due = !g_ring.threaded;
        send_bands_drawn_by_workers(p.snap, p.rec, k);
        end_page(p.snap.dev, p.text, p.r);
    }
    // Nothing of the page is touched from here: the reading may fill its
    // place with the page after next at once.
    {
        const std::lock_guard<std::mutex> lock(g_ring.mutex);
        g_ring.done = k + 1;
    }
    g_ring.changed.notify_all();
    return 1;
}

// Page k, read once into its record; every band drawn from it.
int print_recorded_page(device& d, std::uint64_t k, int r) {
    ring_page& p = g_ring.page(k);
    page_record& rec = p.rec;
    rec.sort_into_bands();
    if (rec.overflowed()) {
        // The page text of the reading is dropped: the first band's reading
        // collects it again.
        for (pagetext_block* b = d.pagetext; b; b = b->next) b->used = 0;
        replay_page();
        return print_read_page(d);
    }
    g_page_loop.firstband = false;
    if (!drawn_by_workers(d, rec)) {
        after_first_reading(d, d.pagetext);
        send_bands(d, rec);
        reading_end(d, rec);
        return end_page(d, d.pagetext, r);
    }
    // Jobs started early for the page read the snapshot they were given:
    // they are taken over only when the page's snapshot now is the same.
    const page_snapshot now = page_snapshot::of(d);
    if (g_early.rec != &rec || !(p.snap == now)) {
        drop_early_jobs();
        p.snap = now;
    }
    if (r == 1) {
        // The pages after this one are read ahead from here: this page's
        // text is its own, and its last reading's dash state the next
        // page's start.
        reading_end(d, rec);
        p.text = std::exchange(d.pagetext, nullptr);
        p.r = r;
        start_reading_ahead(k);
        return print_page_read_ahead(k, p);
    }
    after_first_reading(d, d.pagetext);
    send_bands_drawn_by_workers(p.snap, rec, k);
    // The page loop's own band is cleared only when it draws one.
    while (next_band_or_pass(d, false)) {
    }
    reading_end(d, rec);
    return end_page(d, d.pagetext, r);
}

}  // namespace

void forget_page_ahead() {
    end_reading_ahead(true);
    drop_early_jobs();
    for (ring_page& p : g_ring.pages) pagetext_free(std::exchange(p.text, nullptr));
    g_ring.read = 0;
    g_ring.done = 0;
    g_ring.stop = false;
    g_ring.turn = 0;
    g_page_loop.reading_ahead = false;
    forget_run_settings();
}

int print_page() {
    device& d = *g_dev;
    // A page that ends by an exception ends the reading ahead first: what
    // unwinds may close the stream and the descriptor.
    struct reading_over_on_unwind {
        int unwinding = std::uncaught_exceptions();
        ~reading_over_on_unwind() {
            if (std::uncaught_exceptions() > unwinding && g_ring.on) forget_page_ahead();
        }
    } guard;
    const std::uint64_t k = g_ring.turn++;
    if (g_ring.on) {
        ring_page& p = g_ring.page(k);
        {
            // An output that fails behind the page loop while it waits stops
            // the run; the reading then stops at once too.
            std::unique_lock<std::mutex> lock(g_ring.mutex);
            while (!g_ring.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return g_ring.read.load() > k; }))
                if (output_failed(nullptr)) {
                    lock.unlock();
                    stop_for_output();
                }
        }
        if (!p.last) return print_page_read_ahead(k, p);
        // The reading stopped after this page: the page loop goes on from
        // here with the descriptor as the reading left it, the window at the
        // top, as band_top would have put it after the page before.
        end_reading_ahead(false);
        band_top();
        d.pagetext = std::exchange(p.text, nullptr);
        switch (p.how) {
        case ring_page::ending::fatal:
            drop_early_jobs();
            fatal_error(p.message);
        case ring_page::ending::failed:
            drop_early_jobs();
            std::rethrow_exception(p.failure);
        case ring_page::ending::device_command:
        case ring_page::ending::stopped:
            break;  // read again below, in its turn
        case ring_page::ending::read:
            first_pass(d);
            return print_recorded_page(d, k, p.r);
        }
    }
    // No early job may read a record while it is read again.
    drop_early_jobs();
    start_page(d);
    // The reading ahead starts from within print_recorded_page: the page
    // loop's own reading ends before it.
    if (!replay_from_record()) return print_read_page(d);
    int r;
    try {
        const own_reading scope;
        r = record_page(g_ring.page(k).rec);
    } catch (const reading_stopped&) {
        stop_for_output();
    }
    return print_recorded_page(d, k, r);
}

}  // namespace gelvane
