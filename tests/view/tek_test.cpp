// Real vector input: Tektronix 4010 output of gnuplot and GNU plotutils,
// wrapped into print files by tools/tek2prn, prints and previews sensibly.
#include <gtest/gtest.h>

#include "round_trip.h"
#include "view/rotate.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::read_file;
using gelvane::test::run_program;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

std::string tek2prn() { return source_path("tools/tek2prn"); }

struct extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    int longest_run = 0;  // the longest horizontal run of dots
};

extent extent_of(const bitmap& b) {
    extent e;
    for (int y = 0; y < b.height; ++y) {
        int run = 0;
        for (int x = 0; x < b.width; ++x) {
            if (!b.get(x, y)) {
                run = 0;
                continue;
            }
            e.longest_run = std::max(e.longest_run, ++run);
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

// Checks the plot of a 1024 x 780 Tek screen on a page of as many dots: it
// prints, its stream decodes to its preview, and the drawing covers at
// least span_x by span_y dots with a frame (a long horizontal line) the way
// the plotter drew it. Returns where the drawing lies.
extent expect_plot(const std::string& what, const std::string& prn, int span_x, int span_y, int min_frame) {
    EXPECT_EQ(0u, prn.find("\x1bPR")) << what;
    EXPECT_EQ(std::string::npos, prn.find('\x1a')) << what << ": SUB would end the print file";
    auto pages = expect_round_trip(what, prn);
    if (pages.empty()) return {};
    const bitmap& page = pages[0].passes[0];
    EXPECT_EQ(1024, page.width);
    EXPECT_EQ(780, page.height);
    const extent e = extent_of(page);
    EXPECT_GT(page.count(), 2000) << what;
    EXPECT_GT(e.right - e.left, span_x) << what << ": the plot should span the screen";
    EXPECT_GT(e.bottom - e.top, span_y) << what << ": the plot should span the screen";
    EXPECT_GE(e.longest_run, min_frame) << what << ": the frame of the plot";
    return e;
}

TEST(Tek, GnuplotTek40xxPlot) {
    const std::string gnuplot = find_program("gnuplot");
    const std::string python = find_program("python3");
    if (gnuplot.empty()) GTEST_SKIP() << "gnuplot is not installed (Debian: gnuplot-nox)";
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    auto plot = run_program(dir, {gnuplot, "-e",
                                  "set terminal tek40xx; set output 'plot.tek'; set title 'gelvane'; "
                                  "plot [-10:10] sin(x) title 'sin', x*x/100 title 'square'"});
    ASSERT_EQ(0, plot.status) << plot.err;
    const std::string tek = read_file(dir + "/plot.tek");
    ASSERT_NE(std::string::npos, tek.find('\x1d')) << "gnuplot wrote no vectors";
    auto wrap = run_program(dir, {python, tek2prn(), "-o", "plot.prn", "plot.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    expect_plot("gnuplot", read_file(dir + "/plot.prn"), 700, 500, 700);

    // The previewer writes it as a PNG of the screen's size.
    auto view = run_program(dir, {view_exe(), "plot.prn"});
    EXPECT_EQ(0, view.status) << view.err;
    EXPECT_TRUE(gelvane::test::file_exists(dir + "/plot-p001.png"));
}

TEST(Tek, PlotutilsGraphOnAnExampleDevice) {
    const std::string graph = find_program("graph");
    const std::string python = find_program("python3");
    if (graph.empty()) GTEST_SKIP() << "graph is not installed (Debian: plotutils)";
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    write_file(dir + "/data.txt", "0 0\n1 1\n2 0.5\n3 2\n4 1.5\n5 3\n");
    auto plot = run_program(dir, {graph, "-T", "tek", "-L", "gelvane", "data.txt"});
    ASSERT_EQ(0, plot.status) << plot.err;
    ASSERT_NE(std::string::npos, plot.out.find('\x1d')) << "graph wrote no vectors";
    // graph switches an xterm into Tek mode first (ESC [ ? 38 h) and back at
    // the end (ESC ETX); tek2prn takes those out.
    write_file(dir + "/graph.tek", plot.out);
    auto wrap = run_program(dir, {python, tek2prn(), "-d",
                                  "FORMAT=EPSON8:BINARY=TRUE:WIDTH=1024:HEIGHT=780:PREPAGE=\\eA\\010:PRELINE=\\eL:"
                                  "POSTLINE=\\r\\n:POSTPAGE=\\f",
                                  "-o", "graph.prn", "graph.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    const std::string prn = read_file(dir + "/graph.prn");
    EXPECT_EQ(std::string::npos, prn.find("\x1b[?38h"));
    EXPECT_EQ(std::string::npos, prn.find("\x1b\x03"));
    // graph's plot is a square in the middle of the screen; its title is
    // drawn in strokes between line styles. Nothing lies right of the
    // square's labels: no coordinate after a line style is taken for text.
    const extent e = expect_plot("graph", prn, 450, 450, 400);
    EXPECT_LT(e.right, 800) << "stray text right of the plot";
}

TEST(Tek, Tek2prnKeepsTheDeviceOfAPrintFileAndCleansTheStream) {
    const std::string python = find_program("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    const std::string device = example_device("laserjet-150.prn");
    write_file(dir + "/dev.prn", device + "page content that is not copied");
    // A move to (0,0) and a line to (1023,1023), with a SUB and a CSI.
    write_file(dir + "/in.tek", "\x1b[?38h\x1d\x20\x60\x20\x40\x1a\x3f\x7f\x3f\x5f\x1f");
    auto wrap = run_program(dir, {python, tek2prn(), "--no-fit", "-f", "dev.prn", "-s", "10,20", "-o", "out.prn", "in.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    const std::string head = device.substr(0, device.find("\x1b\\") + 2);
    EXPECT_EQ(head + "\x1bR10;20S" + std::string("\x1d\x20\x60\x20\x40\x3f\x7f\x3f\x5f\x1f"),
              read_file(dir + "/out.prn"));
    // A line style inside a vector run becomes a line type, and the run
    // goes on from the last point: (0,0), (1,0), style, (2,0).
    write_file(dir + "/style.tek", "\x1d\x20\x60\x20\x40\x41\x1b\x63\x42\x1f");
    wrap = run_program(dir, {python, tek2prn(), "-d", "FORMAT=PCL:WIDTH=8:HEIGHT=8", "style.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    EXPECT_EQ(gelvane::test::dcs("FORMAT=PCL:WIDTH=8:HEIGHT=8") + "\x1bR14;22S" +
                  "\x1d\x20\x60\x20\x40\x41" + "\x1bR4T" + "\x1d\x20\x60\x20\x41" + "\x42\x1f",
              wrap.out);
    auto bad = run_program(dir, {python, tek2prn(), "-f", "in.tek"});
    EXPECT_NE(0, bad.status);
    EXPECT_NE(std::string::npos, bad.err.find("does not begin with a Device-initialization command"));
}

// gnuplot starts each plot with the page erase ESC FF: two plots are two
// pages, the erase before the first one adds no blank page, and the stream
// is fitted to nothing on the screen-sized default device.
TEST(Tek, EachPageEraseStartsANewPage) {
    const std::string gnuplot = find_program("gnuplot");
    const std::string python = find_program("python3");
    if (gnuplot.empty()) GTEST_SKIP() << "gnuplot is not installed (Debian: gnuplot-nox)";
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    auto plot = run_program(dir, {gnuplot, "-e", "set terminal tek40xx; set output 'two.tek'; plot sin(x); plot x**2"});
    ASSERT_EQ(0, plot.status) << plot.err;
    const std::string tek = read_file(dir + "/two.tek");
    ASSERT_EQ(0u, tek.find("\x1b\x0c")) << "gnuplot should erase the screen before each plot";
    auto wrap = run_program(dir, {python, tek2prn(), "-o", "two.prn", "two.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    const std::string prn = read_file(dir + "/two.prn");
    EXPECT_EQ(std::string::npos, prn.find("\x1b\x0c"));
    auto pages = expect_round_trip("two plots", prn);
    ASSERT_EQ(2u, pages.size());
    for (const auto& p : pages) {
        const extent e = extent_of(p.passes[0]);
        EXPECT_GT(e.right - e.left, 700) << "each page holds a whole plot";
        EXPECT_GT(e.bottom - e.top, 500) << "each page holds a whole plot";
    }
    // sin(x) touches the frame's top three times, x**2 at its two corners.
    EXPECT_NE("", image_diff(pages[0].passes[0], pages[1].passes[0])) << "the plots are drawn on their own pages";

    // An erase with nothing drawn since (two in a row, or one at the end)
    // makes no page.
    write_file(dir + "/erases.tek", "\x1b\x0c\x1b\x0c\x1d\x20\x60\x20\x40\x3f\x7f\x3f\x5f\x1f\x1b\x0c\x1b\x0c");
    wrap = run_program(dir, {python, tek2prn(), "erases.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    EXPECT_EQ(1u, preview_bytes(wrap.out).size());
}

// A Tek address: high y, low y, high x, low x.
std::string tek_point(int x, int y) {
    return {static_cast<char>(0x20 | (y >> 5)), static_cast<char>(0x60 | (y & 31)),
            static_cast<char>(0x20 | (x >> 5)), static_cast<char>(0x40 | (x & 31))};
}

// The whole 1024 x 780 screen framed, and a mark in its top left corner: a
// diagonal from the corner a tenth of the way in.
std::string framed_screen() {
    std::string tek = "\x1d";
    for (auto [x, y] : {std::pair{0, 0}, {1023, 0}, {1023, 779}, {0, 779}, {0, 0}}) tek += tek_point(x, y);
    tek += '\x1d';
    tek += tek_point(0, 779);
    tek += tek_point(100, 679);
    tek += '\x1f';
    return tek;
}

// On a page larger than the screen the plot is fitted by default: as large
// as the page holds within a margin of 1/40 of its shorter side, its aspect
// kept, centred both ways, upright. --landscape turns it a quarter, its
// top to the page's left edge. --no-fit keeps one input unit per Tek address, in the lower left
// corner.
TEST(Tek, FitCentresTheScreenOnThePageKeepingItsAspect) {
    const std::string python = find_program("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    write_file(dir + "/screen.tek", framed_screen());
    write_file(dir + "/dev.prn", example_device("laserjet-150.prn"));  // 2400 x 3150 units, 2 per dot

    auto on_page = [&](const std::vector<std::string>& options) {
        std::vector<std::string> argv{python, tek2prn(), "-f", "dev.prn"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("screen.tek");
        auto wrap = run_program(dir, argv);
        EXPECT_EQ(0, wrap.status) << wrap.err;
        auto pages = expect_round_trip("fit", wrap.out);
        EXPECT_EQ(1u, pages.size());
        return pages.empty() ? bitmap() : pages[0].passes[0];
    };
    struct {
        std::vector<std::string> options;
        int left, right, top, bottom;  // the frame's dots on the 1200 x 1575 page
        bool turned;
    } cases[] = {
        // Upright, 1024 x 780 at 2.227: 1140 x 868 dots, centred down the page.
        {{}, 30, 1169, 353, 1221, false},
        {{"--upright"}, 30, 1169, 353, 1221, false},
        // Turned, 780 x 1024 addresses at 2.923 units each (the width
        // within the margins of 60 units is the limit): 1140 x 1497 dots.
        {{"--fit", "--landscape"}, 30, 1169, 39, 1535, true},
        // Without a margin the page's height is the limit (3.076 units).
        {{"--landscape", "-m", "0"}, 0, 1199, 0, 1574, true},
        // As they stand: 512 x 390 dots in the lower left corner.
        {{"--no-fit"}, 0, 511, 1575 - 390, 1574, false},
    };
    for (const auto& c : cases) {
        const bitmap page = on_page(c.options);
        const extent e = extent_of(page);
        const std::string what = c.options.empty() ? "default" : c.options[0];
        EXPECT_NEAR(c.left, e.left, 2) << what;
        EXPECT_NEAR(c.right, e.right, 2) << what;
        EXPECT_NEAR(c.top, e.top, 2) << what;
        EXPECT_NEAR(c.bottom, e.bottom, 2) << what;
        // The aspect is kept: the frame is 1024 x 780 addresses either way.
        const bool turned = c.turned;
        const double along = turned ? e.bottom - e.top : e.right - e.left;
        const double across = turned ? e.right - e.left : e.bottom - e.top;
        if (c.options.empty() || c.options[0] != "--no-fit") {
            EXPECT_NEAR(1023.0 / 779, along / across, 0.01) << what;
        }
        // The mark stands in the screen's top left corner (a row a twentieth
        // of the way down crosses it near the left edge) once the page is
        // turned back: for a landscape page, a quarter turn clockwise.
        const bitmap shown = turned ? rotated(page, 90) : page;
        const extent frame = extent_of(shown);
        const int inset_y = frame.top + (frame.bottom - frame.top) / 20;
        bool mark = false;
        for (int y = inset_y - 3; y <= inset_y + 3; ++y)
            for (int x = frame.left + 3; x < frame.left + (frame.right - frame.left) / 8; ++x) mark = mark || shown.get(x, y);
        if (c.options.empty() || c.options[0] != "--no-fit") {
            EXPECT_TRUE(mark) << what << ": the top left corner's mark";
        }
    }
}

// A real plot: gnuplot's, fitted and turned on the page, keeps its frame,
// and its text starts where the plotter put it.
TEST(Tek, GnuplotPlotFillsALandscapePage) {
    const std::string gnuplot = find_program("gnuplot");
    const std::string python = find_program("python3");
    if (gnuplot.empty()) GTEST_SKIP() << "gnuplot is not installed (Debian: gnuplot-nox)";
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    auto plot = run_program(dir, {gnuplot, "-e", "set terminal tek40xx; set output 'plot.tek'; plot sin(x)"});
    ASSERT_EQ(0, plot.status) << plot.err;
    write_file(dir + "/dev.prn", example_device("laserjet-150.prn"));
    auto wrap = run_program(dir, {python, tek2prn(), "-f", "dev.prn", "--landscape", "plot.tek"});
    ASSERT_EQ(0, wrap.status) << wrap.err;
    auto pages = expect_round_trip("landscape plot", wrap.out);
    ASSERT_EQ(1u, pages.size());
    const extent e = extent_of(pages[0].passes[0]);
    // The plot's frame runs down the page, most of its 1575 dots.
    EXPECT_GT(e.bottom - e.top, 1300);
    EXPECT_GT(e.right - e.left, 950);
    EXPECT_GE(e.left, 25);
    EXPECT_LE(e.right, 1200 - 25);
}

// Errors are one line on the error stream, never a traceback: 1 for files,
// 2 for the command line; --help and --version answer on standard output.
TEST(Tek, Tek2prnErrorsHelpAndVersion) {
    const std::string python = find_program("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = scratch_dir();
    write_file(dir + "/in.tek", "\x1d\x20\x60\x20\x40\x3f\x7f\x3f\x5f");
    write_file(dir + "/nosize.prn", gelvane::test::dcs("FORMAT=PCL"));
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"missing.tek"}, 1, "tek2prn: cannot read the Tek stream missing.tek: No such file or directory\n"},
        {{"-f", "missing.prn", "in.tek"}, 1, "tek2prn: cannot read the device file missing.prn: No such file or directory\n"},
        {{"-o", "no/such/dir/out.prn", "in.tek"}, 1, "tek2prn: cannot write no/such/dir/out.prn: No such file or directory\n"},
        {{"--fit", "-f", "nosize.prn", "in.tek"}, 1, "tek2prn: --fit needs the device's WIDTH and HEIGHT\n"},
        {{"--bogus", "in.tek"}, 2, "tek2prn: unknown option --bogus (tek2prn --help lists the options)\n"},
        // gelvane's options are not file names here either.
        {{"/v"}, 2, "tek2prn: unknown option /v: tek2prn's options begin with - (tek2prn --help lists the options)\n"},
        {{"-s", "x", "in.tek"}, 2, "tek2prn: -s needs W,H in Tek addresses, not x (tek2prn --help lists the options)\n"},
        {{"--no-fit", "--landscape", "in.tek"}, 2,
         "tek2prn: --landscape, --upright and -m are for a fitted plot (--fit) (tek2prn --help lists the options)\n"},
        {{"-m", "-3", "in.tek"}, 2,
         "tek2prn: -m needs a margin in input units from 0 to 32767, not -3 (tek2prn --help lists the options)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{python, tek2prn()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(dir, argv);
        EXPECT_EQ(c.status, r.status) << c.args[0];
        EXPECT_EQ(c.err, r.err) << c.args[0];
        EXPECT_EQ("", r.out) << c.args[0];
    }

    auto help = run_program(dir, {python, tek2prn(), "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.out.find("Wraps Tektronix 4010 vector output"));
    for (const char* opt : {"--fit", "--no-fit", "--landscape", "--upright", "-m UNITS"})
        EXPECT_NE(std::string::npos, help.out.find(opt)) << opt;
    // The version is the package's, the one gelvane-view shows.
    auto version = run_program(dir, {python, tek2prn(), "--version"});
    auto view = run_program(dir, {view_exe(), "--version"});
    EXPECT_EQ(0, version.status);
    ASSERT_EQ(0u, view.out.find("gelvane-view (gelvane) "));
    EXPECT_EQ("tek2prn" + view.out.substr(view.out.find(' ')), version.out);
}

}  // namespace
