// Font selection, character size, placing bitmap text (baseline, pitch,
// advance, band and pass behaviour), the trace lines and the page-text store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "render/fonts/fonts.h"
#include "support/harness.h"
#include "text_fixture.h"

namespace gelvane::test {
namespace {

// The font tables each bitmap run was drawn with.
std::vector<bitmap_font> g_run_fonts;
// Takes the place of the textout routine and keeps a copy of the band's font instead of drawing,
// so runs sent here leave pixels empty.
void recording_text(band_context& band, std::int16_t, std::int16_t, std::int16_t, const std::uint8_t*, int) {
    g_run_fonts.push_back(band.font);
}

// Starts each test in font 1. The base constructor has already set 22 by 32 characters and a 400
// by 300 page with one unit per pixel, which the numbers below rely on.
class Text : public text_fixture {
protected:
    Text() { select_font(session, 1); }
};

// ---------------------------------------------------------------- select_font

TEST_F(Text, TheSelectedFontDecidesHowARunIsDrawn) {
    // dev.fmt points at this member, so the new routine takes effect at once; the fixture is
    // rebuilt for the next test.
    fmt.textout = recording_text;
    g_run_fonts.clear();
    for (int n = 1; n <= 5; ++n) {
        select_font(session, static_cast<std::int16_t>(n));
        EXPECT_EQ(dev.font, n);
        text("A");
        // One run per font makes the count equal n. The check has to stop the test, because back()
        // on an empty vector is undefined.
        ASSERT_EQ(g_run_fonts.size(), static_cast<std::size_t>(n)) << "font " << n << " goes to textout";
        EXPECT_EQ(g_run_fonts.back().desc, bitmap_font_desc[n]) << n;
        EXPECT_EQ(g_run_fonts.back().bits, bitmap_font_bits[n]) << n;
    }
    select_font(session, 0);
    EXPECT_EQ(dev.font, 0);
    text("A");
    EXPECT_EQ(g_run_fonts.size(), 5u) << "font 0 is stroked, not sent to textout";
    // The recording routine draws nothing, so these dots can come only from the font 0 run.
    EXPECT_FALSE(pixels.empty());
}

TEST_F(Text, SelectFontRejectsOtherCodes) {
    // 6 and -1 lie just outside the accepted 0 to 5; the largest and smallest 16-bit values
    // survive the cast, so the message must show them unchanged.
    for (int n : {6, -1, 100, 32767, -32768}) {
        dev.font = 2;
        try {
            select_font(session, static_cast<std::int16_t>(n));
            ADD_FAILURE() << "font " << n << " accepted";
        } catch (const fatal& e) {
            EXPECT_EQ(std::string(e.what()), "Font code " + std::to_string(n) + " not supported.");
        }
    }
}

// The scale is the character size divided by HCWIDTH or HCHEIGHT, without integer rounding: 11 /
// 44 = 0.25 and 48 / 16 = 3. A negative width keeps its sign, -22 / 44 = -0.5, and a zero height
// gives zero.
TEST_F(Text, SetCharSizeDerivesTheStrokeScale) {
    run.keywords.HCWIDTH = 44;
    run.keywords.HCHEIGHT = 16;
    set_char_size(session, 11, 48);
    EXPECT_EQ(session.reading.charw, 11);
    EXPECT_EQ(session.reading.charh, 48);
    EXPECT_DOUBLE_EQ(session.reading.xscale, 0.25);
    EXPECT_DOUBLE_EQ(session.reading.yscale, 3.0);
    set_char_size(session, -22, 0);
    EXPECT_DOUBLE_EQ(session.reading.xscale, -0.5);
    EXPECT_DOUBLE_EQ(session.reading.yscale, 0.0);
}

// ---------------------------------------------------------------- TEXT placement

TEST_F(Text, GlyphsSitOnThePitchOfTheScaledWidth) {
    page(600, 300, 3, 1);
    session.reading.curx = 30;
    session.reading.cury = 50;
    text("AAA");
    // The advance stays in input units: 66 units are 22 pixels, while three glyph steps of 7 cover
    // only 21. Adding up the pixel pitch would lose the difference.
    EXPECT_EQ(session.reading.curx, 30 + 66) << "curx moves by the exact 3 * charw";
    // px 10, then 7 pixels on (22 / 3 rounded down); 'A' stands on row 50.
    dot_set want;
    for (int x : {10, 17, 24}) {
        const dot_set a = dots_of(font1_A, x, 50);
        want.insert(a.begin(), a.end());
    }
    EXPECT_EQ(dots(), want) << show_dots(dots());
}

TEST_F(Text, YIsScaledAsLinesAre) {
    // YRES 2 shifts (rounding down), YRES 3 truncates toward zero.
    struct {
        int res, cury, row;
    } cases[] = {{2, 101, 50}, {2, 100, 50}, {3, 152, 50}, {1, 50, 50}};
    // All four cases land on row 50: 101 and 100 halve to it, 152 / 3 drops its remainder of 2,
    // and YRES 1 leaves 50 as it is.
    for (auto c : cases) {
        pixels.clear();
        page(400, 600, 1, c.res);
        session.reading.curx = 10;
        session.reading.cury = static_cast<std::int16_t>(c.cury);
        text("A");
        EXPECT_EQ(dots(), dots_of(font1_A, 10, c.row)) << "YRES " << c.res << " cury " << c.cury;
    }
    // XRES 2 on a negative curx: -3 becomes -2, so two columns are lost.
    pixels.clear();
    page(400, 300, 2, 1);
    session.reading.curx = -3;
    session.reading.cury = 50;
    text("A");
    dot_set want;
    // The clip window starts at column 0, so the columns at -2 and -1 go. Truncating -3 / 2 to -1
    // would lose just one column and fail here.
    for (auto& d : dots_of(font1_A, -2, 50))
        if (d.first >= 0) want.insert(d);
    EXPECT_EQ(dots(), want);
}

TEST_F(Text, TheBaselineComesFromTheGlyphOfA) {
    // In fonts 1 to 4 'A' stands on the scaled cury; in font 5 the letters
    // hang 40 rows below it and nothing reaches above cury - 12.
    for (int font = 1; font <= 5; ++font) {
        select_font(session, static_cast<std::int16_t>(font));
        pixels.clear();
        session.reading.curx = 20;
        session.reading.cury = 150;
        text("A");
        // Both start outside the page, so a run that draws nothing fails the check on lo.
        int lo = 9999, hi = -9999;
        for (auto& d : pixels) {
            lo = std::min(lo, d.second);
            hi = std::max(hi, d.second);
        }
        EXPECT_EQ(lo, font == 5 ? 110 : 150) << "font " << font;
        if (font == 5) {
            EXPECT_LE(hi, 150 - 12);
        }
        // Glyph boxes of a line share the bottom row, the bar of font 5 too.
        if (font == 5) {
            pixels.clear();
            // The 'A' has moved curx on to 42, which does not matter because only rows are
            // compared.
            text("|");
            lo = 9999;
            for (auto& d : pixels) lo = std::min(lo, d.second);
            EXPECT_EQ(lo, 150 - 51);
        }
    }
}

TEST_F(Text, CodesAboveAsciiUseTheirGlyphs) {
    for (int font = 1; font <= 5; ++font) {
        select_font(session, static_cast<std::int16_t>(font));
        for (int c = 128; c <= 168; ++c) {
            pixels.clear();
            // Without this reset the eighteenth advance would bring curx to 20 + 18 * 22 = 416,
            // past the 400-unit page, and empty pixels would no longer point to a missing glyph.
            session.reading.curx = 20;
            session.reading.cury = 150;
            const std::uint8_t b = static_cast<std::uint8_t>(c);
            TEXT(session, &b, 1);
            EXPECT_FALSE(pixels.empty()) << "font " << font << " code " << c;
        }
    }
}

TEST_F(Text, TextOutsideTheBandDrawsNothingButAdvances) {
    struct {
        int bottom, top, cury;
    } cases[] = {{0, 40, 100}, {200, 300, 100}, {0, 300, -200}, {0, 300, 400}};
    // The text lies above the band, below the band, below the page and above the page in turn.
    // Each time curx must still move by 2 * 22.
    for (auto c : cases) {
        pixels.clear();
        rows(c.bottom, c.top);
        session.reading.curx = 5;
        session.reading.cury = static_cast<std::int16_t>(c.cury);
        text("AB");
        EXPECT_TRUE(pixels.empty()) << c.cury;
        EXPECT_EQ(session.reading.curx, 5 + 44);
    }
}

TEST_F(Text, ALineAcrossTwoBandsPrintsWhole) {
    session.reading.curx = 10;
    session.reading.cury = 100;
    text("AB");
    const dot_set whole = dots();
    pixels.clear();
    // 'A' covers rows 100 to 106, so a cut at 103 leaves rows 103 to 106 to the first band and 100
    // to 102 to the second.
    for (auto band : {std::pair{103, 300}, std::pair{0, 103}}) {
        rows(band.first, band.second);
        session.reading.curx = 10;
        text("AB");
    }
    EXPECT_EQ(dots(), whole);
    // The set comparison hides repeated dots; equal counts show that no dot was drawn in both
    // bands.
    EXPECT_EQ(pixels.size(), whole.size());
}

TEST_F(Text, AnExcludedColourPassAdvancesAsTheDrawingPass) {
    for (int font = 0; font <= 5; ++font) {
        select_font(session, static_cast<std::int16_t>(font));
        // The previous font's round left passoff set, which would suppress the drawing pass here.
        dev.passoff = 0;
        session.reading.curx = 7;
        session.reading.cury = 100;
        text("Hello");
        const std::int16_t drawn = session.reading.curx;
        EXPECT_FALSE(pixels.empty()) << font;
        pixels.clear();
        dev.passoff = 1;
        session.reading.curx = 7;
        text("Hello");
        // An excluded pass has to end at the same curx, or text that follows would sit at
        // different places in different colour passes.
        EXPECT_EQ(session.reading.curx, drawn) << font;
        EXPECT_EQ(session.reading.curx, 7 + 5 * 22) << font;
        EXPECT_TRUE(pixels.empty()) << font;
    }
}

TEST_F(Text, TheAdvanceWrapsInSixteenBits) {
    for (int font : {0, 1}) {
        select_font(session, static_cast<std::int16_t>(font));
        session.reading.curx = 32760;
        session.reading.cury = 100;
        text("AB");
        EXPECT_EQ(session.reading.curx, -32760 + 28) << font;  // 32760 + 44 - 65536
        session.reading.curx = 0;
        // A negative width walks left: 3 * -30000 = -90000 does not fit in 16 bits and wraps to
        // -24464.
        set_char_size(session, -30000, 32);
        text("AAA");
        EXPECT_EQ(session.reading.curx, -90000 + 65536) << font;
        // The next font's round counts on a width of 22 again.
        set_char_size(session, 22, 32);
    }
    session.reading.curx = 0;
    text("");
    EXPECT_EQ(session.reading.curx, 0);
}

// ---------------------------------------------------------------- traces

TEST_F(Text, TraceLinesPrintTheRunWithoutTouchingTheCallersBytes) {
    run.trace = TRACE_INPUT;
    // The run is the first three bytes. 'X' stands where a terminator would go, so it shows
    // whether tracing wrote one into the caller's buffer.
    std::vector<std::uint8_t> buf = {'A', 'b', 'c', 'X'};
    capture out(g_out);
    TEXT(session, buf.data(), 3);
    HTXT(session, buf.data(), 3);
    const std::string long_run(150, 'z');
    TEXT(session, reinterpret_cast<const std::uint8_t*>(long_run.data()), 150);
    // The count is padded to two places, hence "( 3)", and a three-digit count widens the field.
    EXPECT_EQ(out.str(), "[TEXT( 3) 'Abc']\n[HTXT( 3) 'Abc']\n[TEXT(150) '" + long_run + "']\n");
    EXPECT_EQ(buf[3], 'X');
}

TEST_F(Text, NoTraceWithoutTheInputBit) {
    run.trace = TRACE_PLAN | TRACE_OUTPUT | TRACE_CLIP;
    capture out(g_out);
    text("A");
    EXPECT_EQ(out.str(), "");
}

// ---------------------------------------------------------------- page text

int g_allocations = 0;
int g_fail_at = -1;  // allocation number that fails, -1 none
// Numbers calls from zero and counts a refused call too. With g_fail_at at 0 the first call fails;
// -1 matches no call, since the count starts at 0.
void* counting_alloc(std::size_t size) {
    if (g_allocations++ == g_fail_at) return nullptr;
    return std::malloc(size);
}

// Watches the block chain at dev.pagetext through a counting allocator. The constructor installs
// it before a test can append, and sets firstband because text is collected only then.
class PageText : public text_fixture {
protected:
    PageText() {
        g_allocations = 0;
        g_fail_at = -1;
        saved_alloc_ = set_allocator(counting_alloc);
        session.loop.firstband = true;
    }
    ~PageText() override {
        // The chain goes first, while the allocator its blocks came from is still installed.
        pagetext_release(dev);
        set_allocator(saved_alloc_);
    }
    void append(const std::string& s) {
        pagetext_append(session, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
    }
    // Copies out the used part of each block in chain order. The explicit length keeps zero bytes,
    // and a block with nothing used gives an empty string.
    std::vector<std::string> blocks() const {
        std::vector<std::string> out;
        for (auto* b = dev.pagetext; b; b = b->next)
            out.emplace_back(reinterpret_cast<const char*>(b->data), static_cast<std::size_t>(b->used));
        return out;
    }
    alloc_fn saved_alloc_;
};

// Bytes count up and go from 250 back to 0. As 512 is not a multiple of 251, swapped or shifted
// blocks show up as different bytes.
std::string pattern(int n, int start) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((start + i) % 251);
    return s;
}

TEST_F(PageText, PiecesFillBlocksOf512InOrder) {
    std::string all;
    // The four pieces join into one sequence of 600 bytes. The last starts at 450, so 62 of its
    // bytes fill the first block and 88 open the second.
    for (int i = 0; i < 4; ++i) {
        append(pattern(150, 150 * i));
        all += pattern(150, 150 * i);
    }
    const auto b = blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], all.substr(0, 512));
    EXPECT_EQ(b[1], all.substr(512));
    EXPECT_EQ(b[1].size(), 88u);
    EXPECT_EQ(g_allocations, 2);
}

