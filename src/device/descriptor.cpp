// The descriptor of the run and the run-wide keyword values.
#include "device/descriptor.h"

namespace gelvane {

device* g_dev = nullptr;

std::int16_t g_LTMULT = 2;
std::int16_t g_HCWIDTH = 22;
std::int16_t g_HCHEIGHT = 32;
std::int16_t g_SHDELTA = 8;

}  // namespace gelvane
