// Tektronix 4010 vector input after GS.
#pragma once

#include <cstdint>

namespace gelvane {

// Reads coordinate bytes from g_ifp until a control byte (put back) or the
// end of the file; every point after the first draws a styled line.
void tek_vectors();

}  // namespace gelvane
