// The raster memory plan: how a page is cut into bands that fit one buffer.
#pragma once

#include <cstdint>

#include "device/descriptor.h"

namespace gelvane {

// Allocates the line buffer and the largest band memory allows (at most
// 32767 bytes, at least passes bands per page: the "/p" value), and sets
// the plan values, traced by trace.
void raster_plan(device& d, std::int16_t passes, std::int16_t trace);

// Zero-fills the band; nothing when none is allocated.
void clear_band(device& d);

}  // namespace gelvane
