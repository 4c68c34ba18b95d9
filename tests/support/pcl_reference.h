// A PCL raster reader of the tests' own, written from the printer
// language's description of raster graphics and sharing nothing with the
// encoder or with gelvane-view's decoder: it plays the printer. It keeps
// the seed row and the compression mode as a printer does and gives each
// page as its rows of bytes, top first, trailing zero bytes dropped.
//
// Read: ESC E (reset), ESC * r # A (start raster: blank seed row), ESC * r
// B and C (end raster; C also puts compression back to mode 0), ESC * b #
// M (compression mode 0, 2, 3 or 9), ESC * b # W (a row), ESC * b # Y
// (blank rows, blank seed row), form feed (end of page); other escape
// sequences are passed over. Anything it cannot read throws
// std::runtime_error naming the offset.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace gelvane::test {

using pcl_row = std::vector<std::uint8_t>;
using pcl_page = std::vector<pcl_row>;

class pcl_printer {
public:
    std::vector<pcl_page> pages;
    int mode_commands = 0;  // ESC * b # M seen

    explicit pcl_printer(const std::string& stream) : s_(stream) {
        while (p_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[p_]);
            if (c == 0x1B) {
                escape();
            } else if (c == 0x0C) {
                ++p_;
                eject();
            } else {
                fail("a byte outside any command");
            }
        }
        if (!page_.empty()) eject();
    }

private:
    const std::string& s_;
    std::size_t p_ = 0;
    pcl_page page_;
    pcl_row seed_;
    int mode_ = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("offset " + std::to_string(p_) + ": " + what);
    }
    std::uint8_t next() {
        if (p_ >= s_.size()) fail("the stream ends inside a command");
        return static_cast<std::uint8_t>(s_[p_++]);
    }

    void eject() {
        pages.push_back(page_);
        page_.clear();
    }

    void escape() {
        ++p_;
        const std::uint8_t a = next();
        if (a == 'E') {
            if (!page_.empty()) eject();
            mode_ = 0;
            seed_.clear();
            return;
        }
        if (a < 0x21 || a > 0x2F) return;  // a two-byte sequence
        const std::uint8_t group = next();
        for (;;) {
            long value = 0;
            bool sign = false;
            for (;;) {
                const std::uint8_t d = next();
                if (d == '+' || d == '-' || d == '.') {
                    sign = true;
                    continue;
                }
                if (d < '0' || d > '9') {
                    --p_;
                    break;
                }
                value = value * 10 + (d - '0');
                if (value > 1000000) fail("a value too large");
            }
            (void)sign;
            const std::uint8_t letter = next();
            const bool last = letter >= 'A' && letter <= 'Z';
            const std::uint8_t up = static_cast<std::uint8_t>(letter & ~0x20);
            if (a == '*' && group == 'b' && up == 'W') {
                transfer(static_cast<std::size_t>(value));
            } else if (a == '*' && group == 'b' && up == 'M') {
                mode_ = static_cast<int>(value);
                ++mode_commands;
            } else if (a == '*' && group == 'b' && up == 'Y') {
                for (long k = 0; k < value; ++k) page_.emplace_back();
                seed_.clear();
            } else if (a == '*' && group == 'r' && up == 'A') {
                seed_.clear();
            } else if (a == '*' && group == 'r' && up == 'C') {
                mode_ = 0;
            } else if (up == 'W') {
                p_ += static_cast<std::size_t>(value);  // data of another command
            }
            if (last) return;
        }
    }

    // One row transfer of n data bytes in the current mode.
    void transfer(std::size_t n) {
        if (s_.size() - p_ < n) fail("the stream ends inside a row's data");
        const std::size_t end = p_ + n;
        pcl_row row;
        switch (mode_) {
        case 0:
            row.assign(s_.begin() + static_cast<long>(p_), s_.begin() + static_cast<long>(end));
            p_ = end;
            break;
        case 2:
            while (p_ < end) {
                const int control = static_cast<std::int8_t>(next());
                if (control >= 0) {
                    for (int k = 0; k <= control; ++k) row.push_back(next_in(end));
                } else if (control != -128) {
                    const std::uint8_t b = next_in(end);
                    for (int k = 0; k < 1 - control; ++k) row.push_back(b);
                }
            }
            break;
        case 3:
            row = seed_;
            for (std::size_t at = 0; p_ < end;) {
                const std::uint8_t command = next();
                const std::size_t bytes = (command >> 5) + 1u;
                std::size_t skip = command & 0x1Fu;
                if (skip == 31) skip += extension(end);
                at += skip;
                for (std::size_t k = 0; k < bytes; ++k) put(row, at++, next_in(end));
            }
            break;
        case 9:
            row = seed_;
            for (std::size_t at = 0; p_ < end;) {
                const std::uint8_t command = next();
                if (command & 0x80) {
                    std::size_t skip = (command >> 5) & 3u, times = command & 0x1Fu;
                    if (skip == 3) skip += extension(end);
                    if (times == 31) times += extension(end);
                    times += 2;
                    at += skip;
                    const std::uint8_t b = next_in(end);
                    for (std::size_t k = 0; k < times; ++k) put(row, at++, b);
                } else {
                    std::size_t skip = (command >> 3) & 15u, bytes = command & 7u;
                    if (skip == 15) skip += extension(end);
                    if (bytes == 7) bytes += extension(end);
                    bytes += 1;
                    at += skip;
                    for (std::size_t k = 0; k < bytes; ++k) put(row, at++, next_in(end));
                }
            }
            break;
        default:
            fail("compression mode " + std::to_string(mode_) + " is not read here");
        }
        seed_ = row;
        while (!row.empty() && row.back() == 0) row.pop_back();
        page_.push_back(row);
    }

    std::uint8_t next_in(std::size_t end) {
        if (p_ >= end) fail("a command runs past its row's data");
        return next();
    }
    // Further bytes of an offset or count: each added, 255 meaning more.
    std::size_t extension(std::size_t end) {
        std::size_t sum = 0;
        for (std::uint8_t b = 255; b == 255;) {
            b = next_in(end);
            sum += b;
        }
        return sum;
    }
    void put(pcl_row& row, std::size_t at, std::uint8_t b) {
        if (at >= 65536) fail("a row past 65536 bytes");
        if (row.size() <= at) row.resize(at + 1, 0);
        row[at] = b;
    }
};

}  // namespace gelvane::test
