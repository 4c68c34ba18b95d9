// A band worker that runs out of memory while it encodes its band leaves
// the band to the page loop, which draws and sends it itself: the page
// prints as the reference prints it. A worker allocates only for a count
// field too long for a string's own room, so this test's allocator refuses
// allocations of that size on every thread but the page loop's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "driver/run.h"
#include "support/harness.h"

namespace {

// Allocations of these sizes fail off the page loop's thread while armed:
// the string of a count field of 1000 digits, with its terminator, as the
// library may round it.
constexpr std::size_t refused_low = 1001, refused_high = 1003;
std::atomic<bool> g_armed{false};
std::atomic<int> g_refused{0};
std::thread::id g_page_loop_thread;

}  // namespace

void* operator new(std::size_t size) {
    if (g_armed.load(std::memory_order_relaxed) && size >= refused_low && size <= refused_high &&
        std::this_thread::get_id() != g_page_loop_thread) {
        g_refused.fetch_add(1);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement's pair: what it took from malloc goes back to free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace gelvane {
namespace {

using test::dcs;
using test::esc_r;

// Prints prn to a file in process with the given GELVANE_THREADS; the
// printer bytes, or "" with the messages in err when the run failed.
std::string print(const std::string& prn, const char* threads, std::string& err) {
    const std::string dir = test::scratch_dir();
    const std::string in = dir + "/in.prn", out = dir + "/out.bin";
    test::write_file(in, prn);
    std::remove(out.c_str());
    ::setenv("GELVANE_THREADS", threads, 1);
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* messages = open_memstream(&buf, &len);
    std::FILE* const saved = g_err;
    g_err = messages;
    g_page_loop_thread = std::this_thread::get_id();
    g_armed = true;
    const int status = gelvane_main({"gelvane", "/o", out, "/p", "4", in});
    g_armed = false;
    g_err = saved;
    std::fclose(messages);
    err.assign(buf, len);
    std::free(buf);
    ::unsetenv("GELVANE_THREADS");
    return status == 0 ? test::read_file(out) : "";
}

TEST(WorkerMemory, ABandWhoseWorkerRanShortPrintsAsTheReference) {
    // GENERAL rows with a count field of 1000 digits before every piece,
    // on pages of four bands each.
    std::string lines;
    for (int y = 0; y <= 200; y += 25)
        lines += esc_r("0;" + std::to_string(y) + ";120;" + std::to_string(200 - y), 'L');
    const std::string prn = dcs("FORMAT=GENERAL:WIDTH=120:HEIGHT=200:BITWIDTH=8:BINARY=TRUE:COUNTDESIRED=TRUE:"
                                "COUNTLENGTH=1000:PRELINE=<:POSTLINE=>") +
                            lines + "\f" + lines + "\f" + lines;
    std::string err;
    g_refused = 0;
    const std::string reference = print(prn, "1", err);
    ASSERT_NE("", reference) << err;
    EXPECT_EQ(0, g_refused.load()) << "the page loop alone draws the reference";
    for (const char* threads : {"2", "4"}) {
        g_refused = 0;
        const std::string got = print(prn, threads, err);
        EXPECT_GT(g_refused.load(), 0) << threads << " threads: no worker ran short";
        EXPECT_EQ("", err) << threads << " threads";
        EXPECT_TRUE(got == reference) << threads << " threads: " << got.size() << " bytes, the reference "
                                      << reference.size();
    }
}

}  // namespace
}  // namespace gelvane
