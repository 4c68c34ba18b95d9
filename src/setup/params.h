// The keyword table of the Device-initialization command.
#pragma once

#include "device/descriptor.h"

namespace gelvane {

// Applies one KEYWORD=value pair (keyword already upper-cased) to the
// descriptor or the run-wide keywords. An empty value is ignored.
void dcs_param(device& dev, run_keywords& run, const char* keyword, int keyword_length, char* value,
               int value_length);

}  // namespace gelvane
