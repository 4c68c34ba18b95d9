// Real peers: libsixel decodes gelvane's sixel pages to the dots of the
// preview, and shows the sixel example black on white; the previews load in ImageMagick and PIL; netpbm's printer
// encoders, given the preview's bitmap, send the data bytes gelvane sends.
#include <gtest/gtest.h>

#include <map>

#include "view/decode.h"
#include "view/png.h"
#include "view/preview.h"
#include "pnm.h"
#include "random_page.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::read_file;
using gelvane::test::run_gelvane;
using gelvane::test::run_program;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

std::string trim_trailing(std::vector<std::uint8_t> data, std::uint8_t blank) {
    while (!data.empty() && data.back() == blank) data.pop_back();
    return std::string(data.begin(), data.end());
}

// The sixel device of these tests: a page of W x H dots whose ink is sixel
// colour 1, pure red, so that it differs from the black that libsixel puts
// where no dot is. The raster attributes declare the rows the stream
// carries, whole sixel rows: libsixel cuts the image at the declared height.
std::string sixel_device(int width, int height) {
    const int rows = (height + 5) / 6 * 6;
    return dcs("FORMAT=SIXEL:BINARY=TRUE:WIDTH=" + std::to_string(width) + ":HEIGHT=" + std::to_string(height) +
               ":PREPAGE=\\eP0;0;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(rows) +
               "#0;2;100;100;100#1;2;100;0;0#1:POSTLINE=-:LINEWIDTH=70:BREAKLINE=\\n:POSTPAGE=\\e\\\\");
}

// A sixel stream as libsixel's sixel2png shows it.
bool libsixel_image(const std::string& sixel2png, const std::string& pngtopnm, const std::string& stream,
                    rgb_image& img) {
    const std::string dir = scratch_dir();
    write_file(dir + "/page.six", stream);
    auto conv = run_program(dir, {sixel2png, "-i", "page.six", "-o", "page.png"});
    EXPECT_EQ(0, conv.status) << conv.err;
    auto pnm = run_program(dir, {pngtopnm, "page.png"});
    EXPECT_EQ(0, pnm.status) << pnm.err;
    return conv.status == 0 && pnm.status == 0 && parse_pnm(pnm.out, img);
}

TEST(Peers, LibsixelDecodesOurSixelPagesToThePreviewsDots) {
    REQUIRE_PROGRAM(sixel2png, "sixel2png");
    REQUIRE_PROGRAM(pngtopnm, "pngtopnm");
    // A page whose height is a whole number of sixel rows, and one that is
    // not: gelvane's bands are aligned with the bottom of the page, so the
    // first sixel row then begins above the page and libsixel's image has
    // those blank rows at its top.
    struct {
        int width, height, pad;
    } cases[] = {{800, 480, 0}, {640, 100, 2}, {300, 301, 5}};
    unsigned seed = 77;
    for (const auto& c : cases) {
        const std::string prn = sixel_device(c.width, c.height) + random_pages(seed++, c.width, c.height, 1, false);
        auto run = run_gelvane(prn);
        ASSERT_EQ(0, run.status) << run.err;
        auto pages = preview_bytes(prn);
        ASSERT_EQ(1u, pages.size());
        const bitmap& page = pages[0].passes[0];

        rgb_image img;
        ASSERT_TRUE(libsixel_image(sixel2png, pngtopnm, run.output, img));
        ASSERT_EQ(c.width, img.width);
        ASSERT_EQ(c.height + c.pad, img.height);
        long ink = 0, wrong = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const bool red = img.at(x, y) == rgb{255, 0, 0};
                const int py = y - c.pad;
                const bool dot = py >= 0 && py < page.height && page.get(x, py);
                ink += red;
                if (red != dot && wrong++ < 5)
                    ADD_FAILURE() << c.width << "x" << c.height << ": at (" << x << "," << y << ") libsixel shows "
                                  << (red ? "ink" : "no ink");
            }
        EXPECT_EQ(0, wrong);
        EXPECT_EQ(page.count(), ink);
        EXPECT_GT(ink, 100);
    }
}

