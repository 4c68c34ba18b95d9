// GENERAL driver: trimming, pieces with counts, margin, shift and bias.
#include "output/drivers.h"
#include "output/driver_fixture.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

using General = DriverTest;

// Rows are numbered from the bottom of the band, so row 2 goes first. Only trailing zeros are cut:
// the 00 between 01 and 02 stays, and a blank row still sends its line and count controls around
// no data.
TEST_F(General, DefaultsSendRowsTopFirstTrimmed) {
    make_band(6, 3);
    set_row(2, {0x01, 0x00, 0x02});      // top row
    set_row(0, {0x00, 0x00, 0x00, 0x07});  // bottom row; row 1 blank
    send(general_out);
    EXPECT_EQ(output(), "<L><C>" + hex("01 00 02") + "<E>" +
                            "<L><C><E>" +
                            "<L><C>" + hex("00 00 00 07") + "<E>");
}

TEST_F(General, BlankRowWithDecimalCountSendsZero) {
    make_band(4, 1);
    dev_.COUNTDESIRED = 1;
    send(general_out);
    EXPECT_EQ(output(), "<L>0<C><E>");
}

// LINEWIDTH limits the data alone: 25 bytes split as 10, 10 and 5, and the 3 margin bytes raise
// the first count to 13.
TEST_F(General, LongRowGoesInPiecesWithMarginOnlyInFirst) {
    make_band(30, 1, 3);
    dev_.COUNTDESIRED = 1;
    dev_.LINEWIDTH = 10;
    std::vector<std::uint8_t> row;
    for (int k = 1; k <= 25; ++k) row.push_back(static_cast<std::uint8_t>(k));
    set_row(0, row);
    send(general_out);
    // Comparing the separate calls rather than the joined output also pins the margin and the data
    // as two writes.
    std::vector<std::string> want = {
        "<L>",
        "13", "<C>", hex("00 00 00"), hex("01 02 03 04 05 06 07 08 09 0A"), "<B>",
        "10", "<C>", hex("0B 0C 0D 0E 0F 10 11 12 13 14"), "<B>",
        "5", "<C>", hex("15 16 17 18 19"),
        "<E>",
    };
    EXPECT_EQ(calls, want);
}

// Trimming comes before cutting: the band is 8 wide, but the 4 bytes left fill one piece, with no
// "<B>" and no empty piece after it.
TEST_F(General, RowOfExactlyLinewidthIsOnePiece) {
    make_band(8, 1);
    dev_.COUNTDESIRED = 1;
    dev_.LINEWIDTH = 4;
    set_row(0, {1, 2, 3, 4});
    send(general_out);
    EXPECT_EQ(output(), "<L>4<C>" + hex("01 02 03 04") + "<E>");
}

TEST_F(General, BinaryCountHighFirstCountsTheMargin) {
    make_band(300, 1, 2);
    dev_.COUNTDESIRED = 1;
    dev_.COUNTBINARY = 1;
    dev_.COUNTHIGHFIRST = 1;
    dev_.COUNTLENGTH = 2;
    band_[297] = 0x80;  // 298 data bytes + 2 margin = 300 = 0x012C
    send(general_out);
    ASSERT_GE(calls.size(), 3u);
    // Calls 0 and 2 are the "<L>" and "<C>" controls, which puts the count at 1, the margin at 3
    // and the data at 4.
    EXPECT_EQ(calls[1], hex("01 2C"));
    EXPECT_EQ(calls[3], hex("00 00"));
    EXPECT_EQ(calls[4].size(), 298u);
}

// The margin is the biased blank byte; data is shifted, then biased, and
// the trim looks at the bytes as rendered.
TEST_F(General, ShiftAndBiasAdjustDataInPlace) {
    // With shift 2, 0x41 becomes 0x104 and keeps its low byte, 04. Shift 9 pushes every bit out,
    // leaving just the bias. With bias -1, 01 turns into 00 yet is still sent, as trimming is
    // already done.
    struct {
        int shift, bias, margin;
        std::vector<std::uint8_t> row;
        std::string sent;
    } cases[] = {
        {0, 63, 0, {0x01, 0x00, 0x02, 0x00, 0x00}, "40 3F 41"},
        {2, 0, 0, {0x41}, "04"},
        {2, 1, 0, {0x41}, "05"},
        {0, -1, 0, {0x00, 0x01}, "FF 00"},
        {9, 5, 0, {0xFF, 0x80}, "05 05"},
        {0, -1, 2, {0x10}, "FF FF 0F"},
        {0, 0x140, 1, {0x01}, "40 41"},  // only the low 8 bits of the bias count
    };
    for (auto& c : cases) {
        make_band(6, 1, c.margin);
        // Recorded calls pile up, so each case has to start from an empty list.
        calls.clear();
        dev_.DATASHIFT = static_cast<std::int16_t>(c.shift);
        dev_.DATABIAS = static_cast<std::int16_t>(c.bias);
        set_row(0, c.row);
        send(general_out);
        EXPECT_EQ(output(), "<L><C>" + hex(c.sent) + "<E>")
            << "shift " << c.shift << " bias " << c.bias << " margin " << c.margin;
    }
}

TEST_F(General, EmptyControlSlotsSendNothing) {
    make_band(3, 1);
    clear_ctl(CTL_PRELINE);
    clear_ctl(CTL_POSTCOUNT);
    clear_ctl(CTL_POSTLINE);
    set_row(0, {0x09});
    send(general_out);
    EXPECT_EQ(output(), hex("09"));
}

// In each trace line the parentheses hold the trimmed length, and the hex pair is the row's start
// and end offset in the band: row 1 of a 4-byte-wide band starts at 4 and ends at 4 + 2 = 6.
TEST_F(General, TraceLinesLocateEachRow) {
    make_band(4, 2);
    set_row(1, {0x01, 0x02});
    run_.trace = TRACE_OUTPUT;
    send(general_out);
    EXPECT_EQ(trace_text(),
              "[Doing GENERAL output...]\n"
              " [  0/  1: (  2) 0004 - 0006]\n"
              " [  1/  0: (  0) 0000 - 0000]\n");
}

TEST_F(General, NoTraceWithoutItsBit) {
    make_band(4, 1);
    // Every other trace bit is set, so a driver testing merely for a non-zero trace would fail
    // here.
    run_.trace = static_cast<std::int16_t>(~TRACE_OUTPUT);
    send(general_out);
    EXPECT_EQ(trace_text(), "");
}

}  // namespace
}  // namespace gelvane::test
