// Dashed lines and hatched boxes, drawn into small bands with the real
// setters.
#include <gtest/gtest.h>

#include <cstring>

#include "render/line_fixture.h"
#include "render/style.h"

using namespace gelvane;
using namespace gelvane::test;

namespace {

int g_driver_runs = 0;
void driver_xrun(band_context& band, const linestep& s) {
    ++g_driver_runs;
    default_xrun(band, s);
}

class Styles : public ::testing::Test, public draw_fixture {
protected:
    void page(std::int16_t w, std::int16_t h, std::int16_t res = 1) {
        page_geom g;
        g.WIDTH = static_cast<std::int16_t>(w * res);
        g.HEIGHT = static_cast<std::int16_t>(h * res);
        g.XRES = g.YRES = res;
        setup(g);
    }
    // The line type as the line-type command leaves it.
    void line_type(std::uint8_t pattern, std::int16_t ltmult) {
        run.keywords.LTMULT = ltmult;
        dev.dashbits = pattern;
        dev.dashstep = static_cast<std::int16_t>(10 * ltmult);
    }
    // Which pixels of a path are set: one character per pixel.
    std::string along(int x0, int y0, int dx, int dy, int n) {
        const dot_set d = band_dots();
        std::string s;
        for (int i = 0; i < n; ++i) s += d.count({x0 + i * dx, y0 + i * dy}) ? '#' : '.';
        return s;
    }
    dot_set box(int x, int y, int w, int h, std::int16_t pattern) {
        clear();
        session.reading.fillpat = pattern;
        fill_box(session, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                 static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
        return band_dots();
    }
};

TEST_F(Styles, DashPatternBitsCoverLtmultUnitsAndAtLeastOnePixel) {
    struct {
        std::int16_t ltmult, res;
        int dy;  // 0 horizontal, 1 at 45 degrees
        const char* want;
    } cases[] = {
        {2, 1, 0, "########........########........#"},
        {2, 1, 1, "########........########........#"},
        {4, 1, 0, "################................#"},
        {4, 1, 1, "############............#########"},
        {2, 4, 0, "####....####....####....####....#"},  // a step of 4 units: one bit per pixel
    };
    for (auto& c : cases) {
        page(40, 40, c.res);
        dev.diagstep = c.res == 1 ? 14 : 56;
        line_type(0xF0, c.ltmult);
        const int n = 33;
        draw_styled_line(session, 0, 0, static_cast<std::int16_t>((n - 1) * c.res),
                         static_cast<std::int16_t>(c.dy * (n - 1) * c.res));
        EXPECT_EQ(c.want, along(0, 0, 1, c.dy, n)) << "LTMULT " << c.ltmult << " dy " << c.dy;
    }
}

TEST_F(Styles, NextStyledLineContinuesThePattern) {
    page(32, 8);
    line_type(0xF0, 2);
    draw_styled_line(session, 0, 0, 5, 0);
    draw_styled_line(session, 0, 2, 20, 2);
    EXPECT_EQ("######", along(0, 0, 1, 0, 6));
    EXPECT_EQ("###........########..", along(0, 2, 1, 0, 21));
    EXPECT_EQ(dev.dashbits, 0x0F);
    EXPECT_EQ(dev.dashstep, 10);
}

// The pattern advances over the line's dots on the whole page, so a band
// that sees only part of the line prints the part of the page's dashes.
TEST_F(Styles, DotsOutsideTheWindowAdvanceThePatternAndStayBlank) {
    page(32, 8);
    window(10, 32, 0, 8);
    line_type(0xF0, 2);
    draw_styled_line(session, 0, 0, 25, 0);
    EXPECT_EQ("................########...", along(0, 0, 1, 0, 27));
    // 25 steps of 10 units over stretches of 20: twelve rotations, as on the page.
    EXPECT_EQ(dev.dashbits, 0x0F);
    EXPECT_EQ(dev.dashstep, 10);
}

TEST_F(Styles, PatternedLinesGoDotByDotThroughTheSetter) {
    page(16, 8);
    fmt.xrun = driver_xrun;
    g_driver_runs = 0;
    line_type(0xAA, 1);
    draw_styled_line(session, 0, 0, 7, 0);
    EXPECT_EQ(g_driver_runs, 0);
    EXPECT_EQ("#.#.#.#.", along(0, 0, 1, 0, 8));

    line_type(0xFF, 1);  // solid: straight to draw_line and the driver's run
    draw_styled_line(session, 0, 1, 7, 1);
    EXPECT_EQ(g_driver_runs, 1);
    EXPECT_EQ("########", along(0, 1, 1, 0, 8));
}

// Box (0, 0) to (12, 8) on a grid of 4, one input unit per pixel.
TEST_F(Styles, EachHatchPatternSetsItsDots) {
    struct {
        std::int16_t pattern;
        std::vector<std::string> rows;  // top row first
    } cases[] = {
        {1, {"...#...#...#", "..#...#...#.", ".#...#...#..", "#...#...#...",
             "...#...#...#", "..#...#...#.", ".#...#...#..", "#...#...#..."}},
        {2, {"#...#...#...", ".#...#...#..", "..#...#...#.", "...#...#...#",
             "#...#...#...", ".#...#...#..", "..#...#...#.", "...#...#...#"}},
        {3, {"#...#...#...", "#...#...#...", "#...#...#...", "#...#...#...",
             "#...#...#...", "#...#...#...", "#...#...#...", "#...#...#..."}},
        {4, {"............", "............", "............", "############",
             "............", "............", "............", "############"}},
        {5, {"#..##..##..#", ".##..##..##.", ".##..##..##.", "#..##..##..#",
             "#..##..##..#", ".##..##..##.", ".##..##..##.", "#..##..##..#"}},
        {6, {"#...#...#...", "#...#...#...", "#...#...#...", "############",
             "#...#...#...", "#...#...#...", "#...#...#...", "############"}},
        {7, {"############", "############", "############", "############",
             "############", "############", "############", "############"}},
        {8, {"....####....", "....####....", "....####....", "....####....",
             "####....####", "####....####", "####....####", "####....####"}},
        {0, {}},
        {9, {}},
        {-1, {}},
    };
    page(16, 12);
    run.keywords.SHDELTA = 4;
    for (auto& c : cases)
        EXPECT_EQ(show(picture(c.rows), 200), show(box(0, 0, 12, 8, c.pattern), 200))
            << "pattern " << c.pattern;
}

TEST_F(Styles, HatchGridIsAnchoredAtThePageOrigin) {
    page(24, 12);
    run.keywords.SHDELTA = 4;
    dot_set want;
    for (int x : {8, 12})
        for (int y = 3; y < 9; ++y) want.insert({x, y});
    EXPECT_EQ(show(want, 100), show(box(5, 3, 10, 6, 3), 100));

    // Two boxes side by side: one set of vertical lines across both.
    clear();
    session.reading.fillpat = 3;
    fill_box(session, 0, 0, 10, 8);
    fill_box(session, 10, 0, 10, 8);
    want.clear();
    for (int x : {0, 4, 8, 12, 16})
        for (int y = 0; y < 8; ++y) want.insert({x, y});
    EXPECT_EQ(show(want, 100), show(band_dots(), 100));
}

TEST_F(Styles, BoxesAreCutToWholePixelsAndToThePage) {
    page(16, 16, 2);
    run.keywords.SHDELTA = 4;
    dot_set want;
    for (int x = 1; x < 5; ++x)
        for (int y = 1; y < 5; ++y) want.insert({x, y});
    EXPECT_EQ(show(want, 100), show(box(3, 3, 8, 8, 7), 100));

    page(16, 12);
    want.clear();
    for (int x = 10; x < 16; ++x)
        for (int y = 2; y < 5; ++y) want.insert({x, y});
    EXPECT_EQ(show(want, 100), show(box(10, 2, 100, 3, 7), 100));

    EXPECT_TRUE(box(8, 2, -4, 4, 7).empty());
    EXPECT_TRUE(box(8, 6, 4, -4, 7).empty());
    EXPECT_TRUE(box(8, 6, 0, 4, 7).empty());
}

TEST_F(Styles, BoxFillPutsTheClipWindowBackExactly) {
    page(16, 12);
    // Input bounds that are not the pixel bounds scaled: they must come back
    // as they were, not rederived.
    dev.nleftx = -3;
    dev.nrightx = 17;
    dev.nboty = 1;
    dev.ntopy = 12;
    const gelvane::window before{dev.nleftx, dev.nrightx, dev.nboty, dev.ntopy,
                             dev.nrleftx, dev.nrrightx, dev.nrboty, dev.nrtopy};
    box(4, 4, 4, 4, 7);
    const gelvane::window after{dev.nleftx, dev.nrightx, dev.nboty, dev.ntopy,
                            dev.nrleftx, dev.nrrightx, dev.nrboty, dev.nrtopy};
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));

