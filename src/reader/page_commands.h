// Page-content commands that set drawing state or carry data.
#pragma once

#include <cstdint>

namespace gelvane {

// Dash pattern per line type; entry 0 is never used.
extern const std::uint8_t line_type_patterns[7];

extern constinit thread_local std::int16_t g_fillpat;  // fill pattern number for boxes

// ESC R ": literal printer bytes up to ESC LITERALTERM, into the page text.
void read_page_literal();
// ESC R X: marker symbol n (0..9; anything else draws '?').
void draw_symbol(std::int16_t n);
// ESC R C: colour; with COLORMASK also decides passoff for the current pass.
void set_color(std::int16_t n);
// ESC R T: line type 1..6 (anything else is 1).
void set_line_type(std::int16_t n);
// ESC R H: fill pattern, taken as it is.
void set_fill_pattern(std::int16_t n);
// ESC R M: current position.
void move_to(std::int16_t x, std::int16_t y);

}  // namespace gelvane
