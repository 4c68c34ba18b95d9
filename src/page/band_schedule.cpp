// The band jobs of the pages sent: started in the schedule's slots, taken
// over by the next page's turn when started early, and sent in order.
#include "page/band_schedule.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "core/fatal.h"
#include "output/control.h"
#include "output/pcl_bands.h"
#include "page/band_replay.h"
#include "page/page_ring.h"
#include "page/page_sequence.h"

namespace gelvane {

bool worth_sharing(const band_settings& d, const page_record& rec) {
    return rec.begun() && !rec.overflowed() && (rec.band_count() > 1 || d.COLORPASSES > 1);
}

bool drawn_by_workers(const device& d, const page_record& rec) {
    return worth_sharing(d, rec) && band_threads() > 1 && band_workers() > 0;
}

void band_schedule::drop_early_jobs() {
    for (std::size_t j = 0; j < early.count; ++j) wait_for(slots[(early.base + j) % slots.size()]);
    early = early_jobs{};
}

namespace {

// Waits for every job started, however the page ends; when it ends by an
// exception, for the next page's early jobs too.
struct jobs_in_flight {
    band_schedule& jobs;
    const run_output& output;
    std::size_t base = 0;  // slot of the page's first job
    std::size_t started = 0, sent = 0;
    int unwinding = std::uncaught_exceptions();
    band_job& operator[](std::size_t j) { return jobs.slots[(base + j) % jobs.slots.size()]; }
    const band_job& operator[](std::size_t j) const { return jobs.slots[(base + j) % jobs.slots.size()]; }
    // Whether every job started is done: the workers then wait for the
    // page loop (or the output failed). A stop_token's test.
    static bool all_done(const void* flight) {
        const jobs_in_flight& f = *static_cast<const jobs_in_flight*>(flight);
        if (output_failed(&f.output)) return true;
        for (std::size_t j = f.sent; j < f.started; ++j)
            if (!f[j].done.load()) return false;
        return true;
    }
    ~jobs_in_flight() {
        for (std::size_t j = sent; j < started; ++j) wait_for((*this)[j]);
        if (std::uncaught_exceptions() > unwinding) jobs.drop_early_jobs();
    }
};

// Starts job k of a page in job: band k % bands of pass k / bands, drawn
// from rec.
void start_band_job(band_job& job, const page_record& rec, const page_snapshot& page, bool encode, std::size_t k) {
    const std::size_t bands = static_cast<std::size_t>(rec.band_count());
    job.record = &rec;
    job.page = &page;
    job.band = static_cast<int>(k % bands);
    job.pass = static_cast<int>(k / bands);
    job.encode = encode;
    if (prepare_job(job))
        start_job(job);
    else
        job.done = true;
}

// The jobs of a page: one for each band of each colour pass.
std::size_t job_count(const band_settings& page, const page_record& rec) {
    return static_cast<std::size_t>(std::max<int>(page.COLORPASSES, 1)) * static_cast<std::size_t>(rec.band_count());
}

// Whether the workers encode the bands they draw: EPSON8 sends a page one
// dot wide from a buffer it makes itself, and a pageout that is not one of
// the formats' runs in the page loop.
bool encoded_by_workers(const band_settings& page) {
    return is_format_pageout(routines_of(page).pageout) && page.minsize >= 2;
}

}  // namespace

void send_bands_drawn_by_workers(print_session& s, page_ring& ring, band_schedule& jobs, const page_snapshot& snap,
                                 const page_record& rec, std::uint64_t k) {
    const band_settings& page = snap.settings;
    const bool encode = encoded_by_workers(page);
    const std::size_t total = job_count(page, rec);
    constexpr std::size_t ahead = jobs_ahead;
    if (jobs.slots.size() != ahead) {
        jobs.drop_early_jobs();
        jobs.slots = std::vector<band_job>(ahead);
    }
    run_output& output = s.run.output;
    const byte_sink& out = output.sink;
    jobs_in_flight flight{jobs, output};
    early_jobs& early = jobs.early;
    if (early.rec == &rec && early.encode == encode) {
        // Started while the page before went out.
        flight.base = early.base;
        flight.started = early.count;
        early = early_jobs{};
    } else {
        jobs.drop_early_jobs();
    }
    auto start_next = [&] {
        start_band_job(flight[flight.started], rec, snap, encode, flight.started);
        ++flight.started;
    };
    // The next page, once it is read, if the workers draw it.
    bool looking = ring.on;
    ring_page* next = nullptr;
    std::size_t next_total = 0;
    bool next_encode = false;
    auto look_for_next = [&] {
        if (!looking || ring.read.load() <= k + 1) return;
        looking = false;
        ring_page& n = ring.page(k + 1);
        if (n.how != ring_page::ending::read || !worth_sharing(n.snap.settings, n.rec)) return;
        try {
            n.rec.sort_into_bands();
        } catch (const std::bad_alloc&) {
            // Sorted again at its turn, which fails there as it would have.
            keep_fatal_reserve();
            return;
        }
        next = &n;
        next_total = job_count(n.snap.settings, n.rec);
        next_encode = encoded_by_workers(n.snap.settings);
    };
    // Its jobs, once this page's jobs are all started.
    auto start_early = [&] {
        if (next == nullptr || flight.started < total) return;
        while (early.count < next_total && (flight.started - flight.sent) + early.count < ahead) {
            if (early.count == 0) {
                early.rec = &next->rec;
                early.base = (flight.base + total) % ahead;
                early.encode = next_encode;
            }
            start_band_job(jobs.slots[(early.base + early.count) % ahead], next->rec, next->snap, next_encode,
                           early.count);
            ++early.count;
        }
    };
    while (flight.sent < total) {
        while (flight.started < total && flight.started < flight.sent + ahead) start_next();
        if (ring.inline_due) {
            // No reading thread: the page loop reads the next page while
            // the workers draw this one's first bands, and leaves it to its
            // own turn once they have drawn every band they were given.
            ring.inline_due = false;
            read_one_ahead(s, ring, k + 1, {jobs_in_flight::all_done, &flight});
        }
        band_job& job = flight[flight.sent];
        while (looking) {
            const std::uint64_t seen = ring.read.load();
            look_for_next();
            if (!looking) break;
            if (wait_for_job_or_count(job, ring.read, seen)) break;
        }
        start_early();
        wait_for(job);
        ++flight.sent;
        if (job.pass < 4) send_control(page, out, CTL_PRECOLOR0 + job.pass);
        if (job.failure) std::rethrow_exception(job.failure);
        if (job.rows.empty() || job.overflowed || job.short_of_memory) {
            // Drawn in the descriptor's own band, which only the page loop uses.
            if (snap.loop_band && page.nsize) std::memset(snap.loop_band, 0, page.nsize);
            band_context ctx = job_context(job, snap.loop_band, snap.loop_linebuf, out);
            replay_band(rec, ctx, job.band, job.pass);
            ctx.fmt.pageout(ctx);
        } else if (encode && pcl_bands_by_workers(page)) {
            band_context ctx = job_context(job, job.rows.data(), snap.loop_linebuf, out);
            pcl_send_band(ctx, job.pcl, job.bytes, output);
        } else if (encode) {
            // When the output writes behind, the job's vector itself goes to
            // its writer thread, which copies the bytes out there; the job
            // gets back one that thread is done with.
            if (job.used > 0 && !send_whole(output, job.bytes, job.used))
                out(job.bytes.data(), static_cast<int>(job.used));
        } else {
            band_context ctx = job_context(job, job.rows.data(), snap.loop_linebuf, out);
            ctx.fmt.pageout(ctx);
        }
    }
    look_for_next();
    start_early();
}


}  // namespace gelvane
