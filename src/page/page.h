// The page and pass loop: every band of every colour pass, with the
// page-level control strings in their order.
#pragma once

#include <cstdint>

#include "raster/bands.h"
#include "raster/page_record.h"

namespace gelvane {

// Reads, renders and sends one page: 1 when it ended at a form feed, 0 when
// the print file ended (the page and FINI have then been sent).
int print_page();

// Drops a page read ahead (a new run, or a stream given up).
void forget_page_ahead();

void save_page_state();
void replay_page();

// Draws into the current band (g_dev and g_hooks) what of the record
// touches band k in colour pass pass.
void replay_band(const page_record& rec, int band, int pass);

// Sends PRELITERAL, the page text collected so far, POSTLITERAL.
void flush_pagetext();

}  // namespace gelvane
