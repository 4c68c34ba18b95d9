// Font 0: glyph records of pen moves and strokes, scaled to the character
// size and drawn as solid lines.
#include "render/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "device/descriptor.h"
#include "render/drawing.h"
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
// bottom of the range, as place_point sends it.
std::int32_t scaled_offset(double offset) {
    const double r = round_half_away(offset);
    if (!(r >= -70000.0)) return -70000;
    if (r > 70000.0) return 70000;
    return static_cast<std::int32_t>(r);
}

// A glyph's points scaled once for the character size they were scaled
// for: every glyph of a page at one size costs additions only.
struct scaled_glyph {
    double xs = 0, ys = 0;
    bool made = false;
    std::vector<glyph_point> points;
};
scaled_glyph g_scaled[128];

}  // namespace

void draw_glyph_points(band_context& band, std::span<const glyph_point> points, std::int16_t x, std::int16_t y,
                       std::int16_t& px, std::int16_t& py) {
    for (const glyph_point& q : points) {
        const std::int16_t nx = place_point(x, q.dx), ny = place_point(y, q.dy);
        // draw_line, not the styled line: glyphs are solid whatever the line type.
        if (q.pen) draw_line(band, px, py, nx, ny);
        px = nx;
        py = ny;
    }
}

void stroke_to(bool pen, int dx, int dy) {
    const std::int16_t nx = place_point(curx, scaled_offset(dx * xscale));
    const std::int16_t ny = place_point(cury, scaled_offset(-dy * yscale));
    if (pen) drawing_for(*g_dev).line(*g_dev, penx, peny, nx, ny);
    penx = nx;
    peny = ny;
}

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
    if (g.points.empty()) return;
    // One call for the glyph's lines; the pen ends at its last point.
    const device& dev = *g_dev;
    drawing_for(dev).glyph(dev, c, xscale, yscale, g.points, curx, cury, penx, peny);
    penx = place_point(curx, g.points.back().dx);
    peny = place_point(cury, g.points.back().dy);
}

}  // namespace gelvane
