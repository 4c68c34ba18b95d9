// Sends a band in the configurable GENERAL raster format.
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

namespace {

// The data adjustment of one byte: shift first, then bias, both mod 256.
// A shift of 8 or more clears the byte (and must not reach the << operator).
inline std::uint8_t adjust(std::uint8_t b, int shift, int bias) {
    int v = b;
    if (shift != 0) v = shift >= 8 ? 0 : (v << shift) & 0xFF;
    if (bias != 0) v = (v + bias) & 0xFF;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

void general_out(band_context& band) {
    const band_settings& d = band.dev;
    if (tracing(band.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Doing GENERAL output...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const int margin = d.LEFTMARGIN > 0 ? d.LEFTMARGIN : 0;
    const int linewidth = d.LINEWIDTH > 0 ? d.LINEWIDTH : 10000;
    const int shift = d.DATASHIFT > 0 ? d.DATASHIFT : 0;
    const int bias = d.DATABIAS;
    // The margin is what a blank byte becomes once biased: it is never
    // shifted or biased again.
    if (margin > 0) std::memset(band.linebuf, static_cast<std::uint8_t>(bias & 0xFF),
                                static_cast<std::size_t>(margin));

    const byte_sink out = band.out;
    // The settings are copied into the row function: through references the
    // compiler would have to read them again after every adjusted byte.
    rows_bottom_up(band, [&, margin, linewidth, shift, bias](std::uint8_t* row, int n) {
        bool margin_due = n > 0 && margin > 0;
        send_control(d, out, CTL_PRELINE);
        std::uint8_t* p = row;
        int left = n;
        for (;;) {
            const int m = left < linewidth ? left : linewidth;
            send_count_field(d, out, margin_due ? m + margin : m);
            send_control(d, out, CTL_POSTCOUNT);
            if (margin_due) {
                out(band.linebuf, margin);
                margin_due = false;
            }
            if (m > 0) {
                for (int k = 0; k < m; ++k) p[k] = adjust(p[k], shift, bias);
                out(p, m);
            }
            left -= linewidth;
            if (left <= 0) break;
            p += m;
            send_control(d, out, CTL_BREAKLINE);
        }
        send_control(d, out, CTL_POSTLINE);
    });
}

}  // namespace gelvane
