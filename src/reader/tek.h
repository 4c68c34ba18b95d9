// Tektronix 4010 vector input after GS.
#pragma once

#include <cstdint>

#include "render/session.h"

namespace gelvane {

// Reads coordinate bytes from the session's input until a control byte
// (put back) or the end of the file; every point after the first draws a
// styled line.
void tek_vectors(print_session& s);

}  // namespace gelvane
