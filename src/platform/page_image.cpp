// Page images and ink mixing.
#include "platform/page_image.h"

#include <algorithm>
#include <bit>

namespace gelvane {

// Makes, clears and counts images of packed dots, and works out the colour of overlapping inks. A
// row is rounded up to whole bytes, so 10 dots take 2, and a new image is blank; count and any
// must leave out the padding bits.
bitmap::bitmap(int w, int h)
    : width(w), height(h), stride((w + 7) / 8),
      bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h > 0 ? h : 0), 0) {}

void bitmap::clear() { std::fill(bits.begin(), bits.end(), std::uint8_t{0}); }

long bitmap::count() const {
    if (width < 1 || height < 1) return 0;
    // The bits of a row's last byte past the width are not dots.
    const std::uint8_t last = static_cast<std::uint8_t>(0xFF00 >> (width - (stride - 1) * 8));
    long n = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* r = row(y);
        for (int i = 0; i + 1 < stride; ++i) n += std::popcount(r[i]);
        n += std::popcount(static_cast<std::uint8_t>(r[stride - 1] & last));
    }
    return n;
}

bool bitmap::any() const {
    if (width < 1 || height < 1) return false;
    const std::uint8_t last = static_cast<std::uint8_t>(0xFF00 >> (width - (stride - 1) * 8));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* r = row(y);
        std::uint8_t dots = r[stride - 1] & last;
        for (int i = 0; i + 1 < stride; ++i) dots |= r[i];
        // Tested once a row, so the search ends after the first row with a dot.
        if (dots) return true;
    }
    return false;
}

palette default_palette() { return {rgb{0, 0, 0}, rgb{255, 0, 255}, rgb{0, 255, 255}, rgb{255, 255, 0}}; }

// Starts from white and ignores mask bits from n up; n must not exceed the palette's four. Magenta
// with cyan gives 0, 0, 255.
rgb mixed_inks(const palette& inks, int n, unsigned mask) {
    int c[3] = {255, 255, 255};
    for (int p = 0; p < n; ++p) {
        if (!(mask & (1u << p))) continue;
        const rgb& ink = inks[static_cast<std::size_t>(p)];
        c[0] = c[0] * ink.r / 255, c[1] = c[1] * ink.g / 255, c[2] = c[2] * ink.b / 255;
    }
    return rgb{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2])};
}

}  // namespace gelvane
