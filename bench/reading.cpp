// The page loop's own share of a recorded page: reading a US Letter page at
// 300 dpi (5,000 line segments, 50 lines of stroke-font text) into a page
// record, with no band drawn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/descriptor.h"
#include "driver/run.h"
#include "setup/setup.h"
#include "page/page_record.h"
#include "platform/text_stream.h"
#include "reader/reader.h"
#include "render/drawing.h"

namespace {

using namespace gelvane;

std::string letter_pages(int pages) {
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> x(0, 2549), y(0, 3299), d(-212, 212), ch(0x21, 0x7E);
    std::string s = "\x1bPRFORMAT=PCL:BINARY=TRUE:WIDTH=2550:HEIGHT=3300:XRES=1:YRES=1:PRELINE=\\e*b:\x1b\\";
    char cmd[64];
    for (int p = 0; p < pages; ++p) {
        if (p > 0) s += '\f';
        s += "\x1bR0F\x1bR28;40S";
        for (int i = 0; i < 5000; ++i) {
            const int x0 = x(rng), y0 = y(rng);
            std::snprintf(cmd, sizeof cmd, "\x1bR%d;%d;%d;%dL", x0, y0, std::clamp(x0 + d(rng), 0, 2549),
                          std::clamp(y0 + d(rng), 0, 3299));
            s += cmd;
        }
        for (int l = 0; l < 50; ++l) {
            std::snprintf(cmd, sizeof cmd, "\x1bR60;%dM", 3240 - 64 * l);
            s += cmd;
            for (int k = 0; k < 80; ++k) s += k % 7 == 6 ? ' ' : static_cast<char>(ch(rng));
        }
    }
    return s;
}

void BM_ReadPageIntoRecord(benchmark::State& state) {
    constexpr int pages = 10;
    const std::string prn = letter_pages(pages);
    reset_program_state();
    device dev{};
    g_dev = &dev;
    g_oname = "/dev/null";
    std::unique_ptr<text_stream> in = open_text_memory(std::vector<std::uint8_t>(prn.begin(), prn.end()));
    g_ifp = in.get();
    check_print_file("bench");
    static page_record rec;
    g_recording = &rec;
    // The first reading takes the device description and sets the device up.
    rec.end();
    read_page_content();
    const std::int64_t first_page = g_ifp->tell();
    for (auto _ : state) {
        rec.end();
        if (read_page_content() == 0) g_ifp->seek(first_page);
        benchmark::DoNotOptimize(rec.band_count());
    }
    g_recording = nullptr;
    g_ifp = nullptr;
    device_reset();
    reset_program_state();
    state.counters["ms/page"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadPageIntoRecord)->Unit(benchmark::kMicrosecond);

// The same reading while band workers run: the page loop reads each page
// into one of two records, and after each page state.range(0) threads read
// the calls of its bands from the record, as band workers do, before the
// loop reads the page after next into the same memory. Those reads leave
// the record's lines in other cores' caches; only the reading is timed.
void BM_ReadPageAfterWorkersRead(benchmark::State& state) {
    constexpr int pages = 10;
    const int workers = static_cast<int>(state.range(0));
    const std::string prn = letter_pages(pages);
    reset_program_state();
    device dev{};
    g_dev = &dev;
    g_oname = "/dev/null";
    std::unique_ptr<text_stream> in = open_text_memory(std::vector<std::uint8_t>(prn.begin(), prn.end()));
    g_ifp = in.get();
    check_print_file("bench");
    static page_record recs[2];
    g_recording = &recs[0];
    recs[0].end();
    read_page_content();
    const std::int64_t first_page = g_ifp->tell();
    std::uint64_t page = 0;
    for (auto _ : state) {
        page_record& rec = recs[page++ % 2];
        g_recording = &rec;
        rec.end();
        if (read_page_content() == 0) g_ifp->seek(first_page);
        state.PauseTiming();
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&rec, w, workers] {
                std::int32_t sum = 0;
                for (int b = w; b < rec.band_count(); b += workers)
                    for (const std::uint32_t index : rec.ops_of(b)) sum += rec.op(index).a;
                benchmark::DoNotOptimize(sum);
            });
        for (std::thread& t : threads) t.join();
        state.ResumeTiming();
    }
    g_recording = nullptr;
    g_ifp = nullptr;
    device_reset();
    reset_program_state();
    state.counters["ms/page"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadPageAfterWorkersRead)->Arg(0)->Arg(14)->Unit(benchmark::kMicrosecond);

}  // namespace
