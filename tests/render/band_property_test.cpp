// A page's solid lines, boxes and vectors do not depend on how the page is
// cut into bands: drawn whole, in 2 bands, in 7 and in bands of one byte row,
// laid on byte rows from the bottom or cut from the top, they set the same
// dots, and the lines set the dots of the unclipped line.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/text_stream.h"
#include "render/line_fixture.h"
#include "render/style.h"

using namespace gelvane;
using namespace gelvane::test;

namespace {

page_geom geom(raster_format f, std::int16_t w, std::int16_t h, std::int16_t xres,
               std::int16_t yres, std::int16_t bw, std::int16_t bh, bool lsb = false) {
    page_geom g;
    g.FORMAT = f;
    g.WIDTH = w;
    g.HEIGHT = h;
    g.XRES = xres;
    g.YRES = yres;
    g.BITWIDTH = bw;
    g.BITHEIGHT = bh;
    g.LSBTOPLEFT = lsb;
    return g;
}

// Every page has 14, 28 or 42 byte rows, so 2 and 7 bands divide it; most
// sizes are not whole numbers of pixels.
const page_geom pages[] = {
    geom(FMT_GENERAL, 100, 112, 1, 1, 1, 8),
    geom(FMT_GENERAL, 201, 219, 2, 2, 1, 8),
    geom(FMT_GENERAL, 301, 122, 3, 3, 1, 3, true),
    geom(FMT_GENERAL, 250, 83, 3, 2, 8, 1),
    geom(FMT_SIXEL, 90, 239, 1, 3, 1, 6),
    geom(FMT_EPSON8, 199, 109, 2, 1, 1, 8),  // with the driver's own runs
    geom(FMT_PCL, 61, 28, 1, 1, 8, 1),
    geom(FMT_PRINTRONIX, 100, 125, 2, 3, 6, 1),
};

class BandIndependence : public ::testing::TestWithParam<page_geom>, public draw_fixture {
protected:
    void SetUp() override { setup(GetParam()); }

    std::vector<int> cuts() const { return {2, 7, dev.byh}; }

    model_window page_window() const { return {0, dev.WIDTH, 0, dev.HEIGHT, 0, dev.rpw, 0, dev.rph}; }

