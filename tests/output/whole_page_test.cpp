// Whole pages through the real executable, decoded back into page images:
// a page of hand-placed dots, lines and a solid box must come back dot for
// dot in every format and packing; the bundled examples must come back as
// the program renders them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/descriptor.h"
#include "driver/run.h"
#include "support/harness.h"
#include "view/decode.h"
#include "view/preview.h"

namespace gelvane::test {
namespace {

constexpr int W = 50, H = 48;

// Dots whose places are known without drawing: the four corners, a full
// row, a full column, a 45-degree run and a solid box. Page rows count up
// from the bottom; image rows from the top.
std::string page_body() {
    std::string s;
    auto line = [&](int x0, int y0, int x1, int y1) {
        s += esc_r(std::to_string(x0) + ";" + std::to_string(y0) + ";" + std::to_string(x1) + ";" +
                       std::to_string(y1),
                   'L');
    };
    line(0, 0, 0, 0);
    line(W - 1, 0, W - 1, 0);
    line(0, H - 1, 0, H - 1);
    line(W - 1, H - 1, W - 1, H - 1);
    line(0, 20, W - 1, 20);
    line(10, 0, 10, H - 1);
    line(30, 30, 40, 40);
    s += esc_r("7", 'H') + esc_r("3;2;5;4", 'B');  // columns 3..7, rows 2..5
    return s;
}

view::bitmap expected_page() {
    view::bitmap b(W, H);
    auto dot = [&](int x, int y) { b.set(x, H - 1 - y); };
    dot(0, 0);
    dot(W - 1, 0);
    dot(0, H - 1);
    dot(W - 1, H - 1);
    for (int x = 0; x < W; ++x) dot(x, 20);
    for (int y = 0; y < H; ++y) dot(10, y);
    for (int k = 0; k <= 10; ++k) dot(30 + k, 30 + k);
    for (int x = 3; x <= 7; ++x)
        for (int y = 2; y <= 5; ++y) dot(x, y);
    return b;
}

struct format_case {
    const char* name;
    raster_format format;
    std::string pairs;  // besides FORMAT, WIDTH and HEIGHT
    void describe(view::device_description& d) const;
};

// The description the decoder reads the stream with, set up by hand from
// the same keyword values.
void format_case::describe(view::device_description& d) const {
    d.FORMAT = format;
    d.WIDTH = W;
    d.HEIGHT = H;
    std::string rest = pairs;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string pair = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        const bool yes = value == "TRUE";
        const int num = std::atoi(value.c_str());
        if (key == "BINARY") d.BINARY = yes;
        else if (key == "BITWIDTH") d.BITWIDTH = num;
        else if (key == "BITHEIGHT") d.BITHEIGHT = num;
        else if (key == "LSBTOPLEFT") d.LSBTOPLEFT = yes;
        else if (key == "LEFTMARGIN") d.LEFTMARGIN = num;
        else if (key == "LINEWIDTH") d.LINEWIDTH = num;
        else if (key == "DATABIAS") d.DATABIAS = num;
        else if (key == "COUNTDESIRED") d.COUNTDESIRED = yes;
        else if (key == "COUNTBINARY") d.COUNTBINARY = yes;
        else if (key == "COUNTHIGHFIRST") d.COUNTHIGHFIRST = yes;
        else if (key == "COUNTLENGTH") d.COUNTLENGTH = num;
        else if (key == "PREPAGE") d.ctl[CTL_PREPAGE] = value;
        else if (key == "POSTPAGE") d.ctl[CTL_POSTPAGE] = value;
        else if (key == "PRELINE") d.ctl[CTL_PRELINE] = value;
        else if (key == "POSTLINE") d.ctl[CTL_POSTLINE] = value;
        else if (key == "POSTCOUNT") d.ctl[CTL_POSTCOUNT] = value;
        else if (key == "BREAKLINE") d.ctl[CTL_BREAKLINE] = value;
        else ADD_FAILURE() << "keyword " << key << " not handled";
    }
}

const format_case formats[] = {
    {"pcl", FMT_PCL, "BINARY=TRUE:PREPAGE=\\e*r1A:PRELINE=\\e*b:POSTPAGE=\\e*rB\\f"},
    {"pcl_text_mode", FMT_PCL, "PRELINE=\\e*b"},
    {"epson8", FMT_EPSON8, "BINARY=TRUE:LEFTMARGIN=3:PRELINE=\\eL:POSTLINE=\\r\\n"},
    {"sixel", FMT_SIXEL,
     "BINARY=TRUE:LEFTMARGIN=5:LINEWIDTH=7:PREPAGE=\\eP0;0;0q:PRELINE=#1:BREAKLINE=\\n:POSTLINE=-:"
     "POSTPAGE=\\e\\\\"},
    {"printronix", FMT_PRINTRONIX, "BINARY=TRUE:LEFTMARGIN=2:PRELINE=\\005:POSTLINE=\\n"},
    {"general_columns_binary_count", FMT_GENERAL,
     "BINARY=TRUE:BITWIDTH=1:BITHEIGHT=8:COUNTDESIRED=TRUE:COUNTBINARY=TRUE:PRELINE=\\eK:POSTLINE=\\r\\n"},
    {"general_sixes_biased", FMT_GENERAL,
     "BITWIDTH=1:BITHEIGHT=6:LSBTOPLEFT=TRUE:DATABIAS=63:LEFTMARGIN=2:POSTLINE=-\\n"},
    {"general_rows_in_pieces", FMT_GENERAL,
     "BINARY=TRUE:BITWIDTH=8:BITHEIGHT=1:LEFTMARGIN=1:LINEWIDTH=3:COUNTDESIRED=TRUE:COUNTLENGTH=3:"
     "PRELINE=\\e*b:POSTCOUNT=W:BREAKLINE=+:POSTLINE=."},
    {"general_nibbles_lsb_left", FMT_GENERAL,
     "BINARY=TRUE:BITWIDTH=4:BITHEIGHT=1:LSBTOPLEFT=TRUE:DATABIAS=64:PRELINE=|:POSTLINE=\\n"},
};

class WholePage : public ::testing::TestWithParam<format_case> {};

TEST_P(WholePage, HandPlacedDotsComeBackDotForDot) {
    const format_case& c = GetParam();
    const std::string prn = dcs(std::string("FORMAT=") + view::format_name(c.format) + ":WIDTH=" +
                                std::to_string(W) + ":HEIGHT=" + std::to_string(H) + ":" + c.pairs) +
                            page_body();
    // Three bands at least, so rows of every band and band edge are decoded.
    const run_result r = run_gelvane(prn, {"/p", "3"});
    ASSERT_EQ(r.status, 0) << r.err;

    view::device_description d;
    c.describe(d);
    view::complete_description(d, 3);
    ASSERT_GE(d.npasses, 3);
    view::decode_result got;
    try {
        got = view::decode_stream(c.format, &d, r.output);
    } catch (const view::decode_error& e) {
        FAIL() << e.what() << " at offset " << e.offset << "\n" << to_hex(r.output.substr(0, 400));
    }
    ASSERT_EQ(got.pages.size(), 1u);
    ASSERT_EQ(got.pages[0].passes.size(), 1u);
    EXPECT_EQ("", view::image_diff(expected_page(), got.pages[0].passes[0]));
}

INSTANTIATE_TEST_SUITE_P(Formats, WholePage, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<format_case>& i) { return i.param.name; });

