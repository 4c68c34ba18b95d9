// Fonts 1 to 5: glyph descriptors and column-major bitmaps copied into the
// band pixel by pixel.
#include "render/bitmap.h"

#include <algorithm>

#include "device/descriptor.h"
#include "render/fonts/fonts.h"

namespace gelvane {

// Turns a font number and a character code into band pixels. font_of picks the font's tables,
// glyph_of decodes a descriptor from them, and draw_glyph hands the set bits to the format's pixel
// setter. A font without tables gives an all-zero descriptor, whose zero width makes draw_glyph
// return early.
bitmap_font font_of(int n) {
    if (n < 1 || n > 5) return {};
    return {bitmap_font_desc[n], bitmap_font_bits[n]};
}

glyph_desc glyph_of(const bitmap_font& f, int c) {
    if (c < 0 || c >= bitmap_font_codes || f.desc == nullptr) return {};
    const std::uint8_t* p = f.desc + c * glyph_desc_bytes;
    auto field = [p](int k) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * k] | (p[2 * k + 1] << 8)));
    };
    return {field(0), field(1), field(2), field(3), field(4), field(5), field(6)};
}

void draw_glyph(band_context& band, int c, std::int16_t px, std::int16_t py) {
    const glyph_desc g = glyph_of(band.font, c);
    if (g.gwidth <= 0 || g.gheight <= 0 || g.gbits < 0 || band.font.bits == nullptr) return;
    const band_settings& dev = band.dev;
    // Bytes per column, rounded up: 12 rows take (12 + 7) / 8 = 2 bytes, so column 3 starts at
    // byte 6.
    const int b = (g.gheight + 7) / 8;
    // Columns are clipped to the page, rows to the band.
    const int c0 = std::max(0, -px);
    const int c1 = std::min<int>(g.gwidth, dev.rpw - px);
    // With band rows 100 to 107 (nrtopy 108), py 96 and height 16, rows 4 to 11 are drawn. A glyph
    // wholly outside leaves r1 <= r0, so nothing is drawn.
    const int r0 = std::max(0, band.win.nrboty - py);
    const int r1 = std::min<int>(g.gheight, band.win.nrtopy - py);
    const std::uint8_t* bits = band.font.bits + g.gbits;
    auto* const set = band.fmt.setpix;
    for (int col = c0; col < c1; ++col) {
        const std::uint8_t* column = bits + b * col;
        for (int row = r0; row < r1; ++row) {
            if ((column[row / 8] >> (row % 8)) & 1) {
                set(band, static_cast<std::int16_t>(px + col), static_cast<std::int16_t>(py + row));
            }
        }
    }
}

}  // namespace gelvane
