// Differential runs of the real executable over seeded random print files.
// Every way of rendering a page must print the same: the re-reading path
// (GELVANE_REPLAY=reread), which reads the page again for every band, is
// the reference; the recorded page replayed on one thread and on several
// threads must give the same output bytes, standard output, messages and
// exit status. And a page's bytes must not depend on its band count (/p).
//
// On a mismatch the print file is kept in differential-failures/ under the
// test's working directory, and the message gives the seed and the command
// that reproduces it. Environment:
//   GELVANE_DIFF_SEED=N    run only seed N (in the first shard)
//   GELVANE_DIFF_SEEDS=N   seeds per test (default 400 and 150)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "differential/random_print_file.h"
#include "support/harness.h"

namespace fs = std::filesystem;
using namespace gelvane::test;

namespace {

constexpr int shards = 8;

struct variant {
    const char* name;
    std::vector<std::string> env;
};

// The first is the reference every other one is held to.
const std::vector<variant> variants = {
    {"GELVANE_REPLAY=reread", {"GELVANE_REPLAY=reread"}},
    {"GELVANE_THREADS=1", {"GELVANE_THREADS=1"}},
    {"GELVANE_THREADS=2", {"GELVANE_THREADS=2"}},
    {"GELVANE_THREADS=4", {"GELVANE_THREADS=4"}},
    {"GELVANE_THREADS=7", {"GELVANE_THREADS=7"}},
    {"default threads", {}},
};

// One thread, and four, which read pages ahead on a thread of their own.
const std::size_t one_and_four[] = {1, 3};

// Whether a generated run traces: its pages are then read again for every
// band on every path, which compares the reference with itself.
bool traced(const generated_run& g) { return std::find(g.args.begin(), g.args.end(), "/t") != g.args.end(); }

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The seeds of one shard, or the one seed asked for.
std::vector<std::uint32_t> shard_seeds(int shard, int per_test, std::uint32_t base) {
    std::vector<std::uint32_t> seeds;
    if (const char* one = std::getenv("GELVANE_DIFF_SEED"); one && *one) {
        if (shard == 0) seeds.push_back(static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)));
        return seeds;
    }
    int per = env_int("GELVANE_DIFF_SEEDS", per_test);
    for (int i = shard; i < per; i += shards) seeds.push_back(base + static_cast<std::uint32_t>(i));
    return seeds;
}

// The settings under test come only from each variant's own environment.
void clear_switches() {
    ::unsetenv("GELVANE_REPLAY");
    ::unsetenv("GELVANE_THREADS");
}

// Runs the executable on a generated run in dir; the output goes to out:
// a file in dir, a device when out is an absolute path, or with "-" to
// standard output.
run_result run_in(const std::string& dir, const generated_run& g, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& out) {
    std::vector<std::string> argv{GELVANE_EXE, "/o", out};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("in.prn");
    for (auto& f : g.more_files) argv.push_back(f.first);
    const bool file = out != "-" && out[0] != '/';
    if (file) std::remove((dir + "/" + out).c_str());
    run_result r = run_program(dir, argv, env);
    if (file && file_exists(dir + "/" + out)) r.output = read_file(dir + "/" + out);
    return r;
}

std::string write_inputs(const generated_run& g) {
    std::string dir = scratch_dir();
    write_file(dir + "/in.prn", g.prn);
    for (auto& [name, bytes] : g.more_files) write_file(dir + "/" + name, bytes);
    return dir;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& a : v) s += " " + a;
    return s;
}

// What differs between two runs, or "" when they agree.
std::string run_diff(const run_result& want, const run_result& got) {
    std::ostringstream s;
    if (want.status != got.status) s << "  exit status " << want.status << " vs " << got.status << "\n";
    if (want.err != got.err) s << "  messages:\n    [" << want.err << "]\n  vs\n    [" << got.err << "]\n";
    if (want.out != got.out) s << "  standard output differs: " << byte_diff(want.out, got.out);
    if (want.output != got.output) s << "  output bytes differ: " << byte_diff(want.output, got.output);
    return s.str();
}

