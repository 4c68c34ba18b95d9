// Sends a band as sixel characters with repeat compression.

#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

namespace {

// Appends "!<count><ch>" at out; returns the number of bytes written.
int put_repeat(std::uint8_t* out, int count, int ch) {
    out[0] = '!';
    const int len = 1 + put_decimal(out + 1, count > 0 ? static_cast<unsigned>(count) : 0u);
    out[len] = static_cast<std::uint8_t>(ch);
    return len + 1;
}

}  // namespace

// linebuf holds the margin sequence, then the characters of the piece being
// built. Neither overflows it: the margin sequence is never longer than
// LEFTMARGIN, and a run of k columns never encodes to more than k
// characters, so a piece takes at most the minsize columns it consumes.
void sixel_out(band_context& band) {
    const device& d = band.dev;
    if (band.rows == nullptr || d.minsize <= 0) return;

    const int margin = d.LEFTMARGIN > 0 ? d.LEFTMARGIN : 0;
    const int minsize = d.minsize;
    const int linewidth = d.LINEWIDTH > 0 ? d.LINEWIDTH : 10000;
    const int limit = minsize < linewidth ? minsize : linewidth;

    // The margin uses a repeat only from four columns up: "???" is no
    // longer than "!3?".
    int mlen = 0;
    if (margin >= 1 && margin <= 3) {
        for (; mlen < margin; ++mlen) band.linebuf[mlen] = '?';
    } else if (margin > 3) {
        mlen = put_repeat(band.linebuf, margin, '?');
    }
    std::uint8_t* const piece = band.linebuf + mlen;

    const byte_sink out = band.out;
    for (int r = d.nbyh - 1; r >= 0; --r) {
        const std::uint8_t* row = band.rows + r * minsize;
        bool margin_due = margin > 0;
        send_control(d, out, CTL_PRELINE);
        int x = 0;
        for (;;) {
            int built = 0;
            // The limit is tested before each run only: a run is never split.
            while (x < minsize && built < limit) {
                const std::uint8_t b = row[x];
                int k = 1;
                while (x + k < minsize && row[x + k] == b) ++k;
                const int ch = b + 0x3F;
                if (k <= 2) {
                    for (int j = 0; j < k; ++j) piece[built++] = static_cast<std::uint8_t>(ch);
                } else if (b == 0 && x + k == minsize) {
                    // A final blank run of three or more columns is dropped.
                    x = minsize;
                    break;
                } else {
                    built += put_repeat(piece + built, k, ch);
                }
                x += k;
            }
            if (built > 0) {
                if (margin_due) {
                    out(band.linebuf, mlen);
                    margin_due = false;
                }
                out(piece, built);
            }
            if (x >= minsize) break;
            send_control(d, out, CTL_BREAKLINE);
        }
        send_control(d, out, CTL_POSTLINE);
    }
}

}  // namespace gelvane
