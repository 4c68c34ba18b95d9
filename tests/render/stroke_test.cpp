// The stroke font: transforming design points, the worked glyph, rounding,
// codes without strokes, and sizes that a design size of 0 or a huge
// character size would make undefined.
#include <gtest/gtest.h>

#include "render/fonts/fonts.h"
#include "text_fixture.h"

namespace gelvane::test {
namespace {

class Stroke : public text_fixture {
protected:
    // The pixels that draw_line itself sets for the given segments.
    dot_set lines(const std::vector<std::array<int, 4>>& segs) {
        std::vector<dot> saved;
        saved.swap(pixels);
        for (auto& s : segs)
            draw_line(session, static_cast<std::int16_t>(s[0]), static_cast<std::int16_t>(s[1]),
                      static_cast<std::int16_t>(s[2]), static_cast<std::int16_t>(s[3]));
        dot_set out = dots();
        pixels.swap(saved);
        return out;
    }

    // Draws glyph c from the font's design points, each scaled where it is
    // used, as stroke_to places a single point.
    void glyph_point_by_point(int c) {
        const int offset = stroke_font_index[c];
        if (offset <= 0 || offset >= stroke_font_data_size) return;
        for (const std::uint8_t* p = stroke_font_data + offset + 2; *p != 0; p += 2) {
            const bool pen = p[0] < 100;
            stroke_to(session, pen, pen ? p[0] - 50 : p[0] - 150, p[1] - 50);
        }
    }
};

// Glyphs are scaled once per character size and placed by adding offsets:
// every glyph at every size and position, the size changing between
// glyphs, sets the dots and leaves the pen where scaling each design point
// at its use does. Runs longer than the calls they are drawn in carry the
// pen from call to call.
TEST_F(Stroke, ScaledOnceGlyphsDrawWhatPointByPointScalingDraws) {
    const std::pair<int, int> sizes[] = {{22, 32}, {11, 16}, {7, 9}, {28, 40}, {-15, 23},
                                         {1000, 3}, {0, 32}, {32767, -32768}};
    const std::pair<int, int> origins[] = {{100, 150}, {3, 290}, {397, 1}, {-5, 160}, {32760, -32760}, {-32768, 32767}};
    for (const auto& [x, y] : origins)
        for (const auto& [w, h] : sizes) {
            set_char_size(session, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
            for (int c = 0; c < 128; ++c) {
                const std::string what =
                    "glyph " + std::to_string(c) + " size " + std::to_string(w) + "," + std::to_string(h) + " at " +
                    std::to_string(x) + "," + std::to_string(y);
                dot_set drawn[2];
                std::int16_t pen[2][2];
                for (int by_point = 0; by_point < 2; ++by_point) {
                    pixels.clear();
                    session.reading.curx = static_cast<std::int16_t>(x);
                    session.reading.cury = static_cast<std::int16_t>(y);
                    session.reading.penx = 7;
                    session.reading.peny = 9;
                    if (by_point)
                        glyph_point_by_point(c);
                    else
                        stroke_glyph(session, static_cast<std::int16_t>(c));
                    drawn[by_point] = dots();
                    pen[by_point][0] = session.reading.penx;
                    pen[by_point][1] = session.reading.peny;
                }
                EXPECT_EQ(drawn[0], drawn[1]) << what;
                EXPECT_EQ(pen[0][0], pen[1][0]) << what;
                EXPECT_EQ(pen[0][1], pen[1][1]) << what;
            }
        }
    pixels.clear();

    std::string run;
    for (int c = 0x21; c < 0x7F; ++c) run += static_cast<char>(c);
    run += run;  // 188 glyphs: three calls of the drawing
    for (const auto& [w, h] : sizes) {
        set_char_size(session, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
        session.reading.curx = 5;
        session.reading.cury = 150;
        text(run);
        const dot_set cached = dots();
        const reading_state after = session.reading;
        pixels.clear();
        session.reading.curx = 5;
        session.reading.cury = 150;
        session.reading.penx = 0;
        session.reading.peny = 0;
        for (const char c : run) {
            glyph_point_by_point(c);
            session.reading.curx = add16(session.reading.curx, session.reading.charw);
        }
        const std::string what = "run at size " + std::to_string(w) + "," + std::to_string(h);
        EXPECT_EQ(dots(), cached) << what;
        EXPECT_EQ(session.reading.curx, after.curx) << what;
        EXPECT_EQ(session.reading.penx, after.penx) << what;
        EXPECT_EQ(session.reading.peny, after.peny) << what;
        pixels.clear();
        session.reading.penx = 0;
        session.reading.peny = 0;
    }
}

TEST_F(Stroke, WorkedGlyphADrawsItsSixSegments) {
    session.reading.curx = 100;
    session.reading.cury = 200;
    stroke_glyph(session, 'A');
    const dot_set want = lines({{100, 212, 94, 191},
                                {100, 212, 106, 191},
                                {100, 209, 105, 191},
                                {95, 197, 104, 197},
                                {92, 191, 97, 191},
                                {103, 191, 108, 191}});
    EXPECT_EQ(dots(), want) << show_dots(dots());
    EXPECT_EQ(session.reading.penx, 108);
    EXPECT_EQ(session.reading.peny, 191);
    EXPECT_EQ(session.reading.curx, 100) << "stroke_glyph does not advance";
}

TEST_F(Stroke, PointsRoundHalvesAwayFromZero) {
    session.reading.curx = 100;
    session.reading.cury = 200;
    set_char_size(session, 11, 16);  // both scales 0.5
    struct {
        int dx, dy, x, y;
    } cases[] = {
        {-5, 0, 97, 200}, {5, 0, 103, 200},  // -2.5 and 2.5
        {1, 0, 101, 200}, {-1, 0, 99, 200},  // 0.5 and -0.5
        {4, 0, 102, 200}, {0, 5, 100, 197},  // design y grows downward
        {0, -5, 100, 203}, {0, 16, 100, 192},
    };
    for (auto c : cases) {
        stroke_to(session, false, c.dx, c.dy);
        EXPECT_EQ(session.reading.penx, c.x) << c.dx << "," << c.dy;
        EXPECT_EQ(session.reading.peny, c.y) << c.dx << "," << c.dy;
    }
    EXPECT_TRUE(pixels.empty()) << "moves draw nothing";
    stroke_to(session, true, 5, 0);  // a stroke from the last point
    EXPECT_EQ(dots(), lines({{100, 192, 103, 200}}));
}

TEST_F(Stroke, CodesWithoutStrokesDrawNothingButAdvance) {
    const std::string s = std::string(" \\_~\x7f\x01\x1f", 7) + "\x80\xa8\xff";
    session.reading.curx = 50;
    session.reading.cury = 100;
    text(s);
    EXPECT_TRUE(pixels.empty()) << show_dots(dots());
    EXPECT_EQ(session.reading.curx, 50 + 22 * 10);
    for (int c : {-1, 128, 32767, -32768}) stroke_glyph(session, static_cast<std::int16_t>(c));
    EXPECT_TRUE(pixels.empty());
}

TEST_F(Stroke, ThreeCharactersAdvanceByThreeWidths) {
    session.reading.curx = 40;
    session.reading.cury = 100;
    text("HIJ");
    EXPECT_EQ(session.reading.curx, 40 + 66);
    EXPECT_FALSE(pixels.empty());
}

TEST_F(Stroke, GlyphsAreSolidWhateverTheLineType) {
    session.reading.curx = 100;
    session.reading.cury = 200;
    stroke_glyph(session, 'W');
    const dot_set solid = dots();
    pixels.clear();
    dev.linetype = 3;
    dev.dashbits = 0xAA;
    dev.dashstep = 20;
    stroke_glyph(session, 'W');
    EXPECT_EQ(dots(), solid);
}

TEST_F(Stroke, ExcludedColourPassDrawsNothingAndAdvancesTheSame) {
    session.reading.curx = 10;
    session.reading.cury = 100;
    dev.passoff = 1;
    text("AB");
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(session.reading.curx, 10 + 44);
}

// A design size of 0 gives scale 0: every point of a glyph lands on its
// origin, so a glyph is at most one dot.
TEST_F(Stroke, ZeroDesignSizeCollapsesGlyphsOntoTheirOrigin) {
    run.keywords.HCWIDTH = 0;
    run.keywords.HCHEIGHT = 0;
    set_char_size(session, 22, 32);
    EXPECT_EQ(session.reading.xscale, 0.0);
    EXPECT_EQ(session.reading.yscale, 0.0);
    session.reading.curx = 100;
    session.reading.cury = 200;
    text("AM");
    EXPECT_EQ(dots(), (dot_set{{100, 200}, {122, 200}}));
    EXPECT_EQ(session.reading.curx, 144);

    run.keywords.HCWIDTH = 22;  // one axis only
    set_char_size(session, 22, 32);
    EXPECT_EQ(session.reading.xscale, 1.0);
    EXPECT_EQ(session.reading.yscale, 0.0);
}

// Character sizes that scale a design point past the 16-bit range clamp the
// point to the end of the range instead of wrapping.
TEST_F(Stroke, OversizedPointsClampToTheSixteenBitRange) {
    run.keywords.HCWIDTH = 1;
    run.keywords.HCHEIGHT = 1;
    set_char_size(session, 32767, -32768);
    session.reading.curx = 0;
    session.reading.cury = 0;
    struct {
        int dx, dy, x, y;
    } cases[] = {
        {105, 0, 32767, 0},   {-50, 0, -32768, 0}, {0, 205, 0, 32767},
        {0, -50, 0, -32768},  {1, 0, 32767, 0},    {0, 0, 0, 0},
    };
    for (auto c : cases) {
        stroke_to(session, false, c.dx, c.dy);
        EXPECT_EQ(session.reading.penx, c.x) << c.dx << "," << c.dy;
        EXPECT_EQ(session.reading.peny, c.y) << c.dx << "," << c.dy;
    }
    // A whole glyph at that size draws without fault.
    session.reading.curx = 200;
    session.reading.cury = 150;
    stroke_glyph(session, 'A');
}

}  // namespace
}  // namespace gelvane::test
