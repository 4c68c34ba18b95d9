// Device setup, driver selection, output opening and the descriptor reset.
#pragma once

#include <optional>
#include <string>

#include "device/band_context.h"
#include "render/session.h"

namespace gelvane {

// The routines of each raster format. GENERAL's setter depends on how its
// description packs dots: a column of dots a byte (BITWIDTH 1) or a row.
extern const format_routines general_col_routines;
extern const format_routines general_row_routines;
extern const format_routines sixel_routines;
extern const format_routines epson8_routines;
extern const format_routines printronix_routines;
extern const format_routines pcl_routines;
extern const format_routines pcl_compressed_routines;  // PCL with COMPRESSION 2, 3, 9 or AUTO

// Checks and completes the session's description, opens the output,
// derives the page geometry, chooses the format's routines, plans the band
// and goes to the page top.
void device_setup(print_session& s);

// Opens the run's output the first time it is called (its /o file, else
// the printer) and sets its sink; nothing afterwards.
void openout(print_run& run, const device& dev);

// Releases the band, the line buffer, the control strings and the page text,
// then zero-fills the descriptor.
void device_reset(device& dev);

}  // namespace gelvane
