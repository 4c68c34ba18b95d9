// Band windows: where each band of a page lies, and the state the band
// loop keeps for the page being printed.
#pragma once

#include <cstdint>
#include <vector>

#include "device/descriptor.h"

namespace gelvane {

// The page loop's state across pages, a part of the print session; a run
// starts from these values.
struct page_loop_state {
    std::int64_t TOPPOS = 0;  // where the current page's content starts
    bool firstband = false;   // set while a page is read for its first band
    bool inipending = true;   // INI not yet sent in this run
};

// Thrown by a reading ahead, while the bands of the page before are still
// being drawn and sent, where the page would change the device (a
// Device-initialization command): the page is read in its turn instead.
struct read_ahead_stop {};

// One band's window as the page loop sets it.
struct band_window {
    std::int16_t nrboty, nrtopy;  // pixel rows, lower inclusive, upper exclusive
    std::int16_t nrbase;          // page pixel row of the band's byte row 0
    std::int16_t nboty, ntopy;    // input units, lower inclusive, upper
};

// The window of a page's top band, and the window after w: false when the
// page has no more bands (seen then holds the window as it was derived).
band_window first_band_window(const device& dev);
bool next_band_window(const device& dev, band_window& w, band_window& seen);

// The band windows of a page in the order the page loop visits them.
std::vector<band_window> plan_band_windows(const device& dev);

// Puts the band window at the top of the page and clears the band. Each
// window set here and in next_band is traced when trace holds the plan bit.
void band_top(device& d, std::int16_t trace);

// Moves the window one band down and clears the band: 1 when the page has
// another band. The band is left as it is when clear is false (its bands
// are drawn elsewhere).
int next_band(device& d, std::int16_t trace, bool clear = true);

// With COLORMASK, switches drawing by the current colour for the current
// pass; before the first colour command nothing is switched off.
void sync_passoff(device& d);

}  // namespace gelvane
