// The EPSON8 direct band writers against the generic path: the same random
// lines (default runs through the EPSON8 setter, against epson8_xrun and
// epson8_yrun) and the same random strings (TEXT drawn glyph by glyph,
// against epson8_text_at), drawn into every band of a page, must leave the
// same bytes and curx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/drivers.h"
#include "render/bitmap.h"
#include "render/drawing.h"
#include "render/line.h"
#include "render/text.h"
#include "setup/setup.h"
#include "render/session.h"
#include "support/capture.h"

namespace gelvane::test {
namespace {

struct geometry {
    std::int16_t width, height, xres, yres;
    int npasses;
};

class Epson8Diff : public ::testing::Test {
protected:
    void SetUp() override {
        dev_ = device{};
        generic_ = epson8_routines;
        generic_.xrun = default_xrun;
        generic_.yrun = default_yrun;
        generic_.textout = draw_bitmap_text_at;
        err_ = std::make_unique<capture>(g_err);
    }

    void TearDown() override {
        // Neither path may report a position outside the band.
        EXPECT_EQ(err_->str(), "");
        err_.reset();
    }

    // Draws a run with EPSON8's routines and returns its input trace: one
    // line, whether the run is copied directly or drawn glyph by glyph.
    std::string traced_epson8_text(const std::uint8_t* s, int n) {
        dev_.fmt = &epson8_routines;
        capture out(g_out);
        run_.trace = TRACE_INPUT;
        TEXT(session_, s, n);
        run_.trace = 0;
        return out.str();
    }
    // Whether epson8_text_at copies a run at the current position directly.
    bool copies(const std::uint8_t* s, int n) const {
        band_context band = band_of(dev_, {}, run_.trace);
        band.passoff = dev_.passoff != 0;
        band.font = font_of(dev_.font);
        return epson8_text_copies(band, session_.reading.curx, session_.reading.cury, session_.reading.charw, s, n);
    }

    // An EPSON8 page cut into npasses bands, laid out as device setup and
    // the raster plan lay it out.
    void make_page(const geometry& g) {
        dev_.FORMAT = FMT_EPSON8;
        dev_.BITWIDTH = 1;
        dev_.BITHEIGHT = 8;
        dev_.colbytes = 1;
        dev_.WIDTH = g.width;
        dev_.HEIGHT = g.height;
        dev_.XRES = g.xres;
        dev_.YRES = g.yres;
        dev_.rpw = static_cast<std::int16_t>((g.width + g.xres - 1) / g.xres);
        dev_.rph = static_cast<std::int16_t>((g.height + g.yres - 1) / g.yres);
        dev_.minsize = dev_.rpw;
        dev_.byh = static_cast<std::int16_t>((dev_.rph + 7) / 8);
        ASSERT_EQ(dev_.byh % g.npasses, 0) << "geometry must split into whole byte rows";
        dev_.npasses = static_cast<std::int16_t>(g.npasses);
        dev_.nbyh = static_cast<std::int16_t>(dev_.byh / g.npasses);
        dev_.nph = static_cast<std::int16_t>((g.height + g.npasses - 1) / g.npasses);
        dev_.nrph = static_cast<std::int16_t>((dev_.rph + g.npasses - 1) / g.npasses);
        dev_.nsize = static_cast<std::uint16_t>(dev_.nbyh * dev_.minsize);
        band_.assign(dev_.nsize, 0);
        dev_.band = band_.data();
    }

    // The window of band b (0 is the top of the page), as the page loop sets it.
    void window(int b) {
        dev_.ntopy = static_cast<std::int16_t>(dev_.HEIGHT - b * dev_.nph);
        dev_.nboty = static_cast<std::int16_t>(std::max(0, dev_.ntopy - dev_.nph));
        dev_.nleftx = 0;
        dev_.nrightx = dev_.WIDTH;
        dev_.nrtopy = static_cast<std::int16_t>(dev_.rph - b * dev_.nrph);
        dev_.nrboty = static_cast<std::int16_t>(std::max(0, dev_.nrtopy - dev_.nrph));
        dev_.nrbase = dev_.nrboty;
        dev_.nrleftx = 0;
        dev_.nrrightx = dev_.rpw;
    }

    void clear() { std::fill(band_.begin(), band_.end(), 0); }

