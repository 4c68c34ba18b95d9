// Font 0: glyph records of pen moves and strokes, scaled to the character
// size and drawn as solid lines.
#include "render/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/fonts/fonts.h"
#include "render/line.h"
#include "render/text.h"

namespace gelvane {

std::int16_t penx = 0, peny = 0;

namespace {

// Rounds to the nearest integer, halves away from zero.
double round_half_away(double t) { return t >= 0 ? std::trunc(t + 0.5) : -std::trunc(-t + 0.5); }

// A design offset scaled and rounded, held within a range that any 16-bit
// origin plus it leaves the 16-bit range the same way: NaN goes to the
// bottom of the range, as place below sends it.
std::int32_t scaled_offset(double offset) {
    const double r = round_half_away(offset);
    if (!(r >= -70000.0)) return -70000;
    if (r > 70000.0) return 70000;
    return static_cast<std::int32_t>(r);
}

// origin + R(offset), as a 16-bit coordinate. A point beyond the 16-bit range
// (a character size that scales a design point past it) is clamped to the
// nearest end of the range, so an oversized glyph runs off the page instead
// of wrapping round to the other side.
std::int16_t place(std::int16_t origin, std::int32_t offset) {
    const std::int32_t v = origin + offset;
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// A glyph's points scaled once for the character size they were scaled
// for: every glyph of a page at one size costs additions only.
struct scaled_point {
    bool pen;
    std::int32_t dx, dy;
};
struct scaled_glyph {
    double xs = 0, ys = 0;
    bool made = false;
    std::vector<scaled_point> points;
};
scaled_glyph g_scaled[128];

void move_pen(bool pen, std::int32_t dx, std::int32_t dy) {
    const std::int16_t x = place(curx, dx);
    const std::int16_t y = place(cury, dy);
    // draw_line, not the styled line: glyphs are solid whatever the line type.
    if (pen) draw_line(penx, peny, x, y);
    penx = x;
    peny = y;
}

}  // namespace

void stroke_to(bool pen, int dx, int dy) { move_pen(pen, scaled_offset(dx * xscale), scaled_offset(-dy * yscale)); }

void stroke_glyph(std::int16_t c) {
    if (c < 0 || c >= 128) return;
    const std::int16_t offset = stroke_font_index[c];
    if (offset <= 0 || offset >= stroke_font_data_size) return;
    scaled_glyph& g = g_scaled[c];
    if (!g.made || g.xs != xscale || g.ys != yscale) {
        g.points.clear();
        const std::uint8_t* p = stroke_font_data + offset + 2;  // past the two extents
        for (;;) {
            const int b = *p++;
            if (b == 0) break;
            const bool pen = b < 100;
            const int dx = pen ? b - 50 : b - 150;
            const int dy = *p++ - 50;
            g.points.push_back({pen, scaled_offset(dx * xscale), scaled_offset(-dy * yscale)});
        }
        g.xs = xscale;
        g.ys = yscale;
        g.made = true;
    }
    for (const scaled_point& q : g.points) move_pen(q.pen, q.dx, q.dy);
}

}  // namespace gelvane
