// The gelvane-view executable: its options, the names of the images it
// writes, its messages and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "pnm.h"
#include "random_page.h"
#include "version.h"
#include "view/preview.h"
#include "view_support.h"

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

// Runs the viewer as a separate program in a scratch directory and judges it from outside, by exit
// status, error text and the image files it leaves. The tests write print files built from the two
// strings below, call view() with options, and look for messages with has() or compare the error
// text whole. Where a raster stream is needed, run_gelvane makes it from the same print data, so
// previews and decoded streams can be compared byte for byte. Status 2 stands for a bad command
// line and 1 for a bad input file.
const std::string pcl_device = dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=64:HEIGHT=40:PRELINE=\\e*b:POSTPAGE=\\f");
// Opposite diagonals of the 64 x 40 page, (0,0) to (63,39) and (0,39) to (63,0), so the two images
// differ and have dots at every edge. The second page has no form feed after it and still counts.
// Must stay below pcl_device, since the two are initialised in order.
const std::string two_pages = pcl_device + "\x1bR0;0;63;39L\f\x1bR0;39;63;0L";

run_result view(const std::string& dir, std::vector<std::string> args) {
    // args is a copy, so putting the program's path in front does not touch the caller's list.
    args.insert(args.begin(), view_exe());
    return run_program(dir, args);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ViewCli, HelpDocumentsEveryOptionAndVersionAnswers) {
    const std::string dir = scratch_dir();
    auto help = view(dir, {"--help"});
    EXPECT_EQ(0, help.status);
    for (const char* opt : {"-o, --output DIR", "--scale N", "--scale 1/N", "--palette LIST", "--decode FORMAT",
                            "--device FILE.prn", "--passes N", "--binary", "--text", "--pdf OUT.pdf", "--dpi X[xY]",
                            "-q, --quiet", "-v, --verbose", "--progress", "--pages LIST",
                            "--help", "--version", "gelvane-view error: FILE: MESSAGE", "Exit status"})
        EXPECT_TRUE(has(help.out, opt)) << opt;
    EXPECT_TRUE(has(help.out, "man gelvane-view")) << help.out;
    EXPECT_EQ(help.out, view(dir, {"-h"}).out);
    auto version = view(dir, {"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("gelvane-view (gelvane) " GELVANE_VERSION "\n", version.out);
}

TEST(ViewCli, BadCommandLinesExitTwoWithAMessage) {
    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", two_pages);
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no print file named"},
        {{"--frobnicate", "a.prn"}, "unknown option --frobnicate"},
        {{"--scale", "0", "a.prn"}, "--scale needs N or 1/N"},
        {{"--scale=1/100", "a.prn"}, "--scale needs N or 1/N"},
        {{"--palette", "red,chartreuse", "a.prn"}, "--palette: 'chartreuse' is not a colour"},
        {{"--palette", "red,red,red,red,red", "a.prn"}, "--palette: a palette has at most four colours"},
        {{"--passes", "x", "a.prn"}, "--passes needs a number"},
        {{"--decode", "HPGL", "a.prn"}, "unknown raster format 'HPGL'"},
        {{"--decode", "general", "a.prn"}, "--decode GENERAL needs --device"},
        {{"--device", "a.prn", "a.prn"}, "--device is for --decode"},
        {{"-o", "x", "-o", "y", "a.prn"}, "option -o given twice"},
        {{"--decode", "PCL", "-o", "x.png", "a.prn", "a.prn"}, "-o names one image"},
        {{"a.prn", "-o"}, "option -o needs a value"},
        {{"--dpi", "0", "a.prn"}, "--dpi needs X or XxY, whole numbers from 1 to 10000, not '0'"},
        {{"--dpi", "120x", "a.prn"}, "--dpi needs X or XxY"},
        {{"--dpi", "120X72", "a.prn"}, "--dpi needs X or XxY"},
        {{"--pdf", "a.pdf", "--pdf", "b.pdf", "a.prn"}, "option --pdf given twice"},
        {{"--pdf", "a.pdf", "-o", "dir", "a.prn"}, "--pdf and -o: give one of them"},
        {{"--pdf", "a.pdf", "--scale", "2", "a.prn"}, "--scale is for images, not --pdf"},
        // gelvane's options are named as options, not looked for as files.
        {{"/v"}, "unknown option /v: gelvane-view's options begin with -"},
        {{"/o", "x.png", "a.prn"}, "unknown option /o: gelvane-view's options begin with -"},
        {{"-", "a.prn", "-"}, "the standard input (-) can be read once"},
        {{"-o", "-", "a.prn", "a.prn"}, "-o - writes one image: give one print file"},
    };
    for (const auto& c : cases) {
        auto r = view(dir, c.args);
        EXPECT_EQ(2, r.status) << c.message;
        EXPECT_TRUE(has(r.err, std::string("gelvane-view: ") + c.message)) << r.err;
        EXPECT_TRUE(has(r.err, "Try 'gelvane-view --help'")) << r.err;
    }
    EXPECT_FALSE(file_exists(dir + "/a-p001.png"));
}

TEST(ViewCli, PreviewsAreNamedForTheirFileAndPage) {
    const std::string dir = scratch_dir();
    // With the print file in a subdirectory, the checks below can tell images put beside their
    // input from images put in the working directory.
    ASSERT_EQ(0, run_program(dir, {"/bin/mkdir", "jobs"}).status);
    write_file(dir + "/jobs/report.prn", two_pages);
    auto r = view(dir, {"jobs/report.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);  // two small pages: no progress lines
    EXPECT_TRUE(file_exists(dir + "/jobs/report-p001.png"));
    EXPECT_TRUE(file_exists(dir + "/jobs/report-p002.png"));
    // Two pages give two images; a third would mean that the end of the file was taken for one
    // more page.
    EXPECT_FALSE(file_exists(dir + "/jobs/report-p003.png"));

    // Nothing in the test makes out/new, so the viewer has to create both levels.
    r = view(dir, {"-o", "out/new", "jobs/report.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(file_exists(dir + "/out/new/report-p001.png"));
    EXPECT_TRUE(file_exists(dir + "/out/new/report-p002.png"));
    // Equal bytes show that the output directory has no influence on the image itself.
    EXPECT_EQ(read_file(dir + "/jobs/report-p002.png"), read_file(dir + "/out/new/report-p002.png"));
}

// The PNG files of a directory, by name.
std::vector<std::string> images_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string image_name(const std::string& stem, int page) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "-p%03d.png", page);
    return stem + buf;
}

// The images --pages chooses are exactly those pages' images in the full
// run, under the same names, and no other: the pages left out were drawn
// all the same, so the line types, fonts, fill patterns and positions they
// set reach the pages after them. Streams decoded with --pages alike.
TEST(ViewCli, PagesChooseExactlyThosePagesImages) {
    const std::string dir = scratch_dir();
    // Every page draws a line in the line type and text in the font the
    // page before it left, from where its text ended.
    std::string body = random_pages(23, 64, 40, 10, false);
    for (std::size_t at = 0; (at = body.find('\f', at)) != std::string::npos; at += 12)
        body.insert(at + 1, "\x1bR0;3;63;30Lcarry");
    write_file(dir + "/job.prn", pcl_device + body);
    auto r = view(dir, {"-o", "full", "job.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_EQ(10u, images_in(dir + "/full").size());
    auto g = run_gelvane(pcl_device + body);
    ASSERT_EQ(0, g.status) << g.err;
    write_file(dir + "/job.pcl", g.output);
    struct {
        std::string pages;
        std::vector<int> chosen;
    } cases[] = {{"3-5,8", {3, 4, 5, 8}}, {"1", {1}}, {"9-", {9, 10}}, {"2,2,1-2", {1, 2}}, {"10-40", {10}}};
    for (const auto& c : cases) {
        for (const bool decode : {false, true}) {
            const std::string out = "sel" + std::to_string(&c - cases) + (decode ? "d" : "p");
            std::filesystem::create_directories(dir + "/" + out);
            r = decode ? view(dir, {"--decode", "PCL", "--device", "job.prn", "--pages", c.pages, "-o",
                                    out + "/job.png", "job.pcl"})
                       : view(dir, {"--pages", c.pages, "-o", out, "job.prn"});
            if (decode && c.chosen.size() == 1) {
                // One chosen page goes to the name given.
                ASSERT_EQ(0, r.status) << r.err;
                EXPECT_EQ(read_file(dir + "/full/" + image_name("job", c.chosen[0])), read_file(dir + "/" + out + "/job.png"))
                    << c.pages;
                continue;
            }
            ASSERT_EQ(0, r.status) << c.pages << r.err;
            EXPECT_EQ("", r.err);
            std::vector<std::string> want;
            for (int n : c.chosen) want.push_back(image_name("job", n));
            ASSERT_EQ(want, images_in(dir + "/" + out)) << c.pages;
            for (const auto& name : want)
                EXPECT_EQ(read_file(dir + "/full/" + name), read_file(dir + "/" + out + "/" + name))
                    << c.pages << " " << name << (decode ? " decoded" : "");
        }
    }
    // -o - writes the one chosen page of a file of many.
    r = view(dir, {"--pages", "4", "-o", "-", "job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/full/job-p004.png"), r.out);
    r = view(dir, {"--pages", "4-5", "-o", "-", "job.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(has(r.err, "job.prn: -o - writes one image, and --pages 4-5 chooses more than one page")) << r.err;
}

// A list that is not one is a bad command line; a list past the end of a
// file is that file's error, and the other files are done.
TEST(ViewCli, BadPageListsAreRefused) {
    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", two_pages);
    write_file(dir + "/b.prn", pcl_device + "\x1bR0;0;63;39L");
    for (const char* bad : {"5-3", "0", "0-2", "a-b", "3,,4", "-3", ",3", "3,", "99999", "2x", ""}) {
        auto r = view(dir, {"--pages", bad, "a.prn"});
        EXPECT_EQ(2, r.status) << bad;
        EXPECT_EQ(std::string("gelvane-view: --pages takes pages and ranges from 1 to 32767 such as 3-5,8 or 4-, "
                              "not '") +
                      bad + "'\nTry 'gelvane-view --help' for more information.\n",
                  r.err);
    }
    EXPECT_TRUE(images_in(dir).empty());
    auto r = view(dir, {"--pages", "2-9", "b.prn", "a.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: b.prn: No page among 2-9: the file has 1 page.\n", r.err);
    EXPECT_EQ((std::vector<std::string>{"a-p002.png"}), images_in(dir));
    r = view(dir, {"--pages", "3", "--pdf", "x.pdf", "a.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: a.prn: No page among 3: the file has 2 pages.\n"
              "gelvane-view error: x.pdf: not written, as a file was in error\n",
              r.err);
    EXPECT_FALSE(file_exists(dir + "/x.pdf"));
}

// Runs gelvane-view in dir with the file named in as its standard input.
run_result view_with_input(const std::string& dir, const std::string& in, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" < " + in, "sh", view_exe()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir, argv);
}

// - is the standard input as an input and the standard output as an output,
// and what reaches the standard output is what a file of the name gets.
TEST(ViewCli, DashIsTheStandardInputAndOutput) {
    const std::string dir = scratch_dir();
    const std::string one_page = pcl_device + "\x1bR0;0;63;39L";
    write_file(dir + "/job.prn", two_pages);
    write_file(dir + "/one.prn", one_page);
    ASSERT_EQ(0, view(dir, {"job.prn", "one.prn"}).status);
    ASSERT_EQ(0, view(dir, {"--pdf", "job.pdf", "job.prn"}).status);

    auto r = view_with_input(dir, "job.prn", {"-o", "piped", "-"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/job-p001.png"), read_file(dir + "/piped/stdin-p001.png"));
    EXPECT_EQ(read_file(dir + "/job-p002.png"), read_file(dir + "/piped/stdin-p002.png"));

    r = view_with_input(dir, "one.prn", {"-o", "-", "-"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/one-p001.png"), r.out);
    r = view(dir, {"-o", "-", "job.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out) << "nothing of a file of two pages";
    EXPECT_TRUE(has(r.err, "job.prn: -o - writes one image, and the file has more than one page")) << r.err;

    r = view(dir, {"--pdf", "-", "job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/job.pdf"), r.out);
    EXPECT_FALSE(file_exists(dir + "/-"));
    ASSERT_EQ(0, view(dir, {"--pwg", "job.pwg", "job.prn"}).status);
    r = view(dir, {"--pwg", "-", "job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/job.pwg"), r.out);
    r = view(dir, {"--pdf", "-", "job.prn", "missing.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out) << "no PDF of a run with a file in error";

    // A stream on the standard input, decoded to the standard output.
    auto g = run_gelvane(one_page);
    ASSERT_EQ(0, g.status) << g.err;
    write_file(dir + "/one.pcl", g.output);
    r = view_with_input(dir, "one.pcl", {"--decode", "PCL", "--device", "one.prn", "-o", "-", "-"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/one-p001.png"), r.out);
}

TEST(ViewCli, BadInputsGiveGelvanesMessageAndTheOtherFilesGoOn) {
    const std::string dir = scratch_dir();
    const std::string bad = dcs("FORMAT=PCL:HEIGHT=40") + "text";
    write_file(dir + "/bad.prn", bad);
    write_file(dir + "/good.prn", two_pages);
    ASSERT_EQ(0, run_program(dir, {"/bin/mkdir", "folder.prn"}).status);
    auto r = view(dir, {"missing.prn", "bad.prn", "folder.prn", "good.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: Cannot open input file missing.prn: No such file or directory\n"
              "gelvane-view error: bad.prn: Device WIDTH must be specified.\n"
              "gelvane-view error: Cannot open input file folder.prn: Is a directory\n",
              r.err);
    EXPECT_TRUE(file_exists(dir + "/good-p002.png"));
    EXPECT_FALSE(file_exists(dir + "/bad-p001.png"));
    // gelvane says the same of the same file.
    auto g = run_gelvane(bad);
    EXPECT_EQ(1, g.status);
    EXPECT_EQ("gelvane error: in.prn: Device WIDTH must be specified.\n", g.err);

    write_file(dir + "/empty.prn", "");
    r = view(dir, {"empty.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: empty.prn: Input file empty.prn is empty.\n", r.err);
}

// Quiet by default, however long the work; -v says what became of every
// file, --progress of every page.
TEST(ViewCli, ALineForEveryFileOrNone) {
    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", two_pages);
    std::string many = pcl_device;
    for (int i = 0; i < 5; ++i) many += "\x1bR0;0;9;9L\f";
    write_file(dir + "/many.prn", many);
    auto r = view(dir, {"--passes", "10", "a.prn", "many.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    r = view(dir, {"-v", "--passes", "10", "a.prn", "many.prn"});
    EXPECT_EQ("gelvane-view: a.prn: 2 pages -> a-p001.png to a-p002.png\n"
              "gelvane-view: many.prn: 6 pages -> many-p001.png to many-p006.png\n",
              r.err);
    r = view(dir, {"--verbose", "--dpi", "300", "--pdf", "all.pdf", "a.prn", "many.prn"});
    EXPECT_EQ("gelvane-view: a.prn: 2 pages -> all.pdf\n"
              "gelvane-view: many.prn: 6 pages -> all.pdf\n",
              r.err);
    r = view(dir, {"--progress", "--passes", "10", "a.prn"});
    EXPECT_EQ("gelvane-view: a.prn: page 1 (10 band readings) -> a-p001.png\n"
              "gelvane-view: a.prn: page 2 (10 band readings) -> a-p002.png\n",
              r.err);
    r = view(dir, {"--progress", "--pdf", "a.pdf", "a.prn"});
    EXPECT_TRUE(has(r.err, "gelvane-view: a.prn: page 2 (1 band readings) -> a.pdf page 2\n")) << r.err;
}

// On a terminal, a run that passes a second shows one line that rewrites
// itself and is cleared at the end; -q turns it off, and without a
// terminal it never shows.
TEST(ViewCli, AProgressLineOnlyOnATerminal) {
    REQUIRE_PROGRAM(script, "script");
    const std::string dir = scratch_dir();
    write_file(dir + "/a.prn", two_pages);
    // The input arrives after more than a second.
    const std::string slow = "(sleep 1.2; cat a.prn) | \"" + view_exe() + "\" -o out";
    auto r = run_program(dir, {script, "-qec", slow + " -", "/dev/null"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(has(r.out, "\rgelvane-view: standard input: 1 page, 0.0 MB written -> out/stdin-p001.png\x1b[K"))
        << r.out;
    EXPECT_TRUE(has(r.out, "\r\x1b[K")) << "cleared at the end: " << r.out;
    EXPECT_TRUE(file_exists(dir + "/out/stdin-p002.png"));
    r = run_program(dir, {script, "-qec", slow + " -q -", "/dev/null"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("", r.out);
    r = run_program(dir, {"/bin/sh", "-c", slow + " - 2>&1"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("", r.out);
}

// The pages are compressed and written on several threads at once: the
// images and the PDF are the same whatever the thread count.
TEST(ViewCli, PreviewsAreTheSameOnOneThreadAndOnMany) {
    const std::string dir = scratch_dir();
    std::string doc = dcs("FORMAT=EPSON8:BINARY=TRUE:WIDTH=200:HEIGHT=120:COLORPASSES=2");
    for (int i = 0; i < 12; ++i)
        doc += "\x1bR" + std::to_string(i % 2) + "C\x1bR0;" + std::to_string(i * 9) + ";199;" +
               std::to_string(119 - i * 7) + "L\x1bR10;50MPage " + std::to_string(i + 1) + "\f";
    write_file(dir + "/doc.prn", doc);
    ASSERT_EQ(0, run_program(dir, {view_exe(), "-o", "one", "doc.prn"}, {"GELVANE_THREADS=1"}).status);
    ASSERT_EQ(0, run_program(dir, {view_exe(), "-o", "many", "doc.prn"}, {"GELVANE_THREADS=8"}).status);
    ASSERT_EQ(0, run_program(dir, {view_exe(), "--pdf", "one.pdf", "doc.prn"}, {"GELVANE_THREADS=1"}).status);
    ASSERT_EQ(0, run_program(dir, {view_exe(), "--pdf", "many.pdf", "doc.prn"}, {"GELVANE_THREADS=8"}).status);
    for (const char* page : {"/doc-p001.png", "/doc-p007.png", "/doc-p013.png"}) {
        ASSERT_TRUE(file_exists(dir + "/one" + page)) << page;
        EXPECT_EQ(read_file(dir + "/one" + page), read_file(dir + "/many" + page)) << page;
    }
    EXPECT_EQ(read_file(dir + "/one.pdf"), read_file(dir + "/many.pdf"));
}

// The images of a run's pages are made on the workers from the bands and
// used again for later pages: every page shows exactly its own dots, as
// the previewer drawing each page into new images makes them, on one
// thread or many, a page with few dots after pages with many included.
TEST(ViewCli, ImagesUsedAgainShowOnlyTheirOwnPagesDots) {
    REQUIRE_PROGRAM(pngtopnm, "pngtopnm");
    const std::string dir = scratch_dir();
    const std::string devices[] = {
        dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=300:HEIGHT=200:PRELINE=\\e*b:POSTPAGE=\\f"),
        dcs("FORMAT=EPSON8:BINARY=TRUE:WIDTH=240:HEIGHT=150:COLORPASSES=2"),
        dcs("FORMAT=SIXEL:BINARY=TRUE:WIDTH=200:HEIGHT=100"),
    };
    int file = 0;
    for (const auto& device : devices) {
        // Filled boxes first, then pages of fewer and fewer lines.
        std::string doc = device + "\x1bR9H\x1bR1C\x1bR0;0;400;300B\x1bR2C\x1bR10;10;200;120B\f";
        for (int i = 0; i < 9; ++i) doc += "\x1bR" + std::to_string(i % 2 + 1) + "C" + random_pages(40 + i, 200, 100, 1, false) + "\f";
        const std::string name = "doc" + std::to_string(++file);
        write_file(dir + "/" + name + ".prn", doc);
        const auto pages = gelvane::view::preview_bytes(doc);
        for (const char* threads : {"GELVANE_THREADS=1", "GELVANE_THREADS=8"}) {
            auto r = run_program(dir, {view_exe(), "-o", "out", name + ".prn"}, {threads});
            ASSERT_EQ(0, r.status) << r.err;
            for (const auto& page : pages) {
                char png[32];
                std::snprintf(png, sizeof png, "-p%03d.png", page.number);
                r = run_program(dir, {pngtopnm, "out/" + name + png});
                ASSERT_EQ(0, r.status) << r.err;
                rgb_image shown;
                ASSERT_TRUE(parse_pnm(r.out, shown));
                const int n = static_cast<int>(page.passes.size());
                ASSERT_EQ(page.passes[0].width, shown.width);
                ASSERT_EQ(page.passes[0].height, shown.height);
                long wrong = 0;
                for (int y = 0; y < shown.height; ++y)
                    for (int x = 0; x < shown.width; ++x) {
                        unsigned mask = 0;
                        for (int p = 0; p < n; ++p) mask |= page.passes[static_cast<std::size_t>(p)].get(x, y) << p;
                        wrong += !(shown.at(x, y) == gelvane::mixed_inks(gelvane::default_palette(), n, mask));
                    }
                EXPECT_EQ(0, wrong) << name << png << " " << threads;
            }
        }
    }
}

TEST(ViewCli, DecodedStreamsGiveTheImagesOfThePreview) {
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", two_pages);
    auto g = run_gelvane(two_pages);
    ASSERT_EQ(0, g.status) << g.err;
    write_file(dir + "/job.pcl", g.output);
    // These previews, job-p001.png and job-p002.png, are the reference for the decoded images
    // below and have to be made first.
    ASSERT_EQ(0, view(dir, {"job.prn"}).status);

    // For a stream of two pages the name after -o becomes a pattern: both.png turns into
    // both-p001.png and both-p002.png.
    auto r = view(dir, {"--decode", "PCL", "--device", "job.prn", "job.pcl", "-o", "both.png"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir + "/job-p001.png"), read_file(dir + "/both-p001.png"));
    EXPECT_EQ(read_file(dir + "/job-p002.png"), read_file(dir + "/both-p002.png"));

    // Without a device the PCL language is read, and a page is as wide as
    // its widest row: these diagonals reach every edge of the page, so the
    // pages come out as the previews.
    r = view(dir, {"--decode", "pcl", "job.pcl"});
    EXPECT_EQ(0, r.status) << r.err;
    // A decoded stream keeps its extension in the image name, job.pcl-p001.png, so it does not
    // overwrite the preview job-p001.png it is compared with.
    EXPECT_EQ(read_file(dir + "/job-p001.png"), read_file(dir + "/job.pcl-p001.png"));
    EXPECT_EQ(read_file(dir + "/job-p002.png"), read_file(dir + "/job.pcl-p002.png"));

    // A one-page stream goes to the name given.
    auto one = run_gelvane(pcl_device + "\x1bR5;5;20;20L");
    write_file(dir + "/one.pcl", one.output);
    r = view(dir, {"--decode", "PCL", "--device", "job.prn", "--scale", "3", "-o", "one.png", "one.pcl"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(file_exists(dir + "/one.png"));
}

// An output file of a binary format is written in text mode unless the
// description says BINARY=TRUE, so a data byte 0x0A reaches it as 0D 0A:
// previewing such a file, or decoding with its description, warns once per
// file and still succeeds. Sixel data is text, and a stream from the
// printer port (--binary) never went through text mode.
TEST(ViewCli, BinaryFormatsWithoutBinaryTrueAreWarnedAbout) {
    const std::string dir = scratch_dir();
    // In a row 8 dots wide, x = 4 is bit 3 and x = 6 is bit 1, so the byte is 08 + 02 = 0A.
    const std::string body = "\x1bR4;0;4;0L\x1bR6;0;6;0L\f\x1bR0;0;9;9L";  // a row of one byte 0x0A, then a page
    auto g = run_gelvane(dcs("FORMAT=PCL:WIDTH=8:HEIGHT=1:PRELINE=\\e*b") + body);
    ASSERT_EQ(0, g.status) << g.err;
    // The count still reads 1W although two bytes follow it: the line-end conversion comes after
    // the row is framed.
    EXPECT_NE(std::string::npos, g.output.find("\x1b*b1W\r\n")) << "the data byte 0x0A is written as CR LF";

    const std::string warning = " without BINARY=TRUE: gelvane /o writes the output file in text mode, and every "
                                "byte 0x0A of its raster data becomes CR LF\n";
    struct {
        const char* pairs;
        const char* format;  // nullptr: no warning
    } cases[] = {
        {"FORMAT=PCL:PRELINE=\\e*b", "PCL"},
        {"FORMAT=EPSON8", "EPSON8"},
        {"FORMAT=PRINTRONIX", "PRINTRONIX"},
        {"FORMAT=GENERAL:BITHEIGHT=8", "GENERAL"},
        {"FORMAT=PCL:BINARY=TRUE", nullptr},
        {"FORMAT=SIXEL", nullptr},
    };
    // The whole error text is compared, and body has two pages, so a warning repeated for the
    // second page would fail here. For the last two cases the text must be empty.
    for (const auto& c : cases) {
        write_file(dir + "/job.prn", dcs(std::string(c.pairs) + ":WIDTH=16:HEIGHT=16") + body);
        auto r = view(dir, {"job.prn"});
        EXPECT_EQ(0, r.status) << c.pairs;
        const std::string want =
            c.format ? "gelvane-view warning: job.prn: FORMAT=" + std::string(c.format) + warning : "";
        EXPECT_EQ(want, r.err) << c.pairs;
    }

    // Holds a description and no drawing, since the dots come from job.pcl. It matches the one
    // that made g.output.
    write_file(dir + "/job.prn", dcs("FORMAT=PCL:WIDTH=8:HEIGHT=1:PRELINE=\\e*b"));
    write_file(dir + "/job.pcl", g.output);
    auto r = view(dir, {"--decode", "PCL", "--device", "job.prn", "job.pcl"});
    EXPECT_EQ(0, r.status) << r.err;
    // The warning names the file with the description, job.prn, and not the stream.
    EXPECT_EQ("gelvane-view warning: job.prn: FORMAT=PCL" + warning, r.err);
    r = view(dir, {"--decode", "PCL", "--device", "job.prn", "--binary", "-o", "port.png", "job.pcl"});
    EXPECT_EQ("", r.err) << "a stream from the printer port";
}

TEST(ViewCli, MalformedStreamsNameTheOffset) {
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", two_pages);
    auto g = run_gelvane(two_pages);
    ASSERT_EQ(0, g.status);
    // Each of the 40 rows has a dot and so takes at least 6 bytes: three of PRELINE, a count
    // digit, W and one data byte. Thirty bytes therefore end well inside page one.
    write_file(dir + "/cut.pcl", g.output.substr(0, 30));
    auto r = view(dir, {"--decode", "PCL", "--device", "job.prn", "cut.pcl"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "gelvane-view error: cut.pcl: offset ")) << r.err;
    EXPECT_TRUE(has(r.err, "expected")) << r.err;

    write_file(dir + "/sixel.prn", dcs("FORMAT=SIXEL:WIDTH=10:HEIGHT=6:POSTLINE=-"));
    // The stream is the broken one from above, yet the message is about the device: the
    // description is checked before the stream is decoded, so there is no offset.
    r = view(dir, {"--decode", "PCL", "--device", "sixel.prn", "cut.pcl"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: sixel.prn: the device is SIXEL, not PCL\n", r.err);

    write_file(dir + "/nodev.prn", dcs("FORMAT=PCL:WIDTH=10"));
    r = view(dir, {"--decode", "PCL", "--device", "nodev.prn", "cut.pcl"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: nodev.prn: Device HEIGHT must be specified.\n", r.err);

    write_file(dir + "/empty.pcl", "");
    // With no device given, an empty stream has no page to write, and that is an error and not a
    // quiet success.
    r = view(dir, {"--decode", "PCL", "empty.pcl"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane-view error: empty.pcl: the stream holds no page\n", r.err);
}

}  // namespace
