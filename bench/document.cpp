// Whole documents of US Letter pages at 300 dpi, each page 5,000 line
// segments up to an inch long and 50 lines of stroke-font text, printed to
// PCL, EPSON8 and SIXEL: pages per second from the record (one thread and
// all threads), from reading every band again, and the floor, the same
// drawing rendered once into a whole-page bitmap and encoded, with no bands.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "driver/run.h"
#include "render/fonts/fonts.h"

namespace {

using namespace gelvane;

// Times two ways of turning the same seeded pages into printer output. print writes the pages as a
// print file, then runs gelvane_main on that file again and again under settings passed through
// environment variables. BM_Floor skips the print file and draws the page_drawing values straight
// into a whole_page, whose rows it encodes into a reused vector. Both report ms/page from their
// own steady_clock sums, so the two figures can be set side by side.
constexpr int page_w = 2550, page_h = 3300;

// Both ends are dots that get drawn, with y counted up from the bottom edge of the page.
struct segment {
    int x0, y0, x1, y1;
};

// One page's drawing: the segments, then the text lines (baseline y, text).
struct page_drawing {
    std::vector<segment> lines;
    std::vector<std::pair<int, std::string>> text;
};

constexpr int char_w = 22;  // the stroke font at its design size

page_drawing make_page(std::mt19937& rng) {
    page_drawing p;
    // 212 dots on each axis gives at most about 300 dots diagonally, which is one inch at 300 dpi.
    std::uniform_int_distribution<int> x(0, page_w - 1), y(0, page_h - 1), d(-212, 212);
    for (int i = 0; i < 5000; ++i) {
        const int x0 = x(rng), y0 = y(rng);
        p.lines.push_back({x0, y0, std::clamp(x0 + d(rng), 0, page_w - 1), std::clamp(y0 + d(rng), 0, page_h - 1)});
    }
    std::uniform_int_distribution<int> ch(0x21, 0x7E);
    for (int l = 0; l < 50; ++l) {
        std::string s;
        // The codes drawn are printable ones, so no text can hold the escape or form feed that
        // print_file puts between commands and pages.
        for (int k = 0; k < 100; ++k) s += k % 7 == 6 ? ' ' : static_cast<char>(ch(rng));
        // Baselines run from 3240 down to 104, so all 50 lines lie on the page.
        p.text.push_back({page_h - 60 - 64 * l, s});
    }
    return p;
}

std::string device_of(const char* format) {
    // WIDTH and HEIGHT repeat page_w and page_h as literals and have to change together with them.
    return std::string("\x1bPRFORMAT=") + format + ":BINARY=TRUE:WIDTH=2550:HEIGHT=3300:XRES=1:YRES=1:" +
           (std::string(format) == "PCL" ? "PRELINE=\\e*b:" : "POSTLINE=-:") + "\x1b\\";
}

std::string print_file(const char* format, const std::vector<page_drawing>& pages) {
    std::string s = device_of(format);
    char cmd[64];
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The form feed separates pages, so none follows the last one.
        if (i > 0) s += '\f';
        s += "\x1bR0F";
        for (const segment& g : pages[i].lines) {
            std::snprintf(cmd, sizeof cmd, "\x1bR%d;%d;%d;%dL", g.x0, g.y0, g.x1, g.y1);
            s += cmd;
        }
        for (const auto& [baseline, text] : pages[i].text) {
            std::snprintf(cmd, sizeof cmd, "\x1bR60;%dM", baseline);
            s += cmd + text;
        }
    }
    return s;
}

std::vector<page_drawing> make_document(int pages) {
    // The fixed seed makes each call repeat the same pages, and a shorter document is the start of
    // a longer one: the 10 pages of BM_Floor are also the first 10 of a 100-page run.
    std::mt19937 rng(2026);
    std::vector<page_drawing> doc;
    for (int i = 0; i < pages; ++i) doc.push_back(make_page(rng));
    return doc;
}

// The benchmarks' format argument is an index into this array, so its order gives the reported
// numbers their meaning.
const char* const formats[] = {"PCL", "EPSON8", "SIXEL"};

// Prints the document in process to /dev/null, with the given environment.
void print(benchmark::State& state, const char* replay) {
    const int pages = static_cast<int>(state.range(0));
    const char* format = formats[state.range(1)];
    const int threads = static_cast<int>(state.range(2));
    const std::string path = "/tmp/gelvane-bench-" + std::to_string(pages) + "-" + format + ".prn";
    {
        // The inner scope frees the drawings and the file's text before timing starts.
        const std::string prn = print_file(format, make_document(pages));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(prn.data(), 1, prn.size(), f);
        std::fclose(f);
    }
    setenv("GELVANE_THREADS", std::to_string(threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency())).c_str(), 1);
    if (replay) setenv("GELVANE_REPLAY", replay, 1);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int status = gelvane_main({"gelvane", "/o", "/dev/null", path});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 0) state.SkipWithError("the run failed");
    }
    // Both variables are cleared so that the next benchmark in this process doesn't inherit them.
    unsetenv("GELVANE_REPLAY");
    unsetenv("GELVANE_THREADS");
    std::remove(path.c_str());
    // As a rate this is divided by elapsed time, which UseRealTime makes wall time, so work on
    // other threads is counted properly.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["ms/page"] = 1000 * seconds / (static_cast<double>(pages) * static_cast<double>(state.iterations()));
}

