// The round trip: a print file printed by the gelvane executable and its
// stream decoded again must give, dot for dot, the pages the previewer
// renders from the same file. Over the bundled examples, the golden print
// files, and seeded random pages on every format.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/fatal.h"
#include "view/decode.h"
#include "view/preview.h"
#include "random_page.h"
#include "round_trip.h"
#include "view_support.h"

namespace fs = std::filesystem;
using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::esc_r;
using gelvane::test::read_file;
using gelvane::test::run_gelvane;

namespace {

// Lists the full paths of the .prn files directly in a directory of the source tree. A missing
// directory throws, which fails the calling test.
std::vector<std::string> prn_files(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(source_path(dir)))
        if (e.path().extension() == ".prn") names.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the order of the checks and their messages the
    // same on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RoundTrip, BundledExamples) {
    auto files = prn_files("examples");
    // With no files the loop would compare nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        auto pages = expect_round_trip(f, read_file(f));
        // expect_round_trip returns no pages when printing or decoding fails, so this guards the
        // index below.
        ASSERT_FALSE(pages.empty()) << f;
        // Two blank pages would also agree dot for dot, so the drawing itself is checked.
        EXPECT_GT(pages[0].passes[0].count(), 1000) << f << ": the example page should hold a drawing";
    }
}

// The example streams read as their printer language alone, as the printer
// would take them (line spacing, raster transfers, sixel rows): the page is
// the preview, lowered by the blank rows above the page that the top byte
// row carries when the page is not a whole number of byte rows high.
TEST(RoundTrip, ExamplesReadAsTheirPrinterLanguage) {
    int tried = 0;
    for (const auto& f : prn_files("examples")) {
        const std::string prn = read_file(f);
        const device_description dev = read_device_description(prn);
        if (dev.FORMAT == FMT_GENERAL) continue;  // no language of its own
        auto run = run_gelvane(prn);
        ASSERT_EQ(0, run.status) << f;
        decode_result r;
        try {
            // The null description leaves the decoder only the format and the stream, unlike
            // expect_round_trip, which hands over the description as well.
            r = decode_stream(dev.FORMAT, nullptr, run.output, decode_options{line_ends::from_description});
        } catch (const decode_error& e) {
            ADD_FAILURE() << f << ": " << e.what();
            continue;
        }
        auto pages = preview_bytes(prn);
        ASSERT_EQ(pages.size(), r.pages.size()) << f;
        // Rows by which the byte rows overshoot the page. A page of 61 rows in sixes takes 11 byte
        // rows, so the pad is 11 * 6 - 61 = 5 and preview row 0 is expected at decoded row 5.
        const int pad = dev.byh * dev.BITHEIGHT - dev.rph;
        // Only the first pass of the first page is compared; for the others the page count above
        // has to do.
        const bitmap& p = pages[0].passes[0];
        const bitmap& g = r.pages[0].passes[0];
        long missing = 0, extra = 0;
        // Scans the larger of the two sizes each way, so that dots lying outside the other image
        // are counted too.
        for (int y = 0; y < std::max(p.height + pad, g.height); ++y)
            for (int x = 0; x < std::max(p.width, g.width); ++x) {
                // The range tests come before get, which is thus called only for dots inside the
                // bitmap.
                const bool want = y >= pad && y - pad < p.height && x < p.width && p.get(x, y - pad);
                const bool got = y < g.height && x < g.width && g.get(x, y);
                // Missing and extra dots are counted apart: a shifted drawing shows up in both, a
                // lost row only in the first.
                missing += want && !got;
                extra += got && !want;
            }
        EXPECT_EQ(0, missing) << f;
        EXPECT_EQ(0, extra) << f;
        ++tried;
    }
    // Keeps the test from passing when the examples were skipped as GENERAL or failed to decode.
    EXPECT_GE(tried, 4);
}

// The golden print files that print without error, with their /p value;
// those run with other options (copies) are left out.
TEST(RoundTrip, GoldenPrintFiles) {
    int tried = 0;
    for (const auto& f : prn_files("tests/golden")) {
        // Drops the four characters of ".prn"; the files beside it share this base name.
        const std::string base = f.substr(0, f.size() - 4);
        if (gelvane::test::file_exists(base + ".status")) continue;
        int passes = 0;
        bool other = false;
        if (gelvane::test::file_exists(base + ".args")) {
            std::string args = read_file(base + ".args");
            std::vector<std::string> words;
            std::string w;
            // The added newline ends the last word even when the file does not, and the empty
            // check drops runs of blanks: "/p  3" gives the words "/p" and "3".
            for (char c : args + "\n") {
                if (c == '\n' || c == ' ') {
                    if (!w.empty()) words.push_back(w);
                    w.clear();
                } else {
                    w += c;
                }
            }
            for (std::size_t i = 0; i < words.size(); ++i) {
                // The extra increment steps over the option's value. An option standing last
                // without its value falls through to the final branch and excludes the file.
                if (words[i] == "/p" && i + 1 < words.size()) passes = std::stoi(words[++i]);
                else if (words[i] == "/t" && i + 1 < words.size()) ++i;
                else other = true;
            }
        }
        if (other) continue;
        bool undecodable = false;
        // Passing the flag makes a description that cannot frame its rows a skip; without it
        // expect_round_trip would report a failure.
        expect_round_trip(f, read_file(f), passes, &undecodable);
        if (!undecodable) ++tried;
    }
    // Only files that could be decoded are counted, so a change that made them undecodable would
    // show here.
    EXPECT_GT(tried, 10);
}

