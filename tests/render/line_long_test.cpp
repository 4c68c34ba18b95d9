// Lines longer than 16383 dots, on the widest and tallest pages a device
// can describe, step as truly as short ones.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "view/preview.h"

using namespace gelvane::test;
using gelvane::view::bitmap;
using gelvane::view::preview_bytes;

namespace {

// The only dot of column x (rows counted from the top), or -1 when the
// column has none or more than one.
int only_dot_in_column(const bitmap& b, int x) {
    int found = -1;
    for (int y = 0; y < b.height; ++y) {
        if (!b.get(x, y)) continue;
        if (found >= 0) return -1;
        found = y;
    }
    return found;
}

TEST(LongLines, ShallowLineAcrossAWidePageRisesOneRowHalfway) {
    // One row of rise over 20000 dots: the left half on the bottom row, the
    // right half on the row above, one dot per column.
    const std::string prn = dcs("WIDTH=20000:HEIGHT=4:FORMAT=PCL") + esc_r("0;0;19999;1", 'L');
    auto pages = preview_bytes(prn, {2});
    ASSERT_EQ(1u, pages.size());
    const bitmap& b = pages[0].passes.at(0);
    ASSERT_EQ(20000, b.width);
    EXPECT_EQ(20000, b.count());
    int first_high = -1;
    for (int x = 0; x < b.width; ++x) {
        int y = only_dot_in_column(b, x);
        ASSERT_TRUE(y == 3 || y == 2) << "column " << x << " row " << y;
        if (y == 2 && first_high < 0) first_high = x;
        if (first_high >= 0) {
            ASSERT_EQ(2, y) << "column " << x << " falls back";
        }
    }
    EXPECT_NEAR(10000, first_high, 1);
}

TEST(LongLines, SteepLineDownATallPageStaysInItsColumns) {
    const std::string prn = dcs("WIDTH=8:HEIGHT=30000:FORMAT=EPSON8") + esc_r("0;0;1;29999", 'L');
    auto pages = preview_bytes(prn, {3});
    ASSERT_EQ(1u, pages.size());
    const bitmap& b = pages[0].passes.at(0);
    EXPECT_EQ(30000, b.count());
    for (int y = 0; y < b.height; ++y) {
        bool left = b.get(0, y), right = b.get(1, y);
        ASSERT_TRUE(left != right) << "row " << y;
        // The bottom half is column 0, the top half column 1.
        ASSERT_EQ(y >= 15000, left) << "row " << y;
    }
}

}  // namespace