    clear();
    draw_line(session, 0, 11, 15, 11);
    draw_line(session, 15, 1, 15, 11);
    EXPECT_EQ("################", along(0, 11, 1, 0, 16));
    EXPECT_EQ("###########", along(15, 1, 0, 1, 11));
}

TEST_F(Styles, HatchLinesComeOneAtATime) {
    page(16, 12);
    run.keywords.SHDELTA = 4;
    const box4 b{0, 0, 12, 8};
    auto lines = [&](std::int16_t pattern) {
        std::vector<std::pair<int, box4>> out;
        box4 line{};
        for (int st = hatch_next(b, pattern, dev.YRES, run.keywords.SHDELTA, 0, line); st != 0 && out.size() < 100;
             st = hatch_next(b, pattern, dev.YRES, run.keywords.SHDELTA, st, line))
            out.push_back({st, line});
        return out;
    };
    auto same = [](const box4& a, const box4& w) {
        return a.x0 == w.x0 && a.y0 == w.y0 && a.x1 == w.x1 && a.y1 == w.y1;
    };
    const auto p1 = lines(1), p2 = lines(2), p5 = lines(5), p8 = lines(8);
    ASSERT_EQ(p1.size(), 6u);
    ASSERT_EQ(p2.size(), 7u);
    EXPECT_TRUE(same(p1[0].second, {-12, 0, 0, 12}));
    EXPECT_TRUE(same(p2[0].second, {-13, 12, -1, 0}));
    EXPECT_TRUE(same(p2[6].second, {11, 12, 23, 0}));
    ASSERT_EQ(p5.size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(p5[i].first, i < 6 ? 1 : 2) << i;
        EXPECT_TRUE(same(p5[i].second, i < 6 ? p1[i].second : p2[i - 6].second)) << i;
    }
    ASSERT_EQ(p8.size(), 12u);  // two squares on rows 0..3, one on rows 4..7
    EXPECT_TRUE(same(p8[1].second, {8, 0, 11, 0}));
    EXPECT_TRUE(same(p8[2].second, {0, 1, 3, 1}));
    EXPECT_TRUE(same(p8[8].second, {4, 4, 7, 4}));

    // The first line comes even when the box has no room for it.
    box4 line{};
    const box4 empty{0, 0, 0, 0};
    EXPECT_NE(hatch_next(empty, 3, dev.YRES, run.keywords.SHDELTA, 0, line), 0);
    EXPECT_TRUE(same(line, {0, 0, 0, 4}));
    EXPECT_EQ(hatch_next(empty, 3, dev.YRES, run.keywords.SHDELTA, 1, line), 0);
}

