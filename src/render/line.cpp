// Clipped line drawing: scaling to pixels, exact clipping against the clip
// window, the incremental runs, and the pixel setter of each raster format.
#include "render/line.h"

#include <cstdio>
#include <utility>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"

namespace gelvane {

namespace {

constexpr int LEFT = 1, RIGHT = 2, TOP = 4, BOTTOM = 8;

// Rounds a clip never needs more than four per end point; the cap only
// stops segments whose differences wrapped in 16 bits from cycling.
constexpr int max_clip_rounds = 16;

int region(std::int16_t x, std::int16_t y, std::int16_t left, std::int16_t right,
           std::int16_t bottom, std::int16_t top) {
    int c = 0;
    if (x < left)
        c = LEFT;
    else if (x >= right)
        c = RIGHT;
    if (y < bottom)
        c |= BOTTOM;
    else if (y >= top)
        c |= TOP;
    return c;
}

// The clip arithmetic: products of 16-bit values and their sums, which fit
// 32 bits for every segment whose differences fit 16 bits. It is carried in
// 64 bits so that no input at all can overflow; the results are the same.
using wide = std::int64_t;

// Quotient truncating toward zero; a zero divisor gives 0.
wide q(wide a, wide b) { return b == 0 ? 0 : a / b; }

std::int16_t low16(wide v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)));
}

// The segment after scaling and ordering, with the origin of all clip
// arithmetic: the start point before any clipping. The differences and
// their doubles are exact, so a line longer than 16383 dots steps as truly
// as a short one.
struct segment {
    std::int16_t xs, ys;
    wide dx, ady;    // pixel differences
    wide dx2, ady2;  // 2dx and 2ady
    bool xmajor, rising;
};

// Distance of row y from the start row along the direction of travel.
wide travel(const segment& s, std::int16_t y) {
    return s.rising ? wide{y} - s.ys : wide{s.ys} - y;
}

// Row reached d rows away from the start.
std::int16_t row_at(const segment& s, wide d) {
    return s.rising ? low16(s.ys + d) : low16(s.ys - d);
}

// The pixel where the segment's pixels cross the given edge: the first one
// inside it for LEFT, BOTTOM when rising and TOP when falling, the last one
// otherwise. Rounding matches the runs, so the clipped segment keeps every
// pixel of the unclipped one inside the window.
[[gnu::always_inline]] inline void clip_point(const segment& s, int edge, const window& d, std::int16_t& X,
                                              std::int16_t& Y) {
    switch (edge) {
    case LEFT: {
        X = d.nrleftx;
        const wide k = wide{X} - s.xs;
        Y = row_at(s, s.xmajor ? q(k * s.ady2 + s.dx - 1, s.dx2)
                               : q(k * s.ady2 - s.ady + s.dx2, s.dx2));
        break;
    }
    case RIGHT: {
        X = sub16(d.nrrightx, 1);
        const wide k = wide{X} - s.xs;
        Y = row_at(s, s.xmajor ? q(k * s.ady2 + s.dx - 1, s.dx2)
                               : q((k + 1) * s.ady2 - s.ady + s.dx2, s.dx2) - 1);
        break;
    }
    case BOTTOM:
    case TOP: {
        Y = edge == BOTTOM ? d.nrboty : sub16(d.nrtopy, 1);
        const wide t = travel(s, Y);
        wide off;
        if (!s.xmajor)
            off = q(t * s.dx2 + s.ady - 1, s.ady2);
        else if ((edge == BOTTOM) == s.rising)  // entering the window
            off = q(t * s.dx2 - s.dx + s.ady2, s.ady2);
        else  // leaving it
            off = q((t + 1) * s.dx2 - s.dx + s.ady2, s.ady2) - 1;
        X = low16(s.xs + off);
        break;
    }
    }
}

