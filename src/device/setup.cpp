// Placeholder until this module is written: defines its names so the program links.
#include "device/setup.h"

namespace gelvane {

void (*g_setup_hook)() = nullptr;
void device_setup() {}
void openout() {}
void device_reset() {}

}  // namespace gelvane
