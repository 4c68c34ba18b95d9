// The page and pass loop: every band of every colour pass, with the
// page-level control strings in their order.
#pragma once

#include <cstdint>

#include "device/band_context.h"
#include "page/band_replay.h"
#include "page/page_record.h"
#include "page/page_state.h"
#include "raster/bands.h"

namespace gelvane {

// Reads, renders and sends one page of the session's input: 1 when it
// ended at a form feed, 0 when the print file ended (the page and FINI
// have then been sent). After a form feed the band window is at the top
// of the next page, where the page loop has the descriptor.
int print_page(print_session& s);

// Ends the reading ahead and drops the pages read ahead (a new run, or a
// page that ended by an exception); the settings the environment gives
// the page loop are read again at their next use.
void forget_page_ahead();

}  // namespace gelvane
