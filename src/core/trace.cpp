// The trace value.
#include "core/trace.h"

namespace gelvane {
std::int16_t g_trace = 0;
}  // namespace gelvane