TEST_F(PageText, SentBlocksAreReusedForTheNextPage) {
    for (int i = 0; i < 4; ++i) append(pattern(150, i));
    for (auto* b = dev.pagetext; b; b = b->next) b->used = 0;  // as the page flush leaves them
    const std::string next = pattern(500, 7) + pattern(100, 3);
    // Again 600 bytes, cut differently: after 500 bytes, 12 of the next 100 complete the first
    // block and 88 go to the second.
    append(next.substr(0, 500));
    append(next.substr(500));
    const auto b = blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0] + b[1], next);
    EXPECT_EQ(b[0].size(), 512u);
    EXPECT_EQ(g_allocations, 2) << "no block allocated for the second page";
}

TEST_F(PageText, OnlyTheFirstBandCollectsAndEmptyPiecesAreIgnored) {
    session.loop.firstband = false;
    append("later band");
    EXPECT_EQ(dev.pagetext, nullptr);
    session.loop.firstband = true;
    append("");
    // A negative length counts as empty, so "x" is not stored and no block is allocated.
    pagetext_append(session, reinterpret_cast<const std::uint8_t*>("x"), -5);
    EXPECT_EQ(dev.pagetext, nullptr);
    EXPECT_EQ(g_allocations, 0);
    append(std::string("a\0\xff", 3));
    EXPECT_EQ(blocks(), std::vector<std::string>{std::string("a\0\xff", 3)});
}

