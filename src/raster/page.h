// The page and pass loop: every band of every colour pass, with the
// page-level control strings in their order.
#pragma once

#include <cstdint>

namespace gelvane {

extern std::int64_t TOPPOS;  // where the current page's content starts
extern bool firstband;       // set while a page is read for its first band
extern bool inipending;      // INI not yet sent in this run

// Reads, renders and sends one page: 1 when it ended at a form feed, 0 when
// the print file ended (the page and FINI have then been sent).
int print_page();

// Puts the band window at the top of the page and clears the band.
void band_top();

// Moves the window one band down: 1 when the page has another band.
int next_band();

void save_page_state();
void replay_page();

// Sends PRELITERAL, the page text collected so far, POSTLITERAL.
void flush_pagetext();

}  // namespace gelvane
