// PWG raster pages read back by programs that are not ours: libcups's own
// raster reader for the headers, cups-filters' rastertopdf for the dots.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "pnm.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::file_exists;
using gelvane::test::read_file;
using gelvane::test::run_program;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

const std::string rastertopdf = "/usr/lib/cups/filter/rastertopdf";

// The header fields the tests compare, one record a page; points_x and points_y are in 1/72 inch.
struct page_header {
    unsigned width, height, xdpi, ydpi, points_x, points_y, bits, colour_space;
};

// A file that cannot be opened or read as raster gives an empty list, so callers check the number
// of pages before they index it.
std::vector<page_header> headers_of(const std::string& path) {
    std::vector<page_header> pages;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    while (r && cupsRasterReadHeader2(r, &h)) {
        pages.push_back({h.cupsWidth, h.cupsHeight, h.HWResolution[0], h.HWResolution[1], h.PageSize[0],
                         h.PageSize[1], h.cupsBitsPerPixel, static_cast<unsigned>(h.cupsColorSpace)});
        // The stream is sequential: the rows of a page lie between its header and the next one, so
        // they are read and dropped to reach the following page.
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine);
    }
    // Closing the raster stream does not close the descriptor, which still belongs to this
    // function.
    if (r) cupsRasterClose(r);
    ::close(fd);
    return pages;
}

// The pages of a PWG file through rastertopdf, each embedded image pulled
// out by pdfimages, against the previews of the same print files.
void expect_dots_of_previews(const std::string& dir, const std::string& pwg, const std::vector<std::string>& previews) {
    // A failed ASSERT returns from this helper only, not from the test that calls it.
    const std::string pdfimages = find_program("pdfimages"), pngtopnm = find_program("pngtopnm");
    ASSERT_FALSE(pdfimages.empty() || pngtopnm.empty()) << "pdfimages and pngtopnm are needed (tools/setup-deps)";
    // A CUPS filter takes job, user, title, copies, options and file in that order, and writes its
    // result to standard output, which is saved here for pdfimages.
    auto r = run_program(dir, {rastertopdf, "1", "user", "title", "1", "", pwg});
    ASSERT_EQ(0, r.status) << r.err;
    write_file(dir + "/from-pwg.pdf", r.out);
    // pdfimages numbers the images from 000 in page order, so with one image a page, img-000.png
    // belongs to previews[0] and img-002.png to previews[2].
    r = run_program(dir, {pdfimages, "-png", "from-pwg.pdf", "img"});
    ASSERT_EQ(0, r.status) << r.err;
    for (std::size_t i = 0; i < previews.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img-%03d.png", static_cast<int>(i));
        rgb_image got, shown;
        r = run_program(dir, {pngtopnm, name});
        ASSERT_EQ(0, r.status) << r.err;
        ASSERT_TRUE(parse_pnm(r.out, got));
        // Both images go through pngtopnm and parse_pnm, so a bilevel, a grey and a colour PNG all
        // end as RGB pixels that can be compared directly.
        r = run_program(dir, {pngtopnm, previews[i]});
        ASSERT_EQ(0, r.status) << r.err;
        ASSERT_TRUE(parse_pnm(r.out, shown));
        // EXPECT rather than ASSERT, so a page that differs does not hide the result for the pages
        // after it.
        EXPECT_EQ("", pixel_diff(shown, got)) << "page " << i + 1 << " against " << previews[i];
    }
}

