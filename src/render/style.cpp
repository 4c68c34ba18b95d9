// Dashed lines in the current line type, and boxes filled with hatch lines.
#include "render/style.h"

#include <algorithm>
#include <cstdlib>

#include "core/arith16.h"
#include "device/descriptor.h"
#include "device/hooks.h"
#include "raster/page_record.h"
#include "render/line.h"

namespace gelvane {

const std::uint8_t line_type_patterns[7] = {0xFF, 0xFF, 0xFF, 0xAA, 0xF0, 0xE4, 0xEA};
constinit thread_local std::int16_t g_fillpat = 0;

void set_line_type(std::int16_t n) {
    if (n < 1 || n > 6) n = 1;
    g_dev->linetype = n;
    g_dev->dashbits = line_type_patterns[n];
    g_dev->dashstep = mul16(g_LTMULT, 10);
    if (page_record* rec = recording()) rec->restart_dashes({g_dev->dashbits, g_dev->dashstep});
}

void set_fill_pattern(std::int16_t n) { g_fillpat = n; }

namespace {

// What the dash filter needs while one patterned line is drawn.
struct dashrec {
    bool first;  // the first pixel of a line costs nothing
    void (*setpix)(std::int16_t x, std::int16_t y);
    std::int16_t diagstep;
    std::int16_t dashstep;
    std::int16_t reload;    // a full stretch, 10 * LTMULT
    std::int16_t straight;  // cost of a step along the major axis
    std::int16_t dashbits;
    std::int16_t px, py;  // previous pixel
    // The band's rows and columns: the line is walked over the whole page
    // and only its dots inside them are set.
    std::int16_t left, right, bottom, top;
};

thread_local dashrec* g_dash = nullptr;

// Puts the hook slots, the clip window and the dash record back however
// draw_line ends.
struct styled_scope {
    hook_table saved = g_hooks;
    dashrec rec{};
    dashrec* outer = g_dash;
    clip_window band{};
    ~styled_scope() {
        restore_clip(band);
        g_hooks.setpix = saved.setpix;
        g_hooks.xrun = saved.xrun;
        g_hooks.yrun = saved.yrun;
        g_dash = outer;
        g_dev->dashbits = rec.dashbits;
        g_dev->dashstep = rec.dashstep;
    }
};

std::int16_t abs16(std::int16_t v) { return v < 0 ? neg16(v) : v; }

// Walks a patterned line over the page from the dash state in the
// descriptor and leaves the state it ends in there; sets the line's dots in
// the band's window only when set is true.
void walk_dashes(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, bool set) {
    device& d = *g_dev;
    styled_scope scope;
    dashrec& r = scope.rec;
    r.first = true;
    r.setpix = g_hooks.setpix;
    r.diagstep = d.diagstep;
    r.dashstep = d.dashstep;
    r.reload = mul16(10, g_LTMULT);
    r.dashbits = d.dashbits;
    const bool xsteps = div16(abs16(sub16(x1, x0)), d.XRES) >= div16(abs16(sub16(y1, y0)), d.YRES);
    r.straight = mul16(10, xsteps ? d.XRES : d.YRES);

    // The pattern advances over every dot the line has on the page, so the
    // dashes are those of the page drawn as one band whatever the band.
    clip_window& band = scope.band;
    band = {d.nleftx, d.nrightx, d.nboty, d.ntopy, d.nrleftx, d.nrrightx, d.nrboty, d.nrtopy};
    r.left = d.nrleftx;
    r.right = d.nrrightx;
    r.bottom = d.nrboty;
    r.top = set ? d.nrtopy : r.bottom;
    d.nleftx = 0;
    d.nrightx = d.WIDTH;
    d.nboty = 0;
    d.ntopy = d.HEIGHT;
    d.nrleftx = 0;
    d.nrrightx = d.rpw;
    d.nrboty = 0;
    d.nrtopy = d.rph;

    // A driver's own runs would write the band past the filter.
    g_hooks.xrun = default_xrun;
    g_hooks.yrun = default_yrun;
    g_hooks.setpix = dash_filter;
    g_dash = &r;
    draw_line(x0, y0, x1, y1);
}

// Walks a line for the record, with drawing switched on and nothing set.
struct record_walk {
    device& d;
    page_record* saved = g_recording;
    std::uint8_t passoff = d.passoff;
    explicit record_walk(device& dev) : d(dev) {
        g_recording = nullptr;
        d.passoff = 0;
    }
    ~record_walk() {
        g_recording = saved;
        d.passoff = passoff;
    }
};

}  // namespace

void draw_styled_line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    device& d = *g_dev;
    if (d.dashbits == 0xFF) {
        draw_line(x0, y0, x1, y1);
        return;
    }
    if (page_record* rec = recording()) {
        rec->dashed(d, x0, y0, x1, y1, [&](dash_state s) {
            record_walk walk(d);
            d.dashbits = s.dashbits;
            d.dashstep = s.dashstep;
            walk_dashes(x0, y0, x1, y1, false);
            return dash_state{d.dashbits, d.dashstep};
        });
        return;
    }
    walk_dashes(x0, y0, x1, y1, true);
}

