// The built-in font tables.
#pragma once

#include <cstdint>

namespace gelvane {

// Stroke font: 128 offsets into the glyph data (0: no glyph).
extern const std::int16_t stroke_font_index[128];
extern const std::uint8_t stroke_font_data[];
extern const int stroke_font_data_size;

// Bitmap fonts 1..5 (index 0 unused): descriptor and bitmap tables.
constexpr int bitmap_font_codes = 169;
constexpr int glyph_desc_bytes = 14;
extern const std::uint8_t* const bitmap_font_desc[6];
extern const std::uint8_t* const bitmap_font_bits[6];
extern const int bitmap_font_bits_size[6];

}  // namespace gelvane