const char* edge_trace(int edge) {
    switch (edge) {
    case LEFT: return "  [LEFT:   x=%d,y=%d,c=%x]\n";
    case RIGHT: return "  [RIGHT:  x=%d,y=%d,c=%x]\n";
    case BOTTOM: return "  [BOTTOM: x=%d,y=%d,c=%x]\n";
    default: return "  [TOP:    x=%d,y=%d,c=%x]\n";
    }
}

int first_edge(int c) {
    if (c & LEFT) return LEFT;
    if (c & RIGHT) return RIGHT;
    if (c & BOTTOM) return BOTTOM;
    return TOP;
}

// Whether a setter's byte lies in the band: its index, computed in 32 bits
// so that a stray position cannot wrap back into the band, and its byte
// column, so that a position left or right of the band cannot land in the
// row before or after its own.
bool in_band(const band_context& b, std::int32_t index, std::int16_t x, std::int16_t column) {
    return b.rows != nullptr && index >= 0 && index < static_cast<std::int32_t>(b.dev.nsize) && x >= 0 &&
           column < b.dev.minsize;
}

void or_bit(band_context& b, std::int32_t index, int bit) {
    b.rows[index] = static_cast<std::uint8_t>(b.rows[index] | (1u << bit));
}

}  // namespace

int outcode(const window& w, std::int16_t x, std::int16_t y) {
    return region(x, y, w.nrleftx, w.nrrightx, w.nrboty, w.nrtopy);
}

// The first test uses the input-unit window, so a segment wholly off the
// page in input units is dropped as it stands. Clipping then decides from
// the pixel codes of the scaled points: a point is moved to an edge only
// when its pixel lies beyond that edge. Where the two windows describe the
// same edge this is the input-unit decision; where truncation or a page size
// that is not a whole number of pixels makes them differ, clipping at an edge
// the pixel has not crossed would shorten the segment or carry it past its
// end point.
namespace {

// The whole of clip_line, kept inline in draw_line: it runs for every line
// of every band.
[[gnu::always_inline]] inline bool clip(const band_settings& d, const window& w, std::int16_t trace, std::int16_t x0,
                                        std::int16_t y0, std::int16_t x1, std::int16_t y1, clipped_line& out) {
    if (region(x0, y0, w.nleftx, w.nrightx, w.nboty, w.ntopy) & region(x1, y1, w.nleftx, w.nrightx, w.nboty, w.ntopy))
        return false;

    x0 = to_dots(x0, d.XRES);
    x1 = to_dots(x1, d.XRES);
    y0 = to_dots(y0, d.YRES);
    y1 = to_dots(y1, d.YRES);
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }

    segment s{};
    s.xs = x0;
    s.ys = y0;
    s.dx = wide{x1} - x0;
    s.ady = y1 >= y0 ? wide{y1} - y0 : wide{y0} - y1;
    s.dx2 = 2 * s.dx;
    s.ady2 = 2 * s.ady;
    s.xmajor = s.dx >= s.ady;
    s.rising = y1 >= y0;

    int code0 = outcode(w, x0, y0);
    int code1 = outcode(w, x1, y1);
    if (code0 & code1) return false;

    if (code0 | code1) {
        const bool traced = tracing(trace, TRACE_CLIP);
        if (traced)
            std::fprintf(g_out, "[CLIP: (%d,%d)%x -- (%d,%d)%x  -> %cmajor %s]\n", x0, y0, code0,
                         x1, y1, code1, s.xmajor ? 'x' : 'y', s.rising ? "dypos" : "dyneg");
        for (int round = 0; code0 | code1; ++round) {
            if (round == max_clip_rounds) return false;
            const bool start = code0 != 0;
            const int c = start ? code0 : code1;
            const int edge = first_edge(c);
            std::int16_t X = 0, Y = 0;
            clip_point(s, edge, w, X, Y);
            if (traced) std::fprintf(g_out, edge_trace(edge), X, Y, c);
            if (start) {
                x0 = X;
                y0 = Y;
                code0 = outcode(w, X, Y);
            } else {
                x1 = X;
                y1 = Y;
                code1 = outcode(w, X, Y);
            }
            if (code0 & code1) return false;
        }
        if (traced)
            std::fprintf(g_out, "  [CLIPPED: (%d,%d)%x -- (%d,%d)%x]\n", x0, y0, code0, x1, y1,
                         code1);
    }