// libsixel starts an image black whatever colour register 0 holds; the
// example terminal paints each sixel row in register 0, white, before it
// draws in register 1, black, so that sixel2png shows the page as printed.
TEST(Peers, LibsixelShowsTheSixelExampleBlackOnWhite) {
    REQUIRE_PROGRAM(sixel2png, "sixel2png");
    REQUIRE_PROGRAM(pngtopnm, "pngtopnm");
    const std::string prn = read_file(source_path("examples/sixel.prn"));
    auto run = run_gelvane(prn);
    ASSERT_EQ(0, run.status) << run.err;
    auto pages = preview_bytes(prn);
    ASSERT_EQ(1u, pages.size());
    const bitmap& page = pages[0].passes[0];
    rgb_image img;
    ASSERT_TRUE(libsixel_image(sixel2png, pngtopnm, run.output, img));
    ASSERT_EQ(page.width, img.width);
    ASSERT_EQ(page.height, img.height);
    long black = 0, wrong = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const rgb want = page.get(x, y) ? rgb{0, 0, 0} : rgb{255, 255, 255};
            black += img.at(x, y) == rgb{0, 0, 0};
            if (!(img.at(x, y) == want) && wrong++ < 5)
                ADD_FAILURE() << "at (" << x << "," << y << ") libsixel shows " << int(img.at(x, y).r) << ","
                              << int(img.at(x, y).g) << "," << int(img.at(x, y).b);
        }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(page.count(), black);
    EXPECT_GT(black, 1000);
}

TEST(Peers, PreviewsLoadInImageMagickAndPilWithTheirSizeAndColours) {
    REQUIRE_PROGRAM(identify, "identify");
    REQUIRE_PROGRAM(python, "python3");
    const std::string dir = scratch_dir();
    // Colour 1 only in pass 0, 2 only in pass 1, 3 in both.
    write_file(dir + "/colour.prn", dcs("FORMAT=PCL:COLORPASSES=2:COLORMASK=TRUE:WIDTH=30:HEIGHT=20") +
                                        "\x1bR1C\x1bR0;19;9;19L\x1bR2C\x1bR0;0;9;0L\x1bR3C\x1bR20;10;29;10L");
    write_file(dir + "/mono.prn", dcs("FORMAT=EPSON8:WIDTH=101:HEIGHT=37") + "\x1bR0;0;100;36L");
    auto view = run_program(dir, {view_exe(), "--scale", "2", "--palette", "red,#0000ff", "colour.prn"});
    ASSERT_EQ(0, view.status) << view.err;
    view = run_program(dir, {view_exe(), "--scale", "1/4", "mono.prn"});
    ASSERT_EQ(0, view.status) << view.err;

    auto id = run_program(dir, {identify, "-format", "%w %h\\n", "colour-p001.png", "mono-p001.png"});
    ASSERT_EQ(0, id.status) << id.err;
    EXPECT_EQ("60 40\n26 10\n", id.out);

    write_file(dir + "/probe.py",
               "import sys\n"
               "from PIL import Image\n"
               "im = Image.open(sys.argv[1]); print(im.size[0], im.size[1])\n"
               "rgb = im.convert('RGB')\n"
               "for a in sys.argv[2:]:\n"
               "    x, y = map(int, a.split(','))\n"
               "    print('%02x%02x%02x' % rgb.getpixel((x, y)))\n");
    auto pil = run_program(dir, {python, "probe.py", "colour-p001.png", "0,0", "1,1", "0,39", "40,19", "40,0", "59,39"});
    if (pil.status != 0 && pil.err.find("No module named") != std::string::npos)
        GTEST_SKIP() << "PIL is not installed for " << python << " (Debian: python3-pil)";
    ASSERT_EQ(0, pil.status) << pil.err;
    // Pass 0 red at the top, pass 1 blue at the bottom, both inks (red times
    // blue) on the right, paper white.
    EXPECT_EQ("60 40\nff0000\nff0000\n0000ff\n000000\nffffff\nffffff\n", pil.out);
    pil = run_program(dir, {python, "probe.py", "mono-p001.png", "0,9", "25,0", "25,9"});
    ASSERT_EQ(0, pil.status) << pil.err;
    EXPECT_EQ("26 10\n000000\n000000\nffffff\n", pil.out);
}

// A page of a device printed by gelvane and the same page's bitmap given to
// a netpbm encoder: both streams read back into rows of data bytes.
struct encoder_case {
    const char* name;
    const char* program;
    std::vector<std::string> options;
    std::string pairs;
    raster_format format;
    std::uint8_t blank;  // the byte of an empty group of dots
};