// Keeps the failing inputs and says how to run them again.
std::string keep_failure(const char* test, std::uint32_t seed, const generated_run& g,
                         const std::vector<std::string>& args, const std::string& env) {
    fs::path keep = fs::absolute("differential-failures");
    fs::create_directories(keep);
    std::string name = "seed-" + std::to_string(seed);
    write_file((keep / (name + ".prn")).string(), g.prn);
    std::string files = " " + name + ".prn";
    for (auto& [fname, bytes] : g.more_files) {
        write_file((keep / (name + "-" + fname)).string(), bytes);
        files += " " + name + "-" + fname;
    }
    std::ostringstream s;
    s << "seed " << seed << ": inputs kept in " << keep.string() << "\n"
      << "  again: GELVANE_DIFF_SEED=" << seed << " " << ::testing::internal::GetArgvs()[0]
      << " --gtest_filter='" << test << "'\n"
      << "  by hand: cd " << keep.string() << " && " << env << GELVANE_EXE << " /o out.bin"
      << joined(args) << files << "\n";
    return s.str();
}

class Differential : public ::testing::TestWithParam<int> {};

// The reference, one worker thread, several and the default agree on every
// seed, whatever the run ends in; every tenth seed also prints to standard
// output and to a device that refuses every write. The seeds that trace
// reach no other path than the reference: they are counted apart.
void every_path_prints_the_same(const char* test, int shard, int per_test, std::uint32_t base, const gen_options& o) {
    clear_switches();
    int traced_seeds = 0, seeds = 0;
    for (std::uint32_t seed : shard_seeds(shard, per_test, base)) {
        generated_run g = generate_run(seed, o);
        ++(traced(g) ? traced_seeds : seeds);
        std::string dir = write_inputs(g);
        std::string fails;
        for (const std::string out : {"out.bin", "-", "/dev/full"}) {
            if (out != "out.bin" && seed % 10 != 0) continue;
            run_result ref = run_in(dir, g, g.args, variants[0].env, out);
            for (std::size_t v = 1; v < variants.size(); ++v) {
                std::string d = run_diff(ref, run_in(dir, g, g.args, variants[v].env, out));
                if (!d.empty())
                    fails += std::string(variants[v].name) + " /o " + out + " differs from the reference:\n" + d;
            }
        }
        if (!fails.empty()) {
            ADD_FAILURE() << keep_failure(test, seed, g, g.args, "GELVANE_REPLAY=reread ") << fails;
            return;
        }
    }
    std::printf("%d seeds through every path; %d more traced, through the reference path alone\n", seeds,
                traced_seeds);
}

TEST_P(Differential, EveryRenderingPathPrintsTheSame) {
    every_path_prints_the_same("*EveryRenderingPath*", GetParam(), 400, 1, {});
}

// Documents of up to 16 pages, so that the ring of pages read ahead and
// the ring of band jobs go round several times.
TEST_P(Differential, LongDocumentsPrintTheSameOnEveryPath) {
    gen_options o;
    o.most_pages = 16;
    o.items = 20;
    every_path_prints_the_same("*LongDocuments*", GetParam(), 80, 200001, o);
}

// gelvane-view draws with the same engine: its previews agree as well, on
// every fifth seed.
TEST_P(Differential, PreviewsAreTheSameOnEveryPath) {
    clear_switches();
    const std::string view = (fs::path(GELVANE_EXE).parent_path() / "gelvane-view").string();
    for (std::uint32_t seed : shard_seeds(GetParam(), 400, 1)) {
        if (seed % 5 != 0 && !std::getenv("GELVANE_DIFF_SEED")) continue;
        generated_run g = generate_run(seed);
        std::string dir = write_inputs(g);
        std::vector<std::string> args = {view, "-q"};
        if (g.args.size() >= 2 && g.args[0] == "/p") args.insert(args.end(), {"--passes", g.args[1]});
        auto previews = [&](const variant& v) {
            std::string out = dir + "/pv-" + std::to_string(&v - variants.data());
            std::vector<std::string> argv = args;
            argv.insert(argv.end(), {"-o", out, "in.prn"});
            for (auto& f : g.more_files) argv.push_back(f.first);
            run_result r = run_program(dir, argv, v.env);
            // The images, by name, in one string that compares as a whole.
            std::vector<std::string> names;
            if (fs::is_directory(out))
                for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            for (auto& n : names) r.output += n + "\n" + read_file(out + "/" + n);
            return r;
        };
        run_result ref = previews(variants[0]);
        for (std::size_t v : one_and_four) {
            std::string d = run_diff(ref, previews(variants[v]));
            if (!d.empty()) {
                ADD_FAILURE() << keep_failure("*Previews*", seed, g, g.args, "GELVANE_REPLAY=reread ")
                              << "gelvane-view with " << variants[v].name << " differs from the reference:\n" << d;
                return;
            }
        }
    }
}

