// A run whose output fails stops at once on every path, even while a page
// of gigabytes is being read: the reading stops where it next refills its
// buffer, whichever thread reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace gelvane {
namespace {

using test::dcs;
using test::esc_r;

// An ordinary page whose printer bytes fill several output buffers, then a
// page of 4 GiB, nearly all of it a hole read as zero bytes.
std::string write_sparse_job(const std::string& dir) {
    std::string first = dcs("WIDTH=2400:HEIGHT=3200:FORMAT=PCL:BINARY=TRUE");
    for (int y = 0; y <= 3200; y += 40) first += esc_r("0;" + std::to_string(y) + ";2400;" + std::to_string(3200 - y), 'L');
    first += "\f";
    const std::string path = dir + "/sparse.prn";
    test::write_file(path, first);
    std::filesystem::resize_file(path, std::uintmax_t{4} << 30);
    return path;
}

TEST(ReadingStop, AFailedOutputStopsTheRunWithinTwoSecondsOnEveryPath) {
    const std::string dir = test::scratch_dir();
    write_sparse_job(dir);
    const std::vector<std::vector<std::string>> paths = {
        {"GELVANE_REPLAY=reread"}, {"GELVANE_THREADS=1"}, {"GELVANE_THREADS=2"},
        {"GELVANE_THREADS=3"},     {"GELVANE_THREADS=7"}, {},
    };
    for (const auto& env : paths) {
        const std::string name = env.empty() ? "all threads" : env[0];
        const auto start = std::chrono::steady_clock::now();
        const test::run_result r = test::run_program(dir, {GELVANE_EXE, "/o", "/dev/full", "sparse.prn"}, env);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(1, r.status) << name;
        EXPECT_EQ("gelvane error: Error writing output file /dev/full.\n", r.err) << name;
        // Reading the whole hole takes seconds; stopping takes milliseconds.
        EXPECT_LT(took, std::chrono::seconds(2)) << name << " read on after the output failed";
    }
}

}  // namespace
}  // namespace gelvane
