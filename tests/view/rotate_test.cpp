// Pages turned on the paper: every dot of the turned image is a dot of the
// page, at the place a turn by hand puts it.
#include <gtest/gtest.h>

#include <sstream>

#include "pnm.h"
#include "random_page.h"
#include "view/rotate.h"
#include "view_support.h"

using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::read_file;
using gelvane::test::run_program;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

// A page ten dots wide, so a row runs over a byte's end.
const bitmap page = art({"##........",
                         "#........#",
                         "#.......##"});

TEST(Rotate, QuarterTurnsClockwise) {
    EXPECT_EQ(show(art({"###",
                        "..#",
                        "...",
                        "...",
                        "...",
                        "...",
                        "...",
                        "...",
                        "#..",
                        "##."})),
              show(rotated(page, 90)));
    EXPECT_EQ(show(art({"##.......#",
                        "#........#",
                        "........##"})),
              show(rotated(page, 180)));
    EXPECT_EQ(show(art({".##",
                        "..#",
                        "...",
                        "...",
                        "...",
                        "...",
                        "...",
                        "...",
                        "#..",
                        "###"})),
              show(rotated(page, 270)));
    EXPECT_EQ(page, rotated(page, 0));
    EXPECT_EQ(page, rotated(rotated(page, 90), 270));
    EXPECT_EQ(rotated(page, 180), rotated(rotated(page, 90), 90));
    EXPECT_EQ(resolution({72, 120}), rotated(resolution{120, 72}, 90));
    EXPECT_EQ(resolution({120, 72}), rotated(resolution{120, 72}, 180));
    EXPECT_EQ(resolution({72, 120}), rotated(resolution{120, 72}, 270));
}

TEST(Rotate, OnlyQuarterTurnsAreTaken) {
    int d = -1;
    for (const char* good : {"0", "90", "180", "270"}) EXPECT_TRUE(parse_rotation(good, d)) << good;
    EXPECT_EQ(270, d);
    for (const char* bad : {"", "45", "360", "-90", "90.0", "+90", "9O", " 90"}) EXPECT_FALSE(parse_rotation(bad, d)) << bad;
}

// The dot at (x, y) of a page w dots wide and h high, turned degrees, is
// at this place in the turned page.
std::pair<int, int> turned_place(int x, int y, int w, int h, int degrees) {
    switch (degrees) {
    case 90: return {h - 1 - y, x};
    case 180: return {w - 1 - x, h - 1 - y};
    case 270: return {y, w - 1 - x};
    default: return {x, y};
    }
}

rgb_image png_pixels(const std::string& pngtopnm, const std::string& dir, const std::string& png) {
    auto r = run_program(dir, {pngtopnm, png});
    EXPECT_EQ(0, r.status) << r.err;
    rgb_image img;
    EXPECT_TRUE(parse_pnm(r.out, img)) << png;
    return img;
}

// The program's images, read back by netpbm: each turned preview holds the
// unturned preview's pixels, colour passes and all, dot for dot at their
// turned places, and a turned PDF page is the turned preview at the
// resolution turned alike.
TEST(Rotate, PreviewsAndPdfPagesAreTheUnturnedPagesTurned) {
    REQUIRE_PROGRAM(pngtopnm, "pngtopnm");
    REQUIRE_PROGRAM(pdftoppm, "pdftoppm");
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", dcs("FORMAT=EPSON8:BINARY=TRUE:COLORPASSES=2:COLORMASK=TRUE:WIDTH=181:HEIGHT=61") +
                                     random_pages(41, 181, 61, 2, true));
    auto r = run_program(dir, {view_exe(), "-o", "plain", "job.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    for (int degrees : {90, 180, 270}) {
        const std::string out = "turned" + std::to_string(degrees);
        r = run_program(dir, {view_exe(), "--rotate", std::to_string(degrees), "-o", out, "job.prn"});
        ASSERT_EQ(0, r.status) << r.err;
        for (const char* name : {"/job-p001.png", "/job-p002.png"}) {
            const rgb_image plain = png_pixels(pngtopnm, dir, "plain" + std::string(name));
            const rgb_image turned = png_pixels(pngtopnm, dir, out + name);
            const bool quarter = degrees != 180;
            ASSERT_EQ(quarter ? plain.height : plain.width, turned.width) << degrees;
            ASSERT_EQ(quarter ? plain.width : plain.height, turned.height) << degrees;
            long differ = 0, inked = 0;
            for (int y = 0; y < plain.height; ++y)
                for (int x = 0; x < plain.width; ++x) {
                    const auto [tx, ty] = turned_place(x, y, plain.width, plain.height, degrees);
                    const rgb a = plain.at(x, y), b = turned.at(tx, ty);
                    differ += a.r != b.r || a.g != b.g || a.b != b.b;
                    inked += a.r != 255 || a.g != 255 || a.b != 255;
                }
            EXPECT_EQ(0, differ) << degrees << name;
            EXPECT_GT(inked, 100) << name;
        }
    }
    r = run_program(dir, {view_exe(), "--rotate", "90", "--dpi", "120x72", "--pdf", "turned.pdf", "job.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    for (const char* n : {"1", "2"}) {
        r = run_program(dir, {pdftoppm, "-f", n, "-l", n, "-singlefile", "-rx", "72", "-ry", "120", "turned.pdf", "page"});
        ASSERT_EQ(0, r.status) << r.err;
        rgb_image rendered;
        ASSERT_TRUE(parse_pnm(read_file(dir + "/page.ppm"), rendered));
        EXPECT_EQ("", pixel_diff(png_pixels(pngtopnm, dir, std::string("turned90/job-p00") + n + ".png"), rendered))
            << "page " << n;
    }
    r = run_program(dir, {view_exe(), "--rotate", "45", "job.prn"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("gelvane-view: --rotate takes 90, 180 or 270, not '45'")) << r.err;
}

}  // namespace
