// Sends a band as Printronix-style graphic characters, six dots each.
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

void printronix_out(band_context& band) {
    const band_settings& d = band.dev;
    if (tracing(band.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PRINTRONIX...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    // Each character carries six dots in its low bits with bit 6 set, so a
    // blank group of six, and the margin, is 0x40.
    const int margin = d.LEFTMARGIN > 0 ? d.LEFTMARGIN : 0;
    if (margin > 0) std::memset(band.linebuf, 0x40, static_cast<std::size_t>(margin));

    const byte_sink out = band.out;
    // The margin is copied into the row function, so no byte it writes can
    // be taken to change it.
    rows_bottom_up(band, [&, margin](std::uint8_t* row, int n) {
        send_control(d, out, CTL_PRELINE);
        for (int k = 0; k < n; ++k) row[k] = static_cast<std::uint8_t>(row[k] | 0x40);
        if (n > 0 && margin > 0) out(band.linebuf, margin);
        if (n > 0) out(row, n);
        send_control(d, out, CTL_POSTLINE);
    });
}

}  // namespace gelvane
