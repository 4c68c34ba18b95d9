// The Device-initialization command: ESC P R KEYWORD=value:... ESC \.
#pragma once

#include <cstdint>

#include "platform/text_stream.h"

namespace gelvane {

// Reads the rest of an ESC P string from g_ifp (ESC P already consumed).
// For a Device-initialization command it fills the descriptor, sets TOPPOS
// and runs device_setup; any other ESC P string is skipped.
void dcs_read(text_stream& in);

// Value readers of the keyword table; errors are fatal and name keyword.
int dcs_bool(const char* keyword, char* value);  // upper-cases value in place
std::int16_t dcs_int(const char* keyword, const char* value);
void dcs_string(int slot, const char* value, int length);

}  // namespace gelvane
