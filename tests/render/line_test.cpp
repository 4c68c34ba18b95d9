// Clipped line drawing and the pixel setters, in process on small bands.
#include <gtest/gtest.h>

#include <random>

#include "render/line_fixture.h"

using namespace gelvane;
using namespace gelvane::test;

namespace {

// What draw_line hands on: the pixels setpix receives, the runs it starts.
std::vector<dot> g_calls;
// The step records handed to the recording runs, kept by value so a test can compare every field
// after the draw. Each entry belongs to one run, while g_calls gets one entry for each dot.
std::vector<linestep> g_runs;
// Stands in for a format's setter and writes nothing to the band, so band_dots() stays empty while
// it is installed. The recorders receive no fixture among their arguments, which is why the
// vectors they fill live at file level.
void record_pix(band_context&, std::int16_t x, std::int16_t y) { g_calls.push_back({x, y}); }
// Notes the step record, then passes it on to the stepping run. That run sends its dots through
// the installed setter, so with record_pix in place g_calls also receives the run's dots in
// drawing order.
void record_xrun(band_context& band, const linestep& s) {
    g_runs.push_back(s);
    default_xrun(band, s);
}
void record_yrun(band_context& band, const linestep& s) {
    g_runs.push_back(s);
    default_yrun(band, s);
}

// Joins the drawing page to gtest's fixture. The page, device and routine table are new for each
// test, but the recorded vectors are shared by the whole program.
class DrawLine : public ::testing::Test, public draw_fixture {
protected:
    // Without this, calls recorded by an earlier test would be counted in the next one, because
    // g_calls and g_runs outlive the fixture object.
    void SetUp() override {
        g_calls.clear();
        g_runs.clear();
    }
    // A page of w x h pixels at one input unit per pixel, one band.
    void page(std::int16_t w, std::int16_t h) {
        // The other fields keep their defaults: GENERAL format with column bytes eight rows high,
        // and the direct runs. A test that calls page() and not recording() therefore goes through
        // direct_xrun and direct_yrun.
        page_geom g;
        g.WIDTH = w;
        g.HEIGHT = h;
        setup(g);
    }
    // Replaces routines in fmt, the table dev.fmt points to, so the next draw already uses them.
    // Call it after setup(), which resets fmt and would put the format's own routines back.
    void recording() {
        fmt.setpix = record_pix;
        fmt.xrun = record_xrun;
        fmt.yrun = record_yrun;
    }
    // Draws one line on an emptied band and reads the result back as page dots. The window is left
    // as the test set it. Coordinates are narrowed to 16 bits, so arguments outside that range
    // would wrap before draw_line sees them.
    dot_set line_dots(int x0, int y0, int x1, int y1) {
        clear();
        draw_line(session, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                  static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
        return band_dots();
    }
};

// Pins the rule for exact halves. From (0,0) to (2,1) the ideal height at column 1 is 0.5, and the
// dot stays on row 0. Drawing from either end must give the same dots, since adjoining or repeated
// lines would otherwise differ by a pixel.
TEST_F(DrawLine, HalfPixelTieGoesTowardTheLeftEndsRow) {
    page(8, 8);
    const dot_set want{{0, 0}, {1, 0}, {2, 1}};
    EXPECT_EQ(show(want), show(line_dots(0, 0, 2, 1)));
    EXPECT_EQ(show(want), show(line_dots(2, 1, 0, 0)));
    // Falling from the left end: the tie stays on the left end's row.
    EXPECT_EQ(show(dot_set{{0, 1}, {1, 1}, {2, 0}}), show(line_dots(0, 1, 2, 0)));
    EXPECT_EQ(show(dot_set{{0, 1}, {1, 1}, {2, 0}}), show(line_dots(2, 0, 0, 1)));
    // y-major: the tie stays in the left end's column.
    EXPECT_EQ(show(dot_set{{0, 0}, {0, 1}, {1, 2}}), show(line_dots(1, 2, 0, 0)));
}

// With major and minor the two pixel distances, the expected terms are epass = 2 * minor, ebump =
// 2 * (minor - major) and err = 2 * minor - major. For (1,1) to (3,7), major is 6 and minor 2,
// giving epass 4, ebump -8 and err -2.
TEST_F(DrawLine, RunsGetTheStepRecordAndTheEndPointIsSetLast) {
    page(16, 16);
    recording();
    struct {
        int x0, y0, x1, y1;
        bool xmajor;
        linestep want;  // ystep, count, x, y, err, ebump, epass
    } cases[] = {
        {0, 0, 3, 3, true, {1, 3, 0, 0, 3, 0, 6}},       // 45 degrees is x-major
        {4, 5, 0, 5, true, {1, 4, 0, 5, -4, -8, 0}},     // horizontal rises
        {2, 9, 2, 4, false, {-1, 5, 2, 9, -5, -10, 0}},  // vertical, falling
        {1, 1, 3, 7, false, {1, 6, 1, 1, -2, -8, 4}},
        {5, 5, 5, 5, true, {1, 0, 5, 5, 0, 0, 0}},  // a point: one pixel, no run step
    };
    for (auto& c : cases) {
        g_calls.clear();
        g_runs.clear();
        draw_line(session, static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0),
                  static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1));
        // Even the single point starts a run, with count 0, so the number of runs does not depend
        // on the line's length.
        ASSERT_EQ(g_runs.size(), 1u) << c.x0 << "," << c.y0;
        const linestep& s = g_runs[0];
        const linestep& w = c.want;
        EXPECT_EQ(s.ystep, w.ystep) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        EXPECT_EQ(s.count, w.count);
        EXPECT_EQ(s.x, w.x);
        EXPECT_EQ(s.y, w.y);
        EXPECT_EQ(s.err, w.err);
        EXPECT_EQ(s.ebump, w.ebump);
        EXPECT_EQ(s.epass, w.epass);
        // The run sets count dots and stops one short of the end; draw_line adds the last one
        // itself. A line of count 3 thus makes four calls.
        ASSERT_EQ(g_calls.size(), static_cast<std::size_t>(w.count) + 1);
        // Lines are stepped from left to right, so the closing dot is the right-hand end whichever
        // way the caller gave it. For (4,5) to (0,5) that is (4,5). With equal columns the ends
        // keep their order, so the vertical case finishes at (2,4).
        const dot end = c.x0 <= c.x1 ? dot{c.x1, c.y1} : dot{c.x0, c.y0};
        EXPECT_EQ(g_calls.back(), end);
    }
}

