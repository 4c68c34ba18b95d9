// Placeholder until this module is written: defines its names so the program links.
#include "device/params.h"

namespace gelvane {

void dcs_param(const char*, int, char*, int) {}

}  // namespace gelvane