// The examples print the same dots as the program renders: every driver
// against the page its drawing code made, on pages of text, hatching,
// dashes and vectors in many bands.
TEST(WholePageExamples, EveryExampleDecodesToItsRendering) {
    namespace fs = std::filesystem;
    int seen = 0;
    for (auto& e : fs::directory_iterator(std::string(GELVANE_SOURCE_DIR) + "/examples")) {
        if (e.path().extension() != ".prn") continue;
        ++seen;
        const std::string name = e.path().filename().string();
        const std::string prn = read_file(e.path().string());
        const run_result r = run_gelvane(prn);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;

        const view::device_description d = view::read_device_description(prn);
        const std::vector<view::preview_page> rendered = view::preview_bytes(prn);
        view::decode_result got;
        try {
            got = view::decode_stream(d.FORMAT, &d, r.output);
        } catch (const view::decode_error& err) {
            ADD_FAILURE() << name << ": " << err.what() << " at offset " << err.offset;
            continue;
        }
        ASSERT_EQ(got.pages.size(), rendered.size()) << name;
        ASSERT_EQ(rendered.size(), 1u) << name;
        EXPECT_GT(rendered[0].passes[0].count(), 5000) << name << " prints almost nothing";
        EXPECT_EQ("", view::image_diff(rendered[0].passes[0], got.pages[0].passes[0])) << name;
    }
    EXPECT_GE(seen, 5);
}

}  // namespace
}  // namespace gelvane::test
