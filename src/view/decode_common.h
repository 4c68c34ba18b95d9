// What the decoders of the printer languages share: the stream reader, the
// framing of a described device's stream with the row reader each language
// gives for it, and the page that grows as a language read alone draws it.
// Each language's decoder is in decode_LANGUAGE.cpp; decode.cpp picks one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "view/decode.h"

namespace gelvane::view::decoding {

// A message with up to three numbers put in by printf.
std::string fmt(const char* f, long a, long b = 0, long c = 0);

// The first max bytes of s in hex, "..." after them when there are more.
std::string hex_of(std::string_view s, std::size_t max = 12);

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The stream after undoing text-mode line ends, with the offset in the
// stream as given of every byte.
class reader {
public:
    reader(std::string_view raw, bool text_mode) {
        if (!text_mode) {
            bytes_.assign(raw);
            return;
        }
        bytes_.reserve(raw.size());
        orig_.reserve(raw.size() + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\x0D' && i + 1 < raw.size() && raw[i + 1] == '\x0A') continue;
            if (c == '\x0A' && (i == 0 || raw[i - 1] != '\x0D'))
                throw decode_error(i,
                                   "line feed without the carriage return that text-mode output writes before it "
                                   "(was the stream written in binary mode?)");
            bytes_ += c;
            orig_.push_back(i);
        }
        orig_.push_back(raw.size());
    }

    std::size_t pos = 0;

    std::size_t size() const { return bytes_.size(); }
    bool at_end() const { return pos >= bytes_.size(); }
    int peek(std::size_t k = 0) const {
        return pos + k < bytes_.size() ? static_cast<unsigned char>(bytes_[pos + k]) : -1;
    }
    int at(std::size_t p) const { return p < bytes_.size() ? static_cast<unsigned char>(bytes_[p]) : -1; }
    std::uint8_t take() { return static_cast<std::uint8_t>(bytes_[pos++]); }
    std::string_view view(std::size_t p, std::size_t n) const {
        if (p > bytes_.size()) return {};
        return std::string_view(bytes_).substr(p, n);
    }
    bool matches(std::size_t p, const std::string& s) const {
        return p <= bytes_.size() && bytes_.size() - p >= s.size() && bytes_.compare(p, s.size(), s) == 0;
    }
    bool looking_at(const std::string& s) const { return matches(pos, s); }
    std::size_t find(const std::string& s, std::size_t from) const { return bytes_.find(s, from); }

    // The offset in the stream as given.
    std::size_t offset(std::size_t p) const {
        if (orig_.empty()) return p;
        return orig_[std::min(p, orig_.size() - 1)];
    }
    std::string found(std::size_t p) const {
        if (p >= bytes_.size()) return "found the end of the stream";
        return "found " + hex_of(view(p, 12));
    }
    [[noreturn]] void fail_at(std::size_t p, const std::string& what) const { throw decode_error(offset(p), what); }
    [[noreturn]] void fail(const std::string& what) const { fail_at(pos, what); }
    // Fails with "expected <what>, found ..." at p.
    [[noreturn]] void fail_expected(std::size_t p, const std::string& what) const {
        fail_at(p, "expected " + what + ", " + found(p));
    }

    void expect(const char* name, const std::string& s) {
        if (s.empty()) return;
        if (!looking_at(s)) fail_expected(pos, std::string(name) + " (" + hex_of(s, 16) + ")");
        pos += s.size();
    }

private:
    std::string bytes_;
    std::vector<std::size_t> orig_;
};

// A described device's stream as its row readers see it: the device, the
// bytes, and the control strings as the device sends them.
class framing {
public:
    // Refuses a device whose rows could not be told apart in its stream.
    framing(const device_description& d, reader& in);

    const device_description& dev;
    reader& in;

    const std::string& ctl(int slot) const { return c_[static_cast<std::size_t>(slot)]; }
    // Passes over the slot's string at in.pos, failing when it is not there.
    void expect_slot(int slot);
    // Sets the dot at page column x, page dot row y counted from the bottom;
    // dots outside the page are not shown.
    void dot(bitmap& img, int x, int y) const {
        if (x < 0 || x >= dev.rpw || y < 0 || y >= dev.rph) return;
        img.set(x, dev.rph - 1 - y);
    }

private:
    std::array<std::string, CTL_SLOTS> c_;
};

// One printer language's rows in a described device's stream. The framing
// around them (pages, passes, bands, literal text) is read by decode.cpp.
class framed_rows {
public:
    explicit framed_rows(framing& f) : f_(f), d_(f.dev), in_(f.in) {}
    virtual ~framed_rows() = default;

