// EPSON8 driver: column count, margin and rows; the direct line runs.
#include "output/drivers.h"
#include "output/driver_fixture.h"
#include "render/bitmap.h"
#include "render/text.h"
#include "setup/setup.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

using Epson8 = DriverTest;

TEST_F(Epson8, RowWithMarginSendsCountMarginAndColumns) {
    make_band(120, 1, 10);
    band_[0] = 0x01;
    band_[99] = 0x80;
    send(epson8_out);
    std::string columns(100, '\0');
    columns[0] = '\x01';
    columns[99] = '\x80';
    std::vector<std::string> want = {"<L>", hex("6E 00") + std::string(10, '\0'), columns, "<E>"};
    EXPECT_EQ(calls, want);
}

TEST_F(Epson8, CountIsSixteenBitsLowByteFirst) {
    make_band(300, 1);
    band_[299] = 0x10;
    send(epson8_out);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], hex("2C 01"));
    EXPECT_EQ(calls[2].size(), 300u);
}

TEST_F(Epson8, BlankRowSendsZeroCountAndNoMargin) {
    make_band(8, 2, 5);
    set_row(0, {0, 0, 3});
    send(epson8_out);
    std::vector<std::string> want = {"<L>", hex("00 00"), "<E>",
                                     "<L>", hex("08 00 00 00 00 00 00"), hex("00 00 03"), "<E>"};
    EXPECT_EQ(calls, want);
}

TEST_F(Epson8, OnePixelWidePageKeepsCountAndMarginInBounds) {
    make_band(1, 1, 3);
    band_[0] = 0xFF;
    send(epson8_out);
    std::vector<std::string> want = {"<L>", hex("04 00 00 00 00"), hex("FF"), "<E>"};
    EXPECT_EQ(calls, want);
}

TEST_F(Epson8, TraceLines) {
    make_band(10, 2);
    set_row(0, {0, 0, 0, 1});
    run_.trace = TRACE_OUTPUT;
    send(epson8_out);
    EXPECT_EQ(trace_text(),
              "[Doing output to EPSON8...]\n"
              " [  0/  1: (  0) 000a - 000a]\n"
              " [  1/  0: (  4) 0000 - 0004]\n");
}

// Runs over a band of 3 byte rows, 10 columns, base row 16.
class Epson8Run : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        make_band(10, 3);
        dev_.nrbase = 16;
    }
    // Band byte of pixel column x, byte row q.
    std::uint8_t at(int q, int x) { return band_[static_cast<std::size_t>(q * 10 + x)]; }
};

TEST_F(Epson8Run, RisingXRunCrossesIntoTheByteRowAbove) {
    // First pixel (3, 23): byte row 0, top bit; the step up lands at
    // (4, 24): byte row 1, bottom bit.
    linestep s{+1, 3, 3, 23, 1, -4, 2};
    run(epson8_xrun, s);
    EXPECT_EQ(at(0, 3), 0x80);
    EXPECT_EQ(at(1, 4), 0x01);
    EXPECT_EQ(at(1, 5), 0x01);  // err -3: no step
    int set = 0;
    for (auto b : band_) set += b != 0;
    EXPECT_EQ(set, 3);
}

TEST_F(Epson8Run, FallingXRunCrossesIntoTheByteRowBelow) {
    linestep s{-1, 2, 6, 24, 1, -4, 2};
    run(epson8_xrun, s);
    EXPECT_EQ(at(1, 6), 0x01);
    EXPECT_EQ(at(0, 7), 0x80);
}

TEST_F(Epson8Run, YRunStepsRowsAndColumnsOnThePositiveTerm) {
    // From (1, 30) upward: rows 30 and 31 are bits 6 and 7 of byte row 1,
    // row 32 bit 0 of byte row 2. err 0 does not step the column; the 4 it
    // becomes does, before the third pixel.
    linestep s{+1, 3, 1, 30, 0, -2, 4};
    run(epson8_yrun, s);
    EXPECT_EQ(at(1, 1), 0xC0);
    EXPECT_EQ(at(1, 2), 0x00);
    EXPECT_EQ(at(2, 2), 0x01);
}

