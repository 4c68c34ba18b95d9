// Helpers the raster drivers share: the trimmed length of a byte row and
// the per-row trace line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/fatal.h"
#include "core/trace.h"

namespace gelvane {

// Bytes from the start of the row up to and including its last non-zero
// byte; 0 for a blank row. Scans backwards, so blank right-hand parts cost
// one pass and no output.
inline int row_length(const std::uint8_t* row, int size) {
    int n = size;
    while (n > 0 && row[n - 1] == 0) --n;
    return n;
}

// The row trace: loop index, byte row, trimmed length, and the row's byte
// offset in the band with the offset just past the bytes it sends.
inline void trace_row(int i, int r, int n, int from, int to) {
    if (!tracing(TRACE_OUTPUT)) return;
    std::fprintf(g_out, " [%3d/%3d: (%3d) %04x - %04x]\n", i, r, n,
                 static_cast<unsigned>(from) & 0xFFFFu, static_cast<unsigned>(to) & 0xFFFFu);
}

}  // namespace gelvane