// In each case both ends lie beyond a common edge, so the line is dropped before a run starts and
// before the end pixel is set. Left and bottom bounds belong to the window, right and top do not:
// x 20 is already outside, x 9 still is.
TEST_F(DrawLine, SegmentsOutsideTheWindowCallNothing) {
    page(40, 40);
    window(10, 20, 10, 20);
    recording();
    const int cases[][4] = {
        {0, 12, 9, 18},    // left
        {20, 10, 35, 19},  // right (the bound is exclusive)
        {12, 0, 18, 9},    // below
        {10, 20, 19, 39},  // above
        {0, 0, 0, 0},
    };
    for (auto& c : cases) {
        draw_line(session, static_cast<std::int16_t>(c[0]), static_cast<std::int16_t>(c[1]),
                  static_cast<std::int16_t>(c[2]), static_cast<std::int16_t>(c[3]));
        EXPECT_TRUE(g_calls.empty() && g_runs.empty()) << c[0] << "," << c[1];
    }
}

TEST_F(DrawLine, PassoffDrawsNotEvenTheEndPixel) {
    page(8, 8);
    recording();
    // The end pixel is set apart from the run, so the flag has to hold back both. The point at
    // (3,3) checks the end pixel alone, the longer line checks the two together.
    dev.passoff = 1;
    draw_line(session, 3, 3, 3, 3);
    draw_line(session, 0, 0, 7, 5);
    EXPECT_TRUE(g_calls.empty());
    dev.passoff = 0;
    // The same point with the flag down gives its one pixel, which shows that the flag and not the
    // window kept the earlier calls away.
    draw_line(session, 3, 3, 3, 3);
    EXPECT_EQ(g_calls.size(), 1u);
}

