// Font 0: glyphs drawn as scaled pen strokes.
#pragma once

#include <cstdint>

namespace gelvane {

extern std::int16_t penx, peny;  // last pen position, input units

// Draws glyph c with its design origin at (curx, cury); does not advance.
void stroke_glyph(std::int16_t c);

// Transforms a design point and moves (pen false) or strokes to it.
void stroke_to(bool pen, int dx, int dy);

}  // namespace gelvane