// Outside a patterned line there is no record, and nothing to filter.
void dash_filter(std::int16_t x, std::int16_t y) {
    if (g_dash == nullptr) return;
    dashrec& r = *g_dash;
    if (r.first) {
        r.first = false;
    } else {
        const bool straight = x == r.px || y == r.py;
        r.dashstep = sub16(r.dashstep, straight ? r.straight : r.diagstep);
        if (r.dashstep <= 0) {
            // The overshoot is dropped: a stretch never ends inside a step.
            r.dashstep = r.reload;
            const int b = r.dashbits & 0xFF;
            r.dashbits = static_cast<std::int16_t>(((b << 1) | (b >> 7)) & 0xFF);
        }
    }
    if ((r.dashbits & 0x80) && x >= r.left && x < r.right && y >= r.bottom && y < r.top) r.setpix(x, y);
    r.px = x;
    r.py = y;
}

void fill_box(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    if (page_record* rec = recording()) {
        rec->box(*g_dev, x, y, w, h, g_fillpat);
        return;
    }
    const box4 box{x, y, add16(x, w), add16(y, h)};
    clip_window save{};
    clip_to_box(save, box);
    const device& d = *g_dev;
    const std::int16_t pattern = g_fillpat;
    box4 line{};
    for (int state = hatch_next(box, pattern, 0, line); state != 0;
         state = hatch_next(box, pattern, state, line)) {
        // A checkerboard row outside the window draws nothing: moving the
        // square to the box's right edge sends the next call to the next row
        // instead of through every square of this one.
        if (pattern == 8 && (line.y0 < d.nboty || line.y0 >= d.ntopy)) {
            line.x0 = box.x1;
            continue;
        }
        draw_line(line.x0, line.y0, line.x1, line.y1);
    }
    restore_clip(save);
}

void clip_to_box(clip_window& save, const box4& box) {
    device& d = *g_dev;
    save = {d.nleftx, d.nrightx, d.nboty, d.ntopy, d.nrleftx, d.nrrightx, d.nrboty, d.nrtopy};
    d.nrleftx = std::max(d.nrleftx, div16(box.x0, d.XRES));
    d.nrboty = std::max(d.nrboty, div16(box.y0, d.YRES));
    d.nrrightx = std::min(d.nrrightx, div16(box.x1, d.XRES));
    d.nrtopy = std::min(d.nrtopy, div16(box.y1, d.YRES));
    d.nleftx = mul16(d.nrleftx, d.XRES);
    d.nboty = mul16(d.nrboty, d.YRES);
    d.nrightx = mul16(d.nrrightx, d.XRES);
    d.ntopy = mul16(d.nrtopy, d.YRES);
}

void restore_clip(const clip_window& save) {
    device& d = *g_dev;
    d.nleftx = save.nleftx;
    d.nrightx = save.nrightx;
    d.nboty = save.nboty;
    d.ntopy = save.ntopy;
    d.nrleftx = save.nrleftx;
    d.nrrightx = save.nrrightx;
    d.nrboty = save.nrboty;
    d.nrtopy = save.nrtopy;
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

grid grid_of(const box4& box) {
    grid g{};
    // Spacing and row step below 1 would never end the lines.
    const std::int16_t sp = std::max<std::int16_t>(g_SHDELTA, 1);
    g.sp = sp;
    g.yres = std::max<std::int16_t>(g_dev->YRES, 1);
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

int hatch_next(const box4& box, std::int16_t pattern, int state, box4& line) {
    const grid g = grid_of(box);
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