TEST_F(PageText, APieceLongerThanABlockIsKeptWhole) {
    const std::string big = pattern(1200, 0);
    append("xy");
    append(big);
    const auto b = blocks();
    // 1202 bytes fill two blocks of 512 and leave 178 for a third.
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0] + b[1] + b[2], "xy" + big);
}

TEST_F(PageText, RunningOutOfMemoryIsFatal) {
    // The first block, a block added at the end, a block for the remainder.
    struct {
        int fail_at;
        std::vector<int> pieces;
    } cases[] = {{0, {10}}, {1, {512, 1}}, {1, {500, 20}}};
    // A single append of 10 needs the first block. After 512 the block is exactly full, so one
    // more byte needs another. After 500 only 12 of the next 20 fit, and the other 8 need one.
    for (auto& c : cases) {
        // Drops what the previous case stored before its failure, so that allocation 0 is again
        // the first block.
        pagetext_release(dev);
        g_allocations = 0;
        g_fail_at = c.fail_at;
        try {
            for (int n : c.pieces) append(pattern(n, 0));
            ADD_FAILURE() << "no failure at allocation " << c.fail_at;
        } catch (const fatal& e) {
            EXPECT_EQ(std::string(e.what()), "Not enough memory for page text.");
        }
        g_fail_at = -1;
    }
}