// A resolution of 2 rounds down, so -3 becomes -2 and -1 becomes -1. Other resolutions drop the
// fraction toward zero: at 3, -4 becomes -1 and -2 becomes 0.
TEST_F(DrawLine, NegativeCoordinatesScaleByShiftForTwoAndTruncateOtherwise) {
    struct {
        std::int16_t res, in, px;
    } cases[] = {{2, -3, -2}, {2, -1, -1}, {2, 5, 2}, {3, -4, -1}, {3, -2, 0}, {3, 7, 2}};
    for (auto c : cases) {
        page_geom g;
        g.XRES = g.YRES = c.res;
        setup(g);
        // setup() leaves the left and bottom edges at 0, where points with negative coordinates
        // would be rejected. Both the input-unit edges and the pixel edges are moved, because a
        // point has to pass in both units.
        dev.nleftx = dev.nboty = -100;
        dev.nrleftx = dev.nrboty = -100;
        recording();
        g_calls.clear();
        // Each draw is a single point and so adds one call: the first varies the column, the
        // second the row, with 9 / res as the fixed coordinate.
        draw_line(session, c.in, 9, c.in, 9);
        draw_line(session, 9, c.in, 9, c.in);
        ASSERT_EQ(g_calls.size(), 2u);
        EXPECT_EQ(g_calls[0], dot(c.px, 9 / c.res)) << "res " << c.res << " x " << c.in;
        EXPECT_EQ(g_calls[1], dot(9 / c.res, c.px)) << "res " << c.res << " y " << c.in;
    }
}

// The start lies left of and below the window, code 1 + 8 = 9. Cutting at x 10 gives y 5, still
// below, so a second cut at y 10 gives x 20. The error term must be the one the whole line has at
// that column: 0 + 20 * 40 - 10 * 80 = 0. Starting afresh from the rounded point could shift later
// dots.
TEST_F(DrawLine, CornerClipTakesTwoRoundsAndContinuesTheUnclippedLine) {
    page(60, 40);
    window(10, 50, 10, 30);
    run.trace = TRACE_CLIP;
    capture out(g_out);
    const dot_set got = line_dots(0, 0, 40, 20);
    EXPECT_EQ(out.str(),
              "[CLIP: (0,0)9 -- (40,20)0  -> xmajor dypos]\n"
              "  [LEFT:   x=10,y=5,c=9]\n"
              "  [BOTTOM: x=20,y=10,c=8]\n"
              "  [CLIPPED: (20,10)0 -- (40,20)0]\n"
              "  [ERROR: xmajor=20, epass=40, ebump=-40, err=0]\n");
    // y = x / 2, the odd columns' halves rounding down.
    dot_set want;
    for (int x = 20; x <= 40; ++x) want.insert({x, x / 2});
    EXPECT_EQ(show(want), show(got));
}

// The top bound is exclusive, so the upper end is cut to row 19, while the bottom cut lands on row
// 10 itself. Eleven rows down, the column offset 11 * 5 / 30 rounds to 2, hence x 4. The error
// follows from the whole line: -20 + 11 * 10 - 2 * 60 = -30.
TEST_F(DrawLine, ClipTracesBothEndsOfAFallingYMajorLine) {
    page(40, 40);
    window(0, 40, 10, 20);
    run.trace = TRACE_CLIP;
    capture out(g_out);
    const dot_set got = line_dots(2, 30, 7, 0);
    EXPECT_EQ(out.str(),
              "[CLIP: (2,30)4 -- (7,0)8  -> ymajor dyneg]\n"
              "  [TOP:    x=4,y=19,c=4]\n"
              "  [BOTTOM: x=5,y=10,c=8]\n"
              "  [CLIPPED: (4,19)0 -- (5,10)0]\n"
              "  [ERROR: ymajor=9, epass=10, ebump=-50, err=-30]\n");
    EXPECT_EQ(show(model_line(2, 30, 7, 0, 1, 1, window_of(dev))), show(got));
}

