// The run driver: command line, copies, deletion, default input, exit
// statuses and write errors, mostly through the real executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "driver/run.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::dcs;
using test::file_exists;
using test::hex;
using test::read_file;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using test::write_file;

// Checks the run driver from its command line to its exit status. The ParseInt and CommandLine
// tests call the parser directly and read the option globals it sets, while the RunDriver tests
// start the real executable in a fresh scratch directory. Those build a scene with input files,
// run it, then compare the status, the error text, the bytes of out.bin and which input files are
// still there. The usage text below is matched whole, so a change in the program's wording must be
// made here too.
const std::string usage_lines =
    "Usage: gelvane [/s [file]] [/c(opies) n] [/o outfile] [/d(elete)]\n"
    "  [/n(o delete)] [/t(race) value] [/p(asses) n] [/v(ersion)] [infiles]\n";

// A one-row PCL page: PREPAGE, one blank row ("1W" and a zero byte),
// POSTPAGE, then FINI at the end of the file; INI once per run.
const std::string job = dcs("WIDTH=8:HEIGHT=1:FORMAT=PCL:BINARY=TRUE:INI=<I>:FINI=<F>:PREPAGE=<P>:POSTPAGE=<Q>");
// FINI is part of this string but INI is not, so n copies or files give "<I>" followed by n times
// job_page. The zero byte is added as a char because a C string literal would end at it.
const std::string job_page = std::string("<P>1W") + '\0' + "<Q><F>";

// A scratch directory holding the named files; runs the executable there.
struct scene {
    std::string dir = scratch_dir();
    explicit scene(const std::vector<std::pair<std::string, std::string>>& files = {}) {
        for (auto& [name, bytes] : files) write_file(dir + "/" + name, bytes);
    }
    // The executable's path becomes argv[0]. File names in args can be relative because the
    // program runs in dir, and env takes NAME=value entries.
    run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{GELVANE_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(dir, argv, env);
    }
    bool has(const std::string& name) const { return file_exists(dir + "/" + name); }
    std::string output() const { return read_file(dir + "/out.bin"); }
};

// Leading blanks and tabs are skipped, a minus sign is accepted but a plus is not, and reading
// stops at the first character that is no digit. Text without a number gives 0. The result wraps
// to 16 bits, so 40000 becomes 40000 - 65536 = -25536.
TEST(ParseInt, ReadsLikeTheOptionValuesDo) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"2", 2},      {"2x", 2},    {" \t7", 7},     {"-1", -1},    {"+2", 0},      {"x", 0},
                 {"", 0},       {"-", 0},     {"40000", -25536}, {"-32768", -32768}, {"0012", 12}, {"1 2", 1}};
    for (auto& c : cases) EXPECT_EQ(c.value, parse_int(c.text)) << '"' << c.text << '"';
}

// The command line read into a run of the test's own.
class CommandLine : public ::testing::Test {
protected:
    std::vector<std::string> read(const std::vector<std::string>& args) {
        run = print_run{};
        return read_command_line(args, run);
    }
    print_run run;
};

TEST_F(CommandLine, OptionsAndTheirValues) {
    std::vector<std::string> files =
        read({"gelvane", "-c", "2", "a.prn", "/o", "/c", "/t", "-1", "/p", "3", "b.prn", "/d", "/n"});
    EXPECT_EQ((std::vector<std::string>{"a.prn", "b.prn"}), files);
    EXPECT_EQ(2, run.options.copies);
    EXPECT_EQ("/c", run.oname.value_or("(none)"));  // a value is taken whatever it looks like
    EXPECT_EQ(-1, run.trace);
    EXPECT_EQ(3, run.passes);
    EXPECT_TRUE(run.options.delete_after);
    EXPECT_FALSE(run.options.spool);
    EXPECT_FALSE(run.options.showversion);
}

