// The page and pass loop: every band of every colour pass, with the
// page-level control strings in their order.
#pragma once

#include <cstdint>

#include "device/band_context.h"
#include "page/page_record.h"
#include "raster/bands.h"

namespace gelvane {

// Reads, renders and sends one page: 1 when it ended at a form feed, 0 when
// the print file ended (the page and FINI have then been sent).
int print_page();

// Ends the reading ahead and drops the pages read ahead (a new run, or a
// page that ended by an exception); the settings the environment gives
// the page loop are read again at their next use.
void forget_page_ahead();

void save_page_state();
void replay_page();

// Draws into the band what of the record touches band k in colour pass
// pass; the band's passoff, dash state, fill pattern and font are its own.
void replay_band(const page_record& rec, band_context& ctx, int band, int pass);

// Sends PRELITERAL, the page text collected so far, POSTLITERAL.
void flush_pagetext();

}  // namespace gelvane
