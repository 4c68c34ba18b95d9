// Line runs that write the band directly, for every packing of dots into
// bytes: the same dots as the default runs through the format's setter.
#pragma once

#include <cstdint>
#include <span>

#include "device/band_context.h"

namespace gelvane {

// A run that lies wholly inside the band, its window and the page is
// stepped through the band's bytes with no division per dot, whole bytes at
// a time where a row run covers them; any other run goes through setpix.
void direct_xrun(band_context& band, const linestep& step);
void direct_yrun(band_context& band, const linestep& step);

// A pixel at an offset from an origin.
struct pixel_offset {
    std::int16_t dx, dy;
};
// The least and greatest offsets of a set of pixels.
struct offset_box {
    int xlo, xhi, ylo, yhi;
};

// Sets the pixels at (x + dx, y + dy) straight in the band's bytes, where
// the runs and the format's setter set them: false, nothing set, when the
// band's packing has no direct runs or a pixel of the box around them lies
// outside the band, its window or the page.
bool set_pixels(band_context& band, std::span<const pixel_offset> pixels, const offset_box& box, int x, int y);

}  // namespace gelvane
