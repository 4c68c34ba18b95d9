// Font 0: glyphs drawn as scaled pen strokes.
#pragma once

#include <cstdint>
#include <span>

#include "device/band_context.h"
#include "render/drawing.h"

namespace gelvane {

// Draws glyph c with its design origin at (curx, cury); does not advance.
void stroke_glyph(std::int16_t c);

// Draws the glyphs of s[0, n) one after the other from (curx, cury),
// advancing curx by charw for each.
void draw_stroke_text(const std::uint8_t* s, int n);

// Glyph c's design points scaled by the reading's stroke-font scale, made
// once for each scale; empty for codes without strokes.
std::span<const glyph_point> scaled_glyph_points(std::uint8_t c);

// Draws a glyph's scaled points into the band from origin (x, y), the pen
// starting at (px, py) and left at the last point.
void draw_glyph_points(band_context& band, std::span<const glyph_point> points, std::int16_t x, std::int16_t y,
                       std::int16_t& px, std::int16_t& py);

// Transforms a design point and moves (pen false) or strokes to it.
void stroke_to(bool pen, int dx, int dy);

}  // namespace gelvane
