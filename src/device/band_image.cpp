// Band rows read back as the dots they hold, the inverse of each format's
// pixel setter. Formats whose bytes are dot columns are copied a byte row
// at a time, eight columns to an image byte; PCL's bytes are the image's
// own packing.
#include "device/band_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace gelvane {

namespace {

// Sets the dots of a byte row whose byte i is dot column i, one dot in
// each of its bits: bit b's dots go to image row dst[b] (nullptr: not on
// the page, or not a dot); count columns. Eight bytes at a time, where any
// is inked: with bit b of each byte spread one byte apart, the
// multiplication moves the bit of byte k to bit 63 - k without any two
// products meeting, which is the bit order of the image's byte.
void put_bit_columns(std::uint8_t* const dst[8], const std::uint8_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x = 0;
        for (int k = 0; k < 8; ++k) x |= static_cast<std::uint64_t>(src[i + k]) << (8 * k);
        if (x == 0) continue;
        for (int b = 0; b < 8; ++b)
            if (dst[b])
                dst[b][i >> 3] |= static_cast<std::uint8_t>(
                    (((x >> b) & 0x0101010101010101ULL) * 0x8040201008040201ULL) >> 56);
    }
    for (; i < count; ++i)
        for (int b = 0; b < 8; ++b)
            if (dst[b] && (src[i] & (1 << b))) dst[b][i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
}

}  // namespace

void add_band_dots(const band_context& band, bitmap& img) {
    if (!band.rows) return;
    const band_settings& d = band.dev;
    const int bw = d.BITWIDTH, bh = d.BITHEIGHT, minsize = d.minsize;
    const int rpw = d.rpw, rph = d.rph;
    int keep = 0xFF;
    if (d.FORMAT == FMT_GENERAL && d.DATASHIFT > 0) keep = d.DATASHIFT >= 8 ? 0 : 0xFF >> d.DATASHIFT;
    // The image row of band row r, or -1 outside the page.
    auto image_row = [&](int r) {
        const int y = band.nrbase + r;  // page row, from the bottom
        return y >= 0 && y < rph ? rph - 1 - y : -1;
    };
    auto put = [&](int x, int r) {
        const int y = image_row(r);
        if (x < rpw && y >= 0) img.set(x, y);
    };
    // Column formats: byte i of a byte row is dot column i, n rows deep;
    // row_of(b) is the band row of the dot in bit b.
    auto columns = [&](const std::uint8_t* row, int j, int n, auto row_of) {
        std::uint8_t* dst[8] = {};
        for (int b = 0; b < n; ++b) {
            const int y = image_row(row_of(j, b));
            if (y >= 0 && (keep >> b) & 1) dst[b] = img.row(y);
        }
        put_bit_columns(dst, row, std::min(minsize, rpw));
    };
    for (int j = 0; j < d.nbyh; ++j) {
        const std::uint8_t* row = band.rows + static_cast<std::ptrdiff_t>(j) * minsize;
        switch (d.FORMAT) {
            case FMT_GENERAL:
                if (bw == 1) {
                    // A column of bh dots; bit b holds band row r mod bh = b,
                    // reversed when the least significant bit is the top.
                    const bool lsb = d.LSBTOPLEFT != 0;
                    columns(row, j, std::min(bh, 8), [&](int jj, int b) { return jj * bh + (lsb ? bh - 1 - b : b); });
                    continue;
                }
                break;
            case FMT_SIXEL:  // six rows, the top one (r mod 6 = 5) in bit 0
                columns(row, j, 6, [](int jj, int b) { return jj * 6 + 5 - b; });
                continue;
            case FMT_EPSON8:  // eight rows, the top one in bit 7
                columns(row, j, 8, [](int jj, int b) { return jj * 8 + b; });
                continue;
            case FMT_PCL: {  // eight columns, the left-most in bit 7: the image's own packing
                const int y = image_row(j);
                if (y < 0) continue;
                std::uint8_t* dst = img.row(y);
                const int whole = std::min(minsize, rpw / 8);
                for (int i = 0; i < whole; ++i) dst[i] |= row[i];
                if (whole < minsize && rpw % 8)
                    dst[whole] = static_cast<std::uint8_t>(dst[whole] | (row[whole] & (0xFF00 >> (rpw % 8))));
                continue;
            }
            default: break;
        }
        for (int i = 0; i < minsize; ++i) {
            const int v = row[i] & keep;
            if (v == 0) continue;
            switch (d.FORMAT) {
                case FMT_GENERAL:
                    // A run of bw dots of one row; the left-most in the
                    // highest used bit, or in bit 0 with LSBTOPLEFT.
                    for (int b = 0; b < bw; ++b)
                        if (v & (1 << b)) put(i * bw + (d.LSBTOPLEFT ? b : bw - 1 - b), j);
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
