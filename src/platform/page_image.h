// Page images of 1-bit dots, one a colour pass, and the inks the passes
// are printed in: what previews show and what IPP printers are sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gelvane {

// A page image of 1-bit dots, rows top of the page first. A set dot is ink.
// Rows are packed eight dots to a byte, left-most dot in bit 7 (the order of
// a raw PBM file), so an image can be written out or compared as it is.
struct bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::vector<std::uint8_t> bits;

    bitmap() = default;
    bitmap(int w, int h);

    bool get(int x, int y) const {
        return (bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                     static_cast<std::size_t>(x >> 3)] >>
                (7 - (x & 7))) &
               1;
    }
    void set(int x, int y) {
        bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x >> 3)] |=
            static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
    std::uint8_t* row(int y) { return bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride); }
    const std::uint8_t* row(int y) const {
        return bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    }
    void clear();
    long count() const;  // dots set
    bool any() const;    // whether a dot is set: stops at the first byte with one
    bool operator==(const bitmap& o) const = default;
};

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const rgb&) const = default;
};

// The ink of each colour pass; paper is white.
using palette = std::array<rgb, 4>;

// Black, magenta, cyan, yellow: the inks of a four-colour ribbon.
palette default_palette();

// The colour of paper under the inks of the passes (of n) whose bits mask
// holds: each ink multiplies what lies under it.
rgb mixed_inks(const palette& inks, int n, unsigned mask);

}  // namespace gelvane
