// The page and pass loop: every band of every colour pass, with the
// page-level control strings in their order.
#pragma once

#include <cstdint>

#include "device/band_context.h"
#include "page/band_replay.h"
#include "page/band_schedule.h"
#include "page/page_record.h"
#include "page/page_ring.h"
#include "page/page_state.h"
#include "raster/bands.h"
#include "render/session.h"

namespace gelvane {

// The page loop of a session: the pages it reads ahead and the band jobs
// it has in flight are its own. Made for a run (a previewed file) beside
// its session; once it is gone nothing is read ahead from the session and
// no worker holds a job of its pages.
struct page_loop {
    explicit page_loop(print_session& session);
    ~page_loop();
    page_loop(const page_loop&) = delete;
    page_loop& operator=(const page_loop&) = delete;

    // Ends the reading ahead and drops the pages read ahead and the jobs
    // started early (a job that failed: the next starts as a run's first).
    void forget_ahead();

    print_session& s;
    page_ring ring;
    band_schedule jobs;
};

// Reads, renders and sends one page of the session's input: 1 when it
// ended at a form feed, 0 when the print file ended (the page and FINI
// have then been sent). After a form feed the band window is at the top
// of the next page, where the page loop has the descriptor.
int print_page(page_loop& loop);

}  // namespace gelvane
