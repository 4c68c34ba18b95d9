// Placeholder until this module is written: defines its names so the program links.
#include "render/fonts/fonts.h"

namespace gelvane {

const std::uint8_t* const bitmap_font_desc[6] = {};
const std::uint8_t* const bitmap_font_bits[6] = {};
const int bitmap_font_bits_size[6] = {};

}  // namespace gelvane
