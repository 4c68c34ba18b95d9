// Placeholder until this module is written: defines its names so the program links.
#include "render/text.h"

namespace gelvane {

std::int16_t curx = 0, cury = 0;
std::int16_t charw = 22, charh = 32;
double xscale = 1.0, yscale = 1.0;
void select_font(std::int16_t) {}
void set_char_size(std::int16_t, std::int16_t) {}
void HTXT(const std::uint8_t*, int) {}
void TEXT(const std::uint8_t*, int) {}
void pagetext_append(const std::uint8_t*, int) {}
void pagetext_release() {}

}  // namespace gelvane
