// Sends a band as PCL raster rows: a decimal count, "W", the row's bytes.
#include <cstdio>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

void pcl_out(band_context& band) {
    const device& d = band.dev;
    if (tracing(TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PCL...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const byte_sink out = band.out;
    const int minsize = d.minsize;
    for (int i = 0; i < d.nbyh; ++i) {
        const int r = d.nbyh - 1 - i;
        const std::uint8_t* row = band.rows + r * minsize;
        int n = row_length(row, minsize);
        // A blank row goes out as its first byte, a zero: "1W" and one byte.
        const int sent = n > 0 ? n : 1;
        trace_row(i, r, n, r * minsize, r * minsize + sent);
        n = sent;

        send_control(d, out, CTL_PRELINE);
        // The count is built in a buffer of its own: a narrow page's
        // linebuf may be shorter than "32767W".
        std::uint8_t count[16];
        const int len = put_decimal(count, static_cast<unsigned>(n));
        count[len] = 'W';
        out(count, len + 1);
        out(row, n);
    }
}

}  // namespace gelvane
