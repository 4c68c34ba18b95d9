// Page images turned on the paper: a quarter, half or three quarters of a
// turn clockwise, as a landscape page is turned to be read.
#pragma once

#include <string>
#include <vector>

#include "view/decode.h"
#include "view/resolution.h"

namespace gelvane::view {

// Reads "0", "90", "180" or "270" (degrees clockwise); false otherwise.
bool parse_rotation(const std::string& text, int& degrees);

// The page turned degrees clockwise (0, 90, 180 or 270): at 90 the left
// column of dots becomes the top row, read from the bottom up. Every dot
// stays one dot; a quarter turn swaps the width and the height.
bitmap rotated(const bitmap& page, int degrees);

// The resolution of a page turned degrees: a quarter turn swaps across and
// down, so a 120 x 72 dpi page turned 90 is 72 x 120.
resolution rotated(const resolution& dpi, int degrees);

// Turns every pass of a page and its resolution.
void rotate_page(std::vector<bitmap>& passes, resolution& dpi, int degrees);

}  // namespace gelvane::view
