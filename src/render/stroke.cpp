// Font 0: glyph records of pen moves and strokes, scaled to the character
// size and drawn as solid lines.
#include "render/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/arith16.h"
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

// The glyphs' points scaled once for the character size g_scaled_xs,
// g_scaled_ys: every glyph of a page at one size costs additions only.
struct scaled_glyph {
    bool made = false;
    std::vector<glyph_point> points;
    // The pixels of its strokes, made on first use at this size.
    bool pixels_made = false, has_pixels = false;
    std::vector<pixel_offset> pixels;
    offset_box box{};
};
scaled_glyph g_scaled[128];
double g_scaled_xs = 0, g_scaled_ys = 0;

}  // namespace

std::span<const glyph_point> scaled_glyph_points(std::uint8_t c) {
    if (c >= 128) return {};
    const reading_state& r = g_reading;
    if (!(r.xscale == g_scaled_xs && r.yscale == g_scaled_ys)) {
        for (scaled_glyph& g : g_scaled) g.made = g.pixels_made = false;
        g_scaled_xs = r.xscale;
        g_scaled_ys = r.yscale;
    }
    scaled_glyph& g = g_scaled[c];
    if (g.made) return g.points;
    g.made = true;
    g.points.clear();
    const std::int16_t offset = stroke_font_index[c];
    if (offset <= 0 || offset >= stroke_font_data_size) return {};
    const std::uint8_t* p = stroke_font_data + offset + 2;  // past the two extents
    for (;;) {
        const int b = *p++;
        if (b == 0) break;
        const bool pen = b < 100;
        const int dx = pen ? b - 50 : b - 150;
        const int dy = *p++ - 50;
        g.points.push_back({pen, scaled_offset(dx * r.xscale), scaled_offset(-dy * r.yscale)});
    }
    return g.points;
}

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

bool scaled_glyph_pixels(std::uint8_t c, std::span<const pixel_offset>& pixels, offset_box& box) {
    const std::span<const glyph_point> points = scaled_glyph_points(c);
    if (c >= 128) return false;
    scaled_glyph& g = g_scaled[c];
    if (!g.pixels_made) {
        g.pixels_made = true;
        g.has_pixels = glyph_pixels(points, g.pixels, g.box);
    }
    pixels = g.pixels;
    box = g.box;
    return g.has_pixels;
}

bool glyph_pixels(std::span<const glyph_point> points, std::vector<pixel_offset>& out, offset_box& box) {
    out.clear();
    if (points.empty() || points[0].pen) return false;
    constexpr std::int32_t reach = 16383;
    for (const glyph_point& q : points)
        if (q.dx < -reach || q.dx > reach || q.dy < -reach || q.dy > reach) return false;
    const auto add = [&](std::int16_t x, std::int16_t y) { out.push_back({x, y}); };
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!points[i].pen) continue;
        for_each_line_pixel(static_cast<std::int16_t>(points[i - 1].dx), static_cast<std::int16_t>(points[i - 1].dy),
                            static_cast<std::int16_t>(points[i].dx), static_cast<std::int16_t>(points[i].dy), add);
    }
    if (out.empty()) return false;
    std::sort(out.begin(), out.end(), [](pixel_offset a, pixel_offset b) {
        return a.dy != b.dy ? a.dy < b.dy : a.dx < b.dx;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](pixel_offset a, pixel_offset b) { return a.dx == b.dx && a.dy == b.dy; }),
              out.end());
    box = {out[0].dx, out[0].dx, out.front().dy, out.back().dy};
    for (const pixel_offset& p : out) {
        box.xlo = std::min<int>(box.xlo, p.dx);
        box.xhi = std::max<int>(box.xhi, p.dx);
    }
    return true;
}

bool set_glyph_pixels(band_context& band, std::span<const pixel_offset> pixels, const offset_box& box,
                      std::int16_t x, std::int16_t y) {
    // In the input-unit window too, no stroke is dropped before its pixels
    // are clipped.
    const window& w = band.win;
    if (band.passoff || x + box.xlo < w.nleftx || x + box.xhi >= w.nrightx || y + box.ylo < w.nboty ||
        y + box.yhi >= w.ntopy)
        return false;
    return set_pixels(band, pixels, box, x, y);
}

void stroke_to(bool pen, int dx, int dy) {
    const std::int16_t nx = place_point(g_reading.curx, scaled_offset(dx * g_reading.xscale));
    const std::int16_t ny = place_point(g_reading.cury, scaled_offset(-dy * g_reading.yscale));
    if (pen) drawing_for(*g_dev).line(*g_dev, g_reading.penx, g_reading.peny, nx, ny);
    g_reading.penx = nx;
    g_reading.peny = ny;
}

void draw_stroke_text(const std::uint8_t* s, int n) {
    if (n <= 0) return;
    const device& dev = *g_dev;
    reading_state& r = g_reading;
    drawing_for(dev).stroke_text(dev, r.xscale, r.yscale, s, n, r.curx, r.cury, r.charw, r.penx, r.peny);
    // The pen stands at the last point of the last glyph with strokes.
    for (int i = n; i-- > 0;) {
        const std::span<const glyph_point> points = scaled_glyph_points(s[i]);
        if (points.empty()) continue;
        r.penx = place_point(add16(r.curx, mul16(wrap16(i), r.charw)), points.back().dx);
        r.peny = place_point(r.cury, points.back().dy);
        break;
    }
    r.curx = add16(r.curx, mul16(wrap16(n), r.charw));
}

void stroke_glyph(std::int16_t c) {
    if (c < 0 || c >= 128) return;
    const std::uint8_t code = static_cast<std::uint8_t>(c);
    const std::int16_t x = g_reading.curx;
    draw_stroke_text(&code, 1);
    g_reading.curx = x;
}

}  // namespace gelvane
