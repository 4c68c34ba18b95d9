// Fonts 1 to 5: fixed bitmap glyphs copied into the band.
#pragma once

#include <cstdint>

#include "device/band_context.h"

namespace gelvane {

// One glyph descriptor, decoded from its seven little-endian 16-bit fields.
struct glyph_desc {
    std::int16_t gwidth, gheight, gxoff, gtopoff, gadvance, greserved, gbits;
};

// The tables of bitmap font n (1..5); no tables for any other n.
bitmap_font font_of(int n);

// Descriptor of code c (0..168) in font f; all zero outside, or without tables.
glyph_desc glyph_of(const bitmap_font& f, int c);

// Copies glyph c of the band's font with its box's bottom-left corner at
// page pixel (px, py), clipped to the page's columns and the band's rows.
void draw_glyph(band_context& band, int c, std::int16_t px, std::int16_t py);

}  // namespace gelvane
