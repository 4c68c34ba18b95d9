// Previews rendered in process: the band sink reads every format's dot
// layout into the same page, across bands and colour passes, and bad
// print files end with gelvane's own messages.
#include <gtest/gtest.h>

#include "core/fatal.h"
#include "view/preview.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::esc_r;

namespace {

void expect_image(const bitmap& expected, const bitmap& actual, const std::string& what) {
    EXPECT_EQ("", image_diff(expected, actual)) << what << "\nexpected\n" << show(expected) << "got\n" << show(actual);
}

// Twelve by ten dots: the bottom row, the top-left dot and a diagonal.
const char* const drawing_body = "\x1bR0;0;11;0L\x1bR0;9;0;9L\x1bR2;2;7;7L";
const std::vector<std::string> drawing = {
    "#...........",
    "............",
    ".......#....",
    "......#.....",
    ".....#......",
    "....#.......",
    "...#........",
    "..#.........",
    "............",
    "############",
};

TEST(Preview, EveryDotLayoutGivesTheSamePage) {
    // Band counts each device's byte rows allow: 10 rows are 2 byte rows of
    // 8 or 6, 4 byte rows of 3, 10 byte rows of 1.
    struct {
        const char* device;
        std::vector<int> passes;
    } cases[] = {
        {"FORMAT=PCL", {0, 2, 5, 10}},
        {"FORMAT=EPSON8", {0, 2}},
        {"FORMAT=SIXEL", {0, 2}},
        {"FORMAT=PRINTRONIX", {0, 3}},
        {"FORMAT=GENERAL:BITHEIGHT=8", {0, 2}},
        {"FORMAT=GENERAL:BITHEIGHT=3:LSBTOPLEFT=TRUE", {0, 2, 4}},
        {"FORMAT=GENERAL:BITWIDTH=3", {0, 5}},
        {"FORMAT=GENERAL:BITWIDTH=5:LSBTOPLEFT=TRUE", {0, 2}},
        {"FORMAT=GENERAL:BITWIDTH=8", {0, 10}},
    };
    for (const auto& c : cases) {
        for (int passes : c.passes) {
            const std::string what = std::string(c.device) + ", /p " + std::to_string(passes);
            auto pages = preview_bytes(dcs(std::string(c.device) + ":WIDTH=12:HEIGHT=10") + drawing_body,
                                       preview_options{passes});
            ASSERT_EQ(1u, pages.size()) << what;
            ASSERT_EQ(1u, pages[0].passes.size()) << what;
            expect_image(art(drawing), pages[0].passes[0], what);
            if (passes) {
                EXPECT_GE(pages[0].readings, 2) << what;
            }
        }
    }
}

TEST(Preview, InputUnitsScaleToDots) {
    // Three input units a dot across, two down: the page is 4 x 5 dots.
    auto pages = preview_bytes(dcs("FORMAT=PCL:WIDTH=12:HEIGHT=10:XRES=3:YRES=2") + "\x1bR0;0;11;9L");
    ASSERT_EQ(1u, pages.size());
    expect_image(art({"...#", "..#.", ".#..", ".#..", "#..."}), pages[0].passes[0], "XRES 3, YRES 2");
}

TEST(Preview, ColourPassesEachHoldTheirColours) {
    // Colour 1 draws in pass 0, colour 2 in pass 1, colour 3 in both.
    std::string body = "\x1bR1C\x1bR0;0;7;0L\x1bR2C\x1bR0;2;7;2L\x1bR3C\x1bR0;3;0;3L";
    for (auto [device, passes] : {std::pair{"FORMAT=EPSON8", 0}, std::pair{"FORMAT=PCL", 0}, std::pair{"FORMAT=PCL", 2}}) {
        auto pages = preview_bytes(dcs(std::string(device) + ":COLORPASSES=2:COLORMASK=TRUE:WIDTH=8:HEIGHT=4") + body,
                                   preview_options{passes});
        ASSERT_EQ(1u, pages.size());
        ASSERT_EQ(2u, pages[0].passes.size());
        expect_image(art({"#.......", "........", "........", "########"}), pages[0].passes[0], "pass 0");
        expect_image(art({"#.......", "########", "........", "........"}), pages[0].passes[1], "pass 1");
    }
}

TEST(Preview, DotsShiftedOutOfAGeneralByteAreNotShown) {
    // Eight dots a byte shifted left by one: the left-most dot of each byte
    // leaves the byte before it is sent.
    auto pages = preview_bytes(dcs("FORMAT=GENERAL:BITWIDTH=8:DATASHIFT=1:WIDTH=16:HEIGHT=1") + "\x1bR0;0;15;0L");
    ASSERT_EQ(1u, pages.size());
    expect_image(art({".#######.#######"}), pages[0].passes[0], "DATASHIFT 1");
}

TEST(Preview, PagesEndAtFormFeedsAndAFinalFormFeedLeavesABlankPage) {
    auto pages = preview_bytes(dcs("FORMAT=PCL:WIDTH=8:HEIGHT=2") + "\x1bR0;0;0;0L\f\x1bR7;1;7;1L\f");
    ASSERT_EQ(3u, pages.size());
    expect_image(art({"........", "#......."}), pages[0].passes[0], "page 1");
    expect_image(art({".......#", "........"}), pages[1].passes[0], "page 2");
    EXPECT_EQ(0, pages[2].passes[0].count());
    EXPECT_EQ(3, pages[2].number);
}

TEST(Preview, BadPrintFilesEndWithGelvanesMessages) {
    struct {
        std::string prn;
        const char* message;
    } cases[] = {
        {"", "Input file (memory) is empty."},
        {"\x1bPX", "Bad file format.  A print file begins with ESC P R.  GELVANE_PRINTER may be set to the wrong device name."},
        {dcs("FORMAT=PCL:HEIGHT=10"), "Device WIDTH must be specified."},
        {dcs("FORMAT=PCL:WIDTH=10:HEIGHT=10:FOO=1"), "Unrecognized parameter: FOO"},
        {dcs("FORMAT=GENERAL:WIDTH=10:HEIGHT=10:BITWIDTH=2:BITHEIGHT=2"), "Inconsistent number of bits per byte (2x,2y)"},
        {dcs("FORMAT=PCL:WIDTH=10:HEIGHT=10") + "x" + dcs("FORMAT=PCL:WIDTH=10:HEIGHT=10"),
         "More than one initialization command."},
    };
    for (const auto& c : cases) {
        try {
            preview_bytes(c.prn);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const fatal& f) {
            EXPECT_STREQ(c.message, f.what());
        }
    }
    // A failed file leaves nothing behind: the next one previews normally.
    auto pages = preview_bytes(dcs("FORMAT=PCL:WIDTH=12:HEIGHT=10") + drawing_body);
    ASSERT_EQ(1u, pages.size());
    expect_image(art(drawing), pages[0].passes[0], "after the errors");
}

TEST(Preview, DeviceDescriptionReadByTheProgramsParser) {
    auto d = read_device_description(dcs("format=sixel:WIDTH=100:HEIGHT=61:LEFTMARGIN=-3:PRELINE=\\e!:BITWIDTH=8") +
                                         "ignored",
                                     preview_options{3});
    EXPECT_EQ(FMT_SIXEL, d.FORMAT);
    EXPECT_EQ(1, d.BITWIDTH);   // SIXEL fixes 1 x 6
    EXPECT_EQ(6, d.BITHEIGHT);
    EXPECT_EQ(0, d.LEFTMARGIN);
    EXPECT_EQ(10000, d.LINEWIDTH);
    EXPECT_EQ("\\e!", d.ctl[CTL_PRELINE].value_or("(none)"));  // as written, decoded when matched
    EXPECT_FALSE(d.ctl[CTL_POSTLINE]);
    EXPECT_EQ(100, d.rpw);
    EXPECT_EQ(61, d.rph);
    EXPECT_EQ(11, d.byh);     // 61 rows in sixes
    EXPECT_EQ(11, d.npasses); // the least divisor of 11 from 3
    EXPECT_THROW(read_device_description(dcs("FORMAT=PCL:WIDTH=1")), fatal);
}

}  // namespace
