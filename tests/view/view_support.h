// Helpers of the previewer's tests: images drawn as text, the executables,
// the example devices, and peer programs that may be missing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "view/decode.h"

namespace gelvane::view::test {

// An image from rows of text, top row first: '#' is a dot, anything else
// blank.
inline bitmap art(const std::vector<std::string>& rows) {
    bitmap b(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') b.set(x, y);
    return b;
}

// The image as rows of text, for failure messages.
inline std::string show(const bitmap& b) {
    std::string s;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) s += b.get(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

inline std::string view_exe() {
    return (std::filesystem::path(GELVANE_EXE).parent_path() / "gelvane-view").string();
}

inline std::string source_path(const std::string& rel) { return std::string(GELVANE_SOURCE_DIR) + "/" + rel; }

// The Device-initialization command of an example device.
inline std::string example_device(const std::string& name) {
    return gelvane::test::read_file(source_path("examples/devices/" + name));
}

// The full path of an installed program, or "" when it is missing.
inline std::string find_program(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string p = std::string(dir) + "/" + name;
        if (gelvane::test::file_exists(p)) return p;
    }
    return "";
}

}  // namespace gelvane::view::test

// Declares var as the path of an installed peer program, or skips the test
// with what to install when the program is missing.
#define REQUIRE_PROGRAM(var, name)              \
    const std::string var = find_program(name); \
    if (var.empty()) GTEST_SKIP() << name " is not installed (Debian: see tools/setup-deps)"
