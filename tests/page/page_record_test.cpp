// A page read once and drawn band by band from its record prints what the
// page read again for every band prints: the same bytes, messages and exit
// status, also when the record outgrows its bound in memory and goes on in
// a temporary file, and when no such file can be made and the page is read
// again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "driver/run.h"
#include "page/page_record.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::dcs;
using test::esc_r;

// Every kind of drawing the record holds, on a page of many bands.
std::string drawing() {
    std::string s;
    for (int t = 1; t <= 6; ++t)
        s += esc_r(std::to_string(t), 'T') + esc_r(std::to_string(10 * t) + ";5;" + std::to_string(300 - 7 * t) + ";590", 'L');
    s += esc_r("3", 'C');
    for (int p = 1; p <= 8; ++p) s += esc_r(std::to_string(p), 'H') + esc_r(std::to_string(30 * p) + ";100;25;140", 'B');
    s += esc_r("2", 'C') + esc_r("0", 'F') + esc_r("18;30", 'S') + esc_r("20;400", 'M') + "Stroke text";
    for (int f = 1; f <= 5; ++f) s += esc_r(std::to_string(f), 'F') + esc_r("20;" + std::to_string(500 - 40 * f), 'M') + "Font Ag";
    s += esc_r("5", 'C') + esc_r("4", 'T') + esc_r("100;300", 'M') + esc_r("3", 'X') + esc_r("7", 'X');
    s += "\x1d\x21\x63\x20\x45\x2b\x70\x22\x4f" + std::string("\x1b") + "R\"literal\x1b\"";
    s += esc_r("1", 'C') + esc_r("2;2;2", 'L');  // keeps slots 2 and 3 of the last line
    return s;
}

struct file_case {
    const char* name;
    std::string prn;
};

std::vector<file_case> cases() {
    const std::string pcl = dcs(
        "WIDTH=320:HEIGHT=600:FORMAT=PCL:BINARY=TRUE:COLORPASSES=3:COLORMASK=TRUE:PRECOLOR0=<0>:"
        "PRECOLOR1=<1>:PRECOLOR2=<2>:PREPAGE=<P>:POSTPAGE=<Q>:PRELINE=<:LITERALPOS=3");
    const std::string epson = dcs("WIDTH=640:HEIGHT=600:XRES=2:YRES=1:FORMAT=EPSON8:BINARY=TRUE:PRELINE=<");
    const std::string sixel = dcs("WIDTH=320:HEIGHT=600:FORMAT=SIXEL:BINARY=TRUE:POSTLINE=-:LITERALPOS=1");
    const std::string general =
        dcs("WIDTH=320:HEIGHT=600:FORMAT=GENERAL:BITWIDTH=6:BITHEIGHT=1:COUNTDESIRED=TRUE:LINEWIDTH=9:BINARY=TRUE");
    // Stroke-font lines every few rows, so that band seams cut through
    // glyphs, at sizes whose glyphs reach past the rows beside them.
    std::string seams = esc_r("0", 'F');
    for (int y = 12, k = 0; y < 590; y += 13, ++k) {
        seams += esc_r(std::to_string(8 + 9 * (k % 5)) + ";" + std::to_string(10 + 11 * (k % 4)), 'S');
        seams += esc_r(std::to_string(5 + k % 9) + ";" + std::to_string(y), 'M') + "Seams gj|}{ Wq_ 0123";
    }
    // Every glyph at a few sizes, whole in a band, cut by a seam, and cut
    // by the page's edges, on each packing of dots: whole glyphs are set
    // from the pixels their strokes set once, the others drawn stroke by
    // stroke.
    std::string glyphs = esc_r("0", 'F');
    std::string codes;
    for (int c = 0x21; c < 0x7F; ++c) codes += static_cast<char>(c);
    for (int k = 0; k < 6; ++k) {
        glyphs += esc_r(std::to_string(7 + 11 * k) + ";" + std::to_string(9 + 13 * k), 'S');
        glyphs += esc_r(std::to_string(-20 + 3 * k) + ";" + std::to_string(40 + 97 * k), 'M') + codes;
        glyphs += esc_r("250;" + std::to_string(595 - k), 'M') + codes.substr(0, 9);
    }
    const std::string general_col = dcs("WIDTH=320:HEIGHT=600:FORMAT=GENERAL:BITWIDTH=1:BITHEIGHT=7:LSBTOPLEFT=TRUE:"
                                        "BINARY=TRUE");
    const std::string epson_unit = dcs("WIDTH=320:HEIGHT=600:FORMAT=EPSON8:BINARY=TRUE:PRELINE=<");
    std::vector<file_case> all = {
        {"stroke text across seams", pcl + seams + "\f" + seams},
        {"every glyph, pcl", pcl + glyphs},
        {"every glyph, sixel", sixel + glyphs},
        {"every glyph, general columns", general_col + glyphs},
        {"every glyph, general rows", general + glyphs},
        {"every glyph, epson8", epson_unit + glyphs},
        {"pcl colour passes", pcl + drawing() + "\f" + drawing()},
        {"epson8", epson + drawing() + "\f" + drawing()},
        {"sixel", sixel + drawing()},
        {"general", general + drawing() + "\f"},
        {"fatal on page 2", pcl + drawing() + "\f" + esc_r("1;1;50;50", 'L') + esc_r("9", 'F') + drawing()},
    };
    for (const char* example : {"laserjet", "epson-fx", "sixel", "printronix"})
        all.push_back({example, test::read_file(std::string(GELVANE_SOURCE_DIR) + "/examples/" + example + ".prn")});
    return all;
}

