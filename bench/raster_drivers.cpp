// Speed of the EPSON8 direct band writers against the generic path, and of
// the five drivers sending a full band to an output that discards it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/drivers.h"
#include "render/bitmap.h"
#include "render/line.h"
#include "render/text.h"
#include "setup/setup.h"

namespace {

using namespace gelvane;

// One band of an EPSON8 page 960 dots wide: 32 byte rows, 256 dot rows.
struct epson8_page {
    device dev{};
    std::vector<std::uint8_t> band, linebuf;

    epson8_page() {
        dev.FORMAT = FMT_EPSON8;
        dev.BITWIDTH = 1;
        dev.BITHEIGHT = 8;
        dev.colbytes = 1;
        dev.XRES = dev.YRES = 1;
        dev.WIDTH = dev.rpw = dev.minsize = 960;
        dev.HEIGHT = dev.rph = 256;
        dev.nbyh = 32;
        dev.nsize = 960 * 32;
        dev.LINEWIDTH = 10000;
        band.assign(dev.nsize, 0);
        linebuf.assign(960, 0);
        dev.band = band.data();
        dev.linebuf = linebuf.data();
        dev.nrightx = dev.nrrightx = 960;
        dev.ntopy = dev.nrtopy = 256;
        dev.fmt = &epson8_routines;
        g_dev = &dev;
    }
};

std::vector<std::int16_t> random_lines(int n) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> x(0, 959), y(0, 255);
    std::vector<std::int16_t> v;
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 2; ++c) {
            v.push_back(static_cast<std::int16_t>(x(rng)));
            v.push_back(static_cast<std::int16_t>(y(rng)));
        }
    return v;
}

// EPSON8's setter with the default runs and TEXT's glyph drawing.
format_routines generic_epson8() {
    format_routines f = epson8_routines;
    f.xrun = default_xrun;
    f.yrun = default_yrun;
    f.textout = draw_bitmap_text_at;
    return f;
}

void draw_lines(benchmark::State& state, bool direct) {
    epson8_page page;
    const format_routines generic = generic_epson8();
    if (!direct) page.dev.fmt = &generic;
    band_context band = band_of(page.dev, {});
    const auto v = random_lines(256);
    for (auto _ : state) {
        for (std::size_t k = 0; k < v.size(); k += 4) draw_line(band, v[k], v[k + 1], v[k + 2], v[k + 3]);
        benchmark::DoNotOptimize(page.band.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
void BM_Epson8LinesDefaultRuns(benchmark::State& s) { draw_lines(s, false); }
void BM_Epson8LinesDirectRuns(benchmark::State& s) { draw_lines(s, true); }
BENCHMARK(BM_Epson8LinesDefaultRuns);
BENCHMARK(BM_Epson8LinesDirectRuns);

void draw_text(benchmark::State& state, bool direct) {
    epson8_page page;
    const format_routines generic = generic_epson8();
    if (!direct) page.dev.fmt = &generic;
    band_context band = band_of(page.dev, {});
    band.font = font_of(static_cast<int>(state.range(0)));
    const std::uint8_t s[] = "The quick brown fox jumps over the lazy dog 0123456789";
    const int n = static_cast<int>(sizeof s - 1);
    for (auto _ : state) {
        for (int line = 0; line < 8; ++line)
            band.fmt.textout(band, 0, static_cast<std::int16_t>(40 + 25 * line), 12, s, n);
        benchmark::DoNotOptimize(page.band.data());
    }
    state.SetItemsProcessed(state.iterations() * 8 * n);
}
void BM_Epson8TextGeneric(benchmark::State& s) { draw_text(s, false); }
void BM_Epson8TextDirect(benchmark::State& s) { draw_text(s, true); }
BENCHMARK(BM_Epson8TextGeneric)->Arg(1)->Arg(4);
BENCHMARK(BM_Epson8TextDirect)->Arg(1)->Arg(4);

void discard(void*, const std::uint8_t*, int count) { benchmark::DoNotOptimize(count); }

// A band half covered with a pattern, sent by one driver. The drivers that
// adjust bytes in place (GENERAL bias, PRINTRONIX) see the adjusted band
// again on the next round, as the page loop would not allow; the work per
// byte is the same.
void send_band(benchmark::State& state, void (*driver)(band_context&), std::int16_t bitheight) {
    epson8_page page;
    page.dev.BITHEIGHT = bitheight;
    page.dev.DATABIAS = 63;
    page.dev.LEFTMARGIN = 0;
    for (std::size_t k = 0; k < page.band.size(); ++k)
        page.band[k] = (k % 960) < 480 ? static_cast<std::uint8_t>((k * 7) & 0x3F) : 0;
    band_context band = band_of(page.dev, {discard, nullptr});
    for (auto _ : state) driver(band);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.band.size()));
}
void BM_SendGeneral(benchmark::State& s) { send_band(s, general_out, 6); }
void BM_SendSixel(benchmark::State& s) { send_band(s, sixel_out, 6); }
void BM_SendEpson8(benchmark::State& s) { send_band(s, epson8_out, 8); }
void BM_SendPrintronix(benchmark::State& s) { send_band(s, printronix_out, 1); }
void BM_SendPcl(benchmark::State& s) { send_band(s, pcl_out, 1); }
BENCHMARK(BM_SendGeneral);
BENCHMARK(BM_SendSixel);
BENCHMARK(BM_SendEpson8);
BENCHMARK(BM_SendPrintronix);
BENCHMARK(BM_SendPcl);

}  // namespace
