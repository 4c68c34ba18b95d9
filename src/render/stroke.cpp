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
    const std::int16_t nx = place_point(g_reading.curx, scaled_offset(dx * g_reading.xscale));
    const std::int16_t ny = place_point(g_reading.cury, scaled_offset(-dy * g_reading.yscale));
    if (pen) drawing_for(*g_dev).line(*g_dev, g_reading.penx, g_reading.peny, nx, ny);
    g_reading.penx = nx;
    g_reading.peny = ny;
}

void stroke_glyph(std::int16_t c) {
    if (c < 0 || c >= 128) return;
    const std::int16_t offset = stroke_font_index[c];
    if (offset <= 0 || offset >= stroke_font_data_size) return;
    scaled_glyph& g = g_scaled[c];
    if (!g.made || g.xs != g_reading.xscale || g.ys != g_reading.yscale) {
        g.points.clear();
        const std::uint8_t* p = stroke_font_data + offset + 2;  // past the two extents
        for (;;) {
            const int b = *p++;
            if (b == 0) break;
            const bool pen = b < 100;
            const int dx = pen ? b - 50 : b - 150;
            const int dy = *p++ - 50;
            g.points.push_back({pen, scaled_offset(dx * g_reading.xscale), scaled_offset(-dy * g_reading.yscale)});
        }
        g.xs = g_reading.xscale;
        g.ys = g_reading.yscale;
        g.made = true;
    }
    if (g.points.empty()) return;
    // One call for the glyph's lines; the pen ends at its last point.
    const device& dev = *g_dev;
    reading_state& r = g_reading;
    drawing_for(dev).glyph(dev, c, r.xscale, r.yscale, g.points, r.curx, r.cury, r.penx, r.peny);
    g_reading.penx = place_point(g_reading.curx, g.points.back().dx);
    g_reading.peny = place_point(g_reading.cury, g.points.back().dy);
}

}  // namespace gelvane
