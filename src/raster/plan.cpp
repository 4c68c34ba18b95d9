// The raster memory plan: the line buffer, and one band buffer that holds
// the largest whole number of byte rows that memory and 32767 bytes allow.
#include "raster/plan.h"

#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"

namespace gelvane {

namespace {

constexpr std::int32_t max_band = 32767;

std::int32_t ceil_div(std::int32_t a, std::int32_t b) { return (a + b - 1) / b; }

}  // namespace

void raster_plan(device& d, std::int16_t passes, std::int16_t trace) {
    const std::int32_t minsize = d.minsize, byh = d.byh;

    if (d.linebuf) mem_free(d.linebuf);
    std::int32_t linesize = minsize + d.LEFTMARGIN;
    d.linebuf = static_cast<std::uint8_t*>(mem_alloc(static_cast<std::size_t>(linesize > 0 ? linesize : 1)));
    if (!d.linebuf) fatal_run_error("Not enough memory for output line buffer.");

    std::int32_t div = d.lsize > max_band ? ceil_div(d.lsize, max_band) : 1;
    if (div < passes) div = passes;
    if (tracing(trace, TRACE_PLAN))
        std::fprintf(g_out, "[lsize = %ld, minsize = %d, div = %d]\n", static_cast<long>(d.lsize),
                     static_cast<int>(minsize), static_cast<int>(div));
    // A geometry no setup produces still ends in the message, not a division by zero.
    if (minsize <= 0 || d.lsize <= 0) fatal_error("Not enough memory for rasterization.");

    void* block = nullptr;
    std::int32_t size = 0;
    for (;;) {
        // Bands of equal height: the band count must divide the byte rows.
        while (div <= byh && byh % div != 0) ++div;
        if (div > byh) fatal_error("Not enough memory for rasterization.");
        std::int32_t rawsize = ceil_div(d.lsize, div);
        size = ceil_div(rawsize, minsize) * minsize;
        if (tracing(trace, TRACE_PLAN))
            std::fprintf(g_out, "[div=%d, rawsize=%u, size=%u...]\n", static_cast<int>(div),
                         static_cast<unsigned>(rawsize), static_cast<unsigned>(size));
        block = mem_alloc(static_cast<std::size_t>(size));
        if (block) break;
        if (size <= minsize) fatal_run_error("Not enough memory for rasterization.");
        ++div;
    }

    d.band = static_cast<std::uint8_t*>(block);
    d.nsize = static_cast<std::uint16_t>(size);
    d.nbyh = static_cast<std::int16_t>(size / minsize);
    d.npasses = static_cast<std::int16_t>(ceil_div(byh, d.nbyh));
    d.nph = static_cast<std::int16_t>(ceil_div(d.HEIGHT, d.npasses));
    // A band covers the pixel rows its byte rows hold, so consecutive bands
    // tile the page's byte rows and no band sends rows that belong to its
    // neighbour (they would print as blank rows at every seam). When the
    // page height is a whole number of byte rows this is rph / npasses.
    std::int32_t band_rows = static_cast<std::int32_t>(d.nbyh) * d.BITHEIGHT;
    d.nrph = static_cast<std::int16_t>(band_rows < d.rph ? band_rows : d.rph);
    if (tracing(trace, TRACE_PLAN)) {
        std::fprintf(g_out, " [ph=%d, rph=%d, byh=%d]\n", d.HEIGHT, d.rph, d.byh);
        std::fprintf(g_out, " [nsize=%u, nbyh=%d, npasses=%d, nph=%d, rph=%d]\n", static_cast<unsigned>(d.nsize),
                     d.nbyh, d.npasses, d.nph, d.nrph);
    }
}

void clear_band(device& d) {
    if (d.band && d.nsize) std::memset(d.band, 0, d.nsize);
}

}  // namespace gelvane
