// PDF output and the physical resolution of previews: poppler reads the
// documents gelvane-view writes, and renders each page, at the device's
// resolution, to the dots and colours of its PNG preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "pnm.h"
#include "random_page.h"
#include "view_support.h"

using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::file_exists;
using gelvane::test::read_file;
using gelvane::test::run_gelvane;
using gelvane::test::run_program;
using gelvane::test::run_result;
using gelvane::test::scratch_dir;
using gelvane::test::write_file;

namespace {

run_result view(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), view_exe());
    return run_program(dir, args);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The files of a directory, by name.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// pdfinfo's page count and the size of each page, as it prints them
// ("612 x 792"), for a document it reads without repairs.
struct pdf_facts {
    int pages = 0;
    std::vector<std::string> sizes;
};

pdf_facts pdf_info(const std::string& pdfinfo, const std::string& dir, const std::string& pdf) {
    pdf_facts f;
    auto r = run_program(dir, {pdfinfo, "-f", "1", "-l", "9999", pdf});
    EXPECT_EQ(0, r.status) << r.err;
    // poppler complains of a damaged file (a wrong xref offset) and repairs it.
    EXPECT_EQ("", r.err);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Pages:", 0) == 0) f.pages = std::stoi(line.substr(6));
        const std::size_t at = line.find(" size: ");
        if (line.rfind("Page ", 0) == 0 && at != std::string::npos) {
            std::string size = line.substr(at + 7);
            size = size.substr(size.find_first_not_of(' '));
            f.sizes.push_back(size.substr(0, size.find(" pts")));
        }
    }
    return f;
}

// Renders each page of dir/pdf at dpi and compares it with the previews, in
// order.
void expect_pages_match(const std::string& dir, const std::string& pdf, const std::string& xdpi,
                        const std::string& ydpi, const std::vector<std::string>& previews) {
    const std::string pdftoppm = find_program("pdftoppm"), pngtopnm = find_program("pngtopnm");
    ASSERT_FALSE(pdftoppm.empty() || pngtopnm.empty()) << "pdftoppm and pngtopnm are needed (tools/setup-deps)";
    for (std::size_t i = 0; i < previews.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        auto r = run_program(dir, {pdftoppm, "-f", n, "-l", n, "-singlefile", "-rx", xdpi, "-ry", ydpi, pdf, "page"});
        ASSERT_EQ(0, r.status) << r.err;
        rgb_image rendered, shown;
        ASSERT_TRUE(parse_pnm(read_file(dir + "/page.ppm"), rendered));
        r = run_program(dir, {pngtopnm, previews[i]});
        ASSERT_EQ(0, r.status) << r.err;
        ASSERT_TRUE(parse_pnm(r.out, shown));
        EXPECT_EQ("", pixel_diff(shown, rendered)) << pdf << " page " << n << " against " << previews[i];
    }
}

const std::string pcl_device = dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=250:HEIGHT=91:PRELINE=\\e*b:POSTPAGE=\\f");
const std::string colour_device = dcs("FORMAT=EPSON8:BINARY=TRUE:COLORPASSES=2:COLORMASK=TRUE:WIDTH=180:HEIGHT=60");

