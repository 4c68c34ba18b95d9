// Rows of dots compressed for a FlateDecode stream (a zlib stream), fast
// on pages dense with dots as on sparse ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gelvane {

// Compresses size bytes at in into out as one zlib stream. The bytes go in
// pieces of 64 KiB: a piece with few repeated bytes (a page dense with
// short runs of dots) as one block of Huffman-coded bytes, which costs a
// few table look-ups a byte; any other piece through zlib's run-length
// matching (Z_RLE), which packs runs of blank or inked bytes into a few
// bits. False when zlib has no memory.
bool flate_dots(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out);

}  // namespace gelvane
