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
#include "output/control.h"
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

// A document of letter pages open as a run has it: the device is set up by
// the reading of the first page (into rec), and read_page goes on from the
// second, back to it after the last.
class open_document {
public:
    open_document(int pages, page_record& rec) : prn_(letter_pages(pages)) {
        run_.oname = "/dev/null";
        in_ = open_text_memory(std::vector<std::uint8_t>(prn_.begin(), prn_.end()));
        session_.in = in_.get();
        check_print_file(session_, "bench");
        read_page(rec);
        first_page_ = session_.in->tell();
    }
    ~open_document() {
        session_.recording = nullptr;
        session_.in = nullptr;
        device_reset(dev_);
        close_output(run_.output);
    }
    open_document(const open_document&) = delete;
    open_document& operator=(const open_document&) = delete;

    // Reads the next page into rec.
    void read_page(page_record& rec) {
        session_.recording = &rec;
        rec.forget();
        if (read_page_content(session_) == 0) session_.in->seek(first_page_);
    }

private:
    std::string prn_;
    device dev_{};
    print_run run_;
    print_session session_{run_, dev_};
    std::unique_ptr<text_stream> in_;
    std::int64_t first_page_ = 0;
};

void count_pages(benchmark::State& state) {
    state.counters["ms/page"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadPageIntoRecord(benchmark::State& state) {
    static page_record rec;
    open_document doc(10, rec);
    for (auto _ : state) {
        doc.read_page(rec);
        benchmark::DoNotOptimize(rec.band_count());
    }
    count_pages(state);
}
BENCHMARK(BM_ReadPageIntoRecord)->Unit(benchmark::kMicrosecond);

// The same reading while band workers run: the page loop reads each page
// into one of two records, and after each page state.range(0) threads read
// the calls of its bands from the record, as band workers do, before the
// loop reads the page after next into the same memory. Those reads leave
// the record's lines in other cores' caches; only the reading is timed.
void BM_ReadPageAfterWorkersRead(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    static page_record recs[2];
    open_document doc(10, recs[0]);
    std::uint64_t page = 0;
    for (auto _ : state) {
        page_record& rec = recs[page++ % 2];
        doc.read_page(rec);
        state.PauseTiming();
        rec.sort_into_bands();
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
    count_pages(state);
}
BENCHMARK(BM_ReadPageAfterWorkersRead)->Arg(0)->Arg(14)->Unit(benchmark::kMicrosecond);

}  // namespace
