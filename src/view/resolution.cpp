// Reading a resolution from the command line.
#include "view/resolution.h"

namespace gelvane::view {

namespace {

// Splits the text at its first x and reads each side as plain digits, so signs, blanks and a
// second x are refused; the five-digit limit keeps n within int.
bool whole_number(const std::string& s, int& n) {
    if (s.empty() || s.size() > 5) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 10000;
}

}  // namespace

bool parse_resolution(const std::string& text, resolution& out) {
    const std::size_t by = text.find('x');
    // Filled apart from out, so a bad second number leaves the caller's value unchanged.
    resolution r;
    if (by == std::string::npos) {
        if (!whole_number(text, r.x)) return false;
        r.y = r.x;
    } else if (!whole_number(text.substr(0, by), r.x) || !whole_number(text.substr(by + 1), r.y)) {
        return false;
    }
    out = r;
    return true;
}

}  // namespace gelvane::view
