// Placeholder until this module is written: defines its names so the program links.
#include "output/drivers.h"

namespace gelvane {
void general_out() {}

}  // namespace gelvane
