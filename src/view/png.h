// PNG output of page images.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/decode.h"
#include "view/resolution.h"

namespace gelvane::view {

using gelvane::default_palette;
using gelvane::mixed_inks;
using gelvane::palette;
using gelvane::rgb;

// A colour by name (black, white, red, green, blue, cyan, magenta, yellow,
// grey or gray, orange) or as #RRGGBB; false when it is neither.
bool parse_colour(const std::string& text, rgb& out);

// Reads a comma-separated list of up to four colours into the first
// entries of pal; the message when an entry is not a colour.
std::string parse_palette(const std::string& text, palette& pal);

// How page dots become image pixels: each dot as up x up pixels, or each
// down x down block of dots as one pixel, inked where any of its dots is.
struct scaling {
    int up = 1;
    int down = 1;
};

// Parses "N" (enlarge) or "1/N" (reduce), N from 1 to 64; false otherwise.
bool parse_scaling(const std::string& text, scaling& out);

// Writes a page as PNG: one pass in its ink on white (1 bit a pixel), or
// several passes laid over each other, inks multiplying where they meet (a
// palette of every combination). All passes have the same size. With a
// resolution the image records its physical size (pHYs), in pixels per
// metre of the scaled image. Throws std::runtime_error naming the file when
// it cannot be written.
void write_png(const std::string& path, const std::vector<bitmap>& passes, const palette& inks,
               const scaling& scale = {}, const std::optional<resolution>& dpi = std::nullopt);

// Writes one image as a raw PBM (P4) file, for tools that read netpbm.
void write_pbm(const std::string& path, const bitmap& image);

}  // namespace gelvane::view
