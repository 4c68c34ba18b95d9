// Page-content commands that set drawing state or carry data.
#pragma once

#include <cstdint>

#include "render/drawing.h"

namespace gelvane {

// ESC R ": literal printer bytes up to ESC LITERALTERM, into the page text.
void read_page_literal();
// ESC R X: marker symbol n (0..9; anything else draws '?').
void draw_symbol(std::int16_t n);
// ESC R C: colour; with COLORMASK also decides passoff for the current pass.
void set_color(std::int16_t n);
// ESC R M: current position.
void move_to(std::int16_t x, std::int16_t y);

}  // namespace gelvane
