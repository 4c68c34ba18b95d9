// SIXEL driver: characters, repeat runs, dropped final blanks, margin and
// pieces.
#include "output/drivers.h"
#include "output/driver_fixture.h"
#include "support/harness.h"

#include <algorithm>
#include <random>

namespace gelvane::test {
namespace {

using Sixel = DriverTest;

TEST_F(Sixel, RowsEncodeWithRepeatsAndDropFinalBlankRuns) {
    struct {
        std::vector<std::uint8_t> row;
        std::string sent;  // between PRELINE and POSTLINE
    } cases[] = {
        {{2, 2, 2, 3, 3, 0}, "!3ABB?"},
        {{0, 0, 0, 0, 5}, "!4?D"},
        {{5, 0, 0}, "D??"},
        {{5, 0, 0, 0}, "D"},
        {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "D"},
        {{1, 0, 0, 0, 1}, "@!3?@"},
        {{63, 63}, "~~"},
        {{0, 0, 0}, ""},
        {{0, 0}, "??"},
        {std::vector<std::uint8_t>(12, 7), "!12F"},
    };
    for (auto& c : cases) {
        make_band(static_cast<int>(c.row.size()), 1);
        calls.clear();
        set_row(0, c.row);
        send(sixel_out);
        EXPECT_EQ(output(), "<L>" + c.sent + "<E>") << "expected " << c.sent;
    }
}

// Rows of random runs of every length, at every offset from the eight-column
// steps the encoder copies in, against the rule written run by run.
TEST_F(Sixel, RandomRowsEncodeRunByRun) {
    auto by_runs = [](const std::vector<std::uint8_t>& row) {
        std::string sent;
        const std::size_t n = row.size();
        for (std::size_t x = 0; x < n;) {
            std::size_t k = 1;
            while (x + k < n && row[x + k] == row[x]) ++k;
            const char ch = static_cast<char>(row[x] + 0x3F);
            if (k <= 2) {
                sent.append(k, ch);
            } else if (row[x] == 0 && x + k == n) {
                break;
            } else {
                sent += '!';
                sent += std::to_string(k);
                sent += ch;
            }
            x += k;
        }
        return sent;
    };
    std::mt19937 rng(9);
    // Few values, so that neighbouring runs often repeat a value; 0xC5
    // would carry into the next byte if the characters were added wordwise.
    const std::uint8_t values[] = {0, 0, 1, 2, 63, 0xC5};
    for (int t = 0; t < 3000; ++t) {
        std::vector<std::uint8_t> row;
        const std::size_t width = 1 + rng() % 90;
        while (row.size() < width) {
            const std::uint8_t v = values[rng() % std::size(values)];
            const std::size_t len = rng() % 4 == 0 ? 1 + rng() % 30 : 1 + rng() % 3;
            row.insert(row.end(), std::min(len, width - row.size()), v);
        }
        const int margin = static_cast<int>(rng() % 3) * 3;
        make_band(static_cast<int>(width), 1, margin);
        calls.clear();
        set_row(0, row);
        send(sixel_out);
        const std::string chars = by_runs(row);
        const std::string lead = chars.empty() || margin == 0 ? "" : margin == 3 ? "???" : "!6?";
        ASSERT_EQ(output(), "<L>" + lead + chars + "<E>") << "case " << t;
    }
}

TEST_F(Sixel, MarginSequenceGoesBeforeTheFirstCharactersOnly) {
    struct {
        int margin;
        std::string seq;
    } cases[] = {{1, "?"}, {3, "???"}, {4, "!4?"}, {12, "!12?"}};
    for (auto& c : cases) {
        make_band(2, 2, c.margin);
        calls.clear();
        set_row(1, {1});
        set_row(0, {0, 2});
        send(sixel_out);
        std::vector<std::string> want = {"<L>", c.seq, "@?", "<E>", "<L>", c.seq, "?A", "<E>"};
        EXPECT_EQ(calls, want) << "margin " << c.margin;
    }
}

TEST_F(Sixel, BlankRowSendsNeitherMarginNorData) {
    make_band(5, 1, 4);
    send(sixel_out);
    EXPECT_EQ(output(), "<L><E>");
}

TEST_F(Sixel, LongRunIsNeverSplitByTheLineWidth) {
    make_band(40, 1);
    dev_.LINEWIDTH = 5;
    set_row(0, std::vector<std::uint8_t>(40, 1));
    send(sixel_out);
    EXPECT_EQ(output(), "<L>!40@<E>");
}

TEST_F(Sixel, LineWidthCutsTheRowIntoPieces) {
    make_band(8, 1, 2);
    dev_.LINEWIDTH = 4;
    set_row(0, {2, 3, 4, 5, 6, 7, 8, 9});
    send(sixel_out);
    std::vector<std::string> want = {"<L>", "??", "ABCD", "<B>", "EFGH", "<E>"};
    EXPECT_EQ(calls, want);
}

// The limit is checked before each run, so the run that crosses it ends the
// piece whole.
TEST_F(Sixel, PieceEndsAfterTheRunThatCrossesTheLimit) {
    make_band(6, 1);
    dev_.LINEWIDTH = 2;
    set_row(0, {1, 2, 2, 2, 2, 3});
    send(sixel_out);
    std::vector<std::string> want = {"<L>", "@!4A", "<B>", "B", "<E>"};
    EXPECT_EQ(calls, want);
}

// A piece break just before a dropped final blank run leaves BREAKLINE
// directly before POSTLINE.
TEST_F(Sixel, BreakBeforeDroppedBlanksSendsNoEmptyPiece) {
    make_band(4, 1, 5);
    dev_.LINEWIDTH = 1;
    set_row(0, {1, 0, 0, 0});
    send(sixel_out);
    std::vector<std::string> want = {"<L>", "!5?", "@", "<B>", "<E>"};
    EXPECT_EQ(calls, want);
}

TEST_F(Sixel, RowsGoTopFirstAndNothingIsTraced) {
    make_band(1, 3);
    set_row(2, {1});
    set_row(1, {2});
    set_row(0, {4});
    run_.trace = -1;
    send(sixel_out);
    EXPECT_EQ(output(), "<L>@<E><L>A<E><L>C<E>");
    EXPECT_EQ(trace_text(), "");
}

TEST_F(Sixel, WideMarginAndFullRowFitTheLineBuffer) {
    // Worst case for the line buffer: no repeats anywhere, a large margin.
    make_band(64, 1, 1000);
    std::vector<std::uint8_t> row;
    for (int k = 0; k < 64; ++k) row.push_back(static_cast<std::uint8_t>(k % 2 ? 1 : 2));
    set_row(0, row);
    send(sixel_out);
    std::string chars;
    for (int k = 0; k < 64; ++k) chars += (k % 2 ? '@' : 'A');
    EXPECT_EQ(output(), "<L>!1000?" + chars + "<E>");
}

}  // namespace
}  // namespace gelvane::test