// Two examples of their own resolution (an Epson of dots that are not square,
// a LaserJet at 150 dpi), then a page of two colour passes whose inks mix.
TEST(Pwg, PagesOfTheirTrueSizeWithThePreviewsDots) {
    // Skipped before any work is done, since the dots cannot be checked without the filter; the
    // other test here does not need it.
    if (!file_exists(rastertopdf)) GTEST_SKIP() << "rastertopdf is not installed (Debian: cups-filters)";
    const std::string dir = scratch_dir();
    for (const char* f : {"epson-fx.prn", "laserjet-150.prn"})
        write_file(dir + "/" + f, read_file(source_path(std::string("examples/") + f)));
    // Colour 1 draws in the first pass, colour 2 in the second and colour 3 in both. The two
    // slanted lines cross, and the upright line at x = 20 puts both inks on the same dots.
    write_file(dir + "/colour.prn",
               dcs("FORMAT=EPSON8:BINARY=TRUE:COLORPASSES=2:COLORMASK=TRUE:WIDTH=180:HEIGHT=60:DPI=90") +
                   "\x1bR1C\x1bR0;50;179;10L\x1bR2C\x1bR0;10;179;50L\x1bR3C\x1bR20;0;20;59L");
    // The order of the files sets the order of the pages: pages[0] is the Epson, pages[1] the
    // LaserJet, pages[2] the colour page. The list of previews at the end follows it too.
    auto r = run_program(dir, {view_exe(), "-q", "--pwg", "out.pwg", "--palette", "black,#ff0000", "epson-fx.prn",
                               "laserjet-150.prn", "colour.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    const auto pages = headers_of(dir + "/out.pwg");
    ASSERT_EQ(3u, pages.size());
    // 960 x 756 dots at 120 x 72 dpi are 8 x 10.5 inches, 576 x 756 points.
    EXPECT_EQ((std::vector<unsigned>{960, 756, 120, 72, 576, 756, 1, CUPS_CSPACE_K}),
              (std::vector<unsigned>{pages[0].width, pages[0].height, pages[0].xdpi, pages[0].ydpi, pages[0].points_x,
                                     pages[0].points_y, pages[0].bits, pages[0].colour_space}));
    // 1200 / 150 = 8 inches and 1575 / 150 = 10.5 inches, so the page has the same 576 x 756
    // points as the Epson page, with other dots.
    EXPECT_EQ((std::vector<unsigned>{1200, 1575, 150, 150, 576, 756}),
              (std::vector<unsigned>{pages[1].width, pages[1].height, pages[1].xdpi, pages[1].ydpi, pages[1].points_x,
                                     pages[1].points_y}));
    // A red ink needs sRGB; 180 x 60 dots at 90 dpi are 144 x 48 points.
    EXPECT_EQ((std::vector<unsigned>{180, 60, 90, 144, 48, 24, CUPS_CSPACE_SRGB}),
              (std::vector<unsigned>{pages[2].width, pages[2].height, pages[2].ydpi, pages[2].points_x,
                                     pages[2].points_y, pages[2].bits, pages[2].colour_space}));

    // The previews need the same palette as the PWG run, or the colour page would differ in its
    // inks and not in its dots.
    r = run_program(dir, {view_exe(), "-q", "-o", "png", "--palette", "black,#ff0000", "epson-fx.prn",
                          "laserjet-150.prn", "colour.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    expect_dots_of_previews(dir, "out.pwg", {"png/epson-fx-p001.png", "png/laserjet-150-p001.png", "png/colour-p001.png"});
}

// Grey inks make 8-bit grey pages; a file in error leaves no PWG file.
TEST(Pwg, GreyPagesAndNoFileAfterAnError) {
    const std::string dir = scratch_dir();
    write_file(dir + "/grey.prn", dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=64:HEIGHT=16:DPI=100") + "\x1bR0;0;63;15L");
    write_file(dir + "/bad.prn", "not a print file");
    // With the grey palette a dot needs more than one bit, hence 8 bits in the grey colour space
    // CUPS_CSPACE_SW, where the black Epson page above has 1 bit in CUPS_CSPACE_K.
    auto r = run_program(dir, {view_exe(), "-q", "--pwg", "out.pwg", "--palette", "grey", "grey.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    const auto pages = headers_of(dir + "/out.pwg");
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(8u, pages[0].bits);
    EXPECT_EQ(static_cast<unsigned>(CUPS_CSPACE_SW), pages[0].colour_space);

    // The good file comes first, so the error arrives when one input has already been accepted.
    r = run_program(dir, {view_exe(), "-q", "--pwg", "second.pwg", "grey.prn", "bad.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(file_exists(dir + "/second.pwg"));
    // Searching for the name inside every file name also finds a partial file with something added
    // before or after it, such as second.pwg.tmp.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find("second.pwg")) << e.path();
    // Options that exclude each other end with status 2, a bad print file with status 1.
    r = run_program(dir, {view_exe(), "--pwg", "x.pwg", "--pdf", "x.pdf", "grey.prn"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("--pdf and --pwg: give one of them"));
}

}  // namespace
