// Page-content commands that set drawing state or carry data.
#pragma once

#include <cstdint>

#include "render/session.h"

namespace gelvane {

// ESC R ": literal printer bytes up to ESC LITERALTERM, into the page text.
void read_page_literal(print_session& s);
// ESC R X: marker symbol n (0..9; anything else draws '?').
void draw_symbol(print_session& s, std::int16_t n);
// ESC R C: colour; with COLORMASK also decides passoff for the current pass.
void set_color(print_session& s, std::int16_t n);
// ESC R M: current position.
void move_to(print_session& s, std::int16_t x, std::int16_t y);

}  // namespace gelvane