TEST_F(Epson8Run, YRunDownward) {
    linestep s{-1, 3, 0, 17, -1, 0, 0};
    run(epson8_yrun, s);
    EXPECT_EQ(at(0, 0), 0x02 | 0x01);
    // The third pixel would be page row 15, below the band: reported, not written.
    EXPECT_EQ(error_text(), "[Assert failure: ?:0]\n");
}

TEST_F(Epson8Run, PixelPastTheRowEndIsDroppedNotWrappedIntoTheNextRow) {
    linestep s{+1, 3, 8, 16, -1, 0, 0};
    run(epson8_xrun, s);
    EXPECT_EQ(at(0, 8), 0x01);
    EXPECT_EQ(at(0, 9), 0x01);
    EXPECT_EQ(at(1, 0), 0x00);
    EXPECT_EQ(error_text(), "[Assert failure: ?:0]\n");
}

TEST_F(Epson8Run, ZeroCountSetsNothing) {
    linestep s{+1, 0, 2, 20, 5, 0, 0};
    run(epson8_xrun, s);
    run(epson8_yrun, s);
    for (auto b : band_) EXPECT_EQ(b, 0);
}

// Text on a band of 3 byte rows, 20 columns, font 1, pitch 6.
class Epson8Text : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        make_band(20, 3);
        dev_.WIDTH = 20;
        dev_.HEIGHT = 24;
        dev_.XRES = dev_.YRES = 1;
        dev_.rpw = 20;
        dev_.rph = 24;
        dev_.nrtopy = 24;
        dev_.nrrightx = 20;
        dev_.nrightx = 20;
        dev_.ntopy = 24;
        dev_.fmt = &epson8_routines;
        dev_.font = 1;
        session_.reading.charw = 6;
    }
    std::vector<std::uint8_t> row(int q, int from, int n) {
        auto b = band_.begin() + q * 20 + from;
        return {b, b + n};
    }
};

// Font 1 'A', columns bottom byte first: F0 03, 80 04, 80 04, 80 04, F0 03,
// 00 00. With its box bottom on page row 3 every column byte straddles two
// band bytes: shifted up by 3, the carry going to the byte row above.
TEST_F(Epson8Text, GlyphBytesStraddleTwoByteRows) {
    const std::uint8_t a[] = {'A'};
    session_.reading.curx = 2;
    session_.reading.cury = 7;  // baseline row 4 of the box on page row 7: box bottom on row 3
    TEXT(session_, a, 1);
    EXPECT_EQ(row(0, 2, 6), (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x00, 0x80, 0x00}));
    EXPECT_EQ(row(1, 2, 6), (std::vector<std::uint8_t>{0x1F, 0x24, 0x24, 0x24, 0x1F, 0x00}));
    EXPECT_EQ(row(2, 0, 20), std::vector<std::uint8_t>(20, 0));
    EXPECT_EQ(band_[0] | band_[1] | band_[20] | band_[21], 0);
    EXPECT_EQ(session_.reading.curx, 8);
}

TEST_F(Epson8Text, ExcludedColourAdvancesAndDrawsNothing) {
    const std::uint8_t s[] = {'H', 'I', '!'};
    dev_.passoff = 1;
    session_.reading.curx = 1;
    session_.reading.cury = 7;
    TEXT(session_, s, 3);
    EXPECT_EQ(session_.reading.curx, 19);
    EXPECT_EQ(band_, std::vector<std::uint8_t>(60, 0));
}

TEST_F(Epson8Text, LineAboveOrBelowTheBandOnlyAdvances) {
    const std::uint8_t s[] = {'W', 'W'};
    for (int y : {-30, 40}) {
        session_.reading.curx = 0;
        session_.reading.cury = static_cast<std::int16_t>(y);
        TEXT(session_, s, 2);
        EXPECT_EQ(session_.reading.curx, 12);
    }
    EXPECT_EQ(band_, std::vector<std::uint8_t>(60, 0));
}

}  // namespace
}  // namespace gelvane::test
