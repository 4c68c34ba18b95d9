// The ESC R commands that set drawing state or carry literal printer bytes.
#include "reader/page_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_fixture.h"
#include "page/page.h"
#include "render/text.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

// Kept as a separate string so that + joins it to what follows: written as one literal, "\x1bCD"
// would take C and D as further hex digits.
const std::string ESC = "\x1b";

class PageCommands : public DeviceTest {
protected:
    // Every byte the page-text chain holds, in chain order.
    std::string page_text() const {
        std::string s;
        // Only the used bytes of each block count, so where one block ends and the next begins
        // doesn't show in the result. An empty chain gives "".
        for (pagetext_block* b = dev_->pagetext; b; b = b->next)
            s.append(reinterpret_cast<const char*>(b->data), static_cast<std::size_t>(b->used));
        return s;
    }
};

// Symbols 0 to 9 map to consecutive codes, from 0x16 normally and from 0x0C with FLATSYMBOLS set:
// symbol 3 gives 0x19 or 0x0F. A number outside that range, negative ones included, draws '?'.
TEST_F(PageCommands, SymbolCodes) {
    struct {
        std::int16_t n;
        std::uint8_t flat;
        char code;
    } cases[] = {
        {0, 0, '\x16'}, {3, 0, '\x19'}, {9, 0, '\x1f'}, {0, 1, '\x0c'}, {3, 1, '\x0f'}, {9, 1, '\x15'},
        {10, 0, '?'},   {-1, 0, '?'},   {10, 1, '?'},   {-1, 1, '?'},   {32767, 0, '?'}, {-32768, 1, '?'},
    };
    for (auto& c : cases) {
        dev_->FLATSYMBOLS = c.flat;
        g_text_runs.clear();
        draw_symbol(*session_, c.n);
        EXPECT_EQ(std::vector<std::string>{std::string(1, c.code)}, g_text_runs) << c.n << " flat " << +c.flat;
    }
}

// Types 1 to 6 are kept and any other number becomes type 1. Type 2 keeps its own number yet has
// the solid pattern 0xFF, so the two fields are checked separately.
TEST_F(PageCommands, LineTypes) {
    struct {
        std::int16_t n, linetype, pattern;
    } cases[] = {
        {1, 1, 0xFF}, {2, 2, 0xFF}, {3, 3, 0xAA}, {4, 4, 0xF0}, {5, 5, 0xE4},
        {6, 6, 0xEA}, {0, 1, 0xFF}, {7, 1, 0xFF}, {-3, 1, 0xFF}, {-32768, 1, 0xFF},
    };
    for (auto& c : cases) {
        // A value no case expects, so the 20 below proves that each call restarts the step.
        dev_->dashstep = 3;
        set_line_type(*session_, c.n);
        EXPECT_EQ(c.linetype, dev_->linetype) << c.n;
        EXPECT_EQ(c.pattern, dev_->dashbits) << c.n;
        EXPECT_EQ(20, dev_->dashstep) << c.n;  // a full stretch of the default LTMULT 2
    }
    run_.keywords.LTMULT = 5;
    set_line_type(*session_, 3);
    EXPECT_EQ(50, dev_->dashstep);
    run_.keywords.LTMULT = 4000;  // ten times wraps in 16 bits
    set_line_type(*session_, 3);
    // 10 * 4000 = 40000, and 40000 - 65536 = -25536.
    EXPECT_EQ(-25536, dev_->dashstep);
}

// Pass p looks at bit p of the colour and is switched off when that bit is clear. Colour 5 is
// binary 101, so passes 0 and 2 print and pass 1 is off; -1 has every bit set, and 8 has none of
// the lowest three.
TEST_F(PageCommands, ColorMaskDecidesPassoffPerPass) {
    dev_->COLORMASK = 1;
    dev_->COLORPASSES = 3;
    struct {
        std::int16_t color;
        std::uint8_t off[3];
    } cases[] = {
        {5, {0, 1, 0}}, {0, {1, 1, 1}}, {2, {1, 0, 1}}, {7, {0, 0, 0}}, {-1, {0, 0, 0}}, {8, {1, 1, 1}},
    };
    for (auto& c : cases)
        for (std::int16_t pass = 0; pass < 3; ++pass) {
            dev_->colorpass = pass;
            set_color(*session_, c.color);
            EXPECT_EQ(c.color, dev_->color);
            EXPECT_EQ(c.off[pass], dev_->passoff) << "colour " << c.color << " pass " << pass;
        }
    // Pass 3 tests bit 3, which colour 8 has. The loop left passoff at 1, so the 0 must come from
    // this call.
    dev_->colorpass = 3;
    set_color(*session_, 8);
    EXPECT_EQ(0, dev_->passoff);
}