// A tall box reaching far left of the page: its first diagonals start below
// -32768. Cut at the end of the number range rather than wrapped round,
// they leave only the regular hatch on the page.
TEST_F(Styles, DiagonalsPastTheNumberRangeKeepTheirSlope) {
    page(64, 520);
    run.keywords.SHDELTA = 8;
    dot_set slash, backslash;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 520; ++y) {
            if ((x - y) % 8 == 0) slash.insert({x, y});
            if ((x + y) % 8 == 7) backslash.insert({x, y});
        }
    EXPECT_EQ("", set_diff(slash, box(-32000, 0, 32767, 1000, 1)));
    EXPECT_EQ("", set_diff(backslash, box(-32000, 0, 32767, 1000, 2)));
}

// Boxes at the top of the 16-bit range: the lines stop at the box edge
// instead of wrapping around and starting over.
TEST_F(Styles, HatchLinesEndAtTheTopOfTheNumberRange) {
    page(16, 12);
    auto count = [this](const box4& b, std::int16_t pattern) {
        box4 line{};
        int n = 0;
        for (int st = hatch_next(b, pattern, dev.YRES, run.keywords.SHDELTA, 0, line); st != 0 && n < 200000;
             st = hatch_next(b, pattern, dev.YRES, run.keywords.SHDELTA, st, line))
            ++n;
        return n;
    };
    run.keywords.SHDELTA = 8;
    EXPECT_EQ(count({32000, 0, 32767, 8}, 3), 96);
    EXPECT_EQ(count({0, 32000, 8, 32767}, 4), 96);
    EXPECT_EQ(count({0, 32000, 8, 32767}, 7), 767);
    // Eight rows with a square at 32752, seven with one at 32760; the odd
    // rows of the last box would start their squares past 32767.
    EXPECT_EQ(count({32752, 32752, 32767, 32767}, 8), 15);
    EXPECT_EQ(count({32760, 32760, 32767, 32767}, 8), 0);
    EXPECT_EQ(count({32000, 0, 32767, 8}, 1), 98);
    run.keywords.SHDELTA = 0;  // spacing below 1 counts as 1
    EXPECT_EQ(count({0, 0, 5, 5}, 3), 5);
}

}  // namespace
