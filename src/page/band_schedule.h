// The band jobs of the pages the page loop sends: each band of each colour
// pass drawn, and encoded, by the workers a few ahead of the one being
// sent, in a ring of job slots whose buffers last the page loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "page/band_workers.h"
#include "page/page_record.h"
#include "render/session.h"

namespace gelvane {

struct page_ring;

// Whether a record's bands are many enough to share among workers.
bool worth_sharing(const band_settings& d, const page_record& rec);

// Whether a page's bands are drawn by the workers (or by the page loop).
bool drawn_by_workers(const device& d, const page_record& rec);

// The first jobs of the next page, started into the ring behind the last
// job of the page being sent, so that the workers go on drawing while that
// page's last bands go out. The page's own turn takes them over.
struct early_jobs {
    const page_record* rec = nullptr;
    std::size_t base = 0;   // slot of its first job
    std::size_t count = 0;  // its jobs started
    bool encode = false;
};

// The job slots of a page loop and the early jobs started in them.
struct band_schedule {
    std::vector<band_job> slots;
    early_jobs early;
    // Waits for the early jobs and forgets them: their page is drawn another
    // way, or its record is about to be read again.
    void drop_early_jobs();
};

// Sends every band of every pass of page k as the page loop's own loop
// does, with the bands drawn and encoded by the workers a few ahead of the
// one being sent, each in one of the schedule's slots. A band no worker
// could draw (memory was short for its buffers, or its bytes outgrew them)
// is drawn here; anything else that stopped a worker stops the run when its
// band's turn comes, after the bands before it have gone out. The bands go
// out from the record and the page's snapshot alone, which the workers
// read too.
//
// While pages are read ahead into ring, the next page's jobs start in the
// slots that this page's bands free as soon as it is read.
void send_bands_drawn_by_workers(print_session& s, page_ring& ring, band_schedule& jobs, const page_snapshot& snap,
                                 const page_record& rec, std::uint64_t k);

}  // namespace gelvane