TEST_F(PageCommands, WithoutColorMaskPassoffIsLeftAlone) {
    // On pass 1 the mask rule would turn colour 1 off and colour 2 on, so starting from both
    // values exposes a write in either direction.
    for (std::uint8_t before : {std::uint8_t{0}, std::uint8_t{1}}) {
        dev_->passoff = before;
        dev_->colorpass = 1;
        set_color(*session_, 1);
        EXPECT_EQ(1, dev_->color);
        EXPECT_EQ(before, dev_->passoff);
        set_color(*session_, 2);
        EXPECT_EQ(before, dev_->passoff);
    }
}

struct literal_case {
    char term;
    std::string bytes;   // after ESC R "
    std::string stored;  // page text afterwards
    std::string after;   // what the stream holds afterwards
};

TEST_F(PageCommands, LiteralEndsAtEscTerminator) {
    // An ESC that the terminator doesn't follow is data, but the byte after it may itself be the
    // ESC that starts the terminator: ESC ESC " stores one ESC. An ESC cut off by the end of the
    // file is not stored.
    literal_case cases[] = {
        {'"', "AB" + ESC + "\"CD", "AB", "CD"},
        {'~', "x" + ESC + "\"y" + ESC + "~z", "x" + ESC + "\"y", "z"},
        {'"', ESC + ESC + "\"CD", ESC, "CD"},
        {'"', ESC + ESC + "x" + ESC + "\"", ESC + ESC + "x", ""},
        {'"', ESC + ESC + ESC + "\"", ESC + ESC, ""},
        {'"', "\xff\x0c\x01\"\x1d" + ESC + "\"", "\xff\x0c\x01\"\x1d", ""},
        {'"', std::string("A\0B", 3) + ESC + "\"", std::string("A\0B", 3), ""},
        {'"', "A\rB\n" + ESC + "\r\"C", "AB\n", "C"},  // carriage returns never arrive
        {'"', "AB", "AB", ""},                          // the end of the file ends it early
        {'"', "AB" + ESC, "AB", ""},
        {'"', "AB\x1a" "CD" + ESC + "\"", "AB", ""},
        {'"', ESC + "\"", "", ""},
    };
    for (auto& c : cases) {
        // page_text() returns the whole chain, so bytes stored by the previous case must be gone
        // first.
        device_reset(*dev_);
        dev_->LITERALTERM = c.term;
        session_->loop.firstband = true;
        feed(c.bytes);
        read_page_literal(*session_);
        EXPECT_EQ(to_hex(c.stored), to_hex(page_text())) << to_hex(c.bytes);
        EXPECT_EQ(c.after, rest()) << to_hex(c.bytes);
    }
}

TEST_F(PageCommands, LongLiteralKeepsEveryByteInOrder) {
    dev_->LITERALTERM = '"';
    session_->loop.firstband = true;
    std::string data;
    // The bytes cycle through 0x20 to 0x79, so they include the terminator character but no ESC,
    // and the literal can't end early.
    for (int i = 0; i < 1300; ++i) data += static_cast<char>(0x20 + i % 90);
    feed(data + ESC + "\"");
    read_page_literal(*session_);
    EXPECT_EQ(data, page_text());
}

TEST_F(PageCommands, LiteralIsStoredOnlyWhileTheFirstBandIsRead) {
    dev_->LITERALTERM = '"';
    session_->loop.firstband = true;
    feed(ESC + "R\"AB" + ESC + "\"CD");
    read_page_content(*session_);
    // The second literal differs from the first, so storing it would show up as a changed page
    // text.
    session_->loop.firstband = false;
    feed(ESC + "R\"XY" + ESC + "\"CD");
    read_page_content(*session_);
    EXPECT_EQ("AB", page_text());
    // Either way the literal is consumed and the text after it is drawn.
    EXPECT_EQ((std::vector<std::string>{"CD", "CD"}), g_text_runs);
}

TEST_F(PageCommands, FillPatternAndMoveTakeValuesAsTheyAre) {
    set_fill_pattern(*session_, -32768);
    EXPECT_EQ(-32768, session_->reading.fillpat);
    move_to(*session_, -5, 32767);
    EXPECT_EQ(-5, session_->reading.curx);
    EXPECT_EQ(32767, session_->reading.cury);
}

}  // namespace
}  // namespace gelvane::test