TEST_F(CommandLine, AbsolutePathsAreFileNames) {
    // Two-character options never hold a second '/', so these are paths.
    std::vector<std::string> files = read({"gelvane", "/tmp/a.prn", "/d", "/var/spool/b.prn"});
    EXPECT_EQ((std::vector<std::string>{"/tmp/a.prn", "/var/spool/b.prn"}), files);
    EXPECT_TRUE(run.options.delete_after);
}

TEST_F(CommandLine, TraceTakesTheNextArgumentEvenAFileName) {
    std::vector<std::string> files = read({"gelvane", "/t", "a.prn", "/s"});
    EXPECT_EQ(0, run.trace);
    EXPECT_TRUE(files.empty());  // spool mode with no file: nothing to do
    EXPECT_TRUE(run.options.spool);
    EXPECT_FALSE(run.options.delete_after);
}

TEST_F(CommandLine, NoFileMeansTheSpoolQueue) {
    struct {
        std::vector<std::string> args;
        bool deleted;
    } cases[] = {{{"gelvane"}, true}, {{"gelvane", "/n"}, false}, {{"gelvane", "/n", "/d"}, true}};
    for (auto& c : cases) {
        std::vector<std::string> files = read(c.args);
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(c.deleted, run.options.delete_after) << c.args.size();
    }
    read({"gelvane", "/n", "a.prn"});
    EXPECT_FALSE(run.options.delete_after);  // "/n" changes nothing for named files
}

// Every usage error names what is wrong, then gives the usage lines;
// nothing is printed or deleted.
TEST(RunDriver, UsageErrors) {
    const std::string count = " takes a whole number from 1 to 32767, not ";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"/C", "2"}, "unknown option /C"},
        {{"/copies", "2"}, "unknown option /copies"},
        {{"/x"}, "unknown option /x"},
        {{"--output", "x"}, "unknown option --output"},
        {{"/c", "0"}, "/c" + count + "\"0\""},
        {{"/p", "0"}, "/p" + count + "\"0\""},
        {{"/c", "-1"}, "/c" + count + "\"-1\""},
        {{"/c", "+2"}, "/c" + count + "\"+2\""},
        {{"/c", "x"}, "/c" + count + "\"x\""},
        {{"/c", "3x"}, "/c" + count + "\"3x\""},
        {{"-c", "65537"}, "-c" + count + "\"65537\""},
        {{"/c", "40000"}, "/c" + count + "\"40000\""},
        {{"/p", "32768"}, "/p" + count + "\"32768\""},
        {{"/p", "x"}, "/p" + count + "\"x\""},
        {{"/c"}, "/c needs a value"},
        {{"/o"}, "/o needs a value"},
        {{"/t"}, "/t needs a value"},
        {{"/p"}, "/p needs a value"},
        {{"/o", "a", "/o", "b"}, "only one /o may be given"},
        {{"/v", "/x"}, "unknown option /x"},
        {{"//"}, "unknown option //"},
        {{"-dd"}, "unknown option -dd"},
    };
    for (auto& [bad, why] : cases) {
        scene s({{"keep.prn", job}});
        std::vector<std::string> args{"/d", "/o", "out.bin", "keep.prn"};
        args.insert(args.end(), bad.begin(), bad.end());
        if (bad[0] == "/o") args.erase(args.begin() + 1, args.begin() + 3);
        run_result r = s.run(args);
        std::string shown = bad[0] + (bad.size() > 1 ? " " + bad[1] : "");
        EXPECT_EQ(1, r.status) << shown;
        EXPECT_EQ("gelvane: " + why + "\n" + usage_lines, r.err) << shown;
        EXPECT_EQ("", r.out) << shown;
        EXPECT_TRUE(s.has("keep.prn")) << shown;
        EXPECT_FALSE(s.has("out.bin")) << shown;
    }
    // The largest count is taken.
    scene s({{"a.prn", job}});
    EXPECT_EQ(0, s.run({"/c", "32767", "/o", "/dev/null", "a.prn"}).status);
}

