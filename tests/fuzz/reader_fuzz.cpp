// Fuzz target: any bytes as a print file, through the reader, the device
// description, the page loop, drawing and the drivers, in process. Fatal
// errors are the expected outcome for most inputs; crashes, hangs and
// sanitizer reports are what the fuzzer looks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "setup/setup.h"
#include "driver/run.h"
#include "output/control.h"
#include "page/page.h"
#include "reader/reader.h"

using namespace gelvane;

namespace {

// Keeps each input's work bounded: a page of millions of dots replayed in
// thousands of bands is legitimate but too slow to fuzz usefully.
void limit_work() {
    std::int64_t dots = static_cast<std::int64_t>(g_dev->rpw) * g_dev->rph;
    if (dots > (1 << 22) || g_dev->npasses * g_dev->COLORPASSES > 64) fatal_error("fuzz: page too large");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    reset_program_state();
    g_err = devnull;
    g_out = devnull;
    g_trace = size % 3 == 0 ? std::int16_t{-1} : std::int16_t{0};
    g_oname = "/dev/null";
    g_setup_hook = limit_work;
    static device dev;
    dev = device{};
    g_dev = &dev;
    auto stream = open_text_memory(std::vector<std::uint8_t>(data, data + size));
    g_ifp = stream.get();
    try {
        check_print_file("fuzz.prn");
        while (print_page() == 1) band_top();
    } catch (const fatal&) {
    }
    g_ifp = nullptr;
    device_reset();
    close_output();
    g_setup_hook = nullptr;
    return 0;
}
