// Tektronix vector input read from an in-memory print-file stream.
#include <gtest/gtest.h>

#include "platform/text_stream.h"
#include "render/line_fixture.h"

using namespace gelvane;
using namespace gelvane::test;

namespace {

// Feeds short byte strings to tek_vectors and checks what it leaves behind: the trace text, the
// position in session.reading and the dots in the band. Bytes reach it through input, which points
// session.in at an in-memory stream; the fixture owns that stream, so a test can still read the
// byte at which the run stopped. SetUp zeroes the registers and the position, and later calls to
// vectors carry them on.
class TekVectors : public ::testing::Test, public draw_fixture {
protected:
    std::unique_ptr<text_stream> stream;

    void SetUp() override {
        page_geom g;
        // 1024 units hold every coordinate from 0 to 1023, and 16 units per pixel make the picture
        // 64 by 64 dots.
        g.WIDTH = g.HEIGHT = 1024;
        g.XRES = g.YRES = 16;
        setup(g);
        session.reading.tekx = session.reading.teky = 0;
        session.reading.curx = session.reading.cury = 0;
    }
    void input(const std::string& bytes) {
        stream = open_text_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        session.in = stream.get();
    }
    // Runs tek_vectors once over the bytes after GS; returns the trace.
    std::string vectors(const std::string& bytes) {
        input(bytes);
        run.trace = TRACE_INPUT;
        capture out(g_out);
        tek_vectors(session);
        return out.str();
    }
};

TEST_F(TekVectors, BytesBuildPointsAndEveryLaterPointDraws) {
    // A full point carries five bits per byte: \x21\x65 gives y = 1 * 32 + 5 = 37 and \x22\x43
    // gives x = 2 * 32 + 3 = 67. The low x byte completes the point, and the control byte ending
    // the run stays unread.
    struct {
        const char* name;
        std::string bytes;
        const char* trace;
        int x, y;  // current position afterwards
        int next;  // the byte the reader gets next
    } cases[] = {
        {"move, then a line to the far corner", "\x20\x60\x20\x40\x3F\x7F\x3F\x5F\x1Bx",
         "[TEKLIN: (0,0) -- (1023,1023)]\n", 1023, 1023, 0x1B},
        {"a control byte at once", "\x0C", "", 0, 0, 0x0C},
        {"one point is a move", "\x21\x65\x22\x43\x0A", "[TEKMOV: (67,37)]\n", 67, 37, 0x0A},
        {"high bit ignored", "\xA1\xE5\xA2\xC3\x0A", "[TEKMOV: (67,37)]\n", 67, 37, 0x0A},
        {"a lone low x keeps y and high x", "\x25\x6A\x23\x50\x41\x1F",
         "[TEKLIN: (112,170) -- (97,170)]\n", 97, 170, 0x1F},
        {"high byte after low x is high y", "\x21\x60\x22\x40\x23\x41\x1F",
         "[TEKLIN: (64,32) -- (65,96)]\n", 65, 96, 0x1F},
        {"second low y replaces the first", "\x20\x61\x62\x20\x40\x1F", "[TEKMOV: (0,2)]\n", 0, 2,
         0x1F},
        {"end of file ends quietly", "\x21\x65\x22\x43", "", 67, 37, text_stream::eof},
        {"no point yet", "\x21\x65\x22\x1F", "", 0, 0, 0x1F},
    };
    for (auto& c : cases) {
        // GoogleTest calls SetUp once per test, so without this call a case would start from the
        // registers and position of the one before.
        SetUp();
        EXPECT_EQ(c.trace, vectors(c.bytes)) << c.name;
        EXPECT_EQ(session.reading.curx, c.x) << c.name;
        EXPECT_EQ(session.reading.cury, c.y) << c.name;
        EXPECT_EQ(session.in->get(), c.next) << c.name;
    }
}

TEST_F(TekVectors, TheDiagonalIsDrawnThroughTheBand) {
    session.reading.curx = 500;
    session.reading.cury = 7;  // not joined: a run's first point only moves
    vectors(std::string("\x20\x60\x20\x40\x3F\x7F\x3F\x5F\x1B", 9));
    dot_set want;
    for (int i = 0; i < 64; ++i) want.insert({i, i});
    EXPECT_EQ("", set_diff(want, band_dots()));
}

TEST_F(TekVectors, RegistersAndPositionCarryOverToTheNextRun) {
    EXPECT_EQ("[TEKMOV: (64,32)]\n", vectors("\x21\x60\x22\x40\x1F"));
    // A new run after the control byte: one low x byte, same high parts.
    EXPECT_EQ("[TEKMOV: (69,32)]\n", vectors("\x45\x1F"));
    EXPECT_EQ(session.reading.tekx, 69);
    EXPECT_EQ(session.reading.teky, 32);
    // 69 only moves and 70 draws with y still 32; \x61 then sets low y to 1, so the second \x46 is
    // a new point at y = 33.
    EXPECT_EQ("[TEKLIN: (69,32) -- (70,32)]\n[TEKLIN: (70,32) -- (70,33)]\n",
              vectors("\x45\x46\x61\x46\x1F"));
    EXPECT_TRUE(band_dots().count({4, 2}));  // 70/16, 33/16
}

TEST_F(TekVectors, NoTraceWithoutTheInputBit) {
    input("\x21\x65\x22\x43\x44\x0A");
    run.trace = static_cast<std::int16_t>(~TRACE_INPUT);
    capture out(g_out);
    tek_vectors(session);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(session.reading.curx, 68);
}

TEST_F(TekVectors, LinesTakeTheCurrentLineType) {
    page_geom g;  // 32 x 32, one unit per pixel
    setup(g);
    run.keywords.LTMULT = 1;
    // 0xAA is 10101010 and each bit covers one pixel here, so dots and gaps alternate, starting
    // with a dot.
    dev.dashbits = 0xAA;
    dev.dashstep = 10;
    vectors("\x20\x60\x20\x40\x4F\x1F");  // (0,0) to (15,0)
    std::string row;
    for (int x = 0; x < 16; ++x) row += band_dots().count({x, 0}) ? '#' : '.';
    EXPECT_EQ(row, "#.#.#.#.#.#.#.#.");
}

}  // namespace
