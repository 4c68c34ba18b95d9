// Text state, font selection, text placement and the page-text store.
#pragma once

#include <cstdint>

namespace gelvane {

extern std::int16_t curx, cury;    // current position, input units
extern std::int16_t charw, charh;  // character size, input units
extern double xscale, yscale;      // stroke-font scale

// ESC R F: font 0 (stroke) or 1..5 (bitmap); others are fatal.
void select_font(std::int16_t n);

// ESC R S: character size, and the stroke-font scale derived from it.
void set_char_size(std::int16_t w, std::int16_t h);

// The two text routines: stroke font, bitmap fonts.
void HTXT(const std::uint8_t* s, int n);
void TEXT(const std::uint8_t* s, int n);

// TEXT without its trace line: places the run and advances curx.
void place_bitmap_text(const std::uint8_t* s, int n);

// Draws a bitmap run with the given curx, cury and charw (input units)
// into the band, as TEXT draws it; curx is left alone.
void draw_bitmap_text_at(std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* s, int n);

// The bottom pixel row shared by every glyph box of a run at cury y: the
// one that puts 'A' of the current font on its baseline row.
std::int16_t bitmap_text_bottom(std::int16_t y);

// The pixel rows a bitmap run at cury y may set: from bottom up to, not
// including, top.
void bitmap_text_rows(std::int16_t y, const std::uint8_t* s, int n, int& bottom, int& top);

// Adds literal printer bytes to the page text (first band of a page only).
void pagetext_append(const std::uint8_t* s, int n);

// Releases every block of the page-text chain.
void pagetext_release();

}  // namespace gelvane
