// File positions are 64-bit: a page that starts past 2 or 4 GiB of a real
// (sparse) file prints every band from its own start, as it does near 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "device/descriptor.h"
#include "setup/setup.h"
#include "driver/run.h"
#include "output/control.h"
#include "platform/text_stream.h"
#include "page/page.h"
#include "reader/reader.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::dcs;
using test::esc_r;
using test::read_file;
using test::scratch_dir;

// A first page, then far away a second one of three bands whose lines cross
// every band seam.
const std::string head = dcs("WIDTH=64:HEIGHT=24:FORMAT=PCL:BINARY=TRUE:PREPAGE=<P>:POSTPAGE=<Q>") + "one\f";
const std::string far_page = esc_r("0;0;64;24", 'L') + esc_r("64;0;0;24", 'L') + "two";

// Prints head, then the far page read from `at`, with three bands a page;
// returns the printer bytes. The bytes between the two pages (a hole of
// zeros, ignored by the reader) are skipped with a seek, not read.
std::string print_with_page_at(std::int64_t at) {
    const std::string dir = scratch_dir();
    const std::string path = dir + "/job.prn";
    test::write_file(path, head);
    {
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        EXPECT_EQ(0, ::fseeko(f, static_cast<off_t>(at), SEEK_SET));
        std::fwrite(far_page.data(), 1, far_page.size(), f);
        std::fclose(f);
    }
    print_run run;
    run.oname = dir + "/out.bin";
    run.passes = 3;
    auto dev = std::make_unique<device>();
    print_session s(run, *dev);
    page_loop loop(s);
    auto in = open_text_file(path);
    s.in = in.get();
    check_print_file(s, path);
    EXPECT_EQ(1, print_page(loop));
    in->seek(at);
    EXPECT_EQ(0, print_page(loop));
    EXPECT_EQ(at, s.loop.TOPPOS);
    s.in = nullptr;
    device_reset(*dev);
    close_output(run.output);
    return read_file(dir + "/out.bin");
}

TEST(Positions, APagePastFourGiBPrintsLikeOneNearTheStart) {
    // Band workers would read the next page ahead while the first page's
    // bands are drawn: here that is gigabytes of the hole, which the test
    // then seeks past. Drawn on this thread, nothing is read ahead.
    const test::scoped_env one_thread("GELVANE_THREADS", "1");
    const std::string near = print_with_page_at(static_cast<std::int64_t>(head.size()));
    ASSERT_NE(std::string::npos, near.find("<P>"));
    for (std::int64_t at : {(std::int64_t{1} << 31) + 3, (std::int64_t{1} << 32) + 3, std::int64_t{5} << 30})
        EXPECT_EQ("", test::byte_diff(near, print_with_page_at(at))) << "page at " << at;
}

}  // namespace
}  // namespace gelvane
