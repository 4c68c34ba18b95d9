// Placeholder until this module is written: defines its names so the program links.
#include "render/style.h"

namespace gelvane {

void draw_styled_line(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void dash_filter(std::int16_t, std::int16_t) {}
void fill_box(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void clip_to_box(clip_window&, const box4&) {}
void restore_clip(const clip_window&) {}
int hatch_next(const box4&, std::int16_t, int, box4&) { return 0; }

}  // namespace gelvane
