// Band rows read back as the dots they hold, the inverse of each format's
// pixel setter.
#include "device/band_image.h"

namespace gelvane {

void add_band_dots(const band_context& band, bitmap& img) {
    if (!band.rows) return;
    const device& d = band.dev;
    const int bw = d.BITWIDTH, bh = d.BITHEIGHT, minsize = d.minsize;
    const int rpw = d.rpw, rph = d.rph;
    int keep = 0xFF;
    if (d.FORMAT == FMT_GENERAL && d.DATASHIFT > 0) keep = d.DATASHIFT >= 8 ? 0 : 0xFF >> d.DATASHIFT;
    auto put = [&](int x, int r) {
        const int y = band.nrbase + r;  // page row, from the bottom
        if (x < rpw && y >= 0 && y < rph) img.set(x, rph - 1 - y);
    };
    for (int j = 0; j < d.nbyh; ++j) {
        const std::uint8_t* row = band.rows + static_cast<std::ptrdiff_t>(j) * minsize;
        for (int i = 0; i < minsize; ++i) {
            const int v = row[i] & keep;
            if (v == 0) continue;
            switch (d.FORMAT) {
                case FMT_GENERAL:
                    if (bw == 1) {
                        // A column of bh dots; bit b holds band row r mod bh = b,
                        // reversed when the least significant bit is the top.
                        for (int b = 0; b < bh; ++b)
                            if (v & (1 << b)) put(i, j * bh + (d.LSBTOPLEFT ? bh - 1 - b : b));
                    } else {
                        // A run of bw dots of one row; the left-most in the
                        // highest used bit, or in bit 0 with LSBTOPLEFT.
                        for (int b = 0; b < bw; ++b)
                            if (v & (1 << b)) put(i * bw + (d.LSBTOPLEFT ? b : bw - 1 - b), j);
                    }
                    break;
                case FMT_SIXEL:  // six rows, the top one (r mod 6 = 5) in bit 0
                    for (int b = 0; b < 6; ++b)
                        if (v & (1 << b)) put(i, j * 6 + 5 - b);
                    break;
                case FMT_EPSON8:  // eight rows, the top one in bit 7
                    for (int b = 0; b < 8; ++b)
                        if (v & (1 << b)) put(i, j * 8 + b);
                    break;
                case FMT_PCL:  // eight columns, the left-most in bit 7
                    for (int b = 0; b < 8; ++b)
                        if (v & (0x80 >> b)) put(i * 8 + b, j);
                    break;
                case FMT_PRINTRONIX:  // six columns, the left-most in bit 0
                    for (int b = 0; b < 6; ++b)
                        if (v & (1 << b)) put(i * 6 + b, j);
                    break;
                default: break;
            }
        }
    }
}

}  // namespace gelvane