    linestep& step = out.step;
    step = linestep{};
    out.xmajor = s.xmajor;
    out.x1 = x1;
    out.y1 = y1;
    step.ystep = s.rising ? 1 : -1;
    step.x = x0;
    step.y = y0;
    const wide dd = travel(s, y0);
    const wide kx = wide{x0} - s.xs;
    if (s.xmajor) {
        step.count = sub16(x1, x0);
        step.epass = wrap32(s.ady2);
        step.ebump = wrap32(s.ady2 - s.dx2);
        step.err = x0 == s.xs ? wrap32(s.ady2 - s.dx) : wrap32((kx + 1) * s.ady2 - dd * s.dx2 - s.dx);
        if (x0 != s.xs && tracing(trace, TRACE_CLIP))
            std::fprintf(g_out, "  [ERROR: xmajor=%d, epass=%d, ebump=%d, err=%d]\n", step.count,
                         step.epass, step.ebump, step.err);
    } else {
        step.count = s.rising ? sub16(y1, y0) : sub16(y0, y1);
        step.epass = wrap32(s.dx2);
        step.ebump = wrap32(s.dx2 - s.ady2);
        step.err = y0 == s.ys ? wrap32(s.dx2 - s.ady) : wrap32((dd + 1) * s.dx2 - kx * s.ady2 - s.ady);
        if (y0 != s.ys && tracing(trace, TRACE_CLIP))
            std::fprintf(g_out, "  [ERROR: ymajor=%d, epass=%d, ebump=%d, err=%d]\n", step.count,
                         step.epass, step.ebump, step.err);
    }
    return true;
}

}  // namespace

bool clip_line(const band_settings& dev, const window& w, std::int16_t trace, std::int16_t x0, std::int16_t y0,
               std::int16_t x1, std::int16_t y1, clipped_line& out) {
    return clip(dev, w, trace, x0, y0, x1, y1, out);
}

bool clip_unit_line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, clipped_line& out) {
    static const device unit = [] {
        device d{};
        d.XRES = d.YRES = 1;
        return d;
    }();
    constexpr std::int16_t lo = -16384, hi = 16384;
    const window all{lo, hi, lo, hi, lo, hi, lo, hi};
    // Such a segment is never clipped, so there is nothing to trace.
    return clip(unit, all, 0, x0, y0, x1, y1, out);
}

void draw_line(band_context& band, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    if (band.passoff) return;
    clipped_line line;
    if (!clip(band.dev, band.win, band.trace, x0, y0, x1, y1, line)) return;
    (line.xmajor ? band.fmt.xrun : band.fmt.yrun)(band, line.step);
    band.fmt.setpix(band, line.x1, line.y1);
}

void default_xrun(band_context& band, const linestep& step) {
    auto* const set = band.fmt.setpix;
    for_each_run_pixel<true>(step, [&](std::int16_t x, std::int16_t y) { set(band, x, y); });
}

void default_yrun(band_context& band, const linestep& step) {
    auto* const set = band.fmt.setpix;
    for_each_run_pixel<false>(step, [&](std::int16_t x, std::int16_t y) { set(band, x, y); });
}

// Every setter drops a position whose byte lies outside the band, and one
// that names no bit of its byte (a negative remainder just below the band).
// Those with a consistency check report the failure and go on.

