// Device setup, driver selection, output opening and the descriptor reset.
#pragma once

#include <optional>
#include <string>

namespace gelvane {

// The /o file; printer bytes go to the printer destination without it.
extern std::optional<std::string> g_oname;

// Checks and completes the description, opens the output, derives the page
// geometry, fills the hook table, plans the band and goes to the page top.
void device_setup();

// Opens the output the first time it is called; nothing afterwards.
void openout();

// Called at the end of every device_setup when set: lets a program that
// renders pages itself (the previewer) replace hook slots such as pageout
// once the format's routines are in place.
extern void (*g_setup_hook)();

// Stores the start values: no_init in textout, setpix and pageout, TEXT in
// bitmaptext, the default runs in xrun and yrun, gt_focsp empty.
void hooks_start();

// Releases the band, the line buffer, the control strings and the page text,
// then zero-fills the descriptor.
void device_reset();

}  // namespace gelvane
