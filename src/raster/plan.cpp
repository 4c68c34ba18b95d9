// Placeholder until this module is written: defines its names so the program links.
#include "raster/plan.h"

namespace gelvane {

void raster_plan() {}
void clear_band() {}

}  // namespace gelvane