TEST_F(PageText, ReleaseEmptiesTheChain) {
    append(pattern(1000, 0));
    pagetext_release(dev);
    EXPECT_EQ(dev.pagetext, nullptr);
    pagetext_release(dev);  // an empty chain is fine
    // Appending after a release starts a new chain.
    append("ab");
    EXPECT_EQ(blocks(), std::vector<std::string>{"ab"});
}

// ---------------------------------------------------------------- whole runs

std::string general_page(const std::string& pairs, const std::string& content) {
    return dcs("WIDTH=120:HEIGHT=96:FORMAT=GENERAL:BITWIDTH=8:BITHEIGHT=1:BINARY=TRUE" + pairs) + content +
           "\f";
}

// HCWIDTH and HCHEIGHT from the device description apply to every band of
// the first page: the page prints the same cut into one band or several, and
// as a page with the same scale set by an explicit character size.
TEST(TextRuns, StrokeScaleFromTheDescriptionHoldsInEveryBand) {
    const std::string lines = esc_r("10;70", 'M') + "H" + esc_r("40;40", 'M') + "g" + esc_r("70;60", 'M') + "W";
    const std::string hc = general_page(":HCWIDTH=44:HCHEIGHT=64", lines);
    const run_result one = run_gelvane(hc, {"/p", "1"});
    const run_result four = run_gelvane(hc, {"/p", "4"});
    const run_result explicit_size = run_gelvane(general_page("", esc_r("11;16", 'S') + lines), {"/p", "4"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    // Without this check, blank pages would compare equal below and prove nothing.
    EXPECT_NE(one.output.find_first_not_of(std::string("\0", 1)), std::string::npos) << "something printed";
    EXPECT_EQ("", byte_diff(one.output, four.output));
    EXPECT_EQ("", byte_diff(explicit_size.output, four.output));
}

TEST(TextRuns, BadFontCodeStopsTheRun) {
    // The run happens in a child process, where the fatal error becomes exit status 1 and one line
    // on stderr. It names in.prn because run_gelvane passes that relative name.
    const run_result r = run_gelvane(general_page("", esc_r("6", 'F') + "A"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gelvane error: in.prn: Font code 6 not supported.\n");
}

}  // namespace
}  // namespace gelvane::test
