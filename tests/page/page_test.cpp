// The page and pass loop in process: band windows, the order of control
// strings and bands, page replays and their trace lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "driver/run.h"
#include "output/control.h"
#include "platform/text_stream.h"
#include "page/page.h"
#include "page/page_state.h"
#include "raster/plan.h"
#include "reader/reader.h"
#include "render/line.h"
#include "render/text.h"
#include "support/capture.h"
#include "support/harness.h"

namespace gelvane {
namespace {

// A band window: input-unit bounds, pixel bounds and the band's base row.
struct window {
    int ntopy, nboty, nrtopy, nrboty, nrbase;
    bool operator==(const window&) const = default;
};

void PrintTo(const window& w, std::ostream* os) {
    *os << "[" << w.nboty << "," << w.ntopy << ") px [" << w.nrboty << "," << w.nrtopy << ") base " << w.nrbase;
}

// A hand-made device, planned by raster_plan, with the reader fed from
// memory and every output, band and text call written to one log. The page
// is read again for every band (the reference path): text calls show each
// reading.
class PageTest : public ::testing::Test {
protected:
    static inline std::string log;

    static void record_bytes(void*, const std::uint8_t* bytes, int count) {
        log.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }
    // One band: its colour pass and its pixel rows.
    static void record_band(band_context& band) {
        char b[64];
        std::snprintf(b, sizeof b, "{%d:%d-%d}", band.colorpass, band.win.nrboty, band.win.nrtopy);
        log += b;
    }
    // A bitmap run drawn in the band, with its charw.
    static void record_text(band_context&, std::int16_t, std::int16_t, std::int16_t w, const std::uint8_t* s,
                            int n) {
        char b[64];
        std::snprintf(b, sizeof b, "(%.*s w%d)", n, reinterpret_cast<const char*>(s), w);
        log += b;
    }
    static void drop_dot(band_context&, std::int16_t, std::int16_t) {}
    static inline const format_routines routines{drop_dot, default_xrun, default_yrun, record_text, record_band};

    void SetUp() override {
        saved_err_ = g_err;
        trace_ = std::make_unique<test::capture>(g_out);
        dev_ = device{};
        fresh_session();
        run_.output.sink = {record_bytes, nullptr};
        log.clear();
        set_ctl(CTL_INI, "<I>");
        set_ctl(CTL_FINI, "<F>");
        set_ctl(CTL_PREPAGE, "<P>");
        set_ctl(CTL_POSTPAGE, "<Q>");
        set_ctl(CTL_PRELITERAL, "<[>");
        set_ctl(CTL_POSTLITERAL, "<]>");
        for (int p = 0; p < 4; ++p) set_ctl(CTL_PRECOLOR0 + p, std::string("<").append(std::to_string(p)).append(">"));
    }

    void TearDown() override {
        pagetext_release(dev_);
        mem_free(dev_.band);
        mem_free(dev_.linebuf);
        stream_.reset();
        g_err = saved_err_;
        trace_.reset();
    }

    void set_ctl(int slot, const std::string& text) {
        ctl_[slot] = text;
        dev_.ctl[slot] = ctl_[slot].data();
    }

    // A GENERAL-like device of one bit per byte, planned into bands.
    void device_of(int width, int height, int yres, int bitheight, int passes, int colorpasses = 1,
                   int literalpos = 2) {
        dev_.WIDTH = static_cast<std::int16_t>(width);
        dev_.HEIGHT = static_cast<std::int16_t>(height);
        dev_.XRES = 1;
        dev_.YRES = static_cast<std::int16_t>(yres);
        dev_.BITWIDTH = 1;
        dev_.BITHEIGHT = static_cast<std::int16_t>(bitheight);
        dev_.rpw = dev_.WIDTH;
        dev_.rph = static_cast<std::int16_t>((height + yres - 1) / yres);
        dev_.minsize = dev_.rpw;
        dev_.byh = static_cast<std::int16_t>((dev_.rph + bitheight - 1) / bitheight);
        dev_.lsize = static_cast<std::int32_t>(dev_.minsize) * dev_.byh;
        dev_.COLORPASSES = static_cast<std::int16_t>(colorpasses);
        dev_.LITERALPOS = static_cast<std::int16_t>(literalpos);
        dev_.font = 1;
        dev_.fmt = &routines;
        dev_.LITERALTERM = '"';
        run_.passes = static_cast<std::int16_t>(passes);
        raster_plan(dev_, run_.passes, run_.trace);
    }