TEST_F(DrawLine, NoTraceWithoutTheClipBit) {
    page(40, 40);
    window(10, 20, 10, 20);
    // Every other trace bit is on, and the line is cut at both ends, so output would appear if the
    // clipper tested for any bit but its own.
    run.trace = static_cast<std::int16_t>(~TRACE_CLIP);
    capture out(g_out);
    line_dots(0, 0, 39, 39);
    EXPECT_EQ(out.str(), "");
}

// A page whose size is not a whole number of pixels: input x 10 and 11 lie
// beyond WIDTH but in the last pixel column. Clipping such an end at the
// right edge would carry a steep line past its end point.
TEST_F(DrawLine, EndBeyondThePageButInsideItsLastPixelStaysWhereItIs) {
    page_geom g;
    g.WIDTH = 10;
    g.HEIGHT = 60;
    g.XRES = 3;
    setup(g);
    // The page is (10 + 2) / 3 = 4 pixels wide and 11 / 3 is column 3, so the end is on the page
    // in pixels although 11 is past the input bound of 10. All 31 rows must be present, with the
    // last dot on row 30.
    const dot_set got = line_dots(0, 0, 11, 30);
    EXPECT_EQ(show(model_line(0, 0, 11, 30, 3, 1, window_of(dev))), show(got));
    EXPECT_EQ(got.rbegin()->second, 30);
    EXPECT_EQ(got.size(), 31u);
}

// Truncation puts input x -1 in pixel column 0 although it lies left of the
// page: the line keeps all its pixels in that column.
TEST_F(DrawLine, EndLeftOfThePageInsideColumnZeroKeepsTheLine) {
    page_geom g;
    g.WIDTH = 30;
    g.HEIGHT = 40;
    g.XRES = 3;
    setup(g);
    // Both 1 / 3 and -1 / 3 truncate to 0, so the line is vertical in pixels. One end is outside
    // in input units and inside in pixels, and must not cost the line any rows.
    const dot_set got = line_dots(1, 0, -1, 30);
    dot_set want;
    for (int y = 0; y <= 30; ++y) want.insert({0, y});
    EXPECT_EQ(show(want), show(got));
}

// Random segments against random windows: every dot lies in the window and
// the dots are those of the unclipped line there.
TEST_F(DrawLine, ClippedSegmentsKeepExactlyTheUnclippedPixelsInTheWindow) {
    // The fixed seed repeats the same sequence of segments on every run with the same library, so
    // a failing case can be reproduced.
    std::mt19937 rng(20240611);
    for (std::int16_t res : {std::int16_t(1), std::int16_t(2), std::int16_t(3)}) {
        page_geom g;
        g.WIDTH = static_cast<std::int16_t>(120 * res);
        g.HEIGHT = static_cast<std::int16_t>(96 * res);
        g.XRES = g.YRES = res;
        setup(g);
        // Window corners are drawn in pixels, within the page. Line ends are drawn in input units
        // and reach well beyond the page on all sides, so that rejected, cut and untouched lines
        // all occur.
        std::uniform_int_distribution<int> wx(0, 119), wy(0, 95), cx(-60 * res, 180 * res),
            cy(-60 * res, 160 * res);
        for (int i = 0; i < 3000; ++i) {
            int l = wx(rng), r = wx(rng), b = wy(rng), t = wy(rng);
            if (l > r) std::swap(l, r);
            if (b > t) std::swap(b, t);
            // The upper bounds are exclusive, so adding one keeps the window at least one pixel
            // wide and high even when both draws are equal.
            window(l, r + 1, b, t + 1);
            const int x0 = cx(rng), y0 = cy(rng), x1 = cx(rng), y1 = cy(rng);
            const dot_set want = model_line(x0, y0, x1, y1, res, res, window_of(dev));
            const dot_set got = line_dots(x0, y0, x1, y1);
            ASSERT_EQ(show(want), show(got))
                << "res " << res << " window " << l << ".." << r + 1 << " x " << b << ".."
                << t + 1 << " line " << x0 << "," << y0 << " " << x1 << "," << y1;
        }
    }
}

