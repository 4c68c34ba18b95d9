// Dashed lines and boxes filled with hatch lines, drawn into a band.
#include "render/style.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "core/arith16.h"
#include "device/descriptor.h"
#include "render/line.h"

namespace gelvane {

const std::uint8_t line_type_patterns[7] = {0xFF, 0xFF, 0xFF, 0xAA, 0xF0, 0xE4, 0xEA};

dash_state line_type_start(std::int16_t n, const run_keywords& kw) {
    if (n < 1 || n > 6) n = 1;
    return {line_type_patterns[n], mul16(kw.LTMULT, 10)};
}

namespace {

std::int16_t abs16(std::int16_t v) { return v < 0 ? neg16(v) : v; }

// The plot of a walk that sets no dot: the one that finds the state a line
// leaves.
struct no_dots {
    void operator()(std::int16_t, std::int16_t) const {}
};

// Walks a patterned line over the whole page from the dash state s and
// leaves the state it ends in there; plot is handed every dot the pattern
// sets, wherever on the page it lies. The clip to the page is traced by
// trace.
template <class Plot>
void walk_dashes(const band_settings& d, std::int16_t trace, std::int16_t ltmult, dash_state& s, std::int16_t x0,
                 std::int16_t y0, std::int16_t x1, std::int16_t y1, Plot plot) {
    const window page{0, d.WIDTH, 0, d.HEIGHT, 0, d.rpw, 0, d.rph};
    clipped_line line;
    if (!clip_line(d, page, trace, x0, y0, x1, y1, line)) return;
    const std::int16_t reload = mul16(10, ltmult);  // a full stretch
    const bool xsteps = div16(abs16(sub16(x1, x0)), d.XRES) >= div16(abs16(sub16(y1, y0)), d.YRES);
    const std::int16_t straight = mul16(10, xsteps ? d.XRES : d.YRES);  // a step along the major axis
    const std::int16_t diagstep = d.diagstep;
    // The first dot of a line costs nothing.
    bool first = true;
    std::int16_t px = 0, py = 0;
    auto dot = [&](std::int16_t x, std::int16_t y) {
        if (first) {
            first = false;
        } else {
            s.dashstep = sub16(s.dashstep, x == px || y == py ? straight : diagstep);
            if (s.dashstep <= 0) {
                // The overshoot is dropped: a stretch never ends inside a step.
                s.dashstep = reload;
                const int b = s.dashbits & 0xFF;
                s.dashbits = static_cast<std::int16_t>(((b << 1) | (b >> 7)) & 0xFF);
            }
        }
        if (s.dashbits & 0x80) plot(x, y);
        px = x;
        py = y;
    };
    const linestep& st = line.step;
    if constexpr (std::is_same_v<Plot, no_dots>) {
        // Nothing is set: after the first dot a step is diagonal exactly when
        // the error term before it is positive, and the pattern turns once
        // each time the stretch runs out, so the state is carried along
        // without a branch on the dots.
        if (st.count > 0) {
            dot(st.x, st.y);
            std::int32_t e = st.err;
            std::int16_t left = s.dashstep;
            int moved = 0;       // steps along the minor axis
            unsigned turns = 0;  // times the pattern turned
            for (int k = 1; k < st.count; ++k) {
                const bool diagonal = e > 0;
                e = add32(e, diagonal ? st.ebump : st.epass);
                moved += diagonal;
                const std::int16_t after = sub16(left, diagonal ? diagstep : straight);
                const bool turn = after <= 0;
                left = turn ? reload : after;
                turns += turn;
            }
            const int b = s.dashbits & 0xFF, n = static_cast<int>(turns % 8);
            s.dashbits = static_cast<std::int16_t>(((b << n) | (b >> (8 - n))) & 0xFF);
            s.dashstep = left;
            const std::int32_t along = st.count - 1, across = moved;
            px = wrap16(st.x + (line.xmajor ? along : across));
            py = wrap16(st.y + st.ystep * (line.xmajor ? across : along));
        }
        dot(line.x1, line.y1);
        return;
    }
    // The default runs' steps, dot by dot.
    std::int16_t x = st.x, y = st.y;
    std::int32_t err = st.err;
    for (int k = 0; k < st.count; ++k) {
        dot(x, y);
        if (line.xmajor) {
            x = add16(x, 1);
            if (err > 0) y = add16(y, st.ystep);
        } else {
            y = add16(y, st.ystep);
            if (err > 0) x = add16(x, 1);
        }
        err = add32(err, err > 0 ? st.ebump : st.epass);
    }
    dot(line.x1, line.y1);
}

}  // namespace

void draw_styled_line(band_context& band, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    if (band.dash.dashbits == 0xFF) {
        draw_line(band, x0, y0, x1, y1);
        return;
    }
    if (band.passoff) return;
    // Only the dots in the band's window are set, through the format's setter.
    const window& w = band.win;
    auto* const set = band.fmt.setpix;
    walk_dashes(band.dev, band.trace, band.keywords.LTMULT, band.dash, x0, y0, x1, y1,
                [&](std::int16_t x, std::int16_t y) {
                    if (x >= w.nrleftx && x < w.nrrightx && y >= w.nrboty && y < w.nrtopy) set(band, x, y);
                });
}

dash_state dashes_after(const band_settings& dev, const run_keywords& kw, dash_state s, std::int16_t x0,
                        std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    // Only the state is wanted: the walk draws nothing, so it traces nothing.
    if (s.dashbits != 0xFF) walk_dashes(dev, 0, kw.LTMULT, s, x0, y0, x1, y1, no_dots{});
    return s;
}

void fill_box(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    const box4 box{x, y, add16(x, w), add16(y, h)};
    band_context boxed = band;
    clip_to_box(boxed.win, band.dev, box);
    const window& win = boxed.win;
    const std::int16_t pattern = band.fillpat;
    const std::int16_t yres = band.dev.YRES;
    box4 line{};
    const std::int16_t spacing = band.keywords.SHDELTA;
    for (int state = hatch_next(box, pattern, yres, spacing, 0, line); state != 0;
         state = hatch_next(box, pattern, yres, spacing, state, line)) {
        // A checkerboard row outside the window draws nothing: moving the
        // square to the box's right edge sends the next call to the next row
        // instead of through every square of this one.
        if (pattern == 8 && (line.y0 < win.nboty || line.y0 >= win.ntopy)) {
            line.x0 = box.x1;
            continue;
        }
        draw_line(boxed, line.x0, line.y0, line.x1, line.y1);
    }
}

void clip_to_box(window& w, const band_settings& d, const box4& box) {
    w.nrleftx = std::max(w.nrleftx, div16(box.x0, d.XRES));
    w.nrboty = std::max(w.nrboty, div16(box.y0, d.YRES));
    w.nrrightx = std::min(w.nrrightx, div16(box.x1, d.XRES));
    w.nrtopy = std::min(w.nrtopy, div16(box.y1, d.YRES));
    w.nleftx = mul16(w.nrleftx, d.XRES);
    w.nboty = mul16(w.nrboty, d.YRES);
    w.nrightx = mul16(w.nrrightx, d.XRES);
    w.ntopy = mul16(w.nrtopy, d.YRES);
}

namespace {

// The hatch families. Lines are worked out in 32 bits and cut to the points
// whose coordinates fit 16 bits: a line that runs past the end of the number
// range would otherwise wrap round to the far side of the page and cross the
// box, and a next step that wrapped would never reach the box edge.
enum family { SLASH, BACKSLASH, VERTICAL, HORIZONTAL, ROWS, CHECKER };

using wide = std::int32_t;

struct grid {
    wide sp, gx, gy, w, h, yres;
    wide reach() const { return h + sp; }  // how far a line runs past the box
};

grid grid_of(const box4& box, std::int16_t yres, std::int16_t spacing) {
    grid g{};
    // Spacing and row step below 1 would never end the lines.
    const std::int16_t sp = std::max<std::int16_t>(spacing, 1);
    g.sp = sp;
    g.yres = std::max<std::int16_t>(yres, 1);
    g.gx = mul16(div16(box.x0, sp), sp);
    g.gy = mul16(div16(box.y0, sp), sp);
    g.w = sub16(box.x1, box.x0);
    g.h = sub16(box.y1, box.y0);
    return g;
}

wide sign(wide v) { return (v > 0) - (v < 0); }

// Cuts a horizontal, vertical or diagonal line to the part whose points fit
// 16 bits; false when no point does.
bool cut16(wide x0, wide y0, wide x1, wide y1, box4& line) {
    const wide ux = sign(x1 - x0), uy = sign(y1 - y0);
    wide lo = 0, hi = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    auto keep = [&](wide a, wide u) {  // a + t * u within range
        if (u == 0) {
            if (a < -32768 || a > 32767) lo = hi + 1;
            return;
        }
        lo = std::max(lo, u > 0 ? -32768 - a : a - 32767);
        hi = std::min(hi, u > 0 ? 32767 - a : a + 32768);
    };
    keep(x0, ux);
    keep(y0, uy);
    if (lo > hi) return false;
    line = {wrap16(x0 + lo * ux), wrap16(y0 + lo * uy), wrap16(x0 + hi * ux), wrap16(y0 + hi * uy)};
    return true;
}

// Line s of a family: s is the left x of a diagonal or vertical line, the
// row of a horizontal one, the left x of a checkerboard square on row y.
bool make_line(family f, const grid& g, wide s, wide y, box4& line) {
    const wide L = g.reach();
    switch (f) {
    case SLASH: return cut16(s, g.gy, s + L, g.gy + L, line);
    case BACKSLASH: return cut16(s, g.gy + L, s + L, g.gy, line);
    case VERTICAL: return cut16(s, g.gy, s, g.gy + L, line);
    case HORIZONTAL:
    case ROWS: return cut16(g.gx, s, g.gx + g.w + g.sp, s, line);
    case CHECKER: return cut16(s, y, s + g.sp - 1, y, line);
    }
    return false;
}

// The checkerboard square of row y starts one square later on odd rows of
// squares.
wide checker_start(const grid& g, wide y) {
    return (div16(wrap16(y), wrap16(g.sp)) & 1) ? g.gx + g.sp : g.gx;
}

// Steps from line s (row y) to the next line that has a point in range;
// false when the family has no more lines.
bool step_line(family f, const grid& g, const box4& box, wide s, wide y, box4& line) {
    for (;;) {
        switch (f) {
        case SLASH:
        case BACKSLASH:
        case VERTICAL:
            s += g.sp;
            if (s >= box.x1) return false;
            break;
        case HORIZONTAL:
        case ROWS:
            s += f == ROWS ? g.yres : g.sp;
            if (s >= box.y1) return false;
            break;
        case CHECKER:
            if (s + 2 * g.sp < box.x1 && s <= 32767) {
                s += 2 * g.sp;
            } else {
                y += g.yres;
                if (y >= box.y1) return false;
                s = checker_start(g, y);
            }
            break;
        }
        if (make_line(f, g, s, y, line)) return true;
    }
}

bool first_line(family f, const grid& g, const box4& box, box4& line) {
    wide s = 0;
    switch (f) {
    case SLASH: s = g.gx - g.reach(); break;
    case BACKSLASH: s = g.gx - g.reach() - 1; break;
    case VERTICAL:
    case CHECKER: s = f == CHECKER ? checker_start(g, g.gy) : g.gx; break;
    case HORIZONTAL:
    case ROWS: s = g.gy; break;
    }
    return make_line(f, g, s, g.gy, line) || step_line(f, g, box, s, g.gy, line);
}

// Where the caller's line sits in its family. A cut moves an end along the
// line, so the diagonals are found by what stays constant along them.
bool next_line(family f, const grid& g, const box4& box, box4& line) {
    wide s = 0;
    switch (f) {
    case SLASH: s = wide{line.x0} - line.y0 + g.gy; break;
    case BACKSLASH: s = wide{line.x0} + line.y0 - g.gy - g.reach(); break;
    case VERTICAL:
    case CHECKER: s = line.x0; break;
    case HORIZONTAL:
    case ROWS: s = line.y0; break;
    }
    return step_line(f, g, box, s, line.y0, line);
}

}  // namespace

int hatch_next(const box4& box, std::int16_t pattern, std::int16_t yres, std::int16_t spacing, int state,
               box4& line) {
    const grid g = grid_of(box, yres, spacing);
    // One family per pattern; 5 and 6 draw two, told apart by the state.
    family f1, f2;
    switch (pattern) {
    case 1: f1 = f2 = SLASH; break;
    case 2: f1 = f2 = BACKSLASH; break;
    case 3: f1 = f2 = VERTICAL; break;
    case 4: f1 = f2 = HORIZONTAL; break;
    case 5: f1 = SLASH, f2 = BACKSLASH; break;
    case 6: f1 = VERTICAL, f2 = HORIZONTAL; break;
    case 7: f1 = f2 = ROWS; break;
    case 8: f1 = f2 = CHECKER; break;
    default: return 0;
    }
    if (state == 0) {
        if (first_line(f1, g, box, line)) return 1;
    } else if (next_line(state == 1 ? f1 : f2, g, box, line)) {
        return state;
    }
    if (f1 != f2 && state != 2 && first_line(f2, g, box, line)) return 2;
    return 0;
}

}  // namespace gelvane