    void content(const std::string& bytes) {
        stream_ = open_text_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        session_->in = stream_.get();
    }

    // A run and a session of their own, as a new run starts them.
    void fresh_session() {
        run_ = print_run{};
        session_.emplace(run_, dev_);
    }

    // Prints every page as the run driver does.
    void print_all() {
        band_top(dev_, run_.trace);
        page_loop loop(*session_);
        while (print_page(loop) == 1) {
        }
    }

    std::string trace() {
        return trace_->str();
    }

    window current() const { return {dev_.ntopy, dev_.nboty, dev_.nrtopy, dev_.nrboty, dev_.nrbase}; }

    std::vector<window> all_windows() {
        std::vector<window> w;
        band_top(dev_, run_.trace);
        w.push_back(current());
        while (next_band(dev_, run_.trace)) w.push_back(current());
        return w;
    }

    device dev_{};
    print_run run_;
    std::optional<print_session> session_;

private:
    // The recorders see every band's reading, so the page is read for each.
    test::scoped_env replay_{"GELVANE_REPLAY", "reread"};
    std::string ctl_[CTL_SLOTS];
    std::unique_ptr<text_stream> stream_;
    std::FILE* saved_err_ = nullptr;
    std::unique_ptr<test::capture> trace_;
};

// Ten rows in byte rows of three: the bands sit on the byte rows, so the
// two rows above the page fall in the top band, as they do on an unbanded
// page, and no band sends rows of its neighbour as blank rows.
TEST_F(PageTest, FourBandsOfThreeRowsSitOnByteRows) {
    device_of(5, 10, 1, 3, 4);
    run_.trace = TRACE_PLAN;
    std::vector<window> want{{10, 9, 10, 9, 9}, {9, 6, 9, 6, 6}, {6, 3, 6, 3, 3}, {3, 0, 3, 0, 0}};
    EXPECT_EQ(want, all_windows());
    EXPECT_EQ("[PAGE: ntopy=10, nboty=9, nrtopy=10, nrboty=9]\n"
              "      [... ntopy=9, nboty=6, nrtopy=9, nrboty=6 ...]\n"
              "      [ntopy=9, nboty=6, nrtopy=9, nrboty=6]\n"
              "      [... ntopy=6, nboty=3, nrtopy=6, nrboty=3 ...]\n"
              "      [ntopy=6, nboty=3, nrtopy=6, nrboty=3]\n"
              "      [... ntopy=3, nboty=0, nrtopy=3, nrboty=0 ...]\n"
              "      [ntopy=3, nboty=0, nrtopy=3, nrboty=0]\n"
              "      [... ntopy=0, nboty=-3, nrtopy=0, nrboty=-3 ...]\n",
              trace());
    EXPECT_EQ(0, dev_.nleftx);
    EXPECT_EQ(5, dev_.nrightx);
    EXPECT_EQ(0, dev_.nrleftx);
    EXPECT_EQ(5, dev_.nrrightx);
}

TEST_F(PageTest, InputWindowFollowsThePixelWindow) {
    // HEIGHT 11, YRES 2, two bands: input rows 5 map to pixel row 2, which
    // belongs to the lower band, so the upper band's input window starts at 6.
    device_of(4, 11, 2, 1, 2);
    std::vector<window> want{{11, 6, 6, 3, 3}, {6, 0, 3, 0, 0}};
    EXPECT_EQ(want, all_windows());
}

TEST_F(PageTest, EveryInputRowFallsInExactlyOneBandAndItsPixelRows) {
    struct {
        int height, yres, bitheight, passes;
    } cases[] = {{11, 2, 1, 2}, {10, 3, 1, 3}, {10, 1, 3, 4}, {37, 3, 2, 5}, {100, 7, 1, 4}, {9, 2, 8, 1}};
    for (auto& c : cases) {
        mem_free(dev_.band);
        mem_free(dev_.linebuf);
        dev_.band = dev_.linebuf = nullptr;
        device_of(4, c.height, c.yres, c.bitheight, c.passes);
        std::vector<window> w = all_windows();
        ASSERT_EQ(dev_.npasses, static_cast<int>(w.size())) << c.height << "/" << c.yres;
        EXPECT_EQ(c.height, w.front().ntopy);
        EXPECT_EQ(0, w.back().nboty);
        for (int y = 0; y < c.height; ++y) {
            int bands = 0;
            for (auto& b : w) {
                if (y < b.nboty || y >= b.ntopy) continue;
                ++bands;
                int row = y / c.yres;
                EXPECT_TRUE(row >= b.nrboty && row < b.nrtopy) << "y " << y << " of " << c.height << "/" << c.yres;
            }
            EXPECT_EQ(1, bands) << "y " << y << " of " << c.height << "/" << c.yres;
        }
    }
}

TEST_F(PageTest, OneBandOnePass) {
    device_of(8, 4, 1, 1, 0);
    content("A\x1bR\"lit\x1b\"B");
    print_all();
    EXPECT_EQ("(A w22)(B w22)<I><P><[>lit<]><0>{0:0-4}<Q><F>", log);
}

TEST_F(PageTest, LiteralPositions) {
    const char* want[] = {
        "<I><[>lit<]><P><0>{0:2-4}<0>{0:0-2}<1>{1:2-4}<1>{1:0-2}<Q><F>",
        "<I><P><[>lit<]><0>{0:2-4}<0>{0:0-2}<1>{1:2-4}<1>{1:0-2}<Q><F>",
        "<I><P><0>{0:2-4}<0>{0:0-2}<1>{1:2-4}<1>{1:0-2}<[>lit<]><Q><F>",
        "<I><P><0>{0:2-4}<0>{0:0-2}<1>{1:2-4}<1>{1:0-2}<Q><[>lit<]><F>",
    };
    for (int pos = 1; pos <= 4; ++pos) {
        fresh_session();
        run_.output.sink = {record_bytes, nullptr};
        mem_free(dev_.band);
        mem_free(dev_.linebuf);
        dev_.band = dev_.linebuf = nullptr;
        log.clear();
        // The literal is read in all four readings but sent once.
        device_of(8, 4, 1, 1, 2, 2, pos);
        content("\x1bR\"lit\x1b\"");
        print_all();
        EXPECT_EQ(want[pos - 1], log) << "LITERALPOS " << pos;
    }
}

TEST_F(PageTest, ColourPassesReadEveryBandAgain) {
    device_of(8, 4, 1, 1, 2, 3);
    content("T");
    print_all();
    EXPECT_EQ("(T w22)<I><P><[><]><0>{0:2-4}(T w22)<0>{0:0-2}(T w22)<1>{1:2-4}"
              "(T w22)<1>{1:0-2}(T w22)<2>{2:2-4}(T w22)<2>{2:0-2}<Q><F>",
              log);
}

TEST_F(PageTest, IniOncePerRunFiniAtTheEndOfEachFile) {
    device_of(8, 4, 1, 1, 0);
    content("\f");  // a page, then an empty page at the end of the file
    print_all();
    EXPECT_EQ("<I><P><[><]><0>{0:0-4}<Q><P><[><]><0>{0:0-4}<Q><F>", log);
    log.clear();
    content("");  // the next print file
    print_all();
    EXPECT_EQ("<P><[><]><0>{0:0-4}<Q><F>", log);
}

TEST_F(PageTest, ReplaysStartFromThePageStartState) {
    device_of(8, 4, 1, 1, 2);
    // The size command changes the width for B; A must see the page's own
    // width in the second band too. The literal's bytes are kept once.
    content("A\x1bR10;20SB\x1bR\"x\x1b\"\fC");
    print_all();
    EXPECT_EQ("(A w22)(B w10)<I><P><[>x<]><0>{0:2-4}(A w22)(B w10)<0>{0:0-2}<Q>"
              "(C w10)<P><[><]><0>{0:2-4}(C w10)<0>{0:0-2}<Q><F>",
              log);
}

TEST_F(PageTest, ColourMaskedReadingsAllStartFromTheRestoredColour) {
    // Colour 2 draws only in pass 1. The page ends with colour 1, which
    // must not leak into the start of the next reading.
    device_of(8, 4, 1, 1, 2, 2);
    dev_.COLORMASK = 1;
    dev_.color = 2;  // left by a colour command earlier in the file
    dev_.colorset = 1;
    content("A\x1bR1CB");
    print_all();
    EXPECT_EQ("(B w22)<I><P><[><]><0>{0:2-4}(B w22)<0>{0:0-2}"
              "(A w22)<1>{1:2-4}(A w22)<1>{1:0-2}<Q><F>",
              log);
}

TEST_F(PageTest, ColourMaskedDrawingBeforeAnyColourCommandShowsInEveryPass) {
    // No colour command yet: nothing is switched off, in any band or pass;
    // from the page's colour command on, each pass sees its own bit.
    device_of(8, 4, 1, 1, 2, 2);
    dev_.COLORMASK = 1;
    content("A\x1bR2CB");
    print_all();
    EXPECT_EQ("(A w22)<I><P><[><]><0>{0:2-4}(A w22)<0>{0:0-2}"
              "(A w22)(B w22)<1>{1:2-4}(A w22)(B w22)<1>{1:0-2}<Q><F>",
              log);
}

TEST_F(PageTest, ReplayPutsBackTheWholeStartStateAndWhatFollowsFromIt) {
    device_of(8, 4, 1, 1, 2, 2);
    dev_.COLORMASK = 1;
    dev_.colorset = 1;
    dev_.color = 2;
    dev_.font = 3;
    dev_.linetype = 4;
    dev_.dashbits = 0x0F;
    dev_.dashstep = 5;
    set_char_size(*session_, 44, 64);
    session_->reading.curx = 6;
    session_->reading.cury = 7;
    session_->reading.fillpat = 8;
    session_->reading.tekx = 9;
    session_->reading.teky = 10;
    for (int i = 0; i < max_params; ++i) session_->reading.params[i] = static_cast<std::int16_t>(100 + i);
    content("AB");
    save_page_state(*session_);
    const page_start_state saved{dev_, session_->reading};
    const double xscale = session_->reading.xscale, yscale = session_->reading.yscale;

    // A reading changes all of it.
    dev_.colorset = 0;
    dev_.color = 1;
    dev_.font = 0;
    dev_.linetype = 1;
    dev_.dashbits = 0;
    dev_.dashstep = 0;
    set_char_size(*session_, 10, 20);
    static_cast<reading_start&>(session_->reading) = reading_state{};
    dev_.passoff = 0;
    session_->in->get();

    replay_page(*session_);
    EXPECT_TRUE(saved == (page_start_state{dev_, session_->reading}));
    EXPECT_EQ(xscale, session_->reading.xscale);
    EXPECT_EQ(yscale, session_->reading.yscale);
    EXPECT_EQ(1, dev_.passoff);  // colour 2 draws in pass 1 alone
    EXPECT_EQ('A', session_->in->get());
}

TEST_F(PageTest, ReplayTraceEchoesTheBytesBeforeThePage) {
    device_of(8, 4, 1, 1, 2);
    run_.trace = TRACE_INPUT;
    content("A\r\nB\fC");
    print_all();
    EXPECT_EQ("[TOPPOS=0]\n[TEXT( 1) 'A']\n[TEXT( 1) 'B']\n<<<>>>\n[TOPPOS=0]\n[TEXT( 1) 'A']\n[TEXT( 1) 'B']\n"
              "[TOPPOS=5]\n[TEXT( 1) 'C']\n<<<A\nB\f>>>\n[TOPPOS=5]\n[TEXT( 1) 'C']\n",
              trace());
}

TEST_F(PageTest, ReplayStopsAtThePageStart) {
    device_of(8, 4, 1, 1, 0);
    content("X\r\rY");
    session_->loop.TOPPOS = 3;  // the byte after the dropped carriage returns
    replay_page(*session_);
    EXPECT_EQ('Y', session_->in->get());
    session_->loop.TOPPOS = 1000;  // beyond the end: reading stops there
    replay_page(*session_);
    EXPECT_EQ(text_stream::eof, session_->in->get());
}

TEST_F(PageTest, PageOutputBeforeSetupStopsTheRun) {
    fresh_session();
    dev_ = device{};
    content("");
    try {
        page_loop loop(*session_);
        print_page(loop);
        FAIL() << "no fatal error";
    } catch (const fatal& f) {
        EXPECT_STREQ("Incorrect file format - no initialization.", f.what());
    }
}

}  // namespace
}  // namespace gelvane
