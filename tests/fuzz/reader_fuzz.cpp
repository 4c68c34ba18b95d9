// Fuzz target: any bytes as a print file, through the reader, the device
// description, the page loop, drawing and the drivers, in process. Fatal
// errors are the expected outcome for most inputs; crashes, hangs and
// sanitizer reports are what the fuzzer looks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/fatal.h"
#include "device/descriptor.h"
#include "setup/setup.h"
#include "driver/run.h"
#include "output/control.h"
#include "page/band_workers.h"
#include "page/page.h"
#include "reader/reader.h"

using namespace gelvane;

namespace {

// Keeps each input's work bounded: a page of millions of dots replayed in
// thousands of bands is legitimate but too slow to fuzz usefully.
void limit_work(print_session& s) {
    const device& d = s.dev;
    std::int64_t dots = static_cast<std::int64_t>(d.rpw) * d.rph;
    if (dots > (1 << 22) || d.npasses * d.COLORPASSES > 64) fatal_error("fuzz: page too large");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    forget_run_settings();
    g_err = devnull;
    g_out = devnull;
    // Each input is a run of its own, from a fresh run and session; every
    // third one traced.
    print_run run;
    run.trace = size % 3 == 0 ? std::int16_t{-1} : std::int16_t{0};
    run.oname = "/dev/null";
    run.setup_hook = limit_work;
    static device dev;
    dev = device{};
    print_session s(run, dev);
    page_loop loop(s);
    auto stream = open_text_memory(std::vector<std::uint8_t>(data, data + size));
    s.in = stream.get();
    try {
        check_print_file(s, "fuzz.prn");
        while (print_page(loop) == 1) {
        }
    } catch (const fatal&) {
    }
    loop.forget_ahead();
    s.in = nullptr;
    device_reset(dev);
    close_output(run.output);
    return 0;
}
