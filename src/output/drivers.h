// The five raster drivers: each sends one band through gt_focsp.
#pragma once

#include <cstdint>

#include "device/hooks.h"

namespace gelvane {

void general_out();
void sixel_out();
void epson8_out();
void printronix_out();
void pcl_out();

// EPSON8's direct band writers: the same dots as TEXT and the default runs.
void epson8_text(const std::uint8_t* s, int n);
// epson8_text's drawing for a run with the given curx, cury and charw.
void epson8_text_at(std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* s, int n);
// Whether epson8_text copies the run at the current position directly
// rather than placing it as TEXT does (a run cut by an edge).
bool epson8_text_copies(const std::uint8_t* s, int n);
void epson8_xrun(const linestep& step);
void epson8_yrun(const linestep& step);

}  // namespace gelvane