TEST(RunDriver, HelpAndVersionGoToStandardOutput) {
    scene s({{"a.prn", job}});
    for (const char* help : {"--help", "-h"}) {
        run_result r = s.run({"/d", help, "a.prn"});
        EXPECT_EQ(0, r.status) << help;
        EXPECT_EQ("", r.err) << help;
        EXPECT_TRUE(r.out.starts_with("Usage: gelvane [OPTION]... [FILE]...\n")) << r.out;
        for (const char* option : {"/o FILE", "/c N", "/d ", "/n ", "/s ", "/t BITS", "/p N", "/v ", "--version",
                                   "man gelvane"})
            EXPECT_NE(std::string::npos, r.out.find(option)) << help << " lacks " << option;
    }
    run_result r = s.run({"--version", "a.prn"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("gelvane 3.0.0\n", r.out);
    EXPECT_TRUE(s.has("a.prn"));
}

// A lone - is the standard input, read as /dev/stdin is.
TEST(RunDriver, ADashIsTheStandardInput) {
    scene s({{"a.prn", job}});
    run_result file = s.run({"/c", "2", "/o", "out.bin", "a.prn"});
    const std::string want = s.output();
    run_result r = run_program(s.dir, {"/bin/sh", "-c", "exec \"$0\" /c 2 /o out.bin - < a.prn", GELVANE_EXE});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(want, s.output());
}

// The pages of a run's output, each from PREPAGE <P> to POSTPAGE <Q>, and
// what lies before the first and after the last.
struct paged_output {
    std::string head, tail;
    std::vector<std::string> pages;
};
paged_output split_pages(const std::string& out) {
    paged_output r;
    std::size_t at = out.find("<P>");
    r.head = out.substr(0, at);
    while (at != std::string::npos) {
        const std::size_t end = out.find("<Q>", at) + 3;
        r.pages.push_back(out.substr(at, end - at));
        at = out.find("<P>", end);
        if (at == std::string::npos) r.tail = out.substr(end);
    }
    return r;
}

// The pages chosen by /r are exactly those pages' bytes in the full run;
// INI and FINI go out as in the full run, and copies choose alike.
TEST(RunDriver, PageSelectionSendsExactlyTheChosenPages) {
    std::string body;
    for (int i = 1; i <= 10; ++i)
        body += test::esc_r("0;0;" + std::to_string(i * 6) + ";31", 'L') + test::esc_r("3;" + std::to_string(i), 'T') +
                test::esc_r(std::to_string(i) + ";2;60;" + std::to_string(30 - i), 'L') + "\f";
    for (const std::string device : {"", ":COMPRESSION=AUTO"}) {
        const std::string prn =
            dcs("WIDTH=64:HEIGHT=32:FORMAT=PCL:BINARY=TRUE:INI=<I>:FINI=<F>:PREPAGE=<P>:POSTPAGE=<Q>" + device) + body;
        scene s({{"a.prn", prn}});
        ASSERT_EQ(0, s.run({"/o", "out.bin", "/p", "3", "a.prn"}).status);
        const paged_output full = split_pages(s.output());
        ASSERT_EQ(11u, full.pages.size());  // the form feed at the end makes an empty eleventh
        struct {
            std::string pages;
            std::vector<int> chosen;
        } cases[] = {{"3-5,8", {3, 4, 5, 8}}, {"1", {1}}, {"9-", {9, 10, 11}}, {"2,2,1-2", {1, 2}}, {"11-40", {11}}};
        for (const auto& c : cases)
            for (const char* threads : {"GELVANE_THREADS=1", "GELVANE_THREADS=4"}) {
                const run_result r = s.run({"/o", "out.bin", "/p", "3", "/c", "2", "/r", c.pages, "a.prn"}, {threads});
                ASSERT_EQ(0, r.status) << r.err;
                const paged_output got = split_pages(s.output());
                EXPECT_EQ(full.head, got.head) << c.pages << device;  // INI
                ASSERT_EQ(2 * c.chosen.size(), got.pages.size()) << c.pages << device;
                for (std::size_t k = 0; k < got.pages.size(); ++k)
                    EXPECT_EQ("", test::byte_diff(full.pages[c.chosen[k % c.chosen.size()] - 1], got.pages[k]))
                        << c.pages << device << " page " << k;
                // FINI ends each copy, as in the full run.
                EXPECT_EQ(full.tail, got.tail) << c.pages << device;
            }
    }
}

TEST(RunDriver, PageSelectionErrors) {
    scene s({{"a.prn", job + "\f" + job.substr(job.find("\x1b\\") + 2)}, {"b.prn", job}});
    for (const char* bad : {"5-3", "0", "0-2", "a-b", "3,,4", "-3", ",3", "3,", "99999", "2x", ""}) {
        const run_result r = s.run({"/d", "/o", "out.bin", "/r", bad, "a.prn"});
        EXPECT_EQ(1, r.status) << bad;
        EXPECT_EQ(std::string("gelvane: /r takes pages and ranges from 1 to 32767 such as 3-5,8 or 4-, not \"") + bad +
                      "\"\n" + usage_lines,
                  r.err);
        EXPECT_TRUE(s.has("a.prn")) << bad;
        EXPECT_FALSE(s.has("out.bin")) << bad;
    }
    // Past the end of one file: that file is reported and kept, the others print.
    const run_result r = s.run({"/d", "/o", "out.bin", "/r", "2-9", "b.prn", "a.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: b.prn: No page among 2-9: the file has 1 page.\n", r.err);
    EXPECT_TRUE(s.has("b.prn"));
    EXPECT_FALSE(s.has("a.prn"));
    EXPECT_EQ("<I>" + job_page, s.output());
}

TEST(RunDriver, VersionBannerTouchesNoFile) {
    scene s({{"a.prn", job}});
    // "/v" stands last, after a file to print and delete, and still takes over the whole run.
    run_result r = s.run({"/d", "/o", "out.bin", "a.prn", "/v"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("GELVANE Version 3.0\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(s.has("a.prn"));
    EXPECT_FALSE(s.has("out.bin"));
}

TEST(RunDriver, SpoolModeWithoutFilesDoesNothing) {
    scene s;
    // Spool mode does not fall back to the default queue when no file is named.
    run_result r = s.run({"/s", "/o", "out.bin"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(s.has("out.bin"));
}

TEST(RunDriver, EmptyQueueReportsThePattern) {
    scene s;
    run_result r = s.run({"/o", "out.bin"});
    EXPECT_EQ(0, r.status);
    // A pattern with no match is kept as it stands and tried as a file name, which is why the
    // message shows it. An empty queue is not a failure, so the status is 0.
    EXPECT_EQ("gelvane: Cannot open input file print*.tmp\n", r.err);
}

TEST(RunDriver, CopiesReadTheWholeFileAgain) {
    for (bool del : {false, true}) {
        scene s({{"a.prn", job}});
        std::vector<std::string> args{"/o", "out.bin", "-c", "2", "a.prn"};
        if (del) args.push_back("/d");
        run_result r = s.run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        // FINI comes out after every copy, INI only before the first. With "/d" the file has to
        // last until the second copy has been read, so deletion must come after all copies.
        EXPECT_EQ("<I>" + job_page + job_page, s.output());
        EXPECT_EQ(!del, s.has("a.prn"));
    }
}

TEST(RunDriver, DefaultInputIsDeletedUnlessKept) {
    struct {
        std::vector<std::string> opts;
        bool deleted;
    } cases[] = {{{}, true}, {{"/n"}, false}, {{"/d", "/n"}, true}};
    for (auto& c : cases) {
        // other.tmp does not match the print*.tmp pattern and holds no valid job, so picking it up
        // by mistake would break the run as well as the last check.
        scene s({{"print001.tmp", job}, {"print007.tmp", job}, {"other.tmp", "x"}});
        std::vector<std::string> args{"/o", "out.bin"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        run_result r = s.run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("<I>" + job_page + job_page, s.output());
        EXPECT_EQ(!c.deleted, s.has("print001.tmp"));
        EXPECT_EQ(!c.deleted, s.has("print007.tmp"));
        EXPECT_TRUE(s.has("other.tmp"));
    }
}

TEST(RunDriver, NamedFilesAreDeletedOnlyWithD) {
    scene s({{"a.prn", job}, {"b.prn", job}});
    // This run must leave a.prn in place, since the next one prints it again with "/d".
    s.run({"/o", "out.bin", "/n", "a.prn"});
    EXPECT_TRUE(s.has("a.prn"));
    s.run({"/o", "out.bin", "/d", "a.prn"});
    EXPECT_FALSE(s.has("a.prn"));
    EXPECT_TRUE(s.has("b.prn"));
}

// The others print, and the status says that one did not.
TEST(RunDriver, AFileThatCannotBeOpenedIsSkippedAndKept) {
    scene s({{"a.prn", job}, {"b.prn", job}});
    ::mkdir((s.dir + "/dir.prn").c_str(), 0755);  // exists, but is no file to print
    run_result r = s.run({"/o", "out.bin", "/d", "a.prn", "missing.prn", "dir.prn", "b.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane: Cannot open input file missing.prn: No such file or directory\n"
              "gelvane: Cannot open input file dir.prn: Is a directory\n",
              r.err);
    EXPECT_EQ("<I>" + job_page + job_page, s.output());
    EXPECT_FALSE(s.has("a.prn"));
    EXPECT_FALSE(s.has("b.prn"));
    EXPECT_TRUE(s.has("dir.prn"));
}

// A file that fails on its own content is named, kept and skipped; the run
// goes on with the next file, starting it as a first file, and ends with
// status 1.
TEST(RunDriver, AFileThatFailsIsKeptAndTheRunGoesOn) {
    scene s({{"a.prn", job}, {"bad.prn", "\x1bPX"}, {"b.prn", job}, {"empty.prn", ""}});
    run_result r = s.run({"/o", "out.bin", "/d", "a.prn", "bad.prn", "b.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: bad.prn: Bad file format.  A print file begins with ESC P R.  GELVANE_PRINTER may be set to the wrong device name.\n", r.err);
    EXPECT_EQ("<I>" + job_page + job_page, s.output());
    EXPECT_FALSE(s.has("a.prn"));
    EXPECT_TRUE(s.has("bad.prn"));
    EXPECT_FALSE(s.has("b.prn"));

    r = s.run({"/o", "out.bin", "/d", "empty.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: Input file empty.prn is empty.\n", r.err);
    EXPECT_TRUE(s.has("empty.prn"));
}

// A failure mid-page, while pages are read ahead and bands drawn by
// workers: the file after it prints as it would in a run of its own.
TEST(RunDriver, AFileAfterOneThatFailedMidPagePrintsAsItsOwnRunWould) {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += test::esc_r(std::to_string(i) + ";0;" + std::to_string(63 - i) + ";47", 'L');
    const std::string head = dcs("WIDTH=64:HEIGHT=48:FORMAT=PCL:BINARY=TRUE:PREPAGE=<P>:FINI=<F>");
    const std::string good = head + test::esc_r("5;7", 'M') + "text" + lines + "\f" + lines + "\f" + lines;
    const std::string bad = head + test::esc_r("30;40", 'M') + test::esc_r("2;3", 'S') + lines + "\f" + lines +
                            "\f" + lines + test::esc_r("9", 'F') + lines + "\f" + lines;
    scene s({{"good.prn", good}, {"bad.prn", bad}});
    s.run({"/o", "out.bin", "/p", "3", "good.prn"}, {"GELVANE_THREADS=1"});
    const std::string alone = s.output();
    for (const char* threads : {"GELVANE_THREADS=1", "GELVANE_THREADS=2", "GELVANE_THREADS=4"}) {
        s.run({"/o", "out.bin", "/p", "3", "bad.prn"}, {threads});
        const std::string failed = s.output();
        const run_result r = s.run({"/o", "out.bin", "/p", "3", "bad.prn", "good.prn"}, {threads});
        EXPECT_EQ(1, r.status) << threads;
        EXPECT_EQ("gelvane error: bad.prn: Font code 9 not supported.\n", r.err) << threads;
        // The run's one INI is empty here, so the good file's bytes follow
        // the failed one's as they stand alone.
        EXPECT_EQ("", test::byte_diff(failed + alone, s.output())) << threads;
    }
}

// The pages after a page are read while that page's bands go out, by the
// page loop with two threads and on a thread of their own from three on,
// several pages ahead: a fatal error there, a Device-initialization
// command, or the end of the output's room, stops or changes the run
// exactly where one thread does, with the same message and the same bytes
// written before it. Each page's literal text goes out with its own page.
TEST(RunDriver, AFailureInThePageReadAheadStopsTheRunWhereOneThreadDoes) {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += test::esc_r(std::to_string(i) + ";0;" + std::to_string(63 - i) + ";47", 'L');
    const std::string device = "WIDTH=64:HEIGHT=48:FORMAT=PCL:BINARY=TRUE:PREPAGE=<P>:POSTPAGE=<Q>:FINI=<F>";
    const std::string head = dcs(device);
    const std::string bad_font = test::esc_r("9", 'F');
    auto literal = [](int page) {
        std::string text = "\x1bR\"<";
        text += std::to_string(page);
        text += ">\x1b\"";
        return text;
    };
    std::string literals = head;
    for (int page = 1; page <= 7; ++page) literals += literal(page) + lines + (page < 7 ? "\f" : "");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"page 2 stops", head + lines + "\f" + lines + bad_font + lines + "\f" + lines},
        {"page 3 stops", head + lines + "\f" + lines + "\f" + bad_font + lines},
        {"page 5 stops", head + lines + "\f" + lines + "\f" + lines + "\f" + lines + "\f" + bad_font + lines},
        {"no page stops", head + lines + "\f" + lines + "\f" + lines},
        {"a new device on page 4", head + lines + "\f" + lines + "\f" + lines + "\f" + lines +
                                       dcs(device + ":LITERALPOS=4") + literal(4) + lines + "\f" + lines},
        {"literal text on every page", literals},
    };
    for (const auto& [name, prn] : cases) {
        scene s({{"a.prn", prn}});
        const run_result one = s.run({"/o", "out.bin", "/p", "6", "a.prn"}, {"GELVANE_THREADS=1"});
        const std::string want = s.output();
        for (const char* threads : {"GELVANE_THREADS=2", "GELVANE_THREADS=3", "GELVANE_THREADS=4", "GELVANE_THREADS=7"}) {
            const run_result r = s.run({"/o", "out.bin", "/p", "6", "a.prn"}, {threads});
            EXPECT_EQ(one.status, r.status) << name << ", " << threads;
            EXPECT_EQ(one.err, r.err) << name << ", " << threads;
            EXPECT_EQ("", test::byte_diff(want, s.output())) << name << ", " << threads;
        }
        if (name.ends_with("stops") && name != "no page stops") {
            EXPECT_EQ("gelvane error: a.prn: Font code 9 not supported.\n", one.err) << name;
        }
        if (name == "literal text on every page") {
            std::size_t at = 0;
            for (int page = 1; page <= 7; ++page) {
                std::string mark = "<P><";
                mark += std::to_string(page);
                mark += ">";
                at = want.find(mark, at);
                EXPECT_NE(std::string::npos, at) << "page " << page;
            }
        }
        // With the output's room gone the write failure comes first.
        const run_result full = s.run({"/o", "/dev/full", "/p", "6", "a.prn"}, {"GELVANE_THREADS=1"});
        for (const char* threads : {"GELVANE_THREADS=2", "GELVANE_THREADS=3", "GELVANE_THREADS=7"}) {
            const run_result r = s.run({"/o", "/dev/full", "/p", "6", "a.prn"}, {threads});
            EXPECT_EQ(full.status, r.status) << name << ", " << threads;
            EXPECT_EQ(full.err, r.err) << name << ", " << threads;
        }
    }
}

TEST(RunDriver, OutputIsOpenedBeforeTheDescriptionIsChecked) {
    scene s({{"a.prn", dcs("HEIGHT=1:FORMAT=PCL")}});
    run_result r = s.run({"/o", "out.bin", "a.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: a.prn: Device WIDTH must be specified.\n", r.err);
    EXPECT_TRUE(s.has("out.bin"));
    EXPECT_EQ("", s.output());
}

TEST(RunDriver, WriteErrorsFailTheRun) {
    scene s({{"a.prn", job}});
    // /dev/full can be opened, but writes to it fail for lack of space, so this reaches the write
    // error and not the open error.
    run_result r = s.run({"/o", "/dev/full", "a.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: Error writing output file /dev/full.\n", r.err);
    EXPECT_TRUE(s.has("a.prn"));

    // Without "/o" the output goes to the printer named by GELVANE_PRINTER, and the message says
    // printer device instead of output file.
    r = s.run({"a.prn"}, {"GELVANE_PRINTER=/dev/full"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: Error writing printer device /dev/full.\n", r.err);
}

TEST(RunDriver, PrinterPortBytesAreNeverTranslated) {
    // BINARY is off: a file would get CR LF, the printer port gets LF.
    std::string text_job = dcs("WIDTH=8:HEIGHT=1:FORMAT=PCL:PREPAGE=\\n:POSTPAGE=%R");
    scene s({{"a.prn", text_job}, {"lp.bin", ""}});
    run_result r = s.run({"a.prn"}, {"GELVANE_PRINTER=lp.bin"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    // PREPAGE gives 0A, the blank row 31 57 00, and %R gives 0D 0A.
    EXPECT_EQ(hex("0A 31 57 00 0D 0A"), read_file(s.dir + "/lp.bin"));
    r = s.run({"/o", "out.bin", "a.prn"});
    // In the file each 0A gains a 0D before it, even one that already follows a 0D, so the 0D 0A
    // from %R becomes 0D 0D 0A.
    EXPECT_EQ(hex("0D 0A 31 57 00 0D 0D 0A"), s.output());
}

TEST(RunDriver, TooManyArgumentsAfterExpansion) {
    std::vector<std::pair<std::string, std::string>> files;
    char name[32];
    for (int i = 0; i < 130; ++i) {
        std::snprintf(name, sizeof name, "f%03d.prn", i);
        files.emplace_back(name, job);
    }
    scene s(files);
    run_result r = s.run({"/o", "out.bin", "*.prn"});
    EXPECT_EQ(1, r.status);  // nothing was printed of what was asked for
    EXPECT_EQ("exparg: argument list too big\ngelvane: Cannot open input file *.prn: No such file or directory\n", r.err);
}

TEST(RunDriver, WildcardsExpandInNameOrder) {
    // b.prn is created first, so the expected order comes from sorting the names and not from the
    // order of creation.
    scene s({{"b.prn", job}, {"a.prn", dcs("WIDTH=8:HEIGHT=1:FORMAT=PCL:BINARY=TRUE:PREPAGE=<A>")}});
    run_result r = s.run({"/o", "out.bin", "/c", "1", "?.prn"});
    EXPECT_EQ(0, r.status);
    // a.prn comes first; its empty INI uses up the run's one INI.
    EXPECT_EQ(std::string("<A>1W") + '\0' + job_page, s.output());
}

}  // namespace
}  // namespace gelvane
