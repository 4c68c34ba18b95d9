// The page and pass loop: each page is read once into a record and every
// band of every colour pass drawn from it (or, as the reference, the page
// read again for every band), with the page-level control strings around.
#include "page/page.h"

#include <algorithm>
#include <new>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/prefetch.h"
#include "core/trace.h"
#include "device/band_context.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "page/band_workers.h"
#include "page/page_record.h"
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

void replay_band(const page_record& rec, band_context& ctx, int band, int pass) {
    const std::uint8_t colormask = ctx.dev.COLORMASK;
    ctx.passoff = false;
    const std::span<const std::uint32_t> calls = rec.ops_of(band);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The page loop wrote the record in its own core's cache: the calls
        // a few ahead are asked for while this one draws.
        if (i + 8 < calls.size()) prefetch_for_read(&rec.op(calls[i + 8]));
        const record_op& op = rec.op(calls[i]);
        if (page_record::passoff(colormask, op.colorset, op.color, pass)) continue;
        switch (op.kind) {
        case REC_LINE:
            draw_line(ctx, op.a, op.b, op.c, op.d);
            break;
        case REC_DASHED:
            ctx.dash = rec.dash_of(op, pass);
            draw_styled_line(ctx, op.a, op.b, op.c, op.d);
            break;
        case REC_BOX:
            ctx.fillpat = op.arg;
            fill_box(ctx, op.a, op.b, op.c, op.d);
            break;
        case REC_STROKE: {
            const stroke_text_run& run = rec.stroke_run_of(op);
            const std::uint8_t* const s = rec.text_of(run);
            const std::int16_t y = op.b, yres = ctx.dev.YRES;
            std::int16_t x = op.a, px = op.d, py = op.arg;
            for (std::uint32_t i = 0; i < run.count; ++i, x = add16(x, op.c)) {
                const page_record::glyph_shape g = rec.glyph_of(run.table, s[i]);
                if (g.points.empty()) continue;
                // A glyph whose rows miss the band sets no dot in it: only
                // the pen moves on to its last point.
                const page_record::row_span rows = page_record::glyph_rows(yres, y, g.lo, g.hi, g.points[0].pen, py);
                if (rows.hi < ctx.win.nrboty || rows.lo >= ctx.win.nrtopy) {
                    px = place_point(x, g.points.back().dx);
                    py = place_point(y, g.points.back().dy);
                    continue;
                }
                draw_glyph_points(ctx, g.points, x, y, px, py);
            }
            break;
        }
        case REC_TEXT:
            ctx.font = font_of(op.font);
            ctx.fmt.textout(ctx, op.a, op.b, op.c, rec.text_of(op), op.count);
            break;
        }
    }
}

void save_page_state() {
    device& d = *g_dev;
    d.start.charh = g_reading.charh;
    d.start.color = d.color;
    d.start.charw = g_reading.charw;
    d.start.font = d.font;
    d.start.dashstep = d.dashstep;
    d.start.dashbits = d.dashbits;
    d.start.linetype = d.linetype;
    d.start.fillpat = g_reading.fillpat;
    d.start.colorset = d.colorset;
    d.start.curx = g_reading.curx;
    d.start.cury = g_reading.cury;
    d.start.tekx = g_reading.tekx;
    d.start.teky = g_reading.teky;
    std::copy(std::begin(g_reading.params), std::end(g_reading.params), std::begin(d.start.params));
    g_page_loop.TOPPOS = g_ifp ? g_ifp->tell() : 0;
}

namespace {

// Puts back the drawing state the page started with.
void restore_page_state() {
    device& d = *g_dev;
    set_char_size(d.start.charw, d.start.charh);
    select_font(d.start.font);
    d.color = d.start.color;
    d.dashstep = d.start.dashstep;
    d.dashbits = d.start.dashbits;
    d.linetype = d.start.linetype;
    g_reading.fillpat = d.start.fillpat;
    d.colorset = d.start.colorset;
    g_reading.curx = d.start.curx;
    g_reading.cury = d.start.cury;
    g_reading.tekx = d.start.tekx;
    g_reading.teky = d.start.teky;
    std::copy(std::begin(d.start.params), std::end(d.start.params), std::begin(g_reading.params));
    sync_passoff(d);
}

}  // namespace

