// Placeholder until this module is written: defines its names so the program links.
#include "render/fonts/fonts.h"

namespace gelvane {

const std::int16_t stroke_font_index[128] = {};
const std::uint8_t stroke_font_data[] = {0};
const int stroke_font_data_size = 1;

}  // namespace gelvane
