// Text state, font selection, text placement and the page-text store.
#pragma once

#include <cstdint>

#include "device/band_context.h"
#include "render/drawing.h"

namespace gelvane {

// ESC R F: font 0 (stroke) or 1..5 (bitmap); others are fatal.
void select_font(print_session& s, std::int16_t n);

// ESC R S: character size, and the stroke-font scale derived from it.
void set_char_size(print_session& s, std::int16_t w, std::int16_t h);

// A run of text bytes read from the page: drawn by HTXT in font 0 and by
// TEXT in a bitmap font. Before the device is set up it stops the run.
void text_run(print_session& session, const std::uint8_t* s, int n);

// The two text routines: stroke font, bitmap fonts. Both advance curx.
void HTXT(print_session& session, const std::uint8_t* s, int n);
void TEXT(print_session& session, const std::uint8_t* s, int n);

// Draws a bitmap run with the given curx, cury and charw (input units)
// into the band in its font, glyph by glyph through the format's setter.
void draw_bitmap_text_at(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* s,
                         int n);

// The bottom pixel row shared by every glyph box of a run in font f at cury
// y on a device of yres units per row: the one that puts 'A' on its baseline.
std::int16_t bitmap_text_bottom(const bitmap_font& f, std::int16_t yres, std::int16_t y);

// The pixel rows a bitmap run at cury y may set: from bottom up to, not
// including, top.
void bitmap_text_rows(const bitmap_font& f, std::int16_t yres, std::int16_t y, const std::uint8_t* s, int n,
                      int& bottom, int& top);

// Adds literal printer bytes to the page text (first band of a page only).
void pagetext_append(print_session& session, const std::uint8_t* s, int n);

// Releases every block of the descriptor's page-text chain.
void pagetext_release(device& dev);
// Releases every block of a chain taken off the descriptor.
void pagetext_free(pagetext_block* block);

}  // namespace gelvane
