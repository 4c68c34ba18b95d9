// Whole runs: every NAME.prn in this folder is printed by the executable and
// its output bytes, trace, messages and exit status are compared with the
// files beside it. GELVANE_UPDATE_GOLDEN=1 rewrites them instead (see
// tools/update-golden); review the diff before committing.
//
//   NAME.prn     the print file
//   NAME.args    optional: extra arguments, one per line, put before the file
//   NAME.out     expected bytes of the /o output file
//   NAME.stdout  optional: expected standard output (trace lines)
//   NAME.err     optional: expected error stream (absent means empty)
//   NAME.status  optional: expected exit status (absent means 0)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace fs = std::filesystem;
using namespace gelvane::test;

namespace {

std::string golden_dir() { return std::string(GELVANE_SOURCE_DIR) + "/tests/golden"; }

std::vector<std::string> golden_names() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(golden_dir()))
        if (e.path().extension() == ".prn") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> read_args(const std::string& base) {
    std::vector<std::string> args;
    if (!file_exists(base + ".args")) return args;
    std::string text = read_file(base + ".args"), line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty()) args.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) args.push_back(line);
    return args;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, RunMatches) {
    std::string base = golden_dir() + "/" + GetParam();
    run_result r = run_gelvane(read_file(base + ".prn"), read_args(base));
    std::string status = std::to_string(r.status) + "\n";
    if (std::getenv("GELVANE_UPDATE_GOLDEN")) {
        write_file(base + ".out", r.output);
        if (!r.out.empty() || file_exists(base + ".stdout")) write_file(base + ".stdout", r.out);
        if (!r.err.empty() || file_exists(base + ".err")) write_file(base + ".err", r.err);
        if (r.status != 0 || file_exists(base + ".status")) write_file(base + ".status", status);
        return;
    }
    EXPECT_EQ("", byte_diff(read_file(base + ".out"), r.output)) << "output bytes of " << GetParam();
    std::string want_out = file_exists(base + ".stdout") ? read_file(base + ".stdout") : "";
    EXPECT_EQ(want_out, r.out) << "standard output of " << GetParam();
    std::string want_err = file_exists(base + ".err") ? read_file(base + ".err") : "";
    EXPECT_EQ(want_err, r.err) << "error stream of " << GetParam();
    std::string want_status = file_exists(base + ".status") ? read_file(base + ".status") : "0\n";
    EXPECT_EQ(want_status, status) << "exit status of " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden, ::testing::ValuesIn(golden_names()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
