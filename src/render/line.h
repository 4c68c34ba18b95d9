// Clipped line drawing and the pixel setters of the five raster formats.
#pragma once

#include <cstdint>

#include "device/band_context.h"

namespace gelvane {

// A segment scaled to pixels and clipped: the run up to its last pixel, and
// that pixel.
struct clipped_line {
    linestep step;
    bool xmajor;
    std::int16_t x1, y1;
};

// Scales the segment between two input-unit points of dev to pixels and
// clips it to w; false when nothing of it is left.
bool clip_line(const device& dev, const window& w, std::int16_t x0, std::int16_t y0, std::int16_t x1,
               std::int16_t y1, clipped_line& out);

// Draws the segment between two input-unit points, both ends included,
// clipped to the band's window; nothing while the band's passoff is set.
void draw_line(band_context& band, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// Region code of a pixel position against the pixel window: 1 left, 2 right,
// 4 top, 8 bottom; 0 inside.
int outcode(const window& w, std::int16_t x, std::int16_t y);

// The default runs: count pixels through the format's setpix.
void default_xrun(band_context& band, const linestep& step);
void default_yrun(band_context& band, const linestep& step);

// Pixel setters: page column x, page row y.
void setpix_general_col(band_context& band, std::int16_t x, std::int16_t y);  // GENERAL, BITWIDTH 1
void setpix_general_row(band_context& band, std::int16_t x, std::int16_t y);  // GENERAL, BITWIDTH > 1
void setpix_sixel(band_context& band, std::int16_t x, std::int16_t y);
void setpix_epson8(band_context& band, std::int16_t x, std::int16_t y);
void setpix_pcl(band_context& band, std::int16_t x, std::int16_t y);
void setpix_printronix(band_context& band, std::int16_t x, std::int16_t y);

}  // namespace gelvane
