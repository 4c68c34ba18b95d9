// Speed of the EPSON8 direct band writers against the generic path, of
// the five drivers sending a full band to an output that discards it, and
// of the PCL row encoder on a page of the end-to-end bench document's kind,
// row by row and in bands as the band workers and the page loop share it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/drivers.h"
#include "output/pcl.h"
#include "device/print_run.h"
#include "output/pcl_bands.h"
#include "output/raster_row.h"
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
    band_context band = band_of(page.dev, {}, 0);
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
    band_context band = band_of(page.dev, {}, 0);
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
    band_context band = band_of(page.dev, {discard, nullptr}, 0);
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

// A US Letter page at 300 dpi as PCL rows (319 bytes, left dot in bit 7),
// with 5,000 thin segments up to 0.7 inch long, as bench/e2e.py draws.
std::vector<std::uint8_t> dense_page(int& rows, int& size) {
    rows = 3300;
    size = 319;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(rows * size), 0);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> x(0, 2549), y(0, rows - 1), d(-210, 210);
    for (int k = 0; k < 5000; ++k) {
        const int x0 = x(rng), y0 = y(rng);
        const int x1 = std::clamp(x0 + d(rng), 0, 2549), y1 = std::clamp(y0 + d(rng), 0, rows - 1);
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int t = 0; t <= steps; ++t) {
            const int px = steps ? x0 + (x1 - x0) * t / steps : x0, py = steps ? y0 + (y1 - y0) * t / steps : y0;
            page[static_cast<std::size_t>(py * size + px / 8)] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
        }
    }
    return page;
}

// Every row of the page through the encoder, top first, in one setting.
void encode_page(benchmark::State& state) {
    int rows = 0, size = 0;
    const std::vector<std::uint8_t> page = dense_page(rows, size);
    const auto c = static_cast<std::uint8_t>(state.range(0));
    pcl_encoder e;
    run_output not_the_output;
    std::int64_t sent = 0;
    for (auto _ : state) {
        e.start_pass(size);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* row = page.data() + static_cast<std::size_t>(r * size);
            const pcl_transfer t = e.encode(row, row_length(row, size), c);
            sent += t.count;
        }
        sent += e.end_pass();
    }
    benchmark::DoNotOptimize(sent);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
    state.counters["sent/page"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
}
BENCHMARK(encode_page)->Name("BM_PclEncodePage")->Arg(COMPRESSION_TIFF)->Arg(COMPRESSION_DELTA)
    ->Arg(COMPRESSION_REPLACEMENT)->Arg(COMPRESSION_AUTO)->Unit(benchmark::kMillisecond);

// The dense page in bands of 102 rows (as the raster plan cuts it), each
// band's rows in a buffer of its own, bottom row first.
struct banded_page {
    device dev{};
    std::vector<std::vector<std::uint8_t>> bands;

    explicit banded_page(std::uint8_t compression) {
        int rows = 0, size = 0;
        const std::vector<std::uint8_t> page = dense_page(rows, size);
        const int nbyh = 32767 / size;
        dev.minsize = static_cast<std::int16_t>(size);
        dev.nbyh = static_cast<std::int16_t>(nbyh);
        dev.nsize = static_cast<std::uint16_t>(size * nbyh);
        dev.rph = static_cast<std::int16_t>(rows);
        dev.nrph = static_cast<std::int16_t>(nbyh);
        dev.YRES = 1;
        dev.COMPRESSION = compression;
        for (int top = 0; top < rows; top += nbyh) {
            std::vector<std::uint8_t> band(static_cast<std::size_t>(size * nbyh), 0);
            for (int i = 0; i < nbyh && top + i < rows; ++i)
                std::copy_n(page.begin() + (top + i) * size, size, band.begin() + (nbyh - 1 - i) * size);
            bands.push_back(std::move(band));
        }
    }
    // Band k at its window, sending to out.
    band_context band(std::size_t k, byte_sink out) {
        band_context b = band_of(dev, out, 0);
        b.rows = bands[k].data();
        b.win.nrtopy = static_cast<std::int16_t>(dev.rph - static_cast<int>(k) * dev.nbyh);
        b.nrbase = static_cast<std::int16_t>(b.win.nrtopy - dev.nbyh);
        return b;
    }
};

// Bytes written into room made once, as a band worker writes its band's
// bytes (a vector insert for each piece would cost more than the copy).
struct byte_store {
    byte_buffer bytes;
    std::size_t used = 0;
    static void add(void* to, const std::uint8_t* b, int n) {
        auto& s = *static_cast<byte_store*>(to);
        const auto count = static_cast<std::size_t>(n);
        if (s.bytes.size() - s.used < count) s.bytes.resize(std::max(2 * s.bytes.size(), s.used + count));
        std::memcpy(s.bytes.data() + s.used, b, count);
        s.used += count;
    }
};

// The band workers' share of a compressed page: every band's rows after
// the first, in each version.
void encode_bands(benchmark::State& state) {
    banded_page page(static_cast<std::uint8_t>(state.range(0)));
    std::vector<pcl_band_code> codes(page.bands.size());
    std::vector<byte_store> out(page.bands.size());
    for (auto& c : codes) prepare_pcl_band_code(c, page.dev);
    for (auto _ : state) {
        for (std::size_t k = 0; k < page.bands.size(); ++k) {
            out[k].used = 0;
            band_context b = page.band(k, {byte_store::add, &out[k]});
            pcl_encode_band(b, codes[k]);
        }
    }
    std::size_t versions = 0;
    for (auto& c : codes) versions += static_cast<std::size_t>(c.count);
    state.counters["versions/band"] = static_cast<double>(versions) / static_cast<double>(codes.size());
}
BENCHMARK(encode_bands)->Name("BM_PclEncodeBandsAhead")->Arg(COMPRESSION_DELTA)->Arg(COMPRESSION_AUTO)
    ->Unit(benchmark::kMillisecond);

// The page loop's share: each band's first row and the version sent.
void send_bands(benchmark::State& state) {
    banded_page page(static_cast<std::uint8_t>(state.range(0)));
    std::vector<pcl_band_code> codes(page.bands.size());
    std::vector<byte_store> ahead(page.bands.size());
    for (std::size_t k = 0; k < page.bands.size(); ++k) {
        prepare_pcl_band_code(codes[k], page.dev);
        band_context b = page.band(k, {byte_store::add, &ahead[k]});
        pcl_encode_band(b, codes[k]);
    }
    run_output not_the_output;
    std::int64_t sent = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < page.bands.size(); ++k) {
            band_context b = page.band(k, {discard, nullptr});
            pcl_send_band(b, codes[k], ahead[k].bytes, not_the_output);
        }
        ++sent;
    }
    benchmark::DoNotOptimize(sent);
}
BENCHMARK(send_bands)->Name("BM_PclSendBandsAhead")->Arg(COMPRESSION_DELTA)->Arg(COMPRESSION_AUTO)
    ->Unit(benchmark::kMillisecond);

}  // namespace