TEST(Pdf, APagePerPrintedPageSizedByItsDotsAndDrawnAsThePreview) {
    REQUIRE_PROGRAM(pdfinfo, "pdfinfo");
    const std::string dir = scratch_dir();
    // Two pages of one device, then a page of two colour passes whose inks
    // mix where they meet.
    write_file(dir + "/a.prn", pcl_device + random_pages(11, 250, 91, 2, false));
    write_file(dir + "/b.prn", colour_device + "\x1bR1C\x1bR0;50;179;10L\x1bR2C\x1bR0;10;179;50L\x1bR3C" +
                                   "\x1bR20;0;40;59B" + random_pages(12, 180, 60, 1, true));
    auto r = view(dir, {"--pdf", "out.pdf", "--dpi", "120x72", "--palette", "cyan,magenta", "a.prn", "b.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    pdf_facts f = pdf_info(pdfinfo, dir, "out.pdf");
    EXPECT_EQ(3, f.pages);
    // 250 dots at 120 dpi are 150 points; 91 rows at 72 dpi are 91 points.
    EXPECT_EQ((std::vector<std::string>{"150 x 91", "150 x 91", "108 x 60"}), f.sizes);

    r = view(dir, {"-o", "png", "--palette", "cyan,magenta", "a.prn", "b.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    expect_pages_match(dir, "out.pdf", "120", "72", {"png/a-p001.png", "png/a-p002.png", "png/b-p001.png"});
    EXPECT_EQ((std::vector<std::string>{"a.prn", "b.prn", "out.pdf", "page.ppm", "png"}), listing(dir));
}

// A page dense with short runs of dots goes into the PDF in other blocks
// than a sparse one, and a page of both kinds joins them in one stream:
// poppler draws each exactly as the preview.
TEST(Pdf, DenseAndSparsePartsOfAPageAreDrawnAsThePreview) {
    const std::string dir = scratch_dir();
    std::mt19937 rng(9);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Short lines crossing everywhere in the top half of the page, none
    // below: dense bytes, then blank ones.
    auto lines = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const int x = pick(0, 1199), y = pick(700, 1499);
            text += "\x1bR" + std::to_string(x) + ";" + std::to_string(y) + ";" + std::to_string(x + pick(-60, 60)) +
                    ";" + std::to_string(y + pick(-60, 60)) + "L";
        }
        return text;
    };
    write_file(dir + "/d.prn", dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=1200:HEIGHT=1500:PRELINE=\\e*b:POSTPAGE=\\f") +
                                   lines(2400) + "\f" + lines(300));
    auto r = view(dir, {"--pdf", "d.pdf", "d.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    r = view(dir, {"-o", "png", "d.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    expect_pages_match(dir, "d.pdf", "300", "300", {"png/d-p001.png", "png/d-p002.png"});
}

// --pages puts only the chosen pages into the document, each drawn as its
// preview in the full run.
TEST(Pdf, ChosenPagesAlone) {
    REQUIRE_PROGRAM(pdfinfo, "pdfinfo");
    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", pcl_device + random_pages(13, 250, 91, 5, false));
    auto r = view(dir, {"--pages", "2,4-", "--pdf", "out.pdf", "--dpi", "120x72", "a.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(3, pdf_info(pdfinfo, dir, "out.pdf").pages);
    ASSERT_EQ(0, view(dir, {"-o", "png", "a.prn"}).status);
    expect_pages_match(dir, "out.pdf", "120", "72", {"png/a-p002.png", "png/a-p004.png", "png/a-p005.png"});
}

TEST(Pdf, ResolutionsDefaultTo300AndAnyGivesExactlyTheDots) {
    REQUIRE_PROGRAM(pdfinfo, "pdfinfo");
    struct {
        std::vector<std::string> dpi;
        int width, height;
        const char *size, *x, *y;
    } cases[] = {
        {{}, 2551, 3301, "612.24 x 792.24", "300", "300"},
        // 701 rows at 110 dpi are 458.83636... points: the page size must
        // not round up into a row more.
        {{"--dpi", "70x110"}, 1001, 701, "1029.6 x 458.836", "70", "110"},
        {{"--dpi", "144"}, 33, 1, "16.5 x 0.5", "144", "144"},
    };
    for (const auto& c : cases) {
        const std::string dir = scratch_dir();
        const std::string w = std::to_string(c.width), h = std::to_string(c.height);
        write_file(dir + "/a.prn", dcs("FORMAT=PCL:WIDTH=" + w + ":HEIGHT=" + h) + "\x1bR0;0;" + w + ";" + h + "L" +
                                       "\x1bR0;" + h + ";" + w + ";0L");
        std::vector<std::string> args = c.dpi;
        for (const char* a : {"--pdf", "a.pdf", "a.prn"}) args.push_back(a);
        auto r = view(dir, args);
        ASSERT_EQ(0, r.status) << r.err;
        pdf_facts f = pdf_info(pdfinfo, dir, "a.pdf");
        EXPECT_EQ(1, f.pages);
        EXPECT_EQ(std::vector<std::string>{c.size}, f.sizes);
        ASSERT_EQ(0, view(dir, {"a.prn"}).status);
        expect_pages_match(dir, "a.pdf", c.x, c.y, {"a-p001.png"});
    }
}

TEST(Pdf, DecodedStreamsGiveTheirPagesInOrder) {
    REQUIRE_PROGRAM(pdfinfo, "pdfinfo");
    const std::string dir = scratch_dir();
    const std::string prn = pcl_device + random_pages(13, 250, 91, 3, false);
    write_file(dir + "/job.prn", prn);
    auto run = run_gelvane(prn);
    ASSERT_EQ(0, run.status) << run.err;
    write_file(dir + "/job.pcl", run.output);
    auto r = view(dir, {"--decode", "PCL", "--device", "job.prn", "--pdf", "job.pdf", "job.pcl"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(3, pdf_info(pdfinfo, dir, "job.pdf").pages);
    ASSERT_EQ(0, view(dir, {"job.prn"}).status);
    expect_pages_match(dir, "job.pdf", "300", "300", {"job-p001.png", "job-p002.png", "job-p003.png"});
}

TEST(Pdf, AFailedRunLeavesNoDocumentUnderTheName) {
    const std::string dir = scratch_dir();
    write_file(dir + "/good.prn", pcl_device + random_pages(14, 250, 91, 2, false));
    write_file(dir + "/bad.prn", "not a print file");
    write_file(dir + "/big.prn", dcs("FORMAT=PCL:WIDTH=2000:HEIGHT=2000") + random_pages(15, 2000, 2000, 4, false));
    write_file(dir + "/out.pdf", "the document of an earlier run");

    // A file in error: the earlier document stays as it was.
    auto r = view(dir, {"--pdf", "out.pdf", "good.prn", "bad.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "gelvane-view error: bad.prn: Bad file format")) << r.err;
    EXPECT_TRUE(has(r.err, "gelvane-view error: out.pdf: not written, as a file was in error")) << r.err;
    EXPECT_EQ("the document of an earlier run", read_file(dir + "/out.pdf"));

    // A write that fails part way (a file-size limit of 8 KiB, its signal
    // ignored so that the write itself fails).
    r = run_program(dir, {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" --pdf new.pdf big.prn", view_exe()});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "gelvane-view error: cannot write new.pdf: File too large")) << r.err;

    // A directory that does not exist: nothing is read.
    r = view(dir, {"--pdf", "missing/out.pdf", "good.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "gelvane-view error: cannot write missing/out.pdf: No such file or directory")) << r.err;

    // The document would replace one of its inputs.
    r = view(dir, {"--pdf", "good.prn", "good.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "gelvane-view error: good.prn: is a file to be read, not written")) << r.err;
    EXPECT_EQ(pcl_device + random_pages(14, 250, 91, 2, false), read_file(dir + "/good.prn"));

    // No temporary file is left behind either.
    EXPECT_EQ((std::vector<std::string>{"bad.prn", "big.prn", "good.prn", "out.pdf"}), listing(dir));
}

// The pHYs chunk of a PNG file: pixels per unit across and down, and the
// unit (1 the metre); empty when there is none.
std::vector<unsigned> phys_of(const std::string& png) {
    const std::size_t at = png.find("pHYs");
    if (at == std::string::npos || at + 13 > png.size()) return {};
    auto u32 = [&](std::size_t i) {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(png[i + static_cast<std::size_t>(k)]);
        return v;
    };
    return {u32(at + 4), u32(at + 8), static_cast<unsigned char>(png[at + 12])};
}

TEST(Pdf, PreviewsRecordTheirPhysicalResolution) {
    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", pcl_device + "\x1bR0;0;249;90L");
    struct {
        std::vector<std::string> args;
        std::vector<unsigned> phys;
    } cases[] = {
        // 120 and 72 dots per inch are 4724.4 and 2834.6 per metre.
        {{"--dpi", "120x72"}, {4724, 2835, 1}},
        {{"--dpi", "120x72", "--scale", "2"}, {9449, 5669, 1}},
        {{"--dpi", "120x72", "--scale", "1/4"}, {1181, 709, 1}},
        {{"--dpi", "300"}, {11811, 11811, 1}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("a.prn");
        ASSERT_EQ(0, view(dir, args).status);
        EXPECT_EQ(c.phys, phys_of(read_file(dir + "/a-p001.png"))) << testing::PrintToString(c.args);
    }
}

}  // namespace
