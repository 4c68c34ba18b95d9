// Clipped line drawing and the pixel setters of the five raster formats.
#pragma once

#include <cstdint>

#include "core/arith16.h"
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
// clips it to w, with the clip trace when trace asks for it; false when
// nothing of it is left.
bool clip_line(const band_settings& dev, const window& w, std::int16_t trace, std::int16_t x0, std::int16_t y0,
               std::int16_t x1, std::int16_t y1, clipped_line& out);

// clip_line for a device of one input unit a pixel and a window of every
// point within 16383 of the origin.
bool clip_unit_line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, clipped_line& out);

// Draws the segment between two input-unit points, both ends included,
// clipped to the band's window; nothing while the band's passoff is set.
void draw_line(band_context& band, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// Region code of a pixel position against the pixel window: 1 left, 2 right,
// 4 top, 8 bottom; 0 inside.
int outcode(const window& w, std::int16_t x, std::int16_t y);

// The default runs: count pixels through the format's setpix.
void default_xrun(band_context& band, const linestep& step);
void default_yrun(band_context& band, const linestep& step);

// Visits the pixels of a run in the order the default runs set them: the
// major axis steps every pixel, the minor one when the decision term is
// positive.
template <bool XMajor, class Visit>
void for_each_run_pixel(const linestep& step, Visit visit) {
    std::int16_t x = step.x, y = step.y;
    std::int32_t err = step.err;
    for (int k = 0; k < step.count; ++k) {
        visit(x, y);
        if constexpr (XMajor)
            x = add16(x, 1);
        else
            y = add16(y, step.ystep);
        if (err > 0) {
            if constexpr (XMajor)
                y = add16(y, step.ystep);
            else
                x = add16(x, 1);
            err = add32(err, step.ebump);
        } else {
            err = add32(err, step.epass);
        }
    }
}

// Visits the pixels draw_line sets for a segment between two pixels that
// needs no clipping, on a device of one input unit a pixel: its run's,
// then its last pixel. Both ends must lie within 16383 of the origin.
template <class Visit>
void for_each_line_pixel(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, Visit visit) {
    clipped_line line;
    if (!clip_unit_line(x0, y0, x1, y1, line)) return;
    if (line.xmajor)
        for_each_run_pixel<true>(line.step, visit);
    else
        for_each_run_pixel<false>(line.step, visit);
    visit(line.x1, line.y1);
}

// Pixel setters: page column x, page row y.
void setpix_general_col(band_context& band, std::int16_t x, std::int16_t y);  // GENERAL, BITWIDTH 1
void setpix_general_row(band_context& band, std::int16_t x, std::int16_t y);  // GENERAL, BITWIDTH > 1
void setpix_sixel(band_context& band, std::int16_t x, std::int16_t y);
void setpix_epson8(band_context& band, std::int16_t x, std::int16_t y);
void setpix_pcl(band_context& band, std::int16_t x, std::int16_t y);
void setpix_printronix(band_context& band, std::int16_t x, std::int16_t y);

}  // namespace gelvane
