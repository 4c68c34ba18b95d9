// The trace value ("/t") and its four bits. The value belongs to the run;
// what traces is handed it, by the run or by the band it draws.
#pragma once

#include <cstdint>

namespace gelvane {

enum trace_bit : std::int16_t {
    TRACE_PLAN = 1,    // raster plan and band windows
    TRACE_INPUT = 2,   // commands, text, vectors, page replays
    TRACE_OUTPUT = 4,  // output opening and drivers
    TRACE_CLIP = 8,    // line clipping
};

inline bool tracing(std::int16_t trace, trace_bit bit) { return (trace & bit) != 0; }

}  // namespace gelvane
