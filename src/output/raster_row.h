// Helpers the raster drivers share: the trimmed length of a byte row,
// decimal numbers, the per-row trace line and the walk over a band's rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/band_context.h"
#include "device/descriptor.h"

namespace gelvane {

// Bytes from the start of the row up to and including its last non-zero
// byte; 0 for a blank row. Scans backwards, so blank right-hand parts cost
// one pass and no output.
inline int row_length(const std::uint8_t* row, int size) {
    int n = size;
    // Eight blank bytes at a time, then byte by byte.
    for (std::uint64_t w; n >= 8; n -= 8) {
        std::memcpy(&w, row + n - 8, sizeof w);
        if (w != 0) break;
    }
    while (n > 0 && row[n - 1] == 0) --n;
    return n;
}

// Writes v in decimal at out; returns the number of digits. Made here,
// not by printf: it runs for every row and every run of a band.
inline int put_decimal(std::uint8_t* out, unsigned v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int k = 0; k < n; ++k) out[k] = static_cast<std::uint8_t>(digits[n - 1 - k]);
    return n;
}

// The row trace: loop index, byte row, trimmed length, and the row's byte
// offset in the band with the offset just past the bytes it sends, when
// trace holds the output bit.
inline void trace_row(std::int16_t trace, int i, int r, int n, int from, int to) {
    if (!tracing(trace, TRACE_OUTPUT)) return;
    std::fprintf(g_out, " [%3d/%3d: (%3d) %04x - %04x]\n", i, r, n,
                 static_cast<unsigned>(from) & 0xFFFFu, static_cast<unsigned>(to) & 0xFFFFu);
}

// Hands each byte row of the band to send(row, n), from the bottom row up
// as the printer takes them, n being the row's trimmed length, after the
// row's trace line. A blank row that still sends Least bytes (PCL sends
// one zero byte for it) shows them in the trace.
template <int Least = 0, typename Send>
inline void rows_bottom_up(const band_context& band, Send send) {
    const band_settings& d = band.dev;
    const int minsize = d.minsize;
    for (int i = 0; i < d.nbyh; ++i) {
        const int r = d.nbyh - 1 - i;
        std::uint8_t* const row = band.rows + r * minsize;
        const int n = row_length(row, minsize);
        trace_row(band.trace, i, r, n, r * minsize, r * minsize + (n > Least ? n : Least));
        send(row, n);
    }
}

}  // namespace gelvane