// With no colour strings before the bands and no traces, the printer
// receives the same bytes whatever the band count.
TEST_P(Differential, BandCountDoesNotShowInTheOutput) {
    clear_switches();
    gen_options o;
    o.colour_strings = false;
    o.fatal_errors = false;
    o.traces = false;
    for (std::uint32_t seed : shard_seeds(GetParam(), 150, 100001)) {
        generated_run g = generate_run(seed, o);
        std::string dir = write_inputs(g);
        std::vector<int> counts = {1, 2, 3, 7, g.height_rows};
        std::vector<std::string> base = {"/p", "1"};
        auto extra = g.args;  // /c stays; the band count is the one under test
        if (extra.size() >= 2 && extra[0] == "/p") extra.erase(extra.begin(), extra.begin() + 2);
        base.insert(base.end(), extra.begin(), extra.end());
        run_result whole = run_in(dir, g, base, {}, "out.bin");
        ASSERT_EQ(0, whole.status) << keep_failure("*BandCount*", seed, g, base, "") << whole.err;
        for (int n : counts) {
            if (n < 2 || n > g.height_rows) continue;
            std::vector<std::string> args = {"/p", std::to_string(n)};
            args.insert(args.end(), extra.begin(), extra.end());
            std::string d = run_diff(whole, run_in(dir, g, args, {}, "out.bin"));
            if (!d.empty()) {
                ADD_FAILURE() << keep_failure("*BandCount*", seed, g, args, "") << "/p " << n
                              << " differs from /p 1:\n" << d;
                return;
            }
        }
    }
}

// A page whose record would pass its memory bound (16 MiB) is read again
// for every band instead; the pages around it are recorded. All of them
// print as the reference prints them. The device is fixed and small, two
// bands and two colour passes, since the reference reads the flood four
// times.
TEST(DifferentialBound, PagesBeyondTheRecordBoundPrintAsTheReference) {
    clear_switches();
    // Each ESC R L here is a short dashed line ending at the parameter
    // slots' (2, 1), about 24 bytes of record for 3 bytes of file: 800,000
    // of them make some 19 MiB.
    std::string flood = "\x1bR4T\x1bR5;5;2;1L";
    for (int i = 0; i < 800000; ++i) flood += i % 3 == 0 ? "\x1bRL" : i % 3 == 1 ? "\x1bR3L" : "\x1bR1;2L";
    const std::uint32_t seed = 7;
    seeded r(seed);
    gen_detail::device_shape d;
    d.format = 5;
    d.width = d.height = 200;
    d.colorpasses = 2;
    d.colormask = true;
    generated_run g;
    g.prn = dcs("FORMAT=PCL:WIDTH=200:HEIGHT=200:BINARY=TRUE:COLORPASSES=2:COLORMASK=TRUE:LITERALPOS=3:"
                "PRECOLOR0=<0>:PRECOLOR1=<1>:PRELITERAL=[:POSTLITERAL=]");
    auto items = [&](int n) {
        for (; n > 0; --n) g.prn += gen_detail::page_item(r, d);
    };
    items(30);  // page 1 is recorded
    g.prn += "\f";
    items(20);
    g.prn += esc_r("", '"') + "page 2" + "\x1b\"";  // literal text is collected once all the same
    g.prn += flood;                                  // page 2 goes past the bound in its middle
    items(20);
    g.prn += "\f";
    items(30);  // and page 3 is recorded again
    std::string dir = write_inputs(g);
    std::vector<std::string> args = {"/p", "2"};
    run_result ref = run_in(dir, g, args, variants[0].env, "out.bin");
    ASSERT_EQ(0, ref.status) << ref.err;
    for (std::size_t v : one_and_four) {
        std::string diff = run_diff(ref, run_in(dir, g, args, variants[v].env, "out.bin"));
        EXPECT_EQ("", diff) << keep_failure("*RecordBound*", seed, g, args, "GELVANE_REPLAY=reread ")
                            << variants[v].name << " differs from the reference";
    }
}

