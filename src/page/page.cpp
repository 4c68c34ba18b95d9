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
#include "device/band_context.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "platform/out_stream.h"
#include "page/band_schedule.h"
#include "page/band_workers.h"
#include "page/page_ring.h"
#include "page/page_sequence.h"
#include "page/page_record.h"
#include "page/page_state.h"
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
void send_bands(print_session& s, const page_record& rec) {
    device& d = s.dev;
    const byte_sink& out = s.run.output.sink;
    int band = 0;
    for (;;) {
        if (d.colorpass >= 0 && d.colorpass < 4) send_control(d, out, CTL_PRECOLOR0 + d.colorpass);
        // Before the device is set up nothing is recorded and pageout stops the run.
        band_context ctx = band_of(d, out, s.run.trace);
        ctx.keywords = s.run.keywords;
        if (rec.begun()) replay_band(rec, ctx, band, d.colorpass);
        ctx.fmt.pageout(ctx);
        ++band;
        const std::int16_t pass = d.colorpass;
        if (!next_band_or_pass(d, s.run.trace)) break;
        if (d.colorpass != pass) band = 0;
    }
}

// The record is not used while tracing: the traces describe each reading.
bool replay_from_record(const print_run& run) { return run.trace == 0 && !settings_of_the_run().reread; }

// A page read ahead: its strings, text and bands go out from its own
// record, snapshot and text, and its place in the ring is free for
// the reading once it has gone out.
int print_page_read_ahead(page_loop& loop, std::uint64_t k, ring_page& p) {
    print_session& s = loop.s;
    page_ring& ring = loop.ring;
    p.rec.sort_into_bands();
    {
        struct own_text {
            ring_page& p;
            ~own_text() { pagetext_free(std::exchange(p.text, nullptr)); }
        } text{p};
        after_first_reading(s.loop, s.run.output.sink, p.snap.settings, p.text);
        ring.inline_due = !ring.threaded;
        send_bands_drawn_by_workers(s, ring, loop.jobs, p.snap, p.rec, k);
        end_page(s.run.output.sink, p.snap.settings, p.text, p.r);
    }
    // Nothing of the page is touched from here: the reading may fill its
    // place with the page after next at once.
    {
        const std::lock_guard<std::mutex> lock(ring.mutex);
        ring.done = k + 1;
    }
    ring.changed.notify_all();
    return 1;
}

// Page k, read once into its record; every band drawn from it.
int print_recorded_page(page_loop& loop, std::uint64_t k, int r) {
    print_session& s = loop.s;
    device& d = s.dev;
    ring_page& p = loop.ring.page(k);
    page_record& rec = p.rec;
    rec.sort_into_bands();
    if (rec.overflowed()) {
        // The page text of the reading is dropped: the first band's reading
        // collects it again.
        for (pagetext_block* b = d.pagetext; b; b = b->next) b->used = 0;
        replay_page(s);
        return print_read_page(s);
    }
    s.loop.firstband = false;
    if (!drawn_by_workers(d, rec)) {
        after_first_reading(s.loop, s.run.output.sink, d, d.pagetext);
        send_bands(s, rec);
        reading_end(d, rec);
        return end_page(s.run.output.sink, d, d.pagetext, r);
    }
    // Jobs started early for the page read the snapshot they were given:
    // they are taken over only when the page's snapshot now is the same.
    const page_snapshot now = page_snapshot::of(d, s.run);
    if (loop.jobs.early.rec != &rec || !(p.snap == now)) {
        loop.jobs.drop_early_jobs();
        p.snap = now;
    }
    if (r == 1) {
        // The pages after this one are read ahead from here: this page's
        // text is its own, and its last reading's dash state the next
        // page's start.
        reading_end(d, rec);
        p.text = std::exchange(d.pagetext, nullptr);
        p.r = r;
        start_reading_ahead(s, loop.ring, k);
        return print_page_read_ahead(loop, k, p);
    }
    after_first_reading(s.loop, s.run.output.sink, d, d.pagetext);
    send_bands_drawn_by_workers(s, loop.ring, loop.jobs, p.snap, rec, k);
    // The page loop's own band is cleared only when it draws one.
    while (next_band_or_pass(d, s.run.trace, false)) {
    }
    reading_end(d, rec);
    return end_page(s.run.output.sink, d, d.pagetext, r);
}

// print_page's page, read and sent.
int print_next_page(page_loop& loop) {
    print_session& s = loop.s;
    page_ring& ring = loop.ring;
    device& d = s.dev;
    // A page that ends by an exception ends the reading ahead first: what
    // unwinds may close the stream and the descriptor.
    struct reading_over_on_unwind {
        page_loop& loop;
        int unwinding = std::uncaught_exceptions();
        ~reading_over_on_unwind() {
            if (std::uncaught_exceptions() > unwinding && loop.ring.on) loop.forget_ahead();
        }
    } guard{loop};
    const std::uint64_t k = ring.turn++;
    if (ring.on) {
        ring_page& p = ring.page(k);
        {
            // An output that fails behind the page loop while it waits stops
            // the run; the reading then stops at once too.
            std::unique_lock<std::mutex> lock(ring.mutex);
            while (!ring.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return ring.read.load() > k; }))
                if (output_failed(&s.run.output)) {
                    lock.unlock();
                    stop_for_output(s.run.output);
                }
        }
        if (!p.last) return print_page_read_ahead(loop, k, p);
        // The reading stopped after this page: the page loop goes on from
        // here with the descriptor as the reading left it, the window at the
        // top, as band_top would have put it after the page before.
        end_reading_ahead(ring, false);
        band_top(d, s.run.trace);
        d.pagetext = std::exchange(p.text, nullptr);
        switch (p.how) {
        case ring_page::ending::fatal:
            loop.jobs.drop_early_jobs();
            fatal_error(p.message);
        case ring_page::ending::failed:
            loop.jobs.drop_early_jobs();
            std::rethrow_exception(p.failure);
        case ring_page::ending::device_command:
        case ring_page::ending::stopped:
            break;  // read again below, in its turn
        case ring_page::ending::read:
            first_pass(s);
            return print_recorded_page(loop, k, p.r);
        }
    }
    // No early job may read a record while it is read again.
    loop.jobs.drop_early_jobs();
    start_page(s);
    // The reading ahead starts from within print_recorded_page: the page
    // loop's own reading ends before it.
    if (!replay_from_record(s.run)) return print_read_page(s);
    int r;
    try {
        const own_reading scope(s.in, when_output_fails(s.run.output));
        r = record_page(s, ring.page(k).rec);
    } catch (const reading_stopped&) {
        stop_for_output(s.run.output);
    }
    return print_recorded_page(loop, k, r);
}

}  // namespace

page_loop::page_loop(print_session& session) : s(session) {}

page_loop::~page_loop() { forget_ahead(); }

void page_loop::forget_ahead() {
    empty_ring(ring);
    jobs.drop_early_jobs();
}

int print_page(page_loop& loop) {
    const int r = print_next_page(loop);
    // The page loop puts the window at the top of the next page where it has
    // the descriptor; a page read ahead was read from there already.
    if (r == 1 && !loop.ring.on) band_top(loop.s.dev, loop.s.run.trace);
    return r;
}

}  // namespace gelvane
