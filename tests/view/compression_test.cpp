// Compressed PCL read back: every PCL example in every compression setting,
// by gelvane-view (framed by its description and as the printer language)
// and by the tests' own PCL reader, is dot for dot its preview; and the
// compressed stream is at least half as large (mode 2 aside). Malformed compressed
// rows are refused with the offset and what is wrong.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/harness.h"
#include "support/pcl_reference.h"
#include "view/decode.h"
#include "view/preview.h"

namespace fs = std::filesystem;
using namespace gelvane;
using namespace gelvane::view;
using gelvane::test::hex;
using gelvane::test::read_file;
using gelvane::test::run_gelvane;
using gelvane::test::run_options;

namespace {

// Directory iteration has no fixed order, so the paths are sorted to keep failures in the same
// order from run to run.
std::vector<std::string> pcl_examples() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(std::string(GELVANE_SOURCE_DIR) + "/examples"))
        if (e.path().extension() == ".prn" && read_file(e.path().string()).find("FORMAT=PCL") != std::string::npos)
            names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CompressedExamples, EverySettingDecodesToThePreviews) {
    const auto names = pcl_examples();
    // With an empty list the loop below would pass without decoding anything.
    ASSERT_GE(names.size(), 2u);
    for (const auto& name : names) {
        const std::string prn = read_file(name);
        // The previews come from the .prn and not from PCL output, so they can serve as the
        // reference for the three readings below.
        const auto previews = preview_bytes(prn, preview_options{});
        run_options plain;
        plain.env = {"GELVANE_COMPRESSION=NONE"};
        const std::size_t uncompressed = run_gelvane(prn, {}, plain).output.size();
        for (const char* c : {"2", "3", "9", "AUTO"}) {
            run_options o;
            o.env = {std::string("GELVANE_COMPRESSION=") + c};
            // The description read back below is given the same 4, so that it frames the stream as
            // this run wrote it.
            const auto run = run_gelvane(prn, {"/p", "4"}, o);
            ASSERT_EQ(0, run.status) << run.err;
            const std::string what = fs::path(name).filename().string() + " COMPRESSION=" + c;
            if (std::string(c) != "2") {
                EXPECT_LT(run.output.size() * 2, uncompressed) << what;
            }
            device_description dev = read_device_description(prn, preview_options{4});
            // The setting reached gelvane through the run's environment, so it is put into the
            // description by hand. atoi would turn AUTO into 0, hence the explicit 10.
            dev.COMPRESSION = std::string(c) == "AUTO" ? 10 : std::atoi(c);
            const auto framed = decode_stream(FMT_PCL, &dev, run.output);
            const auto lang = decode_stream(FMT_PCL, nullptr, run.output);
            const gelvane::test::pcl_printer printer(run.output);
            ASSERT_EQ(previews.size(), framed.pages.size()) << what;
            ASSERT_EQ(previews.size(), printer.pages.size()) << what;
            ASSERT_EQ(previews.size(), lang.pages.size()) << what;
            for (std::size_t p = 0; p < previews.size(); ++p) {
                const bitmap& want = previews[p].passes[0];
                EXPECT_EQ("", image_diff(want, framed.pages[p].passes[0])) << what;
                ASSERT_EQ(static_cast<std::size_t>(want.height), printer.pages[p].size()) << what;
                for (int y = 0; y < want.height; ++y) {
                    // The printer's rows are compared without trailing zero bytes, so the
                    // preview's full-stride row is cut down the same way: 80 00 00 becomes 80, and
                    // a blank row becomes empty.
                    gelvane::test::pcl_row row(want.row(y), want.row(y) + want.stride);
                    while (!row.empty() && row.back() == 0) row.pop_back();
                    ASSERT_EQ(row, printer.pages[p][static_cast<std::size_t>(y)]) << what << " row " << y;
                }
                // Read without a description, a page has the extent the stream gives it, so the
                // comparison runs over that image's width and height.
                const bitmap& l = lang.pages[p].passes[0];
                for (int y = 0; y < l.height; ++y)
                    for (int x = 0; x < l.width; ++x) ASSERT_EQ(want.get(x, y), l.get(x, y)) << what;
            }
        }
    }
}

