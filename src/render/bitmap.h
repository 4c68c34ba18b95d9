// Fonts 1 to 5: fixed bitmap glyphs copied into the band.
#pragma once

#include <cstdint>

namespace gelvane {

// One glyph descriptor, decoded from its seven little-endian 16-bit fields.
struct glyph_desc {
    std::int16_t gwidth, gheight, gxoff, gtopoff, gadvance, greserved, gbits;
};

// The tables of the current bitmap font (set by select_font).
extern constinit thread_local const std::uint8_t* g_font_desc;  // 169 descriptors of 14 bytes
extern constinit thread_local const std::uint8_t* g_font_bits;  // column-major bitmaps

// Makes bitmap font n (1..5) current.
void use_bitmap_font(int n);

// Descriptor of code c (0..168) in the current font; all zero outside.
glyph_desc glyph_of(int c);

// Copies glyph c with its box's bottom-left corner at page pixel (px, py),
// clipped to the page's columns and the band's rows.
void draw_glyph(int c, std::int16_t px, std::int16_t py);

}  // namespace gelvane