void setpix_general_col(band_context& band, std::int16_t x, std::int16_t y) {
    const band_settings& d = band.dev;
    const std::int16_t r = sub16(y, band.nrbase);
    const quot_rem16 q = divmod16(r, d.BITHEIGHT);
    const std::int32_t index = q.quot * static_cast<std::int32_t>(d.minsize) + x;
    int b = q.rem;
    if (d.LSBTOPLEFT) b = d.BITHEIGHT - 1 - b;
    if (!in_band(band, index, x, x) || b < 0 || b >= d.BITHEIGHT || b > 7) return;
    or_bit(band, index, b);
}

void setpix_general_row(band_context& band, std::int16_t x, std::int16_t y) {
    const band_settings& d = band.dev;
    const std::int16_t r = sub16(y, band.nrbase);
    const quot_rem16 q = divmod16(x, d.BITWIDTH);
    const std::int16_t column = q.quot;
    const std::int32_t index = r * static_cast<std::int32_t>(d.minsize) + column;
    int b = q.rem;
    if (!d.LSBTOPLEFT) b = d.BITWIDTH - 1 - b;
    if (!in_band(band, index, x, column)) {
        assert_report();
        return;
    }
    if (b < 0 || b >= d.BITWIDTH || b > 7) return;
    or_bit(band, index, b);
}

void setpix_sixel(band_context& band, std::int16_t x, std::int16_t y) {
    const band_settings& d = band.dev;
    const std::int16_t r = sub16(y, band.nrbase);
    const quot_rem16 q = divmod16(r, 6);
    const std::int32_t index = q.quot * static_cast<std::int32_t>(d.minsize) + x;
    const int b = 5 - q.rem;
    if (!in_band(band, index, x, x)) {
        assert_report();
        return;
    }
    if (b < 0 || b > 5) return;
    or_bit(band, index, b);
}

void setpix_epson8(band_context& band, std::int16_t x, std::int16_t y) {
    const band_settings& d = band.dev;
    if (!d.colbytes || d.BITWIDTH != 1) assert_report();
    const std::int16_t r = sub16(y, band.nrbase);
    const std::int32_t index = sar16(r, 3) * static_cast<std::int32_t>(d.minsize) + x;
    if (!in_band(band, index, x, x)) {
        assert_report();
        return;
    }
    or_bit(band, index, r & 7);
}

void setpix_pcl(band_context& band, std::int16_t x, std::int16_t y) {
    const band_settings& d = band.dev;
    if (x < 0 || x >= d.rpw || y < band.win.nrboty || y >= band.win.nrtopy) return;
    if (d.colbytes || d.BITHEIGHT != 1) assert_report();
    const std::int16_t r = sub16(y, band.nrbase);
    // x is not negative here: eight dots a byte is a shift.
    const quot_rem16 q = d.BITWIDTH == 8 ? quot_rem16{static_cast<std::int16_t>(x >> 3), static_cast<std::int16_t>(x & 7)}
                                         : divmod16(x, d.BITWIDTH);
    const std::int16_t column = q.quot;
    const std::int32_t index = r * static_cast<std::int32_t>(d.minsize) + column;
    const int b = d.BITWIDTH - 1 - q.rem;
    if (!in_band(band, index, x, column)) {
        assert_report();
        return;
    }
    if (b < 0 || b > 7) return;
    or_bit(band, index, b);
}

void setpix_printronix(band_context& band, std::int16_t x, std::int16_t y) {
    const band_settings& d = band.dev;
    if (d.colbytes || d.BITHEIGHT != 1) assert_report();
    const std::int16_t r = sub16(y, band.nrbase);
    const quot_rem16 q = divmod16(x, d.BITWIDTH);
    const std::int16_t column = q.quot;
    const std::int32_t index = r * static_cast<std::int32_t>(d.minsize) + column;
    const int b = q.rem;
    if (!in_band(band, index, x, column)) {
        assert_report();
        return;
    }
    if (b < 0 || b > 7) return;
    or_bit(band, index, b);
}

}  // namespace gelvane