// Bit placement per format, written out byte by byte.
struct placement_case {
    const char* name;
    page_geom geom;
    // The page row held in the lowest row of the band; setters count byte rows and bits from it.
    std::int16_t nrbase;
    std::vector<dot> pixels;
    std::vector<std::pair<int, int>> bytes;  // index, value
};

TEST_F(DrawLine, SettersPlaceEachPixelInItsFormatsBit) {
    auto geom = [](raster_format f, std::int16_t bw, std::int16_t bh, bool lsb) {
        page_geom g;
        g.WIDTH = 16;
        g.HEIGHT = 16;
        g.FORMAT = f;
        g.BITWIDTH = bw;
        g.BITHEIGHT = bh;
        g.LSBTOPLEFT = lsb;
        return g;
    };
    // Indexes are written as row stride plus column. A 16-pixel page takes 16 bytes a row with
    // column bytes, 2 with eight pixels a byte, 4 with four, and 3 with six, the last byte being
    // partly filled.
    const placement_case cases[] = {
        {"GENERAL column, bit 0 bottom", geom(FMT_GENERAL, 1, 8, false), 0,
         {{1, 0}, {2, 7}, {3, 9}}, {{1, 0x01}, {2, 0x80}, {16 + 3, 0x02}}},
        {"GENERAL column, bit 0 top", geom(FMT_GENERAL, 1, 8, true), 0,
         {{1, 0}, {2, 7}, {3, 9}}, {{1, 0x80}, {2, 0x01}, {16 + 3, 0x40}}},
        {"GENERAL column of three, bit 0 top", geom(FMT_GENERAL, 1, 3, true), 0,
         {{0, 0}, {0, 2}, {5, 4}}, {{0, 0x05}, {16 + 5, 0x02}}},
        {"GENERAL row, bit 7 left", geom(FMT_GENERAL, 8, 1, false), 0,
         {{0, 0}, {9, 1}, {15, 1}}, {{0, 0x80}, {2 + 1, 0x41}}},
        {"GENERAL row, bit 0 left", geom(FMT_GENERAL, 8, 1, true), 0,
         {{0, 0}, {9, 1}, {15, 1}}, {{0, 0x01}, {2 + 1, 0x82}}},
        {"GENERAL row of four, bit 3 left", geom(FMT_GENERAL, 4, 1, false), 0,
         {{0, 0}, {5, 0}, {7, 0}}, {{0, 0x08}, {1, 0x05}}},
        {"SIXEL, top of six in bit 0", geom(FMT_SIXEL, 1, 6, false), 0,
         {{2, 5}, {2, 0}, {4, 6}}, {{2, 0x21}, {16 + 4, 0x20}}},
        {"EPSON8, top of eight in bit 7", geom(FMT_EPSON8, 1, 8, false), 0,
         {{0, 7}, {1, 0}, {1, 8}}, {{0, 0x80}, {1, 0x01}, {16 + 1, 0x01}}},
        {"PCL, left in bit 7", geom(FMT_PCL, 8, 1, false), 0,
         {{0, 0}, {9, 0}, {15, 2}}, {{0, 0x80}, {1, 0x40}, {4 + 1, 0x01}}},
        {"PRINTRONIX, left in bit 0", geom(FMT_PRINTRONIX, 6, 1, false), 0,
         {{0, 0}, {5, 0}, {6, 1}}, {{0, 0x21}, {3 + 1, 0x01}}},
        {"band base moves rows down", geom(FMT_GENERAL, 1, 8, false), 8,
         {{4, 8}, {4, 15}}, {{4, 0x81}}},
    };
    for (auto& c : cases) {
        setup(c.geom);
        // setup() already leaves the base at 0. With base 8, page rows 8 and 15 become rows 0 and
        // 7 of the band, which are bits 0 and 7 of byte 4: 0x81.
        if (c.nrbase) {
            dev.nrbase = dev.nrboty = c.nrbase;
        }
        for (auto& p : c.pixels)
            setpix(static_cast<std::int16_t>(p.first), static_cast<std::int16_t>(p.second));
        // The whole band is compared, so a bit set in any other byte fails as surely as a missing
        // one.
        std::vector<std::uint8_t> want(dev.nsize, 0);
        for (auto& b : c.bytes) want[static_cast<std::size_t>(b.first)] = static_cast<std::uint8_t>(b.second);
        EXPECT_EQ(want, bytes()) << c.name;
    }
}

