// The ring of pages read ahead, and the readings that fill it.
#include "page/page_ring.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "page/band_schedule.h"
#include "page/page_reader.h"
#include "page/page_sequence.h"
#include "page/page_state.h"
#include "render/text.h"

namespace gelvane {

// While a page is recorded, a patterned line leaves pass 0's dash state in the descriptor; this
// puts the last pass's state there instead, so that the next page starts where a reading per pass
// would have ended. A page without a begun record leaves the descriptor as it is.
void reading_end(device& d, const page_record& rec) {
    if (!rec.begun()) return;
    const dash_state end = rec.final_dash();
    d.dashbits = end.dashbits;
    d.dashstep = end.dashstep;
}

int record_page(print_session& s, page_record& rec, reading_turn turn) {
    struct recording_scope {
        print_session& s;
        drawing_target* outer = s.recording;
        // The member initializer of outer saves the earlier target before this body replaces it;
        // the destructor puts it back even when the reading throws.
        recording_scope(print_session& session, drawing_target* r) : s(session) { s.recording = r; }
        ~recording_scope() { s.recording = outer; }
    };
    rec.forget();
    int r;
    {
        recording_scope scope(s, &rec);
        r = read_page_content(s, turn);
    }
    rec.finish();
    return r;
}

bool read_one_ahead(print_session& s, page_ring& ring, std::uint64_t k, stop_token stop) {
    device& d = s.dev;
    ring_page& p = ring.page(k);
    start_page(s);
    p.how = ring_page::ending::read;
    p.failure = nullptr;
    // Back to the page's start, its text dropped, for its own turn.
    auto leave_to_its_turn = [&](ring_page::ending how) {
        pagetext_release(d);
        replay_page(s);
        p.how = how;
    };
    try {
        const own_reading scope(s.in, stop);
        p.r = record_page(s, p.rec, reading_turn::ahead);
    } catch (const read_ahead_stop&) {
        leave_to_its_turn(ring_page::ending::device_command);
    } catch (const reading_stopped&) {
        leave_to_its_turn(ring_page::ending::stopped);
    } catch (const fatal& e) {
        // The text is copied, cut to leave room for the final zero, because the exception ends
        // with this handler while the page's turn comes later.
        const std::size_t n = std::min(std::strlen(e.what()), sizeof p.message - 1);
        std::memcpy(p.message, e.what(), n);
        p.message[n] = '\0';
        p.how = ring_page::ending::fatal;
    } catch (...) {
        p.failure = std::current_exception();
        p.how = ring_page::ending::failed;
    }
    s.loop.firstband = false;
    p.text = std::exchange(d.pagetext, nullptr);
    p.snap = page_snapshot::of(d, s.run);
    // The test of how must stay beside that of r: a reading that threw leaves r as the place's
    // earlier page set it.
    const bool more = p.how == ring_page::ending::read && p.r == 1 && worth_sharing(p.snap.settings, p.rec);
    if (more) reading_end(d, p.rec);
    p.last = !more;
    {
        // The page's fields are complete before read counts it, so whoever sees read above k finds
        // the whole page.
        const std::lock_guard<std::mutex> lock(ring.mutex);
        ring.read = k + 1;
    }
    ring.changed.notify_all();
    wake_page_loop();
    return more;
}

namespace {

// A stop_token's test: the page loop wants the ring's reading over.
bool stop_asked(const void* ring) { return static_cast<const page_ring*>(ring)->stop.load(); }

// The reading thread's task: the pages after the one read last, each as
// soon as its place in the ring is free, till the reading stops or the
// page loop wants it over.
void read_pages_ahead(print_session& s, page_ring& ring) {
    for (std::uint64_t k = ring.read.load();; ++k) {
        {
            std::unique_lock<std::mutex> lock(ring.mutex);
            // Pages from done on keep their places. With done at 4, page 7 waits, as 7 % 3 is page
            // 4's place; once done is 5 it may be read.
            ring.changed.wait(lock, [&] { return ring.stop || k - ring.done < ring_size; });
            if (ring.stop) return;
        }
        if (!read_one_ahead(s, ring, k, {stop_asked, &ring})) return;
    }
}

}  // namespace

void start_reading_ahead(print_session& s, page_ring& ring, std::uint64_t k) {
    // Page k counts as read but not done, so its place stays taken. The counts must stand before
    // the thread starts, since its task takes its first page from read.
    ring.read = k + 1;
    ring.done = k;
    ring.stop = false;
    ring.on = true;
    ring.threaded = reading_thread_available();
    if (ring.threaded) start_reading([&s, &ring] { read_pages_ahead(s, ring); });
}

void end_reading_ahead(page_ring& ring, bool stop) {
    if (!ring.on) return;
    if (ring.threaded) {
        {
            // Under the mutex, the change cannot fall between the reading thread's test and its
            // sleep, where the notification would be lost.
            const std::lock_guard<std::mutex> lock(ring.mutex);
            ring.stop = stop;
        }
        ring.changed.notify_all();
        wait_for_reading();
    }
    ring.on = false;
    ring.inline_due = false;
}

void empty_ring(page_ring& ring) {
    // The reading must be over before the texts are freed, as it stores them in the same places.
    end_reading_ahead(ring, true);
    for (ring_page& p : ring.pages) pagetext_free(std::exchange(p.text, nullptr));
    ring.read = 0;
    ring.done = 0;
    ring.stop = false;
    ring.turn = 0;
}

}  // namespace gelvane
