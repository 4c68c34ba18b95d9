// Placeholder until this module is written: defines its names so the program links.
#include "render/stroke.h"

namespace gelvane {

std::int16_t penx = 0, peny = 0;
void stroke_glyph(std::int16_t) {}
void stroke_to(bool, int, int) {}

}  // namespace gelvane
