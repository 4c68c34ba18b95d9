// Placeholder until this module is written: defines its names so the program links.
#include "device/dcs.h"

namespace gelvane {

void dcs_read() {}
int dcs_bool(const char*, char*) { return 0; }
std::int16_t dcs_int(const char*, const char*) { return 0; }
void dcs_string(int, const char*, int) {}

}  // namespace gelvane
