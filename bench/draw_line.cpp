// Speed of draw_line over a page-like mix: long lines that cross the band
// and are clipped to it, and short strokes like those of the stroke font,
// on an EPSON8 band (its own runs) and a GENERAL band (setter per pixel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/drivers.h"
#include "render/line.h"
#include "setup/setup.h"

namespace {

using namespace gelvane;

struct segment {
    std::int16_t x0, y0, x1, y1;
};

// A 960 x 1320 dot page at 2 input units per dot; the band is the 34 byte
// rows (272 dot rows) in the middle of the page.
struct bench_page {
    device dev{};
    std::vector<std::uint8_t> band;
    std::vector<segment> mix;

    explicit bench_page(raster_format format) {
        dev.FORMAT = format;
        dev.WIDTH = 1920;
        dev.HEIGHT = 2640;
        dev.XRES = dev.YRES = 2;
        dev.BITWIDTH = 1;
        dev.BITHEIGHT = 8;
        dev.colbytes = 1;
        dev.rpw = 960;
        dev.rph = 1320;
        dev.minsize = 960;
        dev.nbyh = 34;
        dev.nsize = static_cast<std::uint16_t>(dev.minsize * dev.nbyh);
        band.assign(dev.nsize, 0);
        dev.band = band.data();
        dev.nrbase = dev.nrboty = 500;
        dev.nrtopy = 772;
        dev.nrleftx = 0;
        dev.nrrightx = dev.rpw;
        dev.nboty = static_cast<std::int16_t>(dev.nrboty * 2);
        dev.ntopy = static_cast<std::int16_t>(dev.nrtopy * 2);
        dev.nleftx = 0;
        dev.nrightx = dev.WIDTH;

        std::mt19937 rng(5);
        std::uniform_int_distribution<int> x(0, 1919), y(0, 2639), stroke(-24, 24);
        for (int i = 0; i < 200; ++i)  // long lines anywhere on the page
            mix.push_back({s16(x(rng)), s16(y(rng)), s16(x(rng)), s16(y(rng))});
        for (int i = 0; i < 2000; ++i) {  // strokes, most of them in the band
            const int sx = x(rng), sy = 900 + y(rng) % 700;
            mix.push_back({s16(sx), s16(sy), s16(sx + stroke(rng)), s16(sy + stroke(rng))});
        }
    }
    static std::int16_t s16(int v) { return static_cast<std::int16_t>(v); }
};

std::int64_t g_pixels = 0;
void count_pixel(band_context&, std::int16_t, std::int16_t) { ++g_pixels; }

void run(benchmark::State& state, raster_format format) {
    bench_page page(format);

    // The dots one pass over the mix sets, counted through the default runs.
    const format_routines counting{count_pixel, default_xrun, default_yrun, nullptr, nullptr};
    page.dev.fmt = &counting;
    band_context counted = band_of(page.dev, {}, 0);
    g_pixels = 0;
    for (const segment& s : page.mix) draw_line(counted, s.x0, s.y0, s.x1, s.y1);
    const std::int64_t per_pass = g_pixels;

    page.dev.fmt = format == FMT_EPSON8 ? &epson8_routines : &general_col_routines;
    band_context band = band_of(page.dev, {}, 0);
    for (auto _ : state) {
        for (const segment& s : page.mix) draw_line(band, s.x0, s.y0, s.x1, s.y1);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(
        static_cast<double>(per_pass) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["segments"] = benchmark::Counter(
        static_cast<double>(page.mix.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_DrawLineEpson8(benchmark::State& state) { run(state, FMT_EPSON8); }
void BM_DrawLineGeneral(benchmark::State& state) { run(state, FMT_GENERAL); }

BENCHMARK(BM_DrawLineEpson8);
BENCHMARK(BM_DrawLineGeneral);

}  // namespace