// One device and page size for the random round trip.
struct random_case {
    const char* name;
    // Device parameters joined by colons, without a colon at the end, as the test appends WIDTH
    // and HEIGHT.
    std::string pairs;
    int width, height;
    // Value for /p, with 0 leaving the option out. The description may raise it to a divisor of
    // the number of byte rows, as 3 becomes 11 when there are 11.
    int passes;
    // Adds colour changes and literal printer bytes to the pages; set for the devices with
    // COLORPASSES.
    bool colour;
};

// Prints two random documents of two pages on each device and compares the decoded stream with the
// preview. The cases vary byte layout, counts, margins, broken lines, bands and colour passes.
TEST(RoundTrip, RandomPagesOnEveryFormat) {
    const random_case cases[] = {
        {"PCL", "FORMAT=PCL:BINARY=TRUE:PREPAGE=\\e*r1A:PRELINE=\\e*b:POSTPAGE=\\e*rB\\f", 640, 400, 0, false},
        {"PCL text mode, 3 bands", "FORMAT=PCL:PRELINE=\\e*b:POSTPAGE=\\f", 700, 301, 3, false},
        {"EPSON8 with margin, 4 bands", "FORMAT=EPSON8:BINARY=TRUE:LEFTMARGIN=3:PREPAGE=\\eA\\010:PRELINE=\\eL:POSTLINE=\\r\\n",
         500, 300, 4, false},
        {"PRINTRONIX", "FORMAT=PRINTRONIX:BINARY=TRUE:XRES=2:LEFTMARGIN=2:PRELINE=\\005:POSTLINE=\\n:POSTPAGE=\\f", 600,
         250, 0, false},
        {"SIXEL pieces and margin",
         "FORMAT=SIXEL:BINARY=TRUE:LEFTMARGIN=5:LINEWIDTH=40:BREAKLINE=\\n:POSTLINE=-:PREPAGE=\\eP0;0;0q:POSTPAGE=\\e\\\\",
         500, 301, 0, false},
        {"GENERAL columns of 7, LSB top, decimal counts",
         "FORMAT=GENERAL:BINARY=TRUE:BITWIDTH=1:BITHEIGHT=7:LSBTOPLEFT=TRUE:COUNTDESIRED=TRUE:COUNTLENGTH=4:"
         "LEFTMARGIN=2:PRELINE=\\eG:POSTLINE=\\r\\n",
         400, 250, 0, false},
        {"GENERAL rows of 8, shift 1 loses a dot a byte, binary counts high first, pieces",
         "FORMAT=GENERAL:BINARY=TRUE:BITWIDTH=8:BITHEIGHT=1:DATASHIFT=1:DATABIAS=5:COUNTDESIRED=TRUE:COUNTBINARY=TRUE:"
         "COUNTHIGHFIRST=TRUE:LINEWIDTH=16:BREAKLINE=\\r:POSTCOUNT=;:LEFTMARGIN=3:POSTLINE=\\n",
         300, 120, 2, false},
        {"GENERAL rows of 3, LSB left, no count", "FORMAT=GENERAL:BITWIDTH=3:LSBTOPLEFT=TRUE:DATABIAS=64:POSTLINE=\\n",
         300, 100, 0, false},
        {"GENERAL sixel-like, no count", "FORMAT=GENERAL:BINARY=TRUE:BITHEIGHT=6:DATABIAS=63:POSTLINE=-", 333, 200, 0,
         false},
        {"PCL three colour passes, 2 bands",
         "FORMAT=PCL:BINARY=TRUE:COLORPASSES=3:COLORMASK=TRUE:PRELINE=\\e*b:PRECOLOR0=\\e*v0S:PRECOLOR1=\\e*v1S:"
         "PRECOLOR2=\\e*v2S:POSTPAGE=\\f",
         400, 300, 2, true},
        {"EPSON8 four colour passes, literal last",
         "FORMAT=EPSON8:BINARY=TRUE:COLORPASSES=4:COLORMASK=TRUE:LITERALPOS=3:PRELITERAL=<:POSTLITERAL=>:"
         "PRECOLOR0=\\er0:PRECOLOR1=\\er1:PRECOLOR2=\\er2:PRECOLOR3=\\er4:PRELINE=\\eK:POSTLINE=\\r\\n",
         300, 200, 0, true},
    };
    // Runs on across the cases, so each document has its own seed. Inserting a case changes the
    // pages of those after it; the seed in the failure message identifies the document.
    unsigned seed = 20240601;
    for (const auto& c : cases) {
        for (int k = 0; k < 2; ++k, ++seed) {
            const std::string prn = dcs(c.pairs + ":WIDTH=" + std::to_string(c.width) + ":HEIGHT=" +
                                        std::to_string(c.height)) +
                                    random_pages(seed, c.width, c.height, 2, c.colour);
            const std::string what = std::string(c.name) + ", seed " + std::to_string(seed);
            auto pages = expect_round_trip(what, prn, c.passes);
            // random_pages puts one form feed between its two pages. A failed round trip returns
            // none, and the test stops here.
            ASSERT_EQ(2u, pages.size()) << what;
            // Summed over both pages and all passes, since a single colour pass may rightly be
            // empty.
            long dots = 0;
            for (const auto& pg : pages)
                for (const auto& b : pg.passes) dots += b.count();
            EXPECT_GT(dots, 200) << what << ": random pages should hold drawings";
        }
    }
}

}  // namespace
