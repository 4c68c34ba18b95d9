// The raster memory plan: how a page is cut into bands that fit one buffer.
#pragma once

#include <cstdint>

namespace gelvane {

extern std::int16_t g_passes;  // "/p": bands per page at the least

// Allocates the line buffer and the largest band memory allows (at most
// 32767 bytes, at least g_passes bands per page), and sets the plan values.
void raster_plan();

// Zero-fills the band; nothing when none is allocated.
void clear_band();

}  // namespace gelvane
