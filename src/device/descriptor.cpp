// The descriptor of the run and the run-wide keyword values.
#include "device/descriptor.h"

namespace gelvane {

device* g_dev = nullptr;

run_keywords g_keywords;

}  // namespace gelvane
