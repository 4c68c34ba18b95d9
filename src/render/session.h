// The print session: everything one run's reading and page loop work on,
// handed by reference to each routine that reads or prints a page.
#pragma once

#include <string>

#include "device/descriptor.h"
#include "device/print_run.h"
#include "platform/text_stream.h"
#include "raster/bands.h"
#include "render/drawing.h"
#include "render/stroke.h"

namespace gelvane {

// Made by the driver for a run (and by a previewer for each file), over
// the run's descriptor. The page loop's reading thread works on it while
// it reads ahead; the page loop then keeps to the pages' snapshots.
struct print_session {
    print_session(print_run& r, device& d) : run(r), dev(d) {}
    print_session(const print_session&) = delete;
    print_session& operator=(const print_session&) = delete;

    print_run& run;
    device& dev;
    text_stream* in = nullptr;  // the print file being read; null between copies
    std::string input_name;     // its name, for the notes that name it
    reading_state reading;
    page_loop_state loop;
    drawing_target* recording = nullptr;  // the record the current page is read into, or null
    band_target direct{run};              // drawing straight into the device's band
    glyph_cache glyphs;                   // stroke-font glyphs at the reading's scale
};

}  // namespace gelvane
