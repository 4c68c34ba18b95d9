// Cutting a page into bands must not change what the printer receives: with
// no colour strings, the byte stream of any band count equals the stream of
// the page printed as one band. Pages whose height is not a whole number of
// byte rows are the case that matters.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

using namespace gelvane::test;

namespace {

std::string page(const std::string& device) {
    return dcs(device) + esc_r("3;0;3;44", 'L') + esc_r("0;0;29;44", 'L') + esc_r("1", 'F') +
           esc_r("2;20", 'M') + "Ab" + esc_r("5", 'H') + esc_r("10;5;12;30", 'B');
}

TEST(BandSeams, EveryBandCountSendsTheUnbandedStream) {
    const char* devices[] = {
        "WIDTH=30:HEIGHT=45:FORMAT=EPSON8:BINARY=TRUE:PRELINE=<:POSTLINE=>",
        "WIDTH=30:HEIGHT=45:FORMAT=SIXEL:BINARY=TRUE:PRELINE=<:POSTLINE=->",
        "WIDTH=30:HEIGHT=45:FORMAT=GENERAL:BITWIDTH=1:BITHEIGHT=4:BINARY=TRUE:PRELINE=<:POSTLINE=>",
        "WIDTH=60:HEIGHT=89:XRES=2:YRES=2:FORMAT=EPSON8:BINARY=TRUE:PRELINE=<:POSTLINE=>",
        "WIDTH=30:HEIGHT=45:FORMAT=PCL:BINARY=TRUE:PRELINE=<",
    };
    for (const char* dev : devices) {
        std::string prn = page(dev);
        run_result whole = run_gelvane(prn, {"/p", "1"});
        ASSERT_EQ(0, whole.status) << dev << whole.err;
        for (const char* passes : {"2", "3", "6"}) {
            run_result banded = run_gelvane(prn, {"/p", passes});
            ASSERT_EQ(0, banded.status) << dev << banded.err;
            EXPECT_EQ("", byte_diff(whole.output, banded.output)) << dev << " /p " << passes;
        }
    }
}

}  // namespace
