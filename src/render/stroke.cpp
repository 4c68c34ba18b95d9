// Font 0: glyph records of pen moves and strokes, scaled to the character
// size and drawn as solid lines.
#include "render/stroke.h"

#include <cmath>

#include "render/fonts/fonts.h"
#include "render/line.h"
#include "render/text.h"

namespace gelvane {

std::int16_t penx = 0, peny = 0;

namespace {

// Rounds to the nearest integer, halves away from zero.
double round_half_away(double t) { return t >= 0 ? std::trunc(t + 0.5) : -std::trunc(-t + 0.5); }

// origin + R(offset), as a 16-bit coordinate. A point beyond the 16-bit range
// (a character size that scales a design point past it) is clamped to the
// nearest end of the range, so an oversized glyph runs off the page instead
// of wrapping round to the other side.
std::int16_t place(std::int16_t origin, double offset) {
    const double v = static_cast<double>(origin) + round_half_away(offset);
    if (!(v >= -32768.0)) return -32768;  // also catches NaN
    if (v > 32767.0) return 32767;
    return static_cast<std::int16_t>(v);
}

}  // namespace

void stroke_to(bool pen, int dx, int dy) {
    const std::int16_t x = place(curx, dx * xscale);
    const std::int16_t y = place(cury, -dy * yscale);
    // draw_line, not the styled line: glyphs are solid whatever the line type.
    if (pen) draw_line(penx, peny, x, y);
    penx = x;
    peny = y;
}

void stroke_glyph(std::int16_t c) {
    if (c < 0 || c >= 128) return;
    const std::int16_t offset = stroke_font_index[c];
    if (offset <= 0 || offset >= stroke_font_data_size) return;
    const std::uint8_t* p = stroke_font_data + offset + 2;  // past the two extents
    for (;;) {
        const int b = *p++;
        if (b == 0) return;
        const bool pen = b < 100;
        const int dx = pen ? b - 50 : b - 150;
        const int dy = *p++ - 50;
        stroke_to(pen, dx, dy);
    }
}

}  // namespace gelvane