TEST(Peers, NetpbmEncodersSendOurRowsDataBytes) {
    const encoder_case cases[] = {
        // pbmtolj sends a blank row as 0W, gelvane as 1W and one zero byte;
        // both drop the zero bytes after the last dot of a row.
        {"PCL", "pbmtolj", {}, "FORMAT=PCL:BINARY=TRUE:PRELINE=\\e*b:WIDTH=700:HEIGHT=300", FMT_PCL, 0x00},
        // pbmtoepson sends a head pass of blank columns as nothing but its
        // line feed, gelvane as a column count of 0; both trim the blank
        // columns on the right. gelvane's bands lie on the page's byte rows
        // counted from the bottom of the page, so the printer's first head
        // pass begins above the page: the bitmap given to pbmtoepson has
        // those blank rows on top. (The page is two bands.)
        {"EPSON8", "pbmtoepson", {"-dpi=120"},
         "FORMAT=EPSON8:BINARY=TRUE:PREPAGE=\\eA\\010:PRELINE=\\eL:POSTLINE=\\r\\n:WIDTH=900:HEIGHT=301", FMT_EPSON8,
         0x00},
        // pbmtoptx sends every row at full width, gelvane drops the blank
        // groups (0x40) after the last dot and sends a blank row as no data.
        {"PRINTRONIX", "pbmtoptx", {}, "FORMAT=PRINTRONIX:BINARY=TRUE:PRELINE=\\005:POSTLINE=\\n:WIDTH=800:HEIGHT=200",
         FMT_PRINTRONIX, 0x40},
    };
    unsigned seed = 4242;
    for (const auto& c : cases) {
        const std::string program = find_program(c.program);
        if (program.empty()) {
            GTEST_SKIP() << c.program << " is not installed (Debian: netpbm)";
        }
        const std::string prn = dcs(c.pairs) + random_pages(seed++, 700, 300, 1, false);
        auto run = run_gelvane(prn);
        ASSERT_EQ(0, run.status) << run.err;
        device_description dev = read_device_description(prn);
        decode_result ours = decode_stream(c.format, &dev, run.output);
        auto pages = preview_bytes(prn);
        ASSERT_EQ(1u, pages.size());
        const bitmap& page = pages[0].passes[0];
        ASSERT_GT(page.count(), 100) << c.name;

        const int pad = dev.byh * dev.BITHEIGHT - dev.rph;
        bitmap laid_out(page.width, page.height + pad);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                if (page.get(x, y)) laid_out.set(x, y + pad);
        const std::string dir = scratch_dir();
        write_pbm(dir + "/page.pbm", laid_out);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back("page.pbm");
        auto enc = run_program(dir, argv);
        ASSERT_EQ(0, enc.status) << c.name << ": " << enc.err;
        decode_result theirs = decode_stream(c.format, nullptr, enc.out, decode_options{line_ends::binary});
        ASSERT_EQ(1u, theirs.pages.size()) << c.name;

        // Row by row, top of the page first.
        std::map<int, std::string> their_rows;
        for (const auto& r : theirs.rows) their_rows[r.top] = trim_trailing(r.data, c.blank);
        ASSERT_EQ(static_cast<std::size_t>(dev.byh), ours.rows.size()) << c.name;
        int compared = 0;
        for (const auto& r : ours.rows) {
            const std::string mine = trim_trailing(r.data, c.blank);
            const int top = r.top + pad;
            auto it = their_rows.find(top);
            const std::string theirs_row = it == their_rows.end() ? std::string() : it->second;
            EXPECT_EQ(gelvane::test::to_hex(mine), gelvane::test::to_hex(theirs_row))
                << c.name << ": the byte row at dot row " << top << " of the printout";
            compared += !mine.empty();
        }
        EXPECT_GT(compared, 5) << c.name;
        // The encoder's stream, read back, is the page as laid out.
        bitmap back(laid_out.width, laid_out.height);
        const bitmap& t = theirs.pages[0].passes[0];
        for (int y = 0; y < t.height && y < back.height; ++y)
            for (int x = 0; x < t.width && x < back.width; ++x)
                if (t.get(x, y)) back.set(x, y);
        EXPECT_EQ(t.count(), back.count()) << c.name << ": dots outside the page";
        EXPECT_EQ("", image_diff(laid_out, back)) << c.name;
    }
}

}  // namespace
