// The keyword table of the Device-initialization command.
#pragma once

namespace gelvane {

// Applies one KEYWORD=value pair (keyword already upper-cased) to the
// descriptor or the run-wide keyword globals. An empty value is ignored.
void dcs_param(const char* keyword, int keyword_length, char* value, int value_length);

}  // namespace gelvane