// Bands a worker cannot send itself are drawn and sent by the page loop,
// and print as the reference prints them:
// - a band whose bytes outgrow the room made for them: every data byte of
//   a GENERAL row one byte wide is followed by a 100-byte BREAKLINE, and
//   every count by a 100-byte POSTCOUNT;
// - bands whose buffers the memory left cannot hold: pages two bytes wide,
//   whose bands of 16000 rows need some 8 MB of buffers each, under a limit
//   of the address space that holds a few of them.
TEST(DifferentialFallback, BandsNoWorkerCouldSendPrintAsTheReference) {
    clear_switches();
    const std::string breakline(99, 'B'), postcount(99, 'C');
    std::string lines;
    for (int y = 0; y <= 200; y += 20) lines += esc_r("0;" + std::to_string(y) + ";300;" + std::to_string(200 - y), 'L');
    std::string narrow;
    for (int p = 1; p <= 12; ++p)
        narrow += esc_r(std::to_string(p % 4), 'C') + esc_r("0;0;16;32000", 'L') +
                  esc_r("16;" + std::to_string(100 * p) + ";0;" + std::to_string(32000 - 1000 * p), 'L') + "\f";
    struct fallback_case {
        const char* name;
        std::string prn;
        std::vector<std::string> args;
        bool memory_limit;
    };
    const fallback_case cases[] = {
        {"bytes beyond the band's room",
         dcs("FORMAT=GENERAL:WIDTH=300:HEIGHT=200:BITWIDTH=8:LINEWIDTH=1:BINARY=TRUE:COUNTDESIRED=TRUE:BREAKLINE=<" +
             breakline + ">:POSTCOUNT=<" + postcount + ">") +
             lines + "\f" + lines,
         {"/p", "4"},
         false},
        {"no memory for the band's buffers",
         dcs("FORMAT=PCL:WIDTH=16:HEIGHT=32000:BINARY=TRUE:COLORPASSES=3:COLORMASK=TRUE") + narrow,
         {},
         true},
    };
    for (const fallback_case& c : cases) {
        if (c.memory_limit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            std::printf("skipped \"%s\": a sanitizer reserves more address space than the limit leaves\n", c.name);
            continue;
#endif
        }
        generated_run g;
        g.prn = c.prn;
        const std::string dir = write_inputs(g);
        auto run = [&](const std::vector<std::string>& env) {
            std::vector<std::string> argv{GELVANE_EXE, "/o", "out.bin"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            argv.push_back("in.prn");
            if (c.memory_limit) argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -v 150000 && exec \"$0\" \"$@\""});
            std::remove((dir + "/out.bin").c_str());
            run_result r = run_program(dir, argv, env);
            if (file_exists(dir + "/out.bin")) r.output = read_file(dir + "/out.bin");
            return r;
        };
        const run_result ref = run(variants[0].env);
        ASSERT_EQ(0, ref.status) << c.name << ": " << ref.err;
        for (const char* threads : {"GELVANE_THREADS=2", "GELVANE_THREADS=4", "GELVANE_THREADS=7"}) {
            const std::string d = run_diff(ref, run({threads}));
            EXPECT_EQ("", d) << c.name << ": " << threads << " differs from the reference";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::Range(0, shards),
                         [](const ::testing::TestParamInfo<int>& i) { return "shard" + std::to_string(i.param); });

}  // namespace
