// Copying bitmap glyphs into the band: the worked glyph, clipping to the
// page's columns and the band's rows, codes without a glyph.
#include <gtest/gtest.h>

#include "render/bitmap.h"
#include "render/fonts/fonts.h"
#include "text_fixture.h"

namespace gelvane::test {
namespace {

class DrawGlyph : public text_fixture {
protected:
    bitmap_font font = font_of(1);
    // Glyph c of the font with its box's bottom-left corner at (px, py).
    void draw_glyph(int c, std::int16_t px, std::int16_t py) {
        band_context band = ctx();
        band.font = font;
        gelvane::draw_glyph(band, c, px, py);
    }
    // Font 1 'A' with its box's bottom-left corner at (x, y).
    static dot_set font1_a_at(int x, int y) { return dots_of(font1_A, x, y + 4); }
};

TEST_F(DrawGlyph, Font1AIsTheWorkedGlyph) {
    draw_glyph('A', 10, 100);
    EXPECT_EQ(dots(), font1_a_at(10, 100)) << show_dots(dots());
    // Rows 104 to 110 only.
    for (auto& d : dots()) {
        EXPECT_GE(d.second, 104);
        EXPECT_LE(d.second, 110);
    }
}

TEST_F(DrawGlyph, RowsAreClippedToTheBand) {
    struct {
        int bottom, top;
    } bands[] = {{106, 300}, {0, 108}, {105, 106}, {111, 300}, {0, 104}};
    for (auto b : bands) {
        pixels.clear();
        rows(b.bottom, b.top);
        draw_glyph('A', 10, 100);
        dot_set want;
        for (auto& d : font1_a_at(10, 100))
            if (d.second >= b.bottom && d.second < b.top) want.insert(d);
        EXPECT_EQ(dots(), want) << "band [" << b.bottom << "," << b.top << ")";
    }
}

TEST_F(DrawGlyph, AGlyphSplitAcrossTwoBandsPrintsWhole) {
    rows(107, 300);
    draw_glyph('A', 10, 100);
    const std::size_t upper = pixels.size();
    rows(0, 107);
    draw_glyph('A', 10, 100);
    EXPECT_GT(upper, 0u);
    EXPECT_LT(upper, pixels.size());
    EXPECT_EQ(dots(), font1_a_at(10, 100));
    EXPECT_EQ(pixels.size(), dots().size()) << "no pixel set twice";
}

TEST_F(DrawGlyph, ColumnsAreClippedToThePageNotTheWindow) {
    // Three columns lost on the left.
    draw_glyph('A', -3, 100);
    dot_set want;
    for (auto& d : font1_a_at(-3, 100))
        if (d.first >= 0) want.insert(d);
    EXPECT_EQ(dots(), want);

    // The columns from the page width on lost on the right (rpw 400).
    pixels.clear();
    draw_glyph('A', 397, 100);
    want.clear();
    for (auto& d : font1_a_at(397, 100))
        if (d.first < 400) want.insert(d);
    EXPECT_EQ(dots(), want);

    // A narrowed window (as a hatched box leaves it) does not cut glyphs.
    pixels.clear();
    dev.nrleftx = 12;
    dev.nrrightx = 13;
    draw_glyph('A', 10, 100);
    EXPECT_EQ(dots(), font1_a_at(10, 100));
}

TEST_F(DrawGlyph, CodesWithoutAGlyphDrawNothing) {
    for (int n = 1; n <= 5; ++n) {
        font = font_of(n);
        for (int c : {0, 1, 5, 11, -1, 169, 255, 32767})
            draw_glyph(c, 10, 100);
        if (n == 3) draw_glyph(127, 10, 100);
        EXPECT_TRUE(pixels.empty()) << "font " << n << ": " << show_dots(dots());
    }
}

TEST_F(DrawGlyph, MarkersDrawInEveryFontWithinTheirBox) {
    for (int n = 1; n <= 5; ++n) {
        font = font_of(n);
        for (int c = 12; c <= 31; ++c) {
            pixels.clear();
            draw_glyph(c, 50, 100);
            const glyph_desc g = glyph_of(font, c);
            EXPECT_FALSE(pixels.empty()) << "font " << n << " code " << c;
            for (auto& d : pixels) {
                EXPECT_TRUE(d.first >= 50 && d.first < 50 + g.gwidth && d.second >= 100 &&
                            d.second < 100 + g.gheight)
                    << "font " << n << " code " << c;
            }
        }
    }
}

TEST_F(DrawGlyph, GlyphOfDecodesLittleEndianFieldsAndIsZeroOutside) {
    const glyph_desc a = glyph_of(font, 'A');
    EXPECT_EQ(a.gwidth, 6);
    EXPECT_EQ(a.gheight, 12);
    EXPECT_EQ(a.gxoff, 0);
    EXPECT_EQ(a.gtopoff, -7);  // a negative field: 0xF9 0xFF
    EXPECT_EQ(a.gadvance, 6);
    EXPECT_EQ(a.greserved, 0);
    EXPECT_EQ(a.gbits, 636);
    for (int c : {-1, 169, 1000}) {
        const glyph_desc z = glyph_of(font, c);
        EXPECT_EQ(z.gwidth | z.gheight | z.gxoff | z.gtopoff | z.gadvance | z.gbits, 0) << c;
    }
    font = font_of(5);
    EXPECT_EQ(glyph_of(font, 'A').gtopoff, 12);
    EXPECT_EQ(glyph_of(font, '|').gtopoff, 15);
    EXPECT_EQ(font.desc, bitmap_font_desc[5]);
    font = font_of(9);  // not a bitmap font: no tables, no glyphs
    EXPECT_EQ(font.desc, nullptr);
    EXPECT_EQ(glyph_of(font, 'A').gwidth, 0);
}

}  // namespace
}  // namespace gelvane::test
