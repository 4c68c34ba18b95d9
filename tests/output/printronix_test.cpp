// PRINTRONIX driver: bit 6 added, trimmed rows, margin of blank groups.
#include "output/drivers.h"
#include "output/driver_fixture.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

using Printronix = DriverTest;

TEST_F(Printronix, RowsWithAndWithoutMargin) {
    struct {
        int margin;
        std::vector<std::uint8_t> row;
        // Entries are compared call by call, so the margin must arrive as its own call ahead of
        // the data: margin 4 with row 0 5 0 0 gives four 40 bytes, then 40 45. An all-blank row
        // gets neither.
        std::vector<std::string> calls;
    } cases[] = {
        {0, {0, 5, 0, 0}, {"<L>", hex("40 45"), "<E>"}},
        {4, {0, 5, 0, 0}, {"<L>", hex("40 40 40 40"), hex("40 45"), "<E>"}},
        {4, {0, 0, 0, 0}, {"<L>", "<E>"}},
        {0, {1}, {"<L>", "A", "<E>"}},
        {0, {63, 0, 32, 0}, {"<L>", hex("7F 40 60"), "<E>"}},
    };
    for (auto& c : cases) {
        make_band(4, 1, c.margin);
        calls.clear();
        set_row(0, c.row);
        send(printronix_out);
        EXPECT_EQ(calls, c.calls) << "margin " << c.margin;
    }
}

TEST_F(Printronix, RowsGoTopFirstWithTrace) {
    make_band(3, 2);
    set_row(0, {0, 0, 2});
    set_row(1, {4});
    run_.trace = TRACE_OUTPUT;
    send(printronix_out);
    EXPECT_EQ(output(), "<L>D<E><L>@@B<E>");
    // Row 1 is sent first; it starts at 1 * 3 = 3 in the band and trims to one byte, hence 0003 -
    // 0004. Row 0 ends in a nonzero byte and keeps all three.
    EXPECT_EQ(trace_text(),
              "[Doing output to PRINTRONIX...]\n"
              " [  0/  1: (  1) 0003 - 0004]\n"
              " [  1/  0: (  3) 0000 - 0003]\n");
}

}  // namespace
}  // namespace gelvane::test