TEST_F(DrawLine, PclIgnoresPixelsOutsideThePageAndTheWindow) {
    page_geom g;
    g.WIDTH = 12;
    g.HEIGHT = 8;
    g.FORMAT = FMT_PCL;
    g.BITWIDTH = 8;
    g.BITHEIGHT = 1;
    setup(g);
    // Rows 1 and 6 have bytes in the band, so only the window test can keep them out. Columns 12
    // and 13 likewise fall in the spare bits of each row's second byte and must be refused by the
    // page width.
    window(0, 12, 2, 6);
    capture err(g_err);
    for (dot p : std::vector<dot>{{-1, 3}, {12, 3}, {13, 3}, {3, 1}, {3, 6}, {3, -1}})
        setpix(static_cast<std::int16_t>(p.first), static_cast<std::int16_t>(p.second));
    EXPECT_EQ(std::vector<std::uint8_t>(dev.nsize, 0), bytes());
    // The last column and the highest row inside the bounds, to show that the limits do not cut
    // one pixel too many.
    setpix(11, 5);
    EXPECT_EQ(show(dot_set{{11, 5}}), show(band_dots()));
    EXPECT_EQ(err.str(), "");
}

// Positions that reach a setter from anywhere: nothing is written outside
// the band (the band is allocated at its exact size, so the sanitizer build
// sees any stray write), and the checked setters report.
TEST_F(DrawLine, SettersDropPositionsOutsideTheBand) {
    struct {
        const char* name;
        raster_format f;
        std::int16_t bw, bh;
        // Whether the setter prints an assert message for a position it drops; the others drop it
        // silently.
        bool lsb, reports;
    } formats[] = {
        {"GENERAL column", FMT_GENERAL, 1, 8, false, false},
        {"GENERAL column lsb", FMT_GENERAL, 1, 3, true, false},
        {"GENERAL row", FMT_GENERAL, 8, 1, false, true},
        {"GENERAL row lsb", FMT_GENERAL, 5, 1, true, true},
        {"SIXEL", FMT_SIXEL, 1, 6, false, true},
        {"EPSON8", FMT_EPSON8, 1, 8, false, true},
        {"PRINTRONIX", FMT_PRINTRONIX, 6, 1, false, true},
        {"PCL", FMT_PCL, 8, 1, false, false},  // outside its window: ignored quietly
    };
    const std::int16_t far[] = {-32768, -9, -1, 40, 32767};
    // Used with rows outside the band, so good columns such as 0, 5 and 23 are included: a bad row
    // alone must be enough to drop the dot. The list above holds bad columns alone, because it is
    // paired with rows the band does hold.
    const std::int16_t near[] = {-32768, -9, -1, 0, 5, 23, 40, 32767};
    for (auto& f : formats) {
        setup({.WIDTH = 24, .HEIGHT = 24, .FORMAT = f.f, .BITWIDTH = f.bw, .BITHEIGHT = f.bh, .LSBTOPLEFT = f.lsb});
        // A single byte row with page rows above and below it, so that a row can miss the band on
        // either side and the base is not 0. The extreme row -32768 less that base no longer fits
        // in 16 bits.
        bands(dev.byh);  // one byte row, in the middle of the page
        band(1);
        const int lo = dev.nrbase, hi = dev.nrbase + (f.bh == 1 ? 1 : f.bh);
        capture err(g_err);
        for (std::int16_t y : {std::int16_t(-32768), std::int16_t(-1), std::int16_t(lo - 1),
                               std::int16_t(hi), std::int16_t(hi + 40), std::int16_t(32767)})
            for (std::int16_t x : near) setpix(x, y);
        for (std::int16_t x : far)
            for (int y = lo; y < hi; ++y) setpix(x, static_cast<std::int16_t>(y));
        EXPECT_EQ(std::vector<std::uint8_t>(dev.nsize, 0), bytes()) << f.name;
        if (f.reports)
            EXPECT_NE(err.str().find("[Assert failure: ?:0]\n"), std::string::npos) << f.name;
        else
            EXPECT_EQ(err.str(), "") << f.name;
    }
}

