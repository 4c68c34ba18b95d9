// Placeholder until this module is written: defines its names so the program links.
#include "raster/page.h"

namespace gelvane {

std::int32_t TOPPOS = 0;
bool firstband = false;
bool inipending = true;
int print_page() { return 0; }
void band_top() {}
int next_band() { return 0; }
void save_page_state() {}
void replay_page() {}
void flush_pagetext() {}

}  // namespace gelvane
