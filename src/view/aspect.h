// Previews at the physical aspect of their dots: a page of dots that are
// not square, resampled so that each pixel stands for a square.
#pragma once

#include <vector>

#include "view/decode.h"
#include "view/resolution.h"

namespace gelvane::view {

// The resolution of the resampled image: the finer of the two, both ways.
resolution square_resolution(const resolution& dpi);

// The page with its coarser direction stretched to the finer resolution,
// each pixel taking the dot under its centre: 120 x 72 dpi dots become 5 rows
// for every 3. A square resolution gives the page unchanged. Throws
// std::runtime_error when the stretched page would be larger than 1,000,000
// pixels either way or 2^30 pixels in all.
bitmap square_dots(const bitmap& page, const resolution& dpi);

}  // namespace gelvane::view
