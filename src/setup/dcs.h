// The Device-initialization command: ESC P R KEYWORD=value:... ESC \.
#pragma once

#include <cstdint>

#include "render/session.h"

namespace gelvane {

// Reads the rest of an ESC P string from the session's input (ESC P
// already consumed). For a Device-initialization command it fills the
// descriptor and the run's keywords, sets TOPPOS and runs device_setup;
// any other ESC P string is skipped.
void dcs_read(print_session& s);

// Value readers of the keyword table; errors are fatal and name keyword.
int dcs_bool(const char* keyword, char* value);  // upper-cases value in place
std::int16_t dcs_int(const char* keyword, const char* value);
// Keeps a copy of the string as control-string slot of dev.
void dcs_string(device& dev, int slot, const char* value, int length);

}  // namespace gelvane
