// Dashed lines in the current line type, and boxes filled with hatch lines.
#include "render/style.h"

#include <algorithm>

#include "core/arith16.h"
#include "device/descriptor.h"
#include "device/hooks.h"
#include "reader/page_commands.h"
#include "render/line.h"

namespace gelvane {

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
};

dashrec* g_dash = nullptr;

// Puts the hook slots and the dash record back however draw_line ends.
struct styled_scope {
    hook_table saved = g_hooks;
    dashrec rec{};
    dashrec* outer = g_dash;
    ~styled_scope() {
        g_hooks.setpix = saved.setpix;
        g_hooks.xrun = saved.xrun;
        g_hooks.yrun = saved.yrun;
        g_dash = outer;
        g_dev->dashbits = rec.dashbits;
        g_dev->dashstep = rec.dashstep;
    }
};

std::int16_t abs16(std::int16_t v) { return v < 0 ? neg16(v) : v; }

}  // namespace

void draw_styled_line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    device& d = *g_dev;
    if (d.dashbits == 0xFF) {
        draw_line(x0, y0, x1, y1);
        return;
    }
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

    // A driver's own runs would write the band past the filter.
    g_hooks.xrun = default_xrun;
    g_hooks.yrun = default_yrun;
    g_hooks.setpix = dash_filter;
    g_dash = &r;
    draw_line(x0, y0, x1, y1);
}

void dash_filter(std::int16_t x, std::int16_t y) {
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
    if (r.dashbits & 0x80) r.setpix(x, y);
    r.px = x;
    r.py = y;
}

void fill_box(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    const box4 box{x, y, add16(x, w), add16(y, h)};
    clip_window save{};
    clip_to_box(save, box);
    box4 line{};
    for (int state = hatch_next(box, g_fillpat, 0, line); state != 0;
         state = hatch_next(box, g_fillpat, state, line))
        draw_line(line.x0, line.y0, line.x1, line.y1);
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

// The hatch families. Each next step is compared in 32 bits: a box that
// reaches the top of the 16-bit range must end its lines, not wrap back to
// the bottom of it and start again.
enum family { SLASH, BACKSLASH, VERTICAL, HORIZONTAL, ROWS, CHECKER };

struct grid {
    std::int16_t sp, gx, gy, w, h, yres;
};

grid grid_of(const box4& box) {
    grid g{};
    // Spacing and row step below 1 would never end the lines.
    g.sp = std::max<std::int16_t>(g_SHDELTA, 1);
    g.yres = std::max<std::int16_t>(g_dev->YRES, 1);
    g.gx = mul16(div16(box.x0, g.sp), g.sp);
    g.gy = mul16(div16(box.y0, g.sp), g.sp);
    g.w = sub16(box.x1, box.x0);
    g.h = sub16(box.y1, box.y0);
    return g;
}

// The checkerboard square of row y starts one square later on odd rows of
// squares.
std::int16_t checker_start(const grid& g, std::int16_t y) {
    return (div16(y, g.sp) & 1) ? add16(g.gx, g.sp) : g.gx;
}

void first_line(family f, const grid& g, box4& line) {
    const std::int16_t reach = add16(g.h, g.sp);
    switch (f) {
    case SLASH:
        line = {sub16(g.gx, reach), g.gy, g.gx, add16(g.gy, reach)};
        break;
    case BACKSLASH:
        line = {sub16(sub16(g.gx, reach), 1), add16(g.gy, reach), sub16(g.gx, 1), g.gy};
        break;
    case VERTICAL:
        line = {g.gx, g.gy, g.gx, add16(g.gy, reach)};
        break;
    case HORIZONTAL:
    case ROWS:
        line = {g.gx, g.gy, add16(g.gx, add16(g.w, g.sp)), g.gy};
        break;
    case CHECKER: {
        const std::int16_t cx = checker_start(g, g.gy);
        line = {cx, g.gy, add16(cx, sub16(g.sp, 1)), g.gy};
        break;
    }
    }
}

// Moves line on to the next line of the family; false when there is none.
bool next_line(family f, const grid& g, const box4& box, box4& line) {
    switch (f) {
    case SLASH:
    case BACKSLASH:
    case VERTICAL: {
        if (line.x0 + g.sp >= box.x1) return false;
        line.x0 = add16(line.x0, g.sp);
        line.x1 = add16(line.x1, g.sp);
        return true;
    }
    case HORIZONTAL:
    case ROWS: {
        const std::int16_t step = f == ROWS ? g.yres : g.sp;
        if (line.y0 + step >= box.y1) return false;
        line.y0 = add16(line.y0, step);
        line.y1 = line.y0;
        return true;
    }
    case CHECKER: {
        const std::int32_t twice = 2 * g.sp;
        if (line.x0 + twice < box.x1) {
            line.x0 = wrap16(line.x0 + twice);
            line.x1 = wrap16(line.x1 + twice);
            return true;
        }
        if (line.y0 + g.yres >= box.y1) return false;
        const std::int16_t y = add16(line.y0, g.yres);
        const std::int16_t cx = checker_start(g, y);
        line = {cx, y, add16(cx, sub16(g.sp, 1)), y};
        return true;
    }
    }
    return false;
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
    const bool two = f1 != f2;
    if (state == 0) {
        first_line(f1, g, line);
        return 1;
    }
    const family f = state == 1 ? f1 : f2;
    if (next_line(f, g, box, line)) return state;
    if (two && state == 1) {
        first_line(f2, g, line);
        return 2;
    }
    return 0;
}

}  // namespace gelvane
