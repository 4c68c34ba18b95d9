// Differential runs of compressed PCL output over seeded random print
// files: every rendering path (the re-reading reference, one thread,
// several, the default) sends the same compressed bytes, whatever the band
// count; and the compressed rows, read back by the tests' own PCL reader
// and by gelvane-view, are dot for dot the rows sent uncompressed and the
// previews. On a mismatch the print file is kept in differential-failures/.
//   GELVANE_DIFF_SEEDS=N   seeds per test (default 240)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "differential/random_print_file.h"
#include "output/pcl.h"
#include "support/harness.h"
#include "support/pcl_reference.h"
#include "view/decode.h"
#include "view/preview.h"

namespace fs = std::filesystem;
using namespace gelvane::test;

namespace {

const char* const settings[] = {"2", "3", "9", "AUTO"};

int seed_count() {
    const char* v = std::getenv("GELVANE_DIFF_SEEDS");
    return v && *v ? std::atoi(v) : 240;
}

bool is_pcl(const std::string& prn) {
    std::string head = prn.substr(0, prn.find("\x1b\\"));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return head.find("FORMAT=PCL") != std::string::npos;
}

run_result run_with(const std::string& dir, const generated_run& g, const std::vector<std::string>& args,
                    std::vector<std::string> env) {
    std::vector<std::string> argv{GELVANE_EXE, "/o", "out.bin"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("in.prn");
    for (auto& f : g.more_files) argv.push_back(f.first);
    std::remove((dir + "/out.bin").c_str());
    run_result r = run_program(dir, argv, env);
    if (file_exists(dir + "/out.bin")) r.output = read_file(dir + "/out.bin");
    return r;
}

std::string inputs(const generated_run& g) {
    std::string dir = scratch_dir();
    write_file(dir + "/in.prn", g.prn);
    for (auto& [name, bytes] : g.more_files) write_file(dir + "/" + name, bytes);
    return dir;
}

std::string differs(const run_result& a, const run_result& b) {
    std::string s;
    if (a.status != b.status) s += "  exit status " + std::to_string(a.status) + " vs " + std::to_string(b.status) + "\n";
    if (a.err != b.err) s += "  messages: [" + a.err + "] vs [" + b.err + "]\n";
    if (a.out != b.out) s += "  standard output: " + byte_diff(a.out, b.out);
    if (a.output != b.output) s += "  output bytes: " + byte_diff(a.output, b.output);
    return s;
}

std::string keep(std::uint32_t seed, const generated_run& g, const std::string& how) {
    fs::path dir = fs::absolute("differential-failures");
    fs::create_directories(dir);
    const std::string name = "compressed-seed-" + std::to_string(seed);
    write_file((dir / (name + ".prn")).string(), g.prn);
    for (auto& [f, bytes] : g.more_files) write_file((dir / (name + "-" + f)).string(), bytes);
    return "seed " + std::to_string(seed) + " (" + how + "): kept in " + (dir / name).string() + ".prn\n";
}

// Every path, one thread to the default, sends what the reference sends
// with each compression setting, whatever ends the run.
TEST(CompressedDifferential, EveryRenderingPathSendsTheSameCompressedBytes) {
    ::unsetenv("GELVANE_REPLAY");
    ::unsetenv("GELVANE_THREADS");
    int tried = 0;
    for (std::uint32_t seed = 500001; seed < 500001u + static_cast<std::uint32_t>(seed_count()) * 5; ++seed) {
        generated_run g = generate_run(seed);
        if (!is_pcl(g.prn)) continue;
        if (++tried > seed_count()) break;
        const std::string c = std::string("GELVANE_COMPRESSION=") + settings[seed % 4];
        const std::string dir = inputs(g);
        const run_result ref = run_with(dir, g, g.args, {c, "GELVANE_REPLAY=reread"});
        for (const char* threads : {"GELVANE_THREADS=1", "GELVANE_THREADS=2", "GELVANE_THREADS=4",
                                    "GELVANE_THREADS=7", ""}) {
            std::vector<std::string> env{c};
            if (*threads) env.push_back(threads);
            const std::string d = differs(ref, run_with(dir, g, g.args, env));
            ASSERT_EQ("", d) << keep(seed, g, c + " " + threads) << (*threads ? threads : "default threads")
                             << " differs from the reference";
        }
    }
    EXPECT_GT(tried, seed_count() / 2) << "too few PCL devices among the seeds";
}

// With no colour strings before the bands and no traces, the compressed
// bytes do not depend on the band count: the seed runs on across seams.
TEST(CompressedDifferential, BandCountDoesNotShowInCompressedBytes) {
    gen_options o;
    o.colour_strings = false;
    o.fatal_errors = false;
    o.traces = false;
    int tried = 0;
    for (std::uint32_t seed = 600001; seed < 600001u + static_cast<std::uint32_t>(seed_count()) * 5; ++seed) {
        generated_run g = generate_run(seed, o);
        if (!is_pcl(g.prn)) continue;
        if (++tried > seed_count() / 2) break;
        const std::string c = std::string("GELVANE_COMPRESSION=") + settings[seed % 4];
        const std::string dir = inputs(g);
        std::vector<std::string> extra = g.args;
        if (extra.size() >= 2 && extra[0] == "/p") extra.erase(extra.begin(), extra.begin() + 2);
        auto with_bands = [&](int n) {
            std::vector<std::string> a{"/p", std::to_string(n)};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
        const run_result whole = run_with(dir, g, with_bands(1), {c});
        ASSERT_EQ(0, whole.status) << keep(seed, g, c) << whole.err;
        for (int n : {2, 3, 7, g.height_rows}) {
            if (n < 2 || n > g.height_rows) continue;
            for (const char* threads : {"GELVANE_THREADS=1", "GELVANE_THREADS=4"}) {
                const std::string d = differs(whole, run_with(dir, g, with_bands(n), {c, threads}));
                ASSERT_EQ("", d) << keep(seed, g, c + " /p " + std::to_string(n)) << "/p " << n << " " << threads
                                 << " differs from /p 1";
            }
        }
    }
    EXPECT_GT(tried, seed_count() / 4) << "too few PCL devices among the seeds";
}

// The page's literal text, which may hold any byte, dropped from the
// stream: it is framed by markers no other byte of these streams holds.
std::string without_literals(std::string s) {
    for (std::size_t a; (a = s.find("<<LIT")) != std::string::npos;) {
        const std::size_t b = s.find("LIT>>", a);
        if (b == std::string::npos) break;
        s.erase(a, b + 5 - a);
    }
    return s;
}

// Whether any row of the pages holds a dot.
bool inked(const pcl_printer& p) {
    for (const auto& page : p.pages)
        for (const auto& row : page)
            if (!row.empty()) return true;
    return false;
}

// A random page on a PCL printer that frames rows with ESC * b: the
// compressed stream, read by the tests' own PCL reader and by gelvane-view
// (as the printer language and as framed for the description), gives the
// rows of the uncompressed stream and of the previews.
TEST(CompressedDifferential, CompressedRowsAreTheDotsSentAndPreviewed) {
    int checked = 0;
    for (std::uint32_t seed = 700001; checked < seed_count() / 4; ++seed) {
        seeded r(seed);
        gen_detail::device_shape d;
        d.format = 5;
        d.width = r.chance(10) ? r.range(400, 2400) : r.range(9, 400);
        d.height = r.range(9, 300);
        const std::string prn_head =
            dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=" + std::to_string(d.width) + ":HEIGHT=" + std::to_string(d.height) +
                ":INI=\\eE:PREPAGE=\\e*r1A:PRELINE=\\e*b:POSTPAGE=\\e*rB\\f:FINI=\\eE:LITERALPOS=" +
                std::to_string(r.range(1, 4)) + ":PRELITERAL=<<LIT:POSTLITERAL=LIT>>");
        std::string prn = prn_head;
        const int pages = r.range(1, 3);
        for (int p = 0; p < pages; ++p) {
            for (int i = r.range(0, 50); i > 0; --i) prn += gen_detail::page_item(r, d);
            if (p + 1 < pages) prn += "\f";
        }
        ++checked;
        const int passes = r.range(1, 6);
        const std::vector<std::string> args{"/p", std::to_string(passes)};
        run_options plain;
        plain.env = {"GELVANE_COMPRESSION=NONE"};
        const run_result none = run_gelvane(prn, args, plain);
        ASSERT_EQ(0, none.status) << none.err;
        const pcl_printer want(without_literals(none.output));
        const auto previews = gelvane::view::preview_bytes(prn, gelvane::view::preview_options{passes});
        ASSERT_EQ(previews.size(), want.pages.size()) << "seed " << seed;
        for (std::size_t p = 0; p < previews.size(); ++p) {
            const auto& img = previews[p].passes.at(0);
            ASSERT_EQ(static_cast<std::size_t>(img.height), want.pages[p].size()) << "seed " << seed;
            for (int y = 0; y < img.height; ++y) {
                pcl_row row(img.row(y), img.row(y) + img.stride);
                while (!row.empty() && row.back() == 0) row.pop_back();
                ASSERT_EQ(row, want.pages[p][static_cast<std::size_t>(y)]) << "seed " << seed << " page " << p << " row " << y;
            }
        }
        for (const char* c : settings) {
            run_options o;
            o.env = {std::string("GELVANE_COMPRESSION=") + c, r.chance(50) ? "GELVANE_THREADS=1" : "GELVANE_THREADS=3"};
            const run_result got = run_gelvane(prn, args, o);
            ASSERT_EQ(0, got.status) << got.err;
            const std::string stream = without_literals(got.output);
            const pcl_printer printed(stream);
            ASSERT_EQ(want.pages, printed.pages) << "seed " << seed << ", COMPRESSION=" << c;
            if (inked(want)) {
                EXPECT_GT(printed.mode_commands, 0);
            }

            // gelvane-view, reading the printer language: the same dots.
            const auto lang = gelvane::view::decode_stream(gelvane::FMT_PCL, nullptr, stream);
            ASSERT_EQ(previews.size(), lang.pages.size()) << "seed " << seed << ", COMPRESSION=" << c;
            // And framed as the description sends it (the literal text in place).
            gelvane::view::device_description dev =
                gelvane::view::read_device_description(prn, gelvane::view::preview_options{passes});
            dev.COMPRESSION = gelvane::compression_value(c);
            const auto framed = gelvane::view::decode_stream(gelvane::FMT_PCL, &dev, got.output);
            ASSERT_EQ(previews.size(), framed.pages.size());
            for (std::size_t p = 0; p < previews.size(); ++p) {
                EXPECT_EQ("", gelvane::view::image_diff(previews[p].passes[0], framed.pages[p].passes[0]))
                    << "seed " << seed << ", COMPRESSION=" << c << ", page " << p;
                const auto& l = lang.pages[p].passes[0];
                for (int y = 0; y < l.height; ++y)
                    for (int x = 0; x < l.width; ++x)
                        ASSERT_EQ(previews[p].passes[0].get(x, y), l.get(x, y))
                            << "seed " << seed << ", COMPRESSION=" << c << ", page " << p << " at " << x << "," << y;
            }
        }
    }
}

// The row counts of the stream's Y offsets (ESC * b <rows> Y).
std::vector<int> y_offsets(const std::string& s) {
    std::vector<int> v;
    for (std::size_t p = s.find("\x1b*b"); p != std::string::npos; p = s.find("\x1b*b", p + 1)) {
        std::size_t k = p + 3;
        int n = 0;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) n = n * 10 + (s[k++] - '0');
        if (k > p + 3 && k < s.size() && s[k] == 'Y') v.push_back(n);
    }
    return v;
}

// Pages whose dots lie in a few narrow stripes, far apart, with blank
// pages among them: long runs of blank rows, across band seams and at a
// pass's top and end, in colour passes too. Every band count from one
// band to one a row, on one thread, on several and on the re-reading
// path, sends the bytes of the page as one band; and those bytes read back
// as the rows sent uncompressed.
TEST(CompressedDifferential, LongBlankRunsSendTheSameBytesWhateverTheBands) {
    int crossing = 0;  // runs of blank rows longer than a band
    const int seeds = std::max(4, seed_count() / 8);
    for (std::uint32_t seed = 800001; seed < 800001u + static_cast<std::uint32_t>(seeds); ++seed) {
        seeded r(seed);
        const int width = r.range(9, 400), rows = r.range(12, 90), passes = r.range(1, 3);
        std::string prn = dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=" + std::to_string(width) + ":HEIGHT=" +
                              std::to_string(rows) + ":COLORPASSES=" + std::to_string(passes) +
                              ":INI=\\eE:PREPAGE=\\e*r1A:PRELINE=\\e*b:POSTPAGE=\\e*rB\\f:FINI=\\eE");
        const int pages = r.range(1, 3);
        for (int p = 0; p < pages; ++p) {
            if (p > 0) prn += "\f";
            if (r.chance(20)) continue;  // a blank page
            for (int stripe = r.range(1, 3); stripe > 0; --stripe) {
                const int y = r.range(0, rows - 1), span = r.range(0, 3);
                prn += "\x1bR" + std::to_string(r.range(0, passes)) + "C";
                for (int k = r.range(1, 4); k > 0; --k) {
                    const int x = r.range(0, width - 1), yy = std::min(rows - 1, y + r.range(0, span));
                    prn += "\x1bR" + std::to_string(x) + ";" + std::to_string(yy) + ";" +
                           std::to_string(std::min(width - 1, x + r.range(0, 80))) + ";" +
                           std::to_string(std::min(rows - 1, yy + r.range(0, span))) + "L";
                }
            }
        }
        const std::string c = std::string("GELVANE_COMPRESSION=") + settings[seed % 4];
        const generated_run g{prn, {}, {}, rows};
        const std::string dir = inputs(g);
        const run_result whole = run_with(dir, g, {"/p", "1"}, {c, "GELVANE_THREADS=1"});
        ASSERT_EQ(0, whole.status) << keep(seed, g, c) << whole.err;
        const run_result none = run_with(dir, g, {"/p", "1"}, {"GELVANE_COMPRESSION=NONE"});
        ASSERT_EQ(pcl_printer(none.output).pages, pcl_printer(whole.output).pages) << keep(seed, g, c);
        // Each band plan once: /p n asks for at least n bands, and the plan
        // takes the least count from there that divides the rows.
        for (int n = 1; n <= rows; ++n) {
            if (rows % n != 0) continue;
            const std::vector<std::string> args{"/p", std::to_string(n)};
            for (const char* path : {"GELVANE_THREADS=1", "GELVANE_THREADS=3", "", "GELVANE_REPLAY=reread"}) {
                std::vector<std::string> env{c};
                if (*path) env.push_back(path);
                const std::string d = differs(whole, run_with(dir, g, args, env));
                ASSERT_EQ("", d) << keep(seed, g, c + " /p " + std::to_string(n) + " " + path) << "/p " << n << " "
                                 << path << " differs from /p 1";
            }
            for (int y : y_offsets(whole.output))
                if (y > rows / n) ++crossing;
        }
    }
    EXPECT_GT(crossing, seeds) << "too few runs of blank rows crossed a band seam";
}

}  // namespace