class PageRecord : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("GELVANE_REPLAY");
        if (tmpdir_)
            setenv("TMPDIR", tmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        page_record::set_limit(std::size_t{16} << 20);
    }

    struct outcome {
        int status;
        std::string output, err;
    };

    // Runs the program in process on prn with /p passes.
    outcome run(const std::string& prn, const char* passes) {
        const std::string in = dir_ + "/in.prn", out = dir_ + "/out.bin";
        test::write_file(in, prn);
        std::remove(out.c_str());
        char* buf = nullptr;
        std::size_t len = 0;
        std::FILE* err = open_memstream(&buf, &len);
        std::FILE* saved_err = g_err;
        g_err = err;
        const int status = gelvane_main({"gelvane", "/o", out, "/p", passes, in});
        g_err = saved_err;
        std::fclose(err);
        outcome o{status, test::file_exists(out) ? test::read_file(out) : "", std::string(buf, len)};
        std::free(buf);
        return o;
    }

    std::string dir_ = std::filesystem::relative(test::scratch_dir()).string();
    const std::optional<std::string> tmpdir_ =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
};

TEST_F(PageRecord, RecordedPagesPrintAsPagesReadForEveryBand) {
    for (const file_case& c : cases()) {
        for (const char* passes : {"1", "7"}) {
            setenv("GELVANE_REPLAY", "reread", 1);
            const outcome want = run(c.prn, passes);
            unsetenv("GELVANE_REPLAY");
            const outcome got = run(c.prn, passes);
            page_record::set_limit(1024);  // every page of these is larger
            const std::uint64_t spills = page_record::pages_spilled();
            const outcome spilled = run(c.prn, passes);
            EXPECT_LT(spills, page_record::pages_spilled()) << c.name << ": no record went to a temporary file";
            setenv("TMPDIR", (dir_ + "/no such directory").c_str(), 1);
            const std::uint64_t no_file = page_record::pages_spilled();
            const outcome fallback = run(c.prn, passes);
            EXPECT_EQ(no_file, page_record::pages_spilled()) << c.name;
            if (tmpdir_)
                setenv("TMPDIR", tmpdir_->c_str(), 1);
            else
                unsetenv("TMPDIR");
            page_record::set_limit(std::size_t{16} << 20);
            const std::string what = std::string(c.name) + " /p " + passes;
            const bool fatal_case = std::string(c.name) == "fatal on page 2";
            EXPECT_EQ(fatal_case ? 1 : 0, want.status) << what << want.err;
            EXPECT_GT(want.output.size(), 1000u) << what;
            EXPECT_EQ(want.status, got.status) << what;
            EXPECT_EQ(want.err, got.err) << what;
            EXPECT_EQ("", test::byte_diff(want.output, got.output)) << what;
            EXPECT_EQ(want.status, spilled.status) << what << " in a file";
            EXPECT_EQ(want.err, spilled.err) << what << " in a file";
            EXPECT_EQ("", test::byte_diff(want.output, spilled.output)) << what << " in a file";
            EXPECT_EQ(want.status, fallback.status) << what << " read again";
            EXPECT_EQ(want.err, fallback.err) << what << " read again";
            EXPECT_EQ("", test::byte_diff(want.output, fallback.output)) << what << " read again";
        }
    }
}

}  // namespace
}  // namespace gelvane
