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
#include "render/session.h"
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

}  // namespace

std::span<const glyph_point> glyph_cache::points(std::uint8_t c, double xs, double ys) {
    if (c >= 128) return {};
    if (!(xs == xs_ && ys == ys_)) {
        for (scaled_glyph& g : glyphs_) g.made = g.pixels_made = false;
        xs_ = xs;
        ys_ = ys;
    }
    scaled_glyph& g = glyphs_[c];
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
        g.points.push_back({pen, scaled_offset(dx * xs), scaled_offset(-dy * ys)});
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

bool glyph_cache::pixels(std::uint8_t c, double xs, double ys, std::span<const pixel_offset>& pixels,
                         offset_box& box) {
    const std::span<const glyph_point> made = points(c, xs, ys);
    if (c >= 128) return false;
    scaled_glyph& g = glyphs_[c];
    if (!g.pixels_made) {
        g.pixels_made = true;
        g.has_pixels = glyph_pixels(made, g.pixels, g.box);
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

void stroke_to(print_session& s, bool pen, int dx, int dy) {
    reading_state& r = s.reading;
    const std::int16_t nx = place_point(r.curx, scaled_offset(dx * r.xscale));
    const std::int16_t ny = place_point(r.cury, scaled_offset(-dy * r.yscale));
    if (pen) drawing_for(s).line(s.dev, r.penx, r.peny, nx, ny);
    r.penx = nx;
    r.peny = ny;
}

void draw_stroke_text(print_session& session, const std::uint8_t* s, int n) {
    if (n <= 0) return;
    const device& dev = session.dev;
    reading_state& r = session.reading;
    drawing_for(session).stroke_text(dev, session.glyphs, r.xscale, r.yscale, s, n, r.curx, r.cury, r.charw, r.penx,
                                     r.peny);
    // The pen stands at the last point of the last glyph with strokes.
    for (int i = n; i-- > 0;) {
        const std::span<const glyph_point> points = session.glyphs.points(s[i], r.xscale, r.yscale);
        if (points.empty()) continue;
        r.penx = place_point(add16(r.curx, mul16(wrap16(i), r.charw)), points.back().dx);
        r.peny = place_point(r.cury, points.back().dy);
        break;
    }
    r.curx = add16(r.curx, mul16(wrap16(n), r.charw));
}

void stroke_glyph(print_session& s, std::int16_t c) {
    if (c < 0 || c >= 128) return;
    const std::uint8_t code = static_cast<std::uint8_t>(c);
    const std::int16_t x = s.reading.curx;
    draw_stroke_text(s, &code, 1);
    s.reading.curx = x;
}

}  // namespace gelvane
