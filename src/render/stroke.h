// Font 0: glyphs drawn as scaled pen strokes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/band_context.h"
#include "render/drawing.h"
#include "render/runs.h"

namespace gelvane {

// The glyphs' points scaled once for a character size, and the pixels of
// their strokes, made on first use at that size: every glyph of a page at
// one size costs additions only. A session's reading keeps one.
class glyph_cache {
public:
    // Glyph c's design points scaled by (xs, ys); empty for codes without
    // strokes. The span lasts till the next call at another scale.
    std::span<const glyph_point> points(std::uint8_t c, double xs, double ys);
    // glyph_pixels for glyph c at the scale (xs, ys).
    bool pixels(std::uint8_t c, double xs, double ys, std::span<const pixel_offset>& pixels, offset_box& box);

private:
    struct scaled_glyph {
        bool made = false;
        std::vector<glyph_point> points;
        bool pixels_made = false, has_pixels = false;
        std::vector<pixel_offset> pixels;
        offset_box box{};
    };
    scaled_glyph glyphs_[128];
    double xs_ = 0, ys_ = 0;
};

// Draws glyph c with its design origin at (curx, cury); does not advance.
void stroke_glyph(print_session& s, std::int16_t c);

// Draws the glyphs of s[0, n) one after the other from (curx, cury),
// advancing curx by charw for each.
void draw_stroke_text(print_session& session, const std::uint8_t* s, int n);

// Draws a glyph's scaled points into the band from origin (x, y), the pen
// starting at (px, py) and left at the last point.
void draw_glyph_points(band_context& band, std::span<const glyph_point> points, std::int16_t x, std::int16_t y,
                       std::int16_t& px, std::int16_t& py);

// The pixels a glyph's strokes set from its origin on a device of one
// input unit a pixel, each once, and their box: false when the glyph has
// no stroke, starts with one from the pen before it, or reaches further
// than 16383 from its origin.
bool glyph_pixels(std::span<const glyph_point> points, std::vector<pixel_offset>& out, offset_box& box);

// Sets the pixels glyph_pixels made for a glyph at origin (x, y), as
// draw_glyph_points would draw its strokes on a device of one input unit a
// pixel: false, nothing set, where a stroke would be clipped, that is where
// the glyph does not lie wholly in the band's windows and the page.
bool set_glyph_pixels(band_context& band, std::span<const pixel_offset> pixels, const offset_box& box,
                      std::int16_t x, std::int16_t y);

// Transforms a design point and moves (pen false) or strokes to it.
void stroke_to(print_session& s, bool pen, int dx, int dy);

}  // namespace gelvane
