// Placeholder until this module is written: defines its names so the program links.
#include "output/drivers.h"

namespace gelvane {

void epson8_out() {}
void epson8_text(const std::uint8_t*, int) {}
void epson8_xrun(const linestep&) {}
void epson8_yrun(const linestep&) {}

}  // namespace gelvane
