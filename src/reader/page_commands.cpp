// Placeholder until this module is written: defines its names so the program links.
#include "reader/page_commands.h"

namespace gelvane {

const std::uint8_t line_type_patterns[7] = {0xFF, 0xFF, 0xFF, 0xAA, 0xF0, 0xE4, 0xEA};
std::int16_t g_fillpat = 0;
void read_page_literal() {}
void draw_symbol(std::int16_t) {}
void set_color(std::int16_t) {}
void set_line_type(std::int16_t) {}
void set_fill_pattern(std::int16_t) {}
void move_to(std::int16_t, std::int16_t) {}

}  // namespace gelvane
