// The five raster drivers: each sends one band to the band's byte sink.
#pragma once

#include <cstdint>

#include "device/band_context.h"

namespace gelvane {

void general_out(band_context& band);
void sixel_out(band_context& band);
void epson8_out(band_context& band);
void printronix_out(band_context& band);
void pcl_out(band_context& band);
// PCL rows compressed as the descriptor's COMPRESSION asks; the seed row
// runs on from band to band, so the bands of a pass go through it in order.
void pcl_compressed_out(band_context& band);

// EPSON8's direct band writers: the same dots as TEXT and the default runs.
// A run placed at curx x, cury y with charw w.
void epson8_text_at(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* s,
                    int n);
// Whether epson8_text_at copies the run directly rather than drawing it as
// TEXT does (a run cut by an edge); false when it draws nothing.
bool epson8_text_copies(const band_context& band, std::int16_t x, std::int16_t y, std::int16_t w,
                        const std::uint8_t* s, int n);
void epson8_xrun(band_context& band, const linestep& step);
void epson8_yrun(band_context& band, const linestep& step);

}  // namespace gelvane
