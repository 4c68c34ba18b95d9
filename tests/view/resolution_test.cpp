// The true size of a device's dots: every bundled description gives its
// documented resolution, control strings that state nothing give 300 dpi
// with a note, and DPI= and --dpi win in that order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/fatal.h"
#include "setup/resolution.h"
#include "view/preview.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::read_file;
using gelvane::test::run_program;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

page_resolution of(const std::string& description) { return read_device_description(description).dpi; }

std::string shown(const page_resolution& r) {
    return std::to_string(r.dpi.x) + "x" + std::to_string(r.dpi.y) +
           (r.source == resolution_source::fallback ? " (fallback)" : "");
}

// The rows of the resolution table of examples/devices/README.md, by
// file: its dots per inch and its page in dots, as written there.
struct documented {
    std::string dpi, page;
};
std::map<std::string, documented> resolution_table() {
    std::map<std::string, documented> rows;
    std::istringstream readme(read_file(source_path("examples/devices/README.md")));
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| file | dots per inch | page in dots |") in_table = true;
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') break;
        std::vector<std::string> cells;
        for (std::size_t at = 1, end; (end = line.find(" |", at)) != std::string::npos; at = end + 2)
            cells.push_back(line.substr(at + 1, end - at - 1));
        if (cells.size() == 3 && cells[0].size() > 4 && cells[0].substr(cells[0].size() - 4) == ".prn")
            rows[cells[0]] = {cells[1].substr(0, cells[1].find(' ')), cells[2]};
    }
    return rows;
}

// Every description in examples/devices is in the README's table, and
// gives the resolution and the page it documents; the terminal is a screen
// of any resolution, which its strings do not state. Each prints a page.
TEST(Resolution, EveryExampleDeviceGivesItsDocumentedResolution) {
    const auto table = resolution_table();
    ASSERT_GE(table.size(), 20u) << "the README's resolution table was not found";
    int checked = 0;
    for (const auto& e : std::filesystem::directory_iterator(source_path("examples/devices"))) {
        if (e.path().extension() != ".prn") continue;
        const std::string file = e.path().filename().string();
        const auto row = table.find(file);
        ASSERT_NE(table.end(), row) << file << " is not in examples/devices/README.md";
        const std::string description = read_file(e.path().string());
        const page_resolution r = of(description);
        if (row->second.dpi == "a")  // "a screen: any"
            EXPECT_EQ("300x300 (fallback)", shown(r)) << file;
        else if (row->second.dpi.find('x') == std::string::npos)
            EXPECT_EQ(row->second.dpi + "x" + row->second.dpi, shown(r)) << file;
        else
            EXPECT_EQ(row->second.dpi, shown(r)) << file;
        auto run = gelvane::test::run_gelvane(description + "\x1bR0;0;50;50L");
        EXPECT_EQ(0, run.status) << file << ": " << run.err;
        const auto pages = preview_bytes(description);
        ASSERT_EQ(1u, pages.size()) << file;
        EXPECT_EQ(row->second.page, std::to_string(pages[0].passes[0].width) + " x " +
                                        std::to_string(pages[0].passes[0].height))
            << file;
        ++checked;
    }
    EXPECT_EQ(static_cast<int>(table.size()), checked) << "a row of the README names no file";
}

// The descriptions for a paper print a page that fits on it, with room
// above and below for the edges a printer cannot reach.
TEST(Resolution, PaperDescriptionsFitTheirPaper) {
    struct {
        const char* suffix;
        double width, height;  // inches
    } papers[] = {{"-letter.prn", 8.5, 11}, {"-a4.prn", 210 / 25.4, 297 / 25.4}, {"-legal.prn", 8.5, 14}};
    int checked = 0;
    for (const auto& e : std::filesystem::directory_iterator(source_path("examples/devices"))) {
        const std::string file = e.path().filename().string();
        for (const auto& p : papers) {
            const std::string suffix = p.suffix;
            if (file.size() <= suffix.size() || file.substr(file.size() - suffix.size()) != suffix) continue;
            const std::string description = read_file(e.path().string());
            const resolution dpi = of(description).dpi;
            const auto pages = preview_bytes(description);
            ASSERT_EQ(1u, pages.size()) << file;
            const double w = pages[0].passes[0].width / double(dpi.x), h = pages[0].passes[0].height / double(dpi.y);
            EXPECT_LE(w, p.width - 0.2) << file;
            EXPECT_LE(h, p.height - 0.3) << file;
            // The page uses the paper: no more than an inch left over.
            EXPECT_GT(h, p.height - 1) << file;
            ++checked;
        }
    }
    EXPECT_GE(checked, 11);
}