void BM_Record(benchmark::State& state) { print(state, nullptr); }
void BM_Reread(benchmark::State& state) { print(state, "reread"); }

// pages, format, threads (0: every hardware thread)
BENCHMARK(BM_Record)
    ->ArgsProduct({{10, 100}, {0, 1, 2}, {1, 0}})
    ->ArgNames({"pages", "format", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A single iteration means each figure comes from one run over the 10 pages.
BENCHMARK(BM_Reread)
    ->ArgsProduct({{10}, {0, 1, 2}, {1}})
    ->ArgNames({"pages", "format", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The floor: a whole-page bitmap, lines stepped straight into it, the
// glyph strokes scaled as the stroke font scales them, then every row sent
// as PCL ("<n>W" and the row up to its last dot) into memory.
struct whole_page {
    // 2550 dots round up to 319 bytes, leaving two unused bits at the right end of each row.
    static constexpr int row_bytes = (page_w + 7) / 8;
    std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(static_cast<std::size_t>(row_bytes) * page_h);

    void dot(int x, int y) {
        // Glyph strokes aren't clamped as the segments are, so this test keeps writes inside bits.
        if (x < 0 || x >= page_w || y < 0 || y >= page_h) return;
        // Rows are stored top first while y counts upward: y = 3299 lands in row 0, and x = 10
        // sets 0x20 in byte 1.
        bits[static_cast<std::size_t>(page_h - 1 - y) * row_bytes + static_cast<std::size_t>(x >> 3)] |=
            static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
    // Steps by Bresenham's method, with dy held negative so that one error term serves both axes.
    // From (0,0) to (3,1), err starts at 2 and the dots are (0,0), (1,0), (2,1), (3,1).
    void line(int x0, int y0, int x1, int y1) {
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            dot(x0, y0);
            if (x0 == x1 && y0 == y1) return;
            // Both tests need the error from before either step; when both pass, the move is
            // diagonal.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    // Strokes are byte pairs ended by a zero in the x position. An x byte under 100 draws from the
    // last point with offset b - 50; a larger one only moves, with offset b - 150. The y byte is
    // subtracted because it grows downward: the pair 160, 40 moves to (ox + 10, oy + 10), and 60,
    // 50 then draws down to (ox + 10, oy).
    void glyph(int c, int ox, int oy) {
        const int offset = stroke_font_index[c & 127];
        if (offset <= 0) return;
        const std::uint8_t* p = stroke_font_data + offset + 2;
        int px = ox, py = oy;
        for (int b; (b = *p++) != 0;) {
            const bool pen = b < 100;
            const int x = ox + (pen ? b - 50 : b - 150), y = oy - (*p++ - 50);
            if (pen) line(px, py, x, y);
            px = x;
            py = y;
        }
    }
    void encode(std::vector<std::uint8_t>& out) const {
        char count[16];
        for (int r = 0; r < page_h; ++r) {
            const std::uint8_t* row = bits.data() + static_cast<std::size_t>(r) * row_bytes;
            int n = row_bytes;
            while (n > 0 && row[n - 1] == 0) --n;
            // A blank row still goes out as one zero byte, so each page yields 3300 transfers.
            if (n == 0) n = 1;
            const int len = std::snprintf(count, sizeof count, "\x1b*b%dW", n);
            out.insert(out.end(), count, count + len);
            out.insert(out.end(), row, row + n);
        }
    }
};

void BM_Floor(benchmark::State& state) {
    const std::vector<page_drawing> doc = make_document(10);
    std::vector<std::uint8_t> out;
    std::size_t k = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const page_drawing& p = doc[k++ % doc.size()];
        // A fresh zeroed bitmap per page is part of the timed work.
        whole_page page;
        for (const segment& g : p.lines) page.line(g.x0, g.y0, g.x1, g.y1);
        for (const auto& [baseline, text] : p.text)
            for (std::size_t i = 0; i < text.size(); ++i)
                page.glyph(static_cast<unsigned char>(text[i]), 60 + static_cast<int>(i) * char_w, baseline);
        // clear keeps the vector's capacity, so later pages seldom pay for growth.
        out.clear();
        page.encode(out);
        benchmark::DoNotOptimize(out.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Each iteration renders one page, so no page count enters the division.
    state.counters["ms/page"] = 1000 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
