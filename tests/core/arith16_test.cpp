// The wrapping 16-bit helpers every print-file number goes through.
#include <gtest/gtest.h>

#include "core/arith16.h"

using namespace gelvane;

TEST(Arith16, AddSubMulWrapAtBothEnds) {
    struct {
        std::int16_t a, b, sum, diff, prod;
    } cases[] = {
        {32767, 1, -32768, 32766, 32767},
        {-32768, -1, 32767, -32767, -32768},
        {-1, 1, 0, -2, -1},
        {300, 300, 600, 0, 24464},
    };
    for (auto c : cases) {
        EXPECT_EQ(add16(c.a, c.b), c.sum) << c.a << "+" << c.b;
        EXPECT_EQ(sub16(c.a, c.b), c.diff) << c.a << "-" << c.b;
        EXPECT_EQ(mul16(c.a, c.b), c.prod) << c.a << "*" << c.b;
    }
    EXPECT_EQ(neg16(-32768), -32768);
}

TEST(Arith16, DigitsFoldAndWrap) {
    std::int16_t v = 0;
    for (char c : std::string("40000")) v = fold_digit16(v, c - '0');
    EXPECT_EQ(v, -25536);
    v = 0;
    for (char c : std::string("70000")) v = fold_digit16(v, c - '0');
    EXPECT_EQ(v, 4464);
}

TEST(Arith16, DivisionTruncatesShiftFloors) {
    EXPECT_EQ(div16(-4, 3), -1);
    EXPECT_EQ(mod16(-4, 3), -1);
    EXPECT_EQ(sar16(-3, 1), -2);
    EXPECT_EQ(div16(-32768, -1), -32768);  // wraps instead of trapping
    EXPECT_EQ(div16(5, 0), 0);
}

// The reciprocal division agrees with div16 and mod16 for every 16-bit
// dividend, by every divisor a byte's dots can be, and by others.
TEST(Arith16, DivmodByAByteMatchesDivision) {
    int wrong = 0;
    for (int b : {-3, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
        for (int a = -32768; a <= 32767; ++a) {
            const auto [quot, rem] = divmod16(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b));
            if (quot != div16(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b)) ||
                rem != mod16(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b))) {
                if (++wrong <= 5) ADD_FAILURE() << a << " / " << b << " gave " << quot << " rem " << rem;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}
