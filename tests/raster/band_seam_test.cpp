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

// Drawing that starts where the previous page left off: text without a
// move, and vector addresses whose high parts come from the last page.
TEST(BandSeams, PagesThatStartWhereTheLastEndedPrintAlikeInEveryBand) {
    // Page 2's text starts at x 22, where page 1's "A" left it; its first
    // vector point takes its high parts from page 1's, then the next point
    // changes the high y.
    std::string prn = dcs("WIDTH=48:HEIGHT=48:FORMAT=PCL:BINARY=TRUE:PRELINE=<") + esc_r("1", 'F') +
                      esc_r("0;30", 'M') + "A" + "\x1d\x20\x68\x20\x44" + "\f" + "Xy" +
                      "\x1d\x70\x4a\x21\x61\x50";
    run_result whole = run_gelvane(prn, {"/p", "1"});
    ASSERT_EQ(0, whole.status) << whole.err;
    for (const char* passes : {"2", "3", "6"}) {
        run_result banded = run_gelvane(prn, {"/p", passes});
        ASSERT_EQ(0, banded.status) << banded.err;
        EXPECT_EQ("", byte_diff(whole.output, banded.output)) << "/p " << passes;
    }
}

// A command with fewer parameters keeps the slots after them from the last
// command read, so every band of page 2 must start from the slots page 2
// started with: its first line ends at (30, 50) from page 1's last command.
TEST(BandSeams, ParameterSlotsCarriedFromTheLastPageAreTheSameInEveryBand) {
    std::string prn = dcs("WIDTH=60:HEIGHT=60:FORMAT=PCL:BINARY=TRUE:PRELINE=<") + esc_r("5;5;30;50", 'L') +
                      "\f" + esc_r("2;40", 'L') + esc_r("40;2;40;40", 'L');
    run_result whole = run_gelvane(prn, {"/p", "1"});
    ASSERT_EQ(0, whole.status) << whole.err;
    for (const char* passes : {"2", "6"}) {
        run_result banded = run_gelvane(prn, {"/p", passes});
        ASSERT_EQ(0, banded.status) << banded.err;
        EXPECT_EQ("", byte_diff(whole.output, banded.output)) << "/p " << passes;
    }
}

// Dashed lines keep their phase across band seams: the bundled LaserJet
// example, dashes of every line type, prints the same in 33 bands and in 64.
TEST(BandSeams, DashesRunOnAcrossSeams) {
    const std::string prn = read_file(std::string(GELVANE_SOURCE_DIR) + "/examples/laserjet.prn");
    run_result planned = run_gelvane(prn);
    ASSERT_EQ(0, planned.status) << planned.err;
    run_result more = run_gelvane(prn, {"/p", "64"});
    ASSERT_EQ(0, more.status) << more.err;
    EXPECT_EQ("", byte_diff(planned.output, more.output));
}

}  // namespace