    // Reads one row at in.pos into img, with bottom the page dot row of its
    // lowest dots, and what reached the printer into row; last_in_band when
    // no row of the same band follows it.
    virtual void read_row(bitmap& img, int bottom, bool last_in_band, decoded_row& row) = 0;
    // Before a colour pass's first row, and after its last.
    virtual void start_pass() {}
    virtual void end_pass() {}
    // Where literal text from from on ends at the latest when no POSTLITERAL
    // marks its end; npos when only the framing that follows it does.
    virtual std::size_t literal_end(std::size_t) const { return std::string::npos; }

protected:
    framing& f_;
    const device_description& d_;
    reader& in_;

    const std::string& ctl(int slot) const { return f_.ctl(slot); }
    void expect_slot(int slot) { f_.expect_slot(slot); }
    void dot(bitmap& img, int x, int y) const { f_.dot(img, x, y); }
};

// The row readers of each language.
std::unique_ptr<framed_rows> general_framed_rows(framing& f);
std::unique_ptr<framed_rows> sixel_framed_rows(framing& f);
std::unique_ptr<framed_rows> epson8_framed_rows(framing& f);
std::unique_ptr<framed_rows> printronix_framed_rows(framing& f);
std::unique_ptr<framed_rows> pcl_framed_rows(framing& f);

// The page of a printer language read without a description: it grows to
// hold every dot, and a form feed (or a reset after dots) ends it.
class canvas {
public:
    void set(long x, long y) {
        if (x < 0 || y < 0) return;
        extend(x + 1, y + 1);
        if (rows_.size() <= static_cast<std::size_t>(y)) rows_.resize(static_cast<std::size_t>(y) + 1);
        auto& r = rows_[static_cast<std::size_t>(y)];
        const auto byte = static_cast<std::size_t>(x >> 3);
        if (r.size() <= byte) r.resize(byte + 1, 0);
        r[byte] = static_cast<std::uint8_t>(r[byte] | (0x80 >> (x & 7)));
    }
    // Makes the dot paper again, and the page at least as large as set would.
    void clear(long x, long y) {
        if (x < 0 || y < 0) return;
        extend(x + 1, y + 1);
        if (rows_.size() <= static_cast<std::size_t>(y)) return;
        auto& r = rows_[static_cast<std::size_t>(y)];
        const auto byte = static_cast<std::size_t>(x >> 3);
        if (byte < r.size()) r[byte] = static_cast<std::uint8_t>(r[byte] & ~(0x80 >> (x & 7)));
    }
    // Makes the page at least w by h dots; a page of more than 65536 dots
    // either way, or of more than 2^30 dots, is refused.
    void extend(long w, long h) {
        w = std::max(width_, w), h = std::max(height_, h);
        if (w > limit || h > limit || w * h > area_limit)
            throw std::length_error("the page would be larger than 65536 dots either way or 2^30 dots in all");
        width_ = w, height_ = h;
    }
    bool empty() const { return !marked_ && width_ == 0 && height_ == 0; }
    void mark() { marked_ = true; }
    bitmap take() {
        bitmap b(static_cast<int>(width_), static_cast<int>(height_));
        for (std::size_t y = 0; y < rows_.size(); ++y)
            std::copy(rows_[y].begin(), rows_[y].end(), b.row(static_cast<int>(y)));
        *this = canvas();
        return b;
    }

private:
    static constexpr long limit = 65536;
    static constexpr long area_limit = 1L << 30;
    std::vector<std::vector<std::uint8_t>> rows_;  // packed as a bitmap's rows
    long width_ = 0, height_ = 0;
    bool marked_ = false;
};

// What the decoders of a language read alone share: the stream, the page
// it draws and the pages and rows it has found.
class language_decoder {
public:
    language_decoder(reader& in, decode_result& out) : in_(in), out_(out) {}

protected:
    reader& in_;
    decode_result& out_;
    canvas page_;

    void end_page() {
        if (page_.empty()) return;
        decoded_page p;
        p.passes.push_back(page_.take());
        out_.pages.push_back(std::move(p));
    }
    void add_row(long top, std::size_t at, std::vector<std::uint8_t> data) {
        decoded_row r;
        r.page = static_cast<int>(out_.pages.size());
        r.top = static_cast<int>(top);
        r.offset = in_.offset(at);
        r.data = std::move(data);
        out_.rows.push_back(std::move(r));
    }
    // A decimal number; every digit is read, the value stops growing past most.
    long number(long most = 100000000) {
        long n = 0;
        while (is_digit(in_.peek())) {
            n = n * 10 + (in_.take() - '0');
            if (n > most) n = most + 1;
        }
        return n;
    }
};

// The languages read without a description, pages and rows added to out.
// A page too large throws std::length_error.
void decode_pcl(reader& in, decode_result& out);
void decode_epson(reader& in, decode_result& out);
void decode_printronix(reader& in, decode_result& out);
void decode_sixel(reader& in, decode_result& out);

}  // namespace gelvane::view::decoding
