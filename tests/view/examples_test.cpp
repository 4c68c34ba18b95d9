// The bundled examples keep what their descriptions promise: the sixel
// printer's lines stay within 76 characters, and every line of text stays
// on its page.
#include <gtest/gtest.h>

#include <filesystem>

#include "view/preview.h"
#include "view_support.h"

namespace fs = std::filesystem;
using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::esc_r;
using gelvane::test::read_file;
using gelvane::test::run_gelvane;

namespace {

// The longest line of a stream written in text mode (CR LF line ends).
std::size_t longest_line(const std::string& stream) {
    std::size_t longest = 0, start = 0;
    for (;;) {
        std::size_t end = stream.find('\n', start);
        if (end == std::string::npos) end = stream.size();
        std::size_t len = end - start;
        if (len > 0 && stream[end - 1] == '\r') --len;
        longest = std::max(longest, len);
        if (end == stream.size()) return longest;
        start = end + 1;
    }
}

// A piece is cut only between runs, so its last run may take it up to five
// characters past LINEWIDTH ("!1083G" after 69 characters), and POSTLINE's
// "-" follows it: LINEWIDTH 70 is the largest value that keeps such a row
// within 76 characters. The worst row: 35 one-column vertical strokes two
// columns apart (69 single characters), then one dot row across the rest.
TEST(Examples, SixelPrinterLinesStayWithin76Characters) {
    const std::string device = example_device("sixel-printer.prn");
    std::string worst = device + "\n";
    for (int x = 0; x <= 68; x += 2) worst += esc_r(std::to_string(x) + ";1506;" + std::to_string(x) + ";1511", 'L');
    worst += esc_r("69;1508;1151;1508", 'L');
    auto run = run_gelvane(worst);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.output.find("~?~?~?"));
    EXPECT_NE(std::string::npos, run.output.find("!1083G-\r\n"));
    EXPECT_EQ(76u, longest_line(run.output));

    run = run_gelvane(read_file(source_path("examples/sixel-printer.prn")));
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_LE(longest_line(run.output), 76u);
}

// Bitmap glyphs are sized in dots, so a line of text is longer in inches on
// a coarser printer; the examples shorten their sample lines to fit. No
// example page has ink in the right margin, the last 5% of its width.
TEST(Examples, EveryLineStaysOnItsPage) {
    int checked = 0;
    for (auto& e : fs::directory_iterator(source_path("examples"))) {
        if (e.path().extension() != ".prn") continue;
        const std::string f = e.path().string();
        auto pages = preview_bytes(read_file(f));
        ASSERT_FALSE(pages.empty()) << f;
        const bitmap& page = pages[0].passes[0];
        const int margin = page.width - page.width / 20;
        int rightmost = -1;
        for (int y = 0; y < page.height; ++y)
            for (int x = page.width - 1; x > rightmost; --x)
                if (page.get(x, y)) rightmost = x;
        EXPECT_LT(rightmost, margin) << f << ": ink in the right margin of a page " << page.width << " dots wide";
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

}  // namespace
