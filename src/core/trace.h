// The trace value and its four bits.
#pragma once

#include <cstdint>

namespace gelvane {

extern std::int16_t g_trace;  // "/t" value

enum trace_bit : std::int16_t {
    TRACE_PLAN = 1,    // raster plan and band windows
    TRACE_INPUT = 2,   // commands, text, vectors, page replays
    TRACE_OUTPUT = 4,  // output opening and drivers
    TRACE_CLIP = 8,    // line clipping
};

inline bool tracing(trace_bit bit) { return (g_trace & bit) != 0; }

}  // namespace gelvane
