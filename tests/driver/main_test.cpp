// The whole program in process: repeatable runs, every exit path cleaned
// up, and the descriptor allocation failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "device/descriptor.h"
#include "driver/run.h"
#include "output/control.h"
#include "page/page.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::dcs;
using test::esc_r;
using test::read_file;
using test::scratch_dir;
using test::write_file;

// Runs the program's entry point inside the test process and checks its status, messages and
// output bytes. SetUp points g_err and g_out at one memory stream, run() calls gelvane_main, and
// errors() hands back what reached that stream since the last call. Because the runs share one
// process, state left by one can show in the next, so two of the tests repeat a job and compare.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        saved_err_ = g_err;
        saved_out_ = g_out;
        err_ = open_memstream(&err_buf_, &err_len_);
        g_err = err_;
        g_out = err_;
    }
    void TearDown() override {
        // The globals go back first so that they don't point at a closed stream. The buffer is
        // freed only after fclose, which may still move it.
        g_err = saved_err_;
        g_out = saved_out_;
        std::fclose(err_);
        std::free(err_buf_);
    }
    int run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"gelvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        return gelvane_main(argv);
    }
    std::string errors() {
        // The flush brings err_buf_ and err_len_ up to date; without it the copy could miss text.
        std::fflush(err_);
        std::string s(err_buf_, err_len_);
        std::fclose(err_);
        std::free(err_buf_);
        err_buf_ = nullptr;
        err_len_ = 0;
        err_ = open_memstream(&err_buf_, &err_len_);
        g_err = g_out = err_;
        return s;
    }

    // Relative, since an argument starting with '/' is an option.
    std::string dir_ = std::filesystem::relative(scratch_dir()).string();

private:
    std::FILE* saved_err_ = nullptr;
    std::FILE* saved_out_ = nullptr;
    std::FILE* err_ = nullptr;
    char* err_buf_ = nullptr;
    std::size_t err_len_ = 0;
};

// The file descriptors the process holds.
std::size_t open_descriptors() {
    std::size_t n = 0;
    // The iterator's own descriptor is in each count, so it cancels out when two counts are
    // compared.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST_F(InProcess, RunsAgainAlikeAndLeavesNothingOpen) {
    const std::size_t before = open_descriptors();
    std::string in = dir_ + "/a.prn", out = dir_ + "/out.bin";
    // y counts up from the bottom: with HEIGHT=4, y=3 is the row sent first, so page one is FF,
    // two empty rows, then 80 for the dot at 0;0.
    write_file(in, dcs("FORMAT=GENERAL:WIDTH=8:HEIGHT=4:BITWIDTH=8:BINARY=TRUE:INI=<I>:PRELINE=(:POSTLINE=)") +
                       esc_r("0;3;7;3", 'L') + esc_r("0;0;0;0", 'L') + "\f" + esc_r("0;3;0;0", 'L'));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, run({"/p", "2", "/o", out, in}));
        EXPECT_EQ("", errors());
        // Rows top first: a full top row and one dot, then a column.
        EXPECT_EQ("<I>(\xff)()()(\x80)(\x80)(\x80)(\x80)(\x80)", read_file(out));
        EXPECT_EQ(before, open_descriptors());
    }
}

TEST_F(InProcess, FatalErrorMidRunIsCleanedUp) {
    const std::size_t before = open_descriptors();
    std::string in = dir_ + "/a.prn", out = dir_ + "/out.bin";
    std::string head = dcs("FORMAT=PCL:WIDTH=8:HEIGHT=2:BINARY=TRUE:PREPAGE=<P>:PRELITERAL=[");
    // The second head, after the form feed, raises the error when page one is already complete.
    write_file(in, head + esc_r("", '"') + "kept" + "\x1b\"" + "\f" + head);
    EXPECT_EQ(1, run({"/o", out, "/d", in}));
    EXPECT_EQ("gelvane error: " + in + ": More than one initialization command.\n", errors());
    // Page one's two blank rows are still written, each as 1W and a zero byte.
    EXPECT_EQ(std::string("<P>[kept1W") + '\0' + "1W" + '\0', read_file(out));
    EXPECT_TRUE(test::file_exists(in));
    EXPECT_EQ(before, open_descriptors());
}

std::size_t g_refuse_size = 0;
// Only a request of exactly g_refuse_size bytes fails; other sizes go to malloc.
void* refusing_alloc(std::size_t size) { return size == g_refuse_size ? nullptr : std::malloc(size); }

TEST_F(InProcess, DescriptorAllocationFailure) {
    std::string in = dir_ + "/a.prn";
    write_file(in, dcs("FORMAT=PCL:WIDTH=8:HEIGHT=2"));
    g_refuse_size = sizeof(device);
    alloc_fn saved = set_allocator(refusing_alloc);
    int status = run({"/d", in});
    // Put back before the checks, so later tests don't meet the refusing allocator.
    set_allocator(saved);
    EXPECT_EQ(1, status);
    EXPECT_EQ("gelvane error: Not enough memory for raster descriptor.\n", errors());
    EXPECT_TRUE(test::file_exists(in));
}

// Each run starts from the run's and the session's start values, whatever
// the run before it left: its copies, the INI it sent, where its page began.
TEST_F(InProcess, EachRunStartsAfresh) {
    std::string in = dir_ + "/a.prn", out = dir_ + "/out.bin";
    write_file(in, dcs("FORMAT=PCL:WIDTH=8:HEIGHT=1:BINARY=TRUE:INI=<I>:FINI=<F>") + "\f");
    EXPECT_EQ(0, run({"/o", out, "/c", "3", in}));
    const std::string three = read_file(out);
    EXPECT_EQ(0, run({"/o", out, in}));
    const std::string one = read_file(out);
    ASSERT_EQ("<I>", one.substr(0, 3));
    // One copy is what follows the three bytes of INI, so /c 3 must give <I> once and this text
    // three times.
    const std::string copy = one.substr(3);
    EXPECT_EQ("<I>" + copy + copy + copy, three);
    EXPECT_EQ(0, run({"/o", out, in}));
    EXPECT_EQ(one, read_file(out));
}

}  // namespace
}  // namespace gelvane
