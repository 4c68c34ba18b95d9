// The physical resolution of a device's dots, which print files do not
// carry: given on the command line, written into previews and PDF pages.
#pragma once

#include <string>

namespace gelvane::view {

// Dots per inch across and down; they differ where dots are not square (an
// Epson at 120 x 72).
struct resolution {
    int x = 300;
    int y = 300;
    bool operator==(const resolution&) const = default;
};

// Parses "X" (both ways) or "XxY", each a whole number from 1 to 10000;
// false otherwise.
bool parse_resolution(const std::string& text, resolution& out);

}  // namespace gelvane::view