    // Draws the same thing whole and in every cut; fails with what differs.
    ::testing::AssertionResult same_in_every_cut(const std::function<void()>& draw,
                                                 const dot_set* want = nullptr) {
        const dot_set whole = render(1, draw);
        if (want && whole != *want)
            return ::testing::AssertionFailure() << "whole page: " << set_diff(*want, whole);
        for (bool byte_rows : {true, false}) {
            byte_row_bands = byte_rows;
            for (int n : cuts()) {
                const dot_set banded = render(n, draw);
                if (banded != whole)
                    return ::testing::AssertionFailure()
                           << n << (byte_rows ? " bands on byte rows: " : " bands from the top: ")
                           << set_diff(whole, banded);
            }
        }
        byte_row_bands = true;
        return ::testing::AssertionSuccess();
    }
};

TEST_P(BandIndependence, SolidSegments) {
    std::mt19937 rng(1234);
    const int W = dev.WIDTH, H = dev.HEIGHT, xr = dev.XRES, yr = dev.YRES;
    std::uniform_int_distribution<int> ux(-40, W + 40), uy(-40, H + 40), len(0, 12);
    std::vector<std::array<int, 4>> segs;
    for (int i = 0; i < 400; ++i) segs.push_back({ux(rng), uy(rng), ux(rng), uy(rng)});
    for (int i = 0; i < 100; ++i) {  // short strokes, straight and diagonal
        const int x = ux(rng), y = uy(rng), n = len(rng);
        segs.push_back({x, y, x + n * xr, y});
        segs.push_back({x, y, x, y - n * yr});
        segs.push_back({x, y, x + n * xr, y + n * yr});
        segs.push_back({x, y, x, y});
    }
    for (int k = 0; k <= 7; ++k) {  // along and across the band edges
        const int y = k * H / 7;
        segs.push_back({-5, y, W + 5, y});
        segs.push_back({0, y - 1, W - 1, y + 1});
        segs.push_back({k * W / 7, -3, W - k * W / 7, H + 3});
    }
    segs.push_back({0, 0, W - 1, H - 1});
    segs.push_back({W - 1, 0, 0, H - 1});
    for (auto& s : segs) {
        const dot_set want = model_line(s[0], s[1], s[2], s[3], xr, yr, page_window());
        EXPECT_TRUE(same_in_every_cut(
            [&] {
                draw_line(session, static_cast<std::int16_t>(s[0]), static_cast<std::int16_t>(s[1]),
                          static_cast<std::int16_t>(s[2]), static_cast<std::int16_t>(s[3]));
            },
            &want))
            << describe(GetParam()) << " line " << s[0] << "," << s[1] << " " << s[2] << ","
            << s[3];
    }
}

TEST_P(BandIndependence, HatchedBoxes) {
    std::mt19937 rng(99);
    const int W = dev.WIDTH, H = dev.HEIGHT;
    std::uniform_int_distribution<int> ux(-30, W), uy(-30, H), size(-4, 80), pat(0, 9);
    const std::int16_t spacings[] = {1, 3, 8};
    for (int i = 0; i < 150; ++i) {
        const int x = ux(rng), y = uy(rng), w = size(rng), h = size(rng);
        const std::int16_t p = static_cast<std::int16_t>(pat(rng));
        run.keywords.SHDELTA = spacings[i % 3];
        const auto draw = [&] {
            session.reading.fillpat = p;
            fill_box(session, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                     static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
        };
        dot_set solid;  // pattern 7: every pixel of the box on the page
        if (p == 7) {
            const int x0 = std::max(0, x / dev.XRES), x1 = std::min<int>(dev.rpw, (x + w) / dev.XRES);
            const int y0 = std::max(0, y / dev.YRES), y1 = std::min<int>(dev.rph, (y + h) / dev.YRES);
            for (int px = x0; px < x1; ++px)
                for (int py = y0; py < y1; ++py) solid.insert({px, py});
        }
        EXPECT_TRUE(same_in_every_cut(draw, p == 7 ? &solid : nullptr))
            << describe(GetParam()) << " box " << x << "," << y << " " << w << "x" << h
            << " pattern " << p << " spacing " << run.keywords.SHDELTA;
    }
}

TEST_P(BandIndependence, VectorRuns) {
    std::mt19937 rng(4711);
    const int W = dev.WIDTH, H = dev.HEIGHT;
    std::uniform_int_distribution<int> ux(0, std::min(1023, W + 30)), uy(0, std::min(1023, H + 30)),
        coin(0, 3), npoints(1, 12);
    for (int run = 0; run < 60; ++run) {
        // Each point in as few or as many bytes as the encoding allows, the
        // high bit sometimes set; the lines are those between the points.
        std::string bytes;
        dot_set want;
        int px = -1, py = -1, hx = 0, hy = 0, ly = 0;
        const int n = npoints(rng);
        for (int i = 0; i < n; ++i) {
            const int x = ux(rng), y = uy(rng);
            const auto put = [&](int b) { bytes += static_cast<char>(coin(rng) == 0 ? b | 0x80 : b); };
            const bool newhx = i == 0 || x >> 5 != hx;
            if (i == 0 || y >> 5 != hy || coin(rng) == 0) put(0x20 | y >> 5);
            if (i == 0 || newhx || (y & 31) != ly || coin(rng) == 0) {
                if (coin(rng) == 0) put(0x60 | (~y & 31));  // replaced by the next
                put(0x60 | (y & 31));
                if (newhx || coin(rng) == 0) put(0x20 | x >> 5);
            }
            put(0x40 | (x & 31));
            hx = x >> 5;
            hy = y >> 5;
            ly = y & 31;
            if (i > 0) {
                const dot_set d = model_line(px, py, x, y, dev.XRES, dev.YRES, page_window());
                want.insert(d.begin(), d.end());
            }
            px = x;
            py = y;
        }
        bytes += '\x1D';
        std::unique_ptr<text_stream> in;
        const auto draw = [&] {
            in = open_text_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            session.in = in.get();
            session.reading.curx = session.reading.cury = 0;
            session.reading.tekx = session.reading.teky = 0;
            tek_vectors(session);
        };
        EXPECT_TRUE(same_in_every_cut(draw, &want)) << describe(GetParam()) << " run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, BandIndependence, ::testing::ValuesIn(pages),
                         [](const ::testing::TestParamInfo<page_geom>& i) {
                             return std::to_string(i.index);
                         });

// Dashed lines too: the pattern walks every dot the line has on the page,
// so a seam does not restart it.
TEST(DashedBands, PatternRunsOnAcrossBandSeams) {
    draw_fixture f;
    page_geom g;
    g.WIDTH = 16;
    g.HEIGHT = 48;
    f.setup(g);
    f.run.keywords.LTMULT = 2;
    const auto draw = [&] {
        f.dev.dashbits = 0xF0;  // the page-start state, restored for every band
        f.dev.dashstep = 20;
        draw_styled_line(f.session, 2, 0, 2, 47);
    };
    auto column = [](const dot_set& d) {
        std::string s;
        for (int y = 0; y < 48; ++y) s += d.count({2, y}) ? '#' : '.';
        return s;
    };
    EXPECT_EQ("########........########........########........", column(f.render(1, draw)));
    for (int bands : {2, 3, 6})
        EXPECT_EQ("########........########........########........", column(f.render(bands, draw))) << bands;
}

}  // namespace
