// Previews at the physical aspect: dots that are not square resampled so
// that a square on paper is a square in the image.
#include <gtest/gtest.h>

#include <stdexcept>

#include "view/aspect.h"
#include "view/preview.h"
#include "view_support.h"

using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::esc_r;
using gelvane::test::run_program;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

// At 120 x 72 dpi every three dot rows become five image rows, the first
// and third twice; at 60 x 72 every five columns become six. Square dots
// stay as they are.
TEST(Aspect, TheCoarserDirectionIsStretchedToTheFinerResolution) {
    const bitmap page = art({"#..",
                             ".#.",
                             "..#"});
    EXPECT_EQ(show(art({"#..",
                        "#..",
                        ".#.",
                        "..#",
                        "..#"})),
              show(square_dots(page, resolution{120, 72})));
    EXPECT_EQ(resolution({120, 120}), square_resolution(resolution{120, 72}));
    const bitmap wide = art({"#...#"});
    EXPECT_EQ(show(art({"#....#"})), show(square_dots(wide, resolution{60, 72})));
    EXPECT_EQ(show(page), show(square_dots(page, resolution{300, 300})));
    // Two rows become four (3.33 rounded up), the last taking the last row.
    EXPECT_EQ(show(art({"#.", "#.", ".#", ".#"})), show(square_dots(art({"#.", ".#"}), resolution{120, 72})));
    EXPECT_THROW(square_dots(bitmap(1000, 1000), resolution{10000, 1}), std::runtime_error);
}

// An inch square on an Epson at 120 x 72 dpi is 120 x 72 dots, and 120 x
// 120 pixels at its physical aspect.
TEST(Aspect, AnInchSquareOnAnEpsonIsSquare) {
    const std::string prn = dcs("FORMAT=EPSON8:WIDTH=720:HEIGHT=720:XRES=3:YRES=5") +
                            esc_r("0;0;359;0", 'L') + esc_r("359;0;359;359", 'L') + esc_r("359;359;0;359", 'L') +
                            esc_r("0;359;0;0", 'L');
    auto pages = preview_bytes(prn);
    ASSERT_EQ(1u, pages.size());
    const bitmap square = square_dots(pages[0].passes[0], resolution{120, 72});
    int left = square.width, right = -1, top = square.height, bottom = -1;
    for (int y = 0; y < square.height; ++y)
        for (int x = 0; x < square.width; ++x)
            if (square.get(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(120, right - left + 1);
    EXPECT_NEAR(120, bottom - top + 1, 1);
}

// --aspect needs a resolution (--dpi where the device states none), is for
// images only, and the image records the finer resolution both ways.
TEST(Aspect, CommandLine) {
    const std::string dir = scratch_dir();
    write_file(dir + "/epson.prn", dcs("FORMAT=EPSON8:BINARY=TRUE:WIDTH=360:HEIGHT=360:XRES=3:YRES=5") +
                                       esc_r("0;0;359;359", 'L'));
    auto r = run_program(dir, {view_exe(), "--aspect", "epson.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("--aspect needs the resolution, which the device does not state"));
    r = run_program(dir, {view_exe(), "--aspect", "--dpi", "120x72", "--pdf", "out.pdf", "epson.prn"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("--aspect is for images"));

    r = run_program(dir, {view_exe(), "--dpi", "120x72", "--aspect", "--scale", "2", "epson.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string identify = find_program("identify");
    if (identify.empty()) GTEST_SKIP() << "identify is not installed (Debian: imagemagick)";
    auto id = run_program(dir, {identify, "-units", "PixelsPerInch", "-format", "%w %h %[fx:round(resolution.x)] %[fx:round(resolution.y)]", "epson-p001.png"});
    ASSERT_EQ(0, id.status) << id.err;
    // 120 x 72 dots, 120 x 120 pixels, each as 2 x 2: 240 pixels at 240 dpi.
    EXPECT_EQ("240 240 240 240", id.out);
}

}  // namespace