    device dev_{};
    print_run run_;
    print_session session_{run_, dev_};
    std::vector<std::uint8_t> band_;
    format_routines generic_{};  // EPSON8's setter, the default runs and TEXT's glyph drawing

private:
    std::unique_ptr<capture> err_;
};

struct segment {
    std::int16_t x0, y0, x1, y1;
};

std::vector<segment> random_segments(std::mt19937& rng, const geometry& g, int count) {
    // End points reach well past every edge, so every clip case comes up.
    std::uniform_int_distribution<int> xs(-g.width / 2, g.width + g.width / 2);
    std::uniform_int_distribution<int> ys(-g.height / 2, g.height + g.height / 2);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<segment> out;
    for (int k = 0; k < count; ++k) {
        segment s{static_cast<std::int16_t>(xs(rng)), static_cast<std::int16_t>(ys(rng)),
                  static_cast<std::int16_t>(xs(rng)), static_cast<std::int16_t>(ys(rng))};
        const int shape = kind(rng);
        if (shape == 0) s.y1 = s.y0;                                             // horizontal
        if (shape == 1) s.x1 = s.x0;                                             // vertical
        if (shape == 2) s.y1 = static_cast<std::int16_t>(s.y0 + (s.x1 - s.x0));  // 45 degrees
        if (shape == 3) {                                                        // short
            s.x1 = static_cast<std::int16_t>(s.x0 + small(rng));
            s.y1 = static_cast<std::int16_t>(s.y0 + small(rng));
        }
        out.push_back(s);
    }
    return out;
}

const geometry line_pages[] = {
    {200, 96, 1, 1, 4},   // bands of 3 byte rows
    {300, 128, 2, 1, 2},  // XRES 2: arithmetic halving
    {210, 160, 3, 2, 5},  // truncating division on both axes
    {64, 64, 1, 1, 8},    // one byte row per band
};

TEST_F(Epson8Diff, LinesSetTheSamePixelsAsTheDefaultRuns) {
    std::mt19937 rng(20240611);
    std::size_t dots = 0;
    for (const geometry& g : line_pages) {
        make_page(g);
        const auto segs = random_segments(rng, g, 400);
        for (int b = 0; b < g.npasses; ++b) {
            window(b);
            clear();
            dev_.fmt = &generic_;
            for (auto& s : segs) draw_line(session_, s.x0, s.y0, s.x1, s.y1);
            const std::vector<std::uint8_t> want = band_;

            clear();
            dev_.fmt = &epson8_routines;
            for (auto& s : segs) draw_line(session_, s.x0, s.y0, s.x1, s.y1);
            ASSERT_EQ(band_, want) << "page " << g.width << "x" << g.height << " res " << g.xres
                                   << "/" << g.yres << ", band " << b;
            for (auto v : want) dots += static_cast<std::size_t>(__builtin_popcount(v));
        }
    }
    EXPECT_GT(dots, 10000u) << "the lines drew almost nothing: is draw_line in place?";
}

// Each segment alone, so a difference names the segment that caused it.
TEST_F(Epson8Diff, EachLineAloneAcrossBandEdges) {
    std::mt19937 rng(7);
    const geometry g{120, 80, 1, 1, 5};  // bands of 2 byte rows
    make_page(g);
    for (const segment& s : random_segments(rng, g, 300)) {
        for (int b = 0; b < g.npasses; ++b) {
            window(b);
            clear();
            dev_.fmt = &generic_;
            draw_line(session_, s.x0, s.y0, s.x1, s.y1);
            const std::vector<std::uint8_t> want = band_;
            clear();
            dev_.fmt = &epson8_routines;
            draw_line(session_, s.x0, s.y0, s.x1, s.y1);
            ASSERT_EQ(band_, want) << "(" << s.x0 << "," << s.y0 << ")-(" << s.x1 << "," << s.y1
                                   << ") band " << b;
        }
    }
}

struct text_call {
    int font;
    std::int16_t x, y, w;
    std::vector<std::uint8_t> s;
    bool off;
};

std::vector<text_call> random_text(std::mt19937& rng, const geometry& g, int count) {
    std::uniform_int_distribution<int> font(1, 5);
    std::uniform_int_distribution<int> xs(-40, g.width + 20);
    std::uniform_int_distribution<int> ys(-40, g.height + 80);
    std::uniform_int_distribution<int> ws(-8, 30);
    std::uniform_int_distribution<int> len(1, 12);
    std::uniform_int_distribution<int> code(0x0C, 0xA8);
    std::uniform_int_distribution<int> pct(0, 99);
    std::vector<text_call> out;
    for (int k = 0; k < count; ++k) {
        text_call t{font(rng), static_cast<std::int16_t>(xs(rng)), static_cast<std::int16_t>(ys(rng)),
                    static_cast<std::int16_t>(ws(rng)), {}, pct(rng) < 5};
        // Mostly on the page, so the fast copy gets its share.
        if (pct(rng) < 60) t.x = static_cast<std::int16_t>(std::abs(t.x) % (g.width / 2));
        if (pct(rng) < 70) t.w = static_cast<std::int16_t>(std::abs(t.w) % 12 + 6);
        const int n = len(rng);
        for (int j = 0; j < n; ++j) t.s.push_back(static_cast<std::uint8_t>(code(rng)));
        out.push_back(t);
    }
    return out;
}

const geometry text_pages[] = {
    {240, 256, 1, 1, 4},  // bands of 64 rows: even font 5 fits
    {240, 96, 1, 1, 4},   // bands of 24 rows: fonts 1 to 4 fit
    {480, 192, 2, 2, 2},  // scaled position and pitch
    {330, 384, 3, 3, 2},
};

TEST_F(Epson8Diff, TextSetsTheSamePixelsAsTEXT) {
    std::mt19937 rng(99);
    int fast = 0, handed = 0;
    std::size_t dots = 0;
    for (const geometry& g : text_pages) {
        make_page(g);
        const auto calls = random_text(rng, g, 300);
        for (int b = 0; b < g.npasses; ++b) {
            window(b);
            for (const text_call& t : calls) {
                dev_.font = static_cast<std::int16_t>(t.font);
                dev_.passoff = t.off ? 1 : 0;
                session_.reading.charw = t.w;
                const int n = static_cast<int>(t.s.size());

                clear();
                session_.reading.curx = t.x;
                session_.reading.cury = t.y;
                dev_.fmt = &generic_;
                TEXT(session_, t.s.data(), n);
                const std::vector<std::uint8_t> want = band_;
                const std::int16_t want_x = session_.reading.curx;

                clear();
                session_.reading.curx = t.x;
                session_.reading.cury = t.y;
                const bool copied = copies(t.s.data(), n);
                const std::string trace = traced_epson8_text(t.s.data(), n);

                ASSERT_EQ(band_, want) << "font " << t.font << " at (" << t.x << "," << t.y
                                       << ") charw " << t.w << " n " << n << ", band " << b;
                ASSERT_EQ(session_.reading.curx, want_x);
                std::size_t lines = 0;
                for (std::size_t p = trace.find("[TEXT("); p != std::string::npos;
                     p = trace.find("[TEXT(", p + 1))
                    ++lines;
                ASSERT_EQ(lines, 1u) << trace;
                bool any = false;
                for (auto v : want) {
                    dots += static_cast<std::size_t>(__builtin_popcount(v));
                    any = any || v != 0;
                }
                if (any && copied) ++fast;
                if (any && !copied) ++handed;
            }
        }
    }
    EXPECT_GT(dots, 10000u) << "the text drew almost nothing: are the fonts in place?";
    EXPECT_GT(fast, 100) << "too few strings took the fast copy";
    EXPECT_GT(handed, 100) << "too few strings were cut by an edge";
}

// Boxes exactly filling the band's rows take the fast copy; one row lower
// they are cut by the band's bottom and go to TEXT; both draw what TEXT draws.
TEST_F(Epson8Diff, BoxesOnTheBandEdgesTakeTheFastCopy) {
    make_page({60, 32, 1, 1, 2});  // bands of 16 rows
    window(1);                     // rows 0..15
    dev_.nrtopy = 12;              // a window of 12 rows, font 1's box height
    dev_.font = 1;
    session_.reading.charw = 6;
    const std::vector<std::uint8_t> s = {'A', 'H', 'W'};
    struct {
        std::int16_t y;
        bool copies;
    } cases[] = {{4, true}, {3, false}};  // baseline row 4 puts the box on rows 0..11
    for (auto& c : cases) {
        clear();
        session_.reading.curx = 10;
        session_.reading.cury = c.y;
        dev_.fmt = &generic_;
        TEXT(session_, s.data(), 3);
        const std::vector<std::uint8_t> want = band_;
        clear();
        session_.reading.curx = 10;
        session_.reading.cury = c.y;
        EXPECT_EQ(copies(s.data(), 3), c.copies) << "cury " << c.y;
        const std::string trace = traced_epson8_text(s.data(), 3);
        EXPECT_EQ(band_, want) << "cury " << c.y;
        EXPECT_EQ(session_.reading.curx, 28);
        EXPECT_EQ(trace, "[TEXT( 3) 'AHW']\n");
    }
}

}  // namespace
}  // namespace gelvane::test
