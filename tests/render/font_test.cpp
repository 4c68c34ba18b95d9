// The built-in font tables: record and table formats, metrics, coverage and
// the two worked glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/fonts/fonts.h"

namespace gelvane {
namespace {

// ---------------------------------------------------------------- stroke font

struct stroke_point {
    bool pen;
    int x, y;
};

// Decodes the record at offset; sets end to the offset after its 0 byte.
std::vector<stroke_point> stroke_record(int offset, int& end) {
    std::vector<stroke_point> pts;
    int p = offset + 2;
    while (p < stroke_font_data_size && stroke_font_data[p] != 0) {
        const int b = stroke_font_data[p];
        const bool pen = b < 100;
        pts.push_back({pen, pen ? b - 50 : b - 150, stroke_font_data[p + 1] - 50});
        p += 2;
    }
    end = p + 1;
    return pts;
}

TEST(StrokeFont, WorkedGlyphAIsByteExact) {
    const std::uint8_t want[27] = {41, 59, 150, 38, 44, 59, 150, 38, 56, 59, 150, 41, 55, 59,
                                   145, 53, 54, 53, 142, 59, 47, 59, 153, 59, 58, 59, 0};
    const int off = stroke_font_index[std::size_t{'A'}];
    ASSERT_GT(off, 0);
    ASSERT_LE(off + 27, stroke_font_data_size);
    for (int i = 0; i < 27; ++i) EXPECT_EQ(stroke_font_data[off + i], want[i]) << "byte " << i;
}

TEST(StrokeFont, RecordsFollowInCodeOrderFromOffsetOne) {
    EXPECT_EQ(stroke_font_data[0], 0);
    for (int c = 0; c < 32; ++c) EXPECT_EQ(stroke_font_index[c], 0) << c;
    int expect = 1;
    for (int c = 32; c < 128; ++c) {
        ASSERT_EQ(stroke_font_index[c], expect) << "code " << c;
        int end = 0;
        stroke_record(expect, end);
        ASSERT_LE(end, stroke_font_data_size) << "code " << c;
        expect = end;
    }
    EXPECT_EQ(expect, stroke_font_data_size) << "no bytes after the last record";
}

TEST(StrokeFont, GlyphsStayOnTheDesignGrid) {
    for (int c = 32; c < 128; ++c) {
        int end = 0;
        const auto pts = stroke_record(stroke_font_index[c], end);
        const bool empty = c == ' ' || c == '\\' || c == '_' || c == '~' || c == 127;
        EXPECT_EQ(pts.empty(), empty) << "code " << c;
        if (pts.empty()) continue;
        EXPECT_FALSE(pts[0].pen) << "code " << c << " must start with a move";
        for (auto& p : pts) {
            EXPECT_TRUE(p.x >= -8 && p.x <= 9) << "code " << c << " x " << p.x;
            EXPECT_TRUE(p.y >= -16 && p.y <= 16) << "code " << c << " y " << p.y;
        }
    }
    // Capitals span -12 to the baseline at 9; descenders reach below it.
    for (int c : {'E', 'H', 'T'}) {
        int end = 0, top = 99, bottom = -99;
        for (auto& p : stroke_record(stroke_font_index[c], end)) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        EXPECT_EQ(top, -12) << char(c);
        EXPECT_EQ(bottom, 9) << char(c);
    }
    int end = 0, bottom = -99;
    for (auto& p : stroke_record(stroke_font_index[std::size_t{'p'}], end)) bottom = std::max(bottom, p.y);
    EXPECT_EQ(bottom, 16);
}

// ---------------------------------------------------------------- bitmap fonts

struct desc {
    int gwidth, gheight, gxoff, gtopoff, gadvance, greserved, gbits;
};

desc desc_of(int font, int code) {
    const std::uint8_t* p = bitmap_font_desc[font] + code * glyph_desc_bytes;
    int f[7];
    for (int k = 0; k < 7; ++k) {
        const int v = p[2 * k] | (p[2 * k + 1] << 8);
        f[k] = v >= 0x8000 ? v - 0x10000 : v;
    }
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
}

struct font_metrics {
    int font, width, height, topoff, advance, table_bytes;  // width 0: proportional
    int cell;  // the columns a character is designed to stand in
};
// The font table: boxes, top offsets, advances and table sizes. Font 5's
// table holds its bar in an 11-column box, so that the bar stands in the
// middle of its cell.
const font_metrics metrics[] = {
    {1, 6, 12, -7, 6, 1884, 6},    {2, 7, 10, -7, 9, 2198, 7},      {3, 9, 13, -10, 9, 2808, 9},
    {4, 0, 20, -14, 12, 0, 12},    {5, 20, 40, 12, 20, 15644, 20},
};

// Where a glyph has ink: columns x0..x1 and rows y0..y1 of its box (x1 -1
// when it has none).
struct ink_box {
    int x0 = 99, x1 = -1, y0 = 99, y1 = -1;
};

ink_box ink_of(int font, int code) {
    const desc d = desc_of(font, code);
    const int b = (d.gheight + 7) / 8;
    ink_box e;
    for (int col = 0; col < d.gwidth; ++col)
        for (int row = 0; row < d.gheight; ++row)
            if ((bitmap_font_bits[font][d.gbits + b * col + row / 8] >> (row % 8)) & 1) {
                e.x0 = std::min(e.x0, col);
                e.x1 = std::max(e.x1, col);
                e.y0 = std::min(e.y0, row);
                e.y1 = std::max(e.y1, row);
            }
    return e;
}

TEST(BitmapFonts, WorkedGlyphFont1A) {
    const desc a = desc_of(1, 'A');
    EXPECT_EQ(a.gwidth, 6);
    EXPECT_EQ(a.gheight, 12);
    EXPECT_EQ(a.gxoff, 0);
    EXPECT_EQ(a.gtopoff, -7);
    EXPECT_EQ(a.gadvance, 6);
    EXPECT_EQ(a.greserved, 0);
    EXPECT_EQ(a.gbits, 636);
    const std::uint8_t want[12] = {0xF0, 0x03, 0x80, 0x04, 0x80, 0x04, 0x80, 0x04, 0xF0, 0x03, 0x00, 0x00};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(bitmap_font_bits[1][636 + i], want[i]) << "byte " << i;
}

TEST(BitmapFonts, DescriptorsFollowTheFontTable) {
    for (auto& m : metrics) {
        for (int c = 0; c < bitmap_font_codes; ++c) {
            const desc d = desc_of(m.font, c);
            const bool none = c < 12 || (c == 127 && m.font == 3);
            if (none) {
                EXPECT_EQ(d.gwidth | d.gheight | d.gxoff | d.gtopoff | d.gadvance | d.greserved | d.gbits, 0)
                    << "font " << m.font << " code " << c << " must be all zero";
                continue;
            }
            SCOPED_TRACE("font " + std::to_string(m.font) + " code " + std::to_string(c));
            EXPECT_EQ(d.greserved, 0);
            EXPECT_EQ(d.gadvance, m.advance);
            if (m.font == 5 && c == 124) {  // the bar: two columns, nine in from the left
                EXPECT_EQ(d.gwidth, 11);
                EXPECT_EQ(d.gheight, 28);
                EXPECT_EQ(d.gxoff, 9);
                EXPECT_EQ(d.gtopoff, 15);
                const ink_box e = ink_of(5, c);
                EXPECT_EQ(e.x0, 9);
                EXPECT_EQ(e.x1, 10);
                continue;
            }
            EXPECT_EQ(d.gheight, m.height);
            EXPECT_EQ(d.gtopoff, m.topoff);
            if (m.width) {
                EXPECT_EQ(d.gwidth, m.width);
                EXPECT_EQ(d.gxoff, 0);
            } else {
                EXPECT_GE(d.gwidth, 1);
                EXPECT_LE(d.gwidth, 12);
                EXPECT_GE(d.gxoff, 0);
                EXPECT_LE(d.gxoff, 4);
                if (c >= 12 && c <= 31) {
                    EXPECT_EQ(d.gwidth, 10) << "symbols are 10 wide";
                }
            }
        }
    }
}

TEST(BitmapFonts, GlyphsAreStoredInCodeOrderWithoutGaps) {
    for (auto& m : metrics) {
        int next = 0, columns = 0;
        for (int c = 0; c < bitmap_font_codes; ++c) {
            const desc d = desc_of(m.font, c);
            if (d.gwidth == 0) continue;
            EXPECT_EQ(d.gbits, next) << "font " << m.font << " code " << c;
            next += d.gwidth * ((d.gheight + 7) / 8);
            columns += d.gwidth;
        }
        EXPECT_EQ(next, bitmap_font_bits_size[m.font]) << "font " << m.font;
        if (m.table_bytes) {
            EXPECT_EQ(bitmap_font_bits_size[m.font], m.table_bytes) << "font " << m.font;
        }
        if (m.font == 4) {
            EXPECT_EQ(bitmap_font_bits_size[4], 3 * columns);
        }
    }
}

// Every glyph has ink where it should and none outside its box: the bits
// above gheight in a column's top byte are clear, as the EPSON8 text copy
// relies on.
TEST(BitmapFonts, InkStaysInsideTheBox) {
    for (auto& m : metrics) {
        for (int c = 12; c < bitmap_font_codes; ++c) {
            const desc d = desc_of(m.font, c);
            if (d.gwidth == 0) continue;
            const int b = (d.gheight + 7) / 8;
            int ink = 0;
            for (int col = 0; col < d.gwidth; ++col) {
                for (int row = 0; row < 8 * b; ++row) {
                    const bool set = (bitmap_font_bits[m.font][d.gbits + b * col + row / 8] >> (row % 8)) & 1;
                    if (row >= d.gheight) {
                        EXPECT_FALSE(set) << "font " << m.font << " code " << c;
                    }
                    ink += set;
                }
            }
            EXPECT_EQ(ink == 0, c == ' ') << "font " << m.font << " code " << c;
        }
    }
}

// The flat marker forms are lower than the normal ones, equally wide.
TEST(BitmapFonts, FlatMarkersAreLowerThanTheNormalOnes) {
    auto extent = [](int font, int code, int& w, int& h) {
        const ink_box e = ink_of(font, code);
        w = e.x1 - e.x0 + 1;
        h = e.y1 - e.y0 + 1;
    };
    for (int font = 1; font <= 5; ++font) {
        for (int n = 0; n < 10; ++n) {
            int fw, fh, w, h;
            extent(font, 12 + n, fw, fh);
            extent(font, 22 + n, w, h);
            EXPECT_EQ(fw, w) << "font " << font << " symbol " << n;
            EXPECT_LT(fh, h) << "font " << font << " symbol " << n;
            EXPECT_EQ(w, h) << "font " << font << " symbol " << n << " is as high as wide";
        }
    }
}

// Text is set on a fixed pitch and each box is drawn from the left edge of
// its cell, so every printable character must stand in the middle of the
// cell it was designed for: a narrow letter cut to its ink at the cell's left
// edge would read "qui ck br own".
TEST(BitmapFonts, PrintableCharactersStandInTheMiddleOfTheirCells) {
    for (auto& m : metrics) {
        for (int c = 33; c < 127; ++c) {
            const ink_box e = ink_of(m.font, c);
            const double off = (e.x0 + e.x1) / 2.0 - (m.cell - 1) / 2.0;
            EXPECT_LE(std::abs(off), m.cell / 4.0)
                << "font " << m.font << " '" << char(c) << "' ink in columns " << e.x0 << ".." << e.x1
                << " of a " << m.cell << "-column cell";
        }
    }
}

}  // namespace
}  // namespace gelvane
