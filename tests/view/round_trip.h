// The round trip of the previewer's tests: print with the executable,
// decode the stream, compare with the preview.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "view/decode.h"
#include "view/preview.h"

namespace gelvane::view::test {

// Prints prn with gelvane (/p passes when given), decodes the stream with
// the description read from prn, previews prn, and compares every page.
// Returns the pages for further checks.
// A stream whose description cannot frame its rows (no count, PRELINE or
// POSTLINE) is not decoded: *undecodable is set, or the test fails.
inline std::vector<preview_page> expect_round_trip(const std::string& what, const std::string& prn, int passes = 0,
                                            bool* undecodable = nullptr) {
    std::vector<std::string> args;
    if (passes) args = {"/p", std::to_string(passes)};
    auto run = gelvane::test::run_gelvane(prn, args);
    EXPECT_EQ(0, run.status) << what << ": " << run.err;
    if (run.status != 0) return {};
    device_description dev = read_device_description(prn, preview_options{passes});
    decode_result decoded;
    try {
        decoded = decode_stream(dev.FORMAT, &dev, run.output);
    } catch (const decode_error& e) {
        ADD_FAILURE() << what << ": " << e.what();
        return {};
    } catch (const std::invalid_argument& e) {
        if (undecodable) *undecodable = true;
        else ADD_FAILURE() << what << ": " << e.what();
        return {};
    }
    std::vector<preview_page> pages = preview_bytes(prn, preview_options{passes});
    EXPECT_EQ(pages.size(), decoded.pages.size()) << what;
    for (std::size_t i = 0; i < pages.size() && i < decoded.pages.size(); ++i) {
        EXPECT_EQ(pages[i].passes.size(), decoded.pages[i].passes.size()) << what << " page " << i + 1;
        for (std::size_t p = 0; p < pages[i].passes.size() && p < decoded.pages[i].passes.size(); ++p)
            EXPECT_EQ("", image_diff(decoded.pages[i].passes[p], pages[i].passes[p]))
                << what << ": page " << i + 1 << ", pass " << p;
    }
    return pages;
}

}  // namespace gelvane::view::test