TEST(Resolution, ControlStringsThatStateNothingOrContradictEachOther) {
    struct {
        const char* pairs;
        const char* dpi;
    } cases[] = {
        // Nothing stated: no resolution command, a bit image without the
        // paper fed between passes, a feed without a bit image.
        {"FORMAT=PCL:WIDTH=80:HEIGHT=8:PRELINE=\\e*b", "300x300 (fallback)"},
        {"FORMAT=EPSON8:WIDTH=80:HEIGHT=8:PRELINE=\\eL", "300x300 (fallback)"},
        {"FORMAT=EPSON8:WIDTH=80:HEIGHT=8:PRELINE=\\e@:POSTLINE=\\r\\n", "300x300 (fallback)"},
        {"FORMAT=GENERAL:WIDTH=80:HEIGHT=8:BITWIDTH=8:PRELINE=\\eL:POSTLINE=\\n", "300x300 (fallback)"},
        {"FORMAT=SIXEL:WIDTH=80:HEIGHT=12:PREPAGE=\\eP0;0;0q", "300x300 (fallback)"},
        {"FORMAT=PCL:WIDTH=80:HEIGHT=8:PREPAGE=\\e*t0R", "300x300 (fallback)"},
        // The printer prints at what it was told last before the rows.
        {"FORMAT=PCL:WIDTH=80:HEIGHT=8:INI=\\e*t150R:PREPAGE=\\e*t600R", "600x600"},
        {"FORMAT=PCL:WIDTH=80:HEIGHT=8:PREPAGE=\\e*t75R\\e*t100R", "100x100"},
        // Chained parameters, lower case until the last.
        {"FORMAT=PCL:WIDTH=80:HEIGHT=8:PREPAGE=\\e*t200r0A", "200x200"},
        {"FORMAT=EPSON8:WIDTH=80:HEIGHT=8:PREPAGE=\\eA\\010\\e3\\044:PRELINE=\\e*\\003:POSTLINE=\\r\\n", "240x48"},
        // ESC J feeds as it goes, on top of the line feeds.
        {"FORMAT=EPSON8:WIDTH=80:HEIGHT=8:PREPAGE=\\e3\\000:PRELINE=\\eK:POSTLINE=\\r\\eJ\\030", "60x72"},
        // A column of 6 dots a byte on an Epson-like GENERAL printer.
        {"FORMAT=GENERAL:WIDTH=80:HEIGHT=6:BITHEIGHT=6:PREPAGE=\\e3\\022:PRELINE=\\eL:POSTLINE=\\n", "120x72"},
        // A sixel grid of 10 decipoints, pixels twice as high as wide.
        {"FORMAT=SIXEL:WIDTH=80:HEIGHT=12:PREPAGE=\\eP0;0;10q\"2;1;80;12", "72x36"},
        {"FORMAT=PRINTRONIX:WIDTH=60:HEIGHT=8:PRELINE=\\005", "60x72"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.dpi, shown(of(dcs(c.pairs)))) << c.pairs;
}

TEST(Resolution, TheKeywordWinsOverTheStringsAndTheUserOverBoth) {
    const std::string pcl = "FORMAT=PCL:WIDTH=80:HEIGHT=8:PREPAGE=\\e*t150R";
    EXPECT_EQ("150x150", shown(of(dcs(pcl))));
    EXPECT_EQ("600x300", shown(of(dcs(pcl + ":DPI=600x300"))));
    EXPECT_EQ("72x72", shown(of(dcs("FORMAT=SIXEL:WIDTH=80:HEIGHT=12:DPI=72"))));
    EXPECT_EQ(resolution_source::keyword, of(dcs(pcl + ":DPI=600")).source);

    for (const char* bad : {"DPI=0", "DPI=72x", "DPI=x72", "DPI=10001", "DPI=72X72", "DPI=-5"}) {
        try {
            of(dcs(pcl + ":" + bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const fatal& f) {
            EXPECT_STREQ("DPI expects X or XxY dots per inch, from 1 to 10000.", f.what()) << bad;
        }
    }

    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", dcs(pcl + ":DPI=600x300") + "\x1bR0;0;79;7L");
    auto size_of = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {view_exe(), "-q", "--pdf", "a.pdf"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("a.prn");
        auto r = run_program(dir, argv);
        EXPECT_EQ(0, r.status) << r.err;
        const std::string pdf = read_file(dir + "/a.pdf");
        const std::size_t at = pdf.find("/MediaBox [0 0 ");
        return at == std::string::npos ? "" : pdf.substr(at + 15, pdf.find(']', at) - at - 15);
    };
    // 80 x 8 dots: at 600 x 300 dpi 9.6 x 1.92 points, at --dpi 72 80 x 8.
    EXPECT_EQ("9.6 1.92", size_of({}));
    EXPECT_EQ("80 8", size_of({"--dpi", "72"}));
}

TEST(Resolution, TheEnvironmentVariable) {
    ::setenv("GELVANE_DPI", "120x72", 1);
    EXPECT_EQ(resolution({120, 72}), resolution_from_environment());
    ::setenv("GELVANE_DPI", "12o", 1);
    EXPECT_THROW(resolution_from_environment(), fatal);
    ::unsetenv("GELVANE_DPI");
    EXPECT_FALSE(resolution_from_environment());
}

// Only a document whose size matters and whose resolution nobody stated
// gets the note, once per file.
TEST(Resolution, TheNoteOnTheFallback) {
    const std::string dir = scratch_dir();
    write_file(dir + "/plain.prn", dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=80:HEIGHT=8") + "x\f" + "y");
    write_file(dir + "/told.prn", dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=80:HEIGHT=8:PREPAGE=\\e*t75R") + "x");
    auto r = run_program(dir, {view_exe(), "-q", "--pwg", "out.pwg", "plain.prn", "told.prn"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("gelvane-view: plain.prn: the device does not state its resolution: 300 dpi assumed (DPI=X or "
              "DPI=XxY in its description states it)\n",
              r.err);
    r = run_program(dir, {view_exe(), "-q", "--dpi", "100", "--pwg", "out.pwg", "plain.prn"});
    EXPECT_EQ("", r.err);
    r = run_program(dir, {view_exe(), "-q", "plain.prn"});
    EXPECT_EQ("", r.err);
}

}  // namespace