TEST_F(DrawLine, SettersReportAFormatMismatchAndStillSet) {
    page_geom g;
    g.FORMAT = FMT_EPSON8;
    setup(g);
    // setup() set this flag because EPSON8 bytes stand upright. Clearing it contradicts the
    // installed setter, which must report once and still place the dot.
    dev.colbytes = 0;
    capture err(g_err);
    setpix(3, 0);
    EXPECT_EQ(err.str(), "[Assert failure: ?:0]\n");
    EXPECT_EQ(show(dot_set{{3, 0}}), show(band_dots()));
}

// Extreme coordinates whose differences wrap in 16 bits, against windows
// that need not agree: whatever is drawn stays in the band and the call
// returns.
TEST_F(DrawLine, WrappingInputsEndAndStayInTheBand) {
    std::mt19937 rng(7);
    // Differences of two such coordinates reach 65535, beyond 16 bits. The small range keeps the
    // left and bottom bounds near the page, on either side of 0.
    std::uniform_int_distribution<int> any(-32768, 32767), small(-40, 40);
    for (std::int16_t res : {std::int16_t(1), std::int16_t(2), std::int16_t(3)}) {
        for (raster_format f : {FMT_GENERAL, FMT_EPSON8, FMT_SIXEL}) {
            page_geom g;
            g.WIDTH = g.HEIGHT = static_cast<std::int16_t>(32 * res);
            g.XRES = g.YRES = res;
            g.FORMAT = f;
            g.BITHEIGHT = f == FMT_SIXEL ? 6 : 8;
            setup(g);
            capture err(g_err);
            for (int i = 0; i < 4000; ++i) {
                // Input-unit and pixel bounds are drawn independently, so the two tests a line
                // passes may contradict each other. The remainders mix random upper bounds with
                // the true page size in varying combinations.
                dev.nleftx = static_cast<std::int16_t>(small(rng) * res);
                dev.nrleftx = static_cast<std::int16_t>(small(rng));
                dev.nboty = static_cast<std::int16_t>(small(rng) * res);
                dev.nrboty = static_cast<std::int16_t>(small(rng));
                dev.nrightx = static_cast<std::int16_t>(i % 3 ? any(rng) : 32 * res);
                dev.nrrightx = static_cast<std::int16_t>(i % 5 ? any(rng) : 32);
                dev.ntopy = static_cast<std::int16_t>(i % 7 ? any(rng) : 32 * res);
                dev.nrtopy = static_cast<std::int16_t>(i % 2 ? any(rng) : 32);
                // Dots left from the previous line would be checked against this round's window
                // and fail wrongly.
                clear();
                const int x0 = any(rng), y0 = any(rng), x1 = any(rng), y1 = any(rng);
                draw_line(session, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                          static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
                // Every dot set lies inside the window (band_dots reads only
                // the band's bytes; the sanitizer build watches the rest).
                for (const dot& p : band_dots()) {
                    ASSERT_TRUE(p.first >= dev.nrleftx && p.first < dev.nrrightx && p.second >= dev.nrboty &&
                                p.second < dev.nrtopy)
                        << describe(g) << " (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") dot "
                        << p.first << "," << p.second << " window x [" << dev.nrleftx << "," << dev.nrrightx
                        << ") y [" << dev.nrboty << "," << dev.nrtopy << ")";
                }
            }
        }
    }
}

