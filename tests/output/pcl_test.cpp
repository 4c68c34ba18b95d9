// PCL driver: decimal counts, "W", trimmed rows, blank rows.
#include "output/drivers.h"
#include "output/driver_fixture.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

using Pcl = DriverTest;

// For each row pcl_out makes three writes: PRELINE, the count with its W, and the data. The count
// runs through the last non-zero byte, so index 9 gives 10, but it never drops below 1: a blank
// row sends one zero byte.
TEST_F(Pcl, CountIsTheRowUpToItsLastNonZeroByte) {
    struct {
        int last;  // index of the row's last non-zero byte, -1 for a blank row
        std::string count;
        std::size_t sent;
    } cases[] = {{-1, "1W", 1}, {0, "1W", 1}, {9, "10W", 10}, {99, "100W", 100}, {1199, "1200W", 1200}};
    for (auto& c : cases) {
        make_band(1200, 1);
        calls.clear();
        if (c.last >= 0) band_[static_cast<std::size_t>(c.last)] = 0x01;
        send(pcl_out);
        ASSERT_EQ(calls.size(), 3u) << c.count;
        EXPECT_EQ(calls[0], "<L>");
        EXPECT_EQ(calls[1], c.count);
        std::string want(c.sent, '\0');
        if (c.last >= 0) want.back() = '\x01';
        EXPECT_EQ(calls[2], want) << c.count;
    }
}

TEST_F(Pcl, ZeroBytesInsideTheRowAreSentAndNoPostlineIsUsed) {
    make_band(6, 2);
    set_row(1, {0x80, 0x00, 0x00, 0x01});
    send(pcl_out);
    EXPECT_EQ(output(), "<L>4W" + hex("80 00 00 01") + "<L>1W" + hex("00"));
}

// The count text "1W" is two characters, longer than the one-byte row, so it cannot rely on space
// sized by the page width.
TEST_F(Pcl, NarrowPageCountFitsWithoutTheLineBuffer) {
    make_band(1, 1);
    band_[0] = 0xC0;
    send(pcl_out);
    EXPECT_EQ(output(), "<L>1W" + hex("C0"));
}

TEST_F(Pcl, TraceShowsTheRowAndItsSentBytes) {
    make_band(5, 2);
    set_row(0, {0, 7});
    g_trace = TRACE_OUTPUT;
    send(pcl_out);
    // The blank row shows 0 kept bytes, but its range 5 to 6 covers the single zero byte that is
    // sent for it.
    EXPECT_EQ(trace_text(),
              "[Doing output to PCL...]\n"
              " [  0/  1: (  0) 0005 - 0006]\n"
              " [  1/  0: (  2) 0000 - 0002]\n");
}

}  // namespace
}  // namespace gelvane::test
