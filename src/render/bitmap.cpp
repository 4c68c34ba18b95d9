// Placeholder until this module is written: defines its names so the program links.
#include "render/bitmap.h"

namespace gelvane {

const std::uint8_t* g_font_desc = nullptr;
const std::uint8_t* g_font_bits = nullptr;
void use_bitmap_font(int) {}
glyph_desc glyph_of(int) { return {}; }
void draw_glyph(int, std::int16_t, std::int16_t) {}

}  // namespace gelvane
