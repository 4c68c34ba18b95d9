// Clipped line drawing and the pixel setters of the five raster formats.
#pragma once

#include <cstdint>

#include "device/hooks.h"

namespace gelvane {

// Draws the segment between two input-unit points, both ends included,
// clipped to the clip window, in the current colour pass.
void draw_line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// Region code of a pixel position against the pixel window: 1 left, 2 right,
// 4 top, 8 bottom; 0 inside.
int outcode(std::int16_t x, std::int16_t y);

// The default runs: count pixels through setpix.
void default_xrun(const linestep& step);
void default_yrun(const linestep& step);

// Pixel setters: page column x, page row y.
void setpix_general_col(std::int16_t x, std::int16_t y);  // GENERAL, BITWIDTH 1
void setpix_general_row(std::int16_t x, std::int16_t y);  // GENERAL, BITWIDTH > 1
void setpix_sixel(std::int16_t x, std::int16_t y);
void setpix_epson8(std::int16_t x, std::int16_t y);
void setpix_pcl(std::int16_t x, std::int16_t y);
void setpix_printronix(std::int16_t x, std::int16_t y);

}  // namespace gelvane