void replay_page() {
    restore_page_state();
    if (!g_ifp) return;
    if (!tracing(TRACE_INPUT)) {
        g_ifp->seek(g_page_loop.TOPPOS);
        return;
    }
    // The input trace echoes the bytes before the page, so they are read.
    g_ifp->rewind();
    std::fputs("<<<", g_out);
    while (g_ifp->tell() < g_page_loop.TOPPOS) {
        int c = g_ifp->get();
        if (c == text_stream::eof) break;
        if (g_ifp->tell() > g_page_loop.TOPPOS) {
            g_ifp->unget(c);  // the page's first byte lay behind dropped bytes
            break;
        }
        std::fputc(c, g_out);
    }
    std::fputs(">>>\n", g_out);
}

void flush_pagetext() {
    send_control(CTL_PRELITERAL);
    for (pagetext_block* b = g_dev->pagetext; b; b = b->next) {
        if (b->used <= 0) continue;
        int n = b->used < static_cast<int>(sizeof b->data) ? b->used : static_cast<int>(sizeof b->data);
        gt_focsp(b->data, n);
        b->used = 0;
    }
    send_control(CTL_POSTLITERAL);
}

namespace {

// Sends what the page loop sends once a page's first reading is done.
void after_first_reading(device& d) {
    if (g_page_loop.inipending) {
        g_page_loop.inipending = false;
        send_control(CTL_INI);
    }
    if (d.LITERALPOS == 1) flush_pagetext();
    send_control(CTL_PREPAGE);
    if (d.LITERALPOS == 2) flush_pagetext();
}

// The strings after the last band of a page.
int end_page(device& d, int r) {
    if (d.LITERALPOS == 3) flush_pagetext();
    send_control(CTL_POSTPAGE);
    if (d.LITERALPOS == 4) flush_pagetext();
    if (r == 0) send_control(CTL_FINI);
    return r;
}

// Moves to the next band, or to the top of the next colour pass: false
// after the last band of the last pass. The band is cleared unless
// clear is false.
bool next_band_or_pass(device& d, bool clear = true) {
    if (next_band(clear)) return true;
    d.colorpass = add16(d.colorpass, 1);
    if (d.colorpass >= d.COLORPASSES) return false;
    band_top();
    return true;
}

// Sends the device's own band at its current window.
void send_band(const device& d) {
    band_context band = band_of(d, gt_focsp);
    band.fmt.pageout(band);
}

// Every band of every pass read from the print file again.
int print_read_page(device& d) {
    int r;
    for (;;) {
        if (tracing(TRACE_INPUT)) std::fprintf(g_out, "[TOPPOS=%ld]\n", static_cast<long>(g_page_loop.TOPPOS));
        r = read_page_content();
        if (g_page_loop.firstband) {
            g_page_loop.firstband = false;
            after_first_reading(d);
        } else if (g_page_loop.inipending) {
            g_page_loop.inipending = false;
            send_control(CTL_INI);
        }
        if (d.colorpass >= 0 && d.colorpass < 4) send_control(CTL_PRECOLOR0 + d.colorpass);
        send_band(d);
        if (!next_band_or_pass(d)) break;
        replay_page();
    }
    return end_page(d, r);
}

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

// Enough jobs in flight for the workers to draw a Letter page at 300 dpi
// while the page loop reads the next one, and few enough that their
// buffers stay within a few MiB.
constexpr std::size_t jobs_ahead = 64;

// The ring of job slots, whose buffers last the run.
std::vector<band_job> g_slots;

// The first jobs of the page read ahead, started into the ring behind the
// last job of the page being sent, so that the workers go on drawing while
// that page's last bands go out. The page's own turn takes them over.
struct early_jobs {
    const page_record* rec = nullptr;
    std::size_t base = 0;   // slot of its first job
    std::size_t count = 0;  // its jobs started
    bool encode = false;
};
early_jobs g_early;

// A descriptor for the workers of each record's page: the early jobs of
// the next page read it while this page's bands go out.
device g_page_dev[2];

// Waits for the early jobs and forgets them: their page is drawn another
// way, or its record is about to be read again.
void drop_early_jobs() {
    for (std::size_t j = 0; j < g_early.count; ++j) wait_for(g_slots[(g_early.base + j) % g_slots.size()]);
    g_early = early_jobs{};
}

// Whether the workers may draw a page with the descriptor they were given
// for it: everything they read of it is the same as the page's own.
bool same_for_workers(const device& a, const device& b) {
    return a.FORMAT == b.FORMAT && a.fmt == b.fmt && a.band == b.band && a.linebuf == b.linebuf &&
           a.minsize == b.minsize && a.nsize == b.nsize && a.nbyh == b.nbyh && a.npasses == b.npasses &&
           a.COLORPASSES == b.COLORPASSES && a.COLORMASK == b.COLORMASK && a.WIDTH == b.WIDTH &&
           a.HEIGHT == b.HEIGHT && a.rpw == b.rpw && a.LEFTMARGIN == b.LEFTMARGIN && a.LINEWIDTH == b.LINEWIDTH &&
           a.BITWIDTH == b.BITWIDTH && a.BITHEIGHT == b.BITHEIGHT && a.LSBTOPLEFT == b.LSBTOPLEFT &&
           a.XRES == b.XRES && a.YRES == b.YRES && a.colbytes == b.colbytes && a.DATASHIFT == b.DATASHIFT &&
           a.DATABIAS == b.DATABIAS && a.COUNTDESIRED == b.COUNTDESIRED && a.COUNTBINARY == b.COUNTBINARY &&
           a.COUNTHIGHFIRST == b.COUNTHIGHFIRST && a.COUNTLENGTH == b.COUNTLENGTH && a.BINARY == b.BINARY &&
           std::equal(std::begin(a.ctl), std::end(a.ctl), std::begin(b.ctl));
}

// Waits for every job started, however the page ends; when it ends by an
// exception, for the next page's early jobs too.
struct jobs_in_flight {
    std::vector<band_job>& slots;
    std::size_t base = 0;  // slot of the page's first job
    std::size_t started = 0, sent = 0;
    int unwinding = std::uncaught_exceptions();
    band_job& operator[](std::size_t j) { return slots[(base + j) % slots.size()]; }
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

// Whether a page's bands are drawn by the workers (or by the page loop).
bool drawn_by_workers(const device& d, const page_record& rec) {
    return rec.begun() && !rec.overflowed() && (rec.band_count() > 1 || d.COLORPASSES > 1) && band_threads() > 1 &&
           band_workers() > 0;
}

// Sends every band of every pass as send_bands does, with the bands drawn
// and encoded by the workers a few ahead of the one being sent, each in one of a ring of job slots whose buffers last
// the run. A band no worker could draw (memory was short for its buffers,
// or its bytes outgrew them) is drawn here; anything else that stopped a
// worker stops the run when its band's turn comes, after the bands before
// it have gone out.
//
// Meanwhile read_ahead runs on the reading thread; it returns the record
// of the page it read whole, or null. It changes the reading state of the
// descriptor, so while it runs the bands are sent from the record and the
// page's copy of the descriptor alone, and the descriptor is moved through
// the page's bands and passes only once it has returned. Once it has, the
// next page's jobs start in the slots that this page's bands free.
template <class ReadAhead>
void send_bands_drawn_by_workers(device& d, const page_record& rec, int which, ReadAhead read_ahead) {
    // EPSON8 sends a page one dot wide from a buffer it makes itself.
    const bool encode = pageout_runs_anywhere(routines_of(d).pageout) && d.minsize >= 2;
    const int passes = std::max<int>(d.COLORPASSES, 1), bands = rec.band_count();
    const std::size_t total = static_cast<std::size_t>(passes) * static_cast<std::size_t>(bands);
    constexpr std::size_t ahead = jobs_ahead;
    if (g_slots.size() != ahead) {
        drop_early_jobs();
        g_slots = std::vector<band_job>(ahead);
    }
    device& page = g_page_dev[which];
    jobs_in_flight flight{g_slots};
    if (g_early.rec == &rec && g_early.encode == encode && same_for_workers(page, d)) {
        // Started while the page before went out.
        flight.base = g_early.base;
        flight.started = g_early.count;
        g_early = early_jobs{};
    } else {
        drop_early_jobs();
        page = d;
    }
    device& next_page = g_page_dev[1 - which];
    auto start_next = [&] {
        start_band_job(flight[flight.started], rec, page, encode, flight.started);
        ++flight.started;
    };
    // The next page's jobs, once it is read and this page's jobs are all
    // started, in the slots this page's sent jobs free.
    const page_record* next = nullptr;
    std::size_t next_total = 0;
    auto start_early = [&] {
        if (next == nullptr || flight.started < total) return;
        while (g_early.count < next_total && (flight.started - flight.sent) + g_early.count < ahead) {
            if (g_early.count == 0) {
                next_page = page;
                g_early.rec = next;
                g_early.base = (flight.base + total) % ahead;
                g_early.encode = encode;
            }
            start_band_job(g_slots[(g_early.base + g_early.count) % ahead], *next, next_page, encode, g_early.count);
            ++g_early.count;
        }
    };
    // However the page ends, the reading is over before anything else
    // touches the descriptor.
    struct reading_in_flight {
        bool on = false, done = false;
        ~reading_in_flight() {
            if (on) wait_for_reading();
        }
    } reading;
    const page_record* read = nullptr;
    auto reading_over = [&] {
        reading.on = false;
        reading.done = true;
        if (const std::exception_ptr failure = wait_for_reading()) std::rethrow_exception(failure);
        if (read != nullptr && drawn_by_workers(d, *read)) {
            next = read;
            next_total = static_cast<std::size_t>(passes) * static_cast<std::size_t>(next->band_count());
        }
    };
    while (flight.sent < total) {
        while (flight.started < total && flight.started < flight.sent + ahead) start_next();
        if (!reading.done && !reading.on) {
            reading.on = true;
            start_reading([&] { read = read_ahead(); });
        }
        band_job& job = flight[flight.sent];
        // The next page's jobs start as soon as it is read.
        while (reading.on) {
            const bool done = wait_for_job_or_reading(job);
            if (reading_finished()) reading_over();
            if (done) break;
        }
        start_early();
        wait_for(job);
        ++flight.sent;
        if (job.pass < 4) send_control(page, gt_focsp, CTL_PRECOLOR0 + job.pass);
        if (job.failure) std::rethrow_exception(job.failure);
        if (job.rows.empty() || job.overflowed || job.short_of_memory) {
            // Drawn in the descriptor's own band, which the reading leaves alone.
            if (page.band && page.nsize) std::memset(page.band, 0, page.nsize);
            band_context ctx = job_context(job, page.band, page.linebuf, gt_focsp);
            replay_band(rec, ctx, job.band, job.pass);
            ctx.fmt.pageout(ctx);
        } else if (encode) {
            // When the output writes behind, the job's vector itself goes to
            // its writer thread, which copies the bytes out there; the job
            // gets back one that thread is done with.
            if (job.used > 0 && !send_whole(job.bytes, job.used))
                gt_focsp(job.bytes.data(), static_cast<int>(job.used));
        } else {
            band_context ctx = job_context(job, job.rows.data(), page.linebuf, gt_focsp);
            ctx.fmt.pageout(ctx);
        }
    }
    if (reading.on) reading_over();
    start_early();
    // The page loop's own band is cleared only when it draws one.
    while (next_band_or_pass(d, false)) {
    }
}

// The page read once into a record; every band drawn from it. When the
// page ended at a form feed and workers draw its bands, the next page is
// read into the other record meanwhile, and print_page takes it from there.
struct page_ahead {
    bool ready = false;
    int r = 0;
    std::exception_ptr failure;  // what stopped its reading
    bool stopped_fatally = false;  // a fatal error stopped it, its message in g_ahead_message
    page_record* rec = nullptr;
    const text_stream* in = nullptr;  // the stream read, and where it was left
    std::int64_t end = 0;
};
page_ahead g_ahead;
// Read on the reading thread, whose messages are its own: the message is
// kept here till the page's turn.
char g_ahead_message[fatal_message_size];
page_record g_records[2];  // for the run, so their room is made once

bool replay_from_record();

// Reads a page into rec; the page's start state is saved already.
int record_page(page_record& rec) {
    struct recording_scope {
        drawing_target* outer = g_recording;
        explicit recording_scope(drawing_target* r) { g_recording = r; }
        ~recording_scope() { g_recording = outer; }
    };
    rec.end();
    int r;
    {
        recording_scope scope(&rec);
        r = read_page_content();
    }
    return r;
}

// What print_page does before a page is read.
void start_page(device& d) {
    d.colorpass = 0;
    g_page_loop.firstband = true;
    sync_passoff(d);
    save_page_state();
}

int print_recorded_page(device& d, page_record& rec, int r) {
    if (rec.overflowed()) {
        // The page text of the reading is dropped: the first band's reading
        // collects it again.
        for (pagetext_block* b = d.pagetext; b; b = b->next) b->used = 0;
        replay_page();
        return print_read_page(d);
    }
    g_page_loop.firstband = false;
    after_first_reading(d);
    // The dash state the page's last reading would leave.
    auto reading_end = [&] {
        if (!rec.begun()) return;
        const dash_state end = rec.final_dash();
        d.dashbits = end.dashbits;
        d.dashstep = end.dashstep;
    };
    if (!drawn_by_workers(d, rec)) {
        send_bands(d, rec);
        reading_end();
        return end_page(d, r);
    }

    // This page's literal text, kept apart while the next page collects
    // its own; released once the page has gone out, however it ends.
    struct own_text {
        device& d;
        pagetext_block* other = nullptr;  // the page's own, then the next page's
        bool apart = false, sending = false;
        void send_own() {
            if (!apart) return;
            std::swap(d.pagetext, other);
            sending = true;
        }
        ~own_text() {
            if (!apart) return;
            pagetext_block* const next = sending ? other : d.pagetext;
            if (!sending) d.pagetext = other;
            pagetext_release();
            d.pagetext = next;
        }
    } text{d};
    struct forget_ahead {
        bool keep = false;
        ~forget_ahead() {
            if (!keep) g_ahead = page_ahead{};
        }
    } ahead;
    const int which = &rec == &g_records[0] ? 0 : 1;
    page_record& other = g_records[1 - which];
    send_bands_drawn_by_workers(d, rec, which, [&]() -> const page_record* {
        if (r != 1) return nullptr;
        reading_end();
        text.other = d.pagetext;
        text.apart = true;
        d.pagetext = nullptr;
        g_ahead = page_ahead{};
        start_page(d);
        struct ahead_scope {
            ahead_scope() { g_page_loop.reading_ahead = true; }
            ~ahead_scope() { g_page_loop.reading_ahead = false; }
        };
        bool stopped = false;
        try {
            const ahead_scope scope;
            g_ahead.r = record_page(other);
        } catch (const read_ahead_stop&) {
            stopped = true;
        } catch (const fatal& e) {
            const std::size_t n = std::min(std::strlen(e.what()), sizeof g_ahead_message - 1);
            std::memcpy(g_ahead_message, e.what(), n);
            g_ahead_message[n] = '\0';
            g_ahead.stopped_fatally = true;
        } catch (...) {
            g_ahead.failure = std::current_exception();
        }
        if (stopped) {
            // Back to the page's start, its text dropped, for its own turn.
            pagetext_release();
            replay_page();
        } else {
            g_ahead.rec = &other;
            g_ahead.in = g_ifp;
            g_ahead.end = g_ifp ? g_ifp->tell() : 0;
            g_ahead.ready = true;
        }
        g_page_loop.firstband = false;
        d.colorpass = 0;
        return g_ahead.ready && !g_ahead.failure && !g_ahead.stopped_fatally ? &other : nullptr;
    });
    if (!text.apart) reading_end();
    // The page's strings go out with its own text; the next page's stays.
    text.send_own();
    const int result = end_page(d, r);
    ahead.keep = g_ahead.ready;
    return result;
}

// The record is not used while tracing: the traces describe each reading.
bool replay_from_record() {
    if (g_trace != 0) return false;
    const char* mode = std::getenv("GELVANE_REPLAY");
    return mode == nullptr || std::strcmp(mode, "reread") != 0;
}

}  // namespace

void forget_page_ahead() {
    drop_early_jobs();
    g_ahead = page_ahead{};
    g_page_loop.reading_ahead = false;
}

int print_page() {
    device& d = *g_dev;
    if (g_ahead.ready && (g_ahead.in != g_ifp || !g_ifp || g_ifp->tell() != g_ahead.end)) {
        // The stream was moved since the page was read ahead: the page there
        // is read instead, from the state the page read ahead started with.
        g_ahead = page_ahead{};
        pagetext_release();
        restore_page_state();
    }
    if (g_ahead.ready) {
        // Read while the bands of the page before were drawn; what stopped
        // the reading stops the run now, as it would have at this page.
        g_ahead.ready = false;
        if (g_ahead.stopped_fatally) {
            g_ahead = page_ahead{};
            fatal_error(g_ahead_message);
        }
        if (g_ahead.failure) {
            const std::exception_ptr failure = g_ahead.failure;
            g_ahead = page_ahead{};
            std::rethrow_exception(failure);
        }
        d.colorpass = 0;
        g_page_loop.firstband = true;
        sync_passoff(d);
        return print_recorded_page(d, *g_ahead.rec, g_ahead.r);
    }
    // No early job may read a record while it is read again.
    drop_early_jobs();
    start_page(d);
    if (!replay_from_record()) return print_read_page(d);
    page_record& rec = g_records[0];
    const int r = record_page(rec);
    return print_recorded_page(d, rec, r);
}

}  // namespace gelvane
