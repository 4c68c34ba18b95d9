// Placeholder until this module is written: defines its names so the program links.
#include "render/line.h"

namespace gelvane {

void draw_line(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
int outcode(std::int16_t, std::int16_t) { return 0; }
void default_xrun(const linestep&) {}
void default_yrun(const linestep&) {}
void setpix_general_col(std::int16_t, std::int16_t) {}
void setpix_general_row(std::int16_t, std::int16_t) {}
void setpix_sixel(std::int16_t, std::int16_t) {}
void setpix_epson8(std::int16_t, std::int16_t) {}
void setpix_pcl(std::int16_t, std::int16_t) {}
void setpix_printronix(std::int16_t, std::int16_t) {}

}  // namespace gelvane