// The runs a format installs write its bytes directly; they must set
// exactly the dots its setter would, run by run, for lines that cross the
// band's seams and leave narrowed windows on any side.
TEST_F(DrawLine, DirectRunsSetWhatTheSetterWould) {
    std::mt19937 rng(11);
    struct packing_case {
        raster_format format;
        std::int16_t bitwidth, bitheight;
        bool lsb;
    };
    // EPSON8 is absent because setup() gives it runs of its own, not the direct ones compared
    // here.
    const packing_case cases[] = {
        {FMT_GENERAL, 1, 8, false}, {FMT_GENERAL, 1, 5, true}, {FMT_GENERAL, 4, 1, true},
        {FMT_GENERAL, 8, 1, false}, {FMT_SIXEL, 1, 6, false},  {FMT_PCL, 8, 1, false},
        {FMT_PRINTRONIX, 6, 1, false},
    };
    for (const packing_case& pc : cases) {
        const page_geom g{.WIDTH = 120,
                          .HEIGHT = 240,
                          .FORMAT = pc.format,
                          .BITWIDTH = pc.bitwidth,
                          .BITHEIGHT = pc.bitheight,
                          .LSBTOPLEFT = pc.lsb};
        setup(g);
        bands(4);
        std::uniform_int_distribution<int> x(-30, 150), y(-30, 270), len(0, 200), edge(0, 3);
        capture err(g_err);
        for (int i = 0; i < 3000; ++i) {
            // Puts the full window of the band back each round, so that narrowing from earlier
            // rounds does not add up.
            band(i % 4);
            if (edge(rng) == 0)  // a box's narrowed window inside the band
                window(dev.nrleftx + edge(rng) * 7, dev.nrrightx - edge(rng) * 9, dev.nrboty + edge(rng) * 5,
                       dev.nrtopy - edge(rng) * 3);
            else if (edge(rng) == 0)  // a window reaching past the band's rows
                window(0, dev.rpw, dev.nrboty - 13, dev.nrtopy + 11);
            const int x0 = x(rng), y0 = y(rng);
            const int x1 = x0 + len(rng) - 100, y1 = y0 + len(rng) - 100;
            // Draws the same line in the same window with one pair of runs or the other and
            // returns the band's bytes. Only the routine table changes between the two calls, so
            // any difference comes from the runs.
            auto drawn = [&](bool direct) {
                fmt.xrun = direct ? direct_xrun : default_xrun;
                fmt.yrun = direct ? direct_yrun : default_yrun;
                clear();
                draw_line(session, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                          static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
                return bytes();
            };
            // Each draw's messages too: a setter reports a dot it cannot place.
            const std::size_t before = err.str().size();
            const std::vector<std::uint8_t> by_setter = drawn(false);
            const std::string setter_said = err.str().substr(before);
            // The captured text keeps growing, so the second draw's messages are what follows
            // before plus the length of the first draw's. They must match in text, order and
            // number.
            const std::vector<std::uint8_t> direct = drawn(true);
            ASSERT_EQ(direct, by_setter) << describe(g) << " band " << i % 4 << " (" << x0 << "," << y0 << ")-(" << x1
                                         << "," << y1 << ")";
            ASSERT_EQ(err.str().substr(before + setter_said.size()), setter_said);
        }
    }
}

TEST_F(DrawLine, DefaultRunsStepOnlyWhenTheTermIsPositive) {
    page(16, 16);
    recording();
    // The runs are called directly, without draw_line, so no end pixel is added and count alone
    // decides how many dots appear.
    band_context b = ctx();
    default_xrun(b, {1, 3, 0, 0, 0, -4, 2});  // 0: no step; then 2 > 0: step
    EXPECT_EQ(g_calls, (std::vector<dot>{{0, 0}, {1, 0}, {2, 1}}));
    g_calls.clear();
    // The term 1 is positive, so the column moves to 6 and the term becomes -3; the next row adds
    // 2, giving -1, and the column stays. The row falls by one each time because ystep is -1.
    default_yrun(b, {-1, 3, 5, 5, 1, -4, 2});
    EXPECT_EQ(g_calls, (std::vector<dot>{{5, 5}, {6, 4}, {6, 3}}));
    g_calls.clear();
    // A count of zero or less must be tested before the first dot. A single point relies on this:
    // its run has count 0, and its one pixel comes from draw_line.
    default_xrun(b, {1, 0, 0, 0, 0, 0, 0});
    default_yrun(b, {1, -5, 0, 0, 0, 0, 0});
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