TEST(CompressedDecoding, ModesTwoThreeAndNineAsThePrinterReadsThem) {
    // Mode 2: a repeat and a literal; mode 3: byte 1 changed; mode 9: a
    // repeat of three from byte 0; then mode 3's empty row repeats the seed.
    const std::string stream = "\x1b*r1A\x1b*b2M\x1b*b4W" + hex("FE 0F 00 F0") + "\x1b*b3M\x1b*b2W" + hex("01 FF") +
                               "\x1b*b9M\x1b*b2W" + hex("81 AA") + "\x1b*b3M\x1b*b0W\f";
    // FE is -2, a repeat of three 0F, and 00 a literal of one byte, F0. In mode 3, 01 replaces one
    // byte at offset 1. In mode 9, 81 holds the repeat bit, offset 0 and a count field of 1, to
    // which 2 is added. Byte 3 stays F0 because the seed row carries over when the mode changes.
    const auto r = decode_stream(FMT_PCL, nullptr, stream);
    ASSERT_EQ(4u, r.rows.size());
    const std::vector<std::uint8_t> rows[] = {{0x0F, 0x0F, 0x0F, 0xF0}, {0x0F, 0xFF, 0x0F, 0xF0},
                                              {0xAA, 0xAA, 0xAA, 0xF0}, {0xAA, 0xAA, 0xAA, 0xF0}};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(rows[k], r.rows[k].data) << k;

    // Each command takes five bytes, so offset 10 is the first byte of row data. There 05 promises
    // 6 literal bytes but one follows; 1F is offset 31, which calls for a further offset byte, and
    // FF calls for yet another; 80 asks for a repeat without giving its byte. Mode 5 is refused at
    // the row that uses it, not at the mode command.
    struct {
        std::string stream, message;
    } bad[] = {
        {"\x1b*b2M\x1b*b2W" + hex("05 01"), "offset 10 (0xa): raster row in mode 2: a literal of 6 bytes runs past the transfer"},
        {"\x1b*b3M\x1b*b2W" + hex("1F FF"), "offset 10 (0xa): raster row in mode 3: the transfer ends inside an offset"},
        {"\x1b*b9M\x1b*b1W" + hex("80"), "offset 10 (0xa): raster row in mode 9: a repeated replacement without its byte"},
        {"\x1b*b5M\x1b*b1W" + hex("00"), "offset 10 (0xa): raster row in mode 5: raster compression mode 5 is not decoded (modes 0, 2, 3 and 9 are)"},
    };
    for (const auto& b : bad) {
        try {
            decode_stream(FMT_PCL, nullptr, b.stream);
            ADD_FAILURE() << b.message;
        } catch (const decode_error& e) {
            EXPECT_EQ(b.message, e.what());
        }
    }
}

TEST(CompressedDecoding, DescribedStreamsStartEachPassWithAModeOfItsOwn) {
    device_description dev;
    dev.FORMAT = FMT_PCL;
    dev.WIDTH = 16;
    dev.HEIGHT = 2;
    dev.BINARY = true;
    dev.COMPRESSION = 3;
    dev.ctl[CTL_PRELINE] = "<L>";
    complete_description(dev);
    const std::string good = "\x1b*b0M<L>1W" + hex("80") + "\x1b*b3M<L>2W" + hex("01 01");
    // The first row sends one byte of two, so the seed is 80 00; mode 3 then replaces the byte at
    // offset 1 with 01.
    const auto r = decode_stream(FMT_PCL, &dev, good);
    ASSERT_EQ(2u, r.rows.size());
    EXPECT_EQ((std::vector<std::uint8_t>{0x80, 0x01}), r.rows[1].data);
    // A Y offset stands for blank rows and blanks the seed, on which mode 3
    // may then build at once.
    const auto y = decode_stream(FMT_PCL, &dev, "\x1b*b1Y\x1b*b3M<L>2W" + hex("01 40"));
    ASSERT_EQ(2u, y.rows.size());
    EXPECT_EQ((std::vector<std::uint8_t>{}), y.rows[0].data);
    EXPECT_EQ((std::vector<std::uint8_t>{0x00, 0x40}), y.rows[1].data);
    EXPECT_EQ(1, y.pages.at(0).passes.at(0).count());
    // A skip may cover the whole page, and then no mode command is needed.
    EXPECT_EQ(2u, decode_stream(FMT_PCL, &dev, std::string("\x1b*b2Y")).rows.size());
    // WIDTH 16 allows 2 bytes a row, so 3W in mode 0 is refused where its data starts, after 5 + 3
    // + 2 bytes. In the fourth case one row of HEIGHT 2 is already used, so a skip of 2 ends 1 row
    // too far.
    struct {
        std::string stream, message;
    } bad[] = {
        {"<L>1W" + hex("80"), "offset 3 (0x3): expected a mode command (ESC * b <mode> M) before a pass's first row, found 31 57 80"},
        {"\x1b*b3M<L>1W" + hex("00"), "offset 8 (0x8): a pass's first row in mode 3 rests on a seed row the printer may not hold"},
        {"\x1b*b0M<L>3W" + hex("80 00 01"), "offset 10 (0xa): mode 0 row: the row would be wider than 2 bytes"},
        {"\x1b*b0M<L>1W" + hex("80") + "\x1b*b2Y", "offset 11 (0xb): ESC * b <rows> Y runs past the pass's last row by 1"},
        {"\x1b*b0Y\x1b*b0M<L>1W" + hex("80"), "offset 0 (0x0): ESC * b 0 Y: gelvane sends runs of 1 to 32767 blank rows"},
    };
    for (const auto& b : bad) {
        try {
            decode_stream(FMT_PCL, &dev, b.stream);
            ADD_FAILURE() << b.message;
        } catch (const decode_error& e) {
            EXPECT_EQ(b.message, e.what());
        }
    }
}

}  // namespace
