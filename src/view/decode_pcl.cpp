// Decodes PCL raster: rows in compression modes 0, 2, 3 and 9, ESC * b # M
// choosing the mode and ESC * b # Y skipping rows, framed as a described
// device sends them or read as the printer reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/decode_common.h"

namespace gelvane::view::decoding {

namespace {

// A PCL raster transfer's data in compression mode 0, 2 (TIFF PackBits), 3
// (delta row) or 9 (replacement delta row) made into the row it prints.
// seed holds the row before (bytes past its end are zero) and becomes the
// new row. Rows wider than most bytes are refused. Returns what is wrong,
// with the index in data where it shows, or nothing.
struct transfer_error {
    std::size_t at;
    std::string what;
};

std::optional<transfer_error> apply_transfer(int mode, std::string_view data, std::vector<std::uint8_t>& seed,
                                             std::size_t most) {
    const std::size_t n = data.size();
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    auto too_wide = [&](std::size_t at) {
        return transfer_error{at, fmt("the row would be wider than %ld bytes", static_cast<long>(most))};
    };
    if (mode == 0) {
        if (n > most) return too_wide(0);
        seed.assign(data.begin(), data.end());
        return std::nullopt;
    }
    if (mode == 2) {
        std::vector<std::uint8_t> row;
        for (std::size_t i = 0; i < n;) {
            const int c = static_cast<std::int8_t>(byte(i));
            const std::size_t at = i++;
            if (c == -128) continue;  // no operation
            if (c >= 0) {
                const std::size_t k = static_cast<std::size_t>(c) + 1;
                if (n - i < k) return transfer_error{at, fmt("a literal of %ld bytes runs past the transfer", c + 1)};
                row.insert(row.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                           data.begin() + static_cast<std::ptrdiff_t>(i + k));
                i += k;
            } else {
                if (i >= n) return transfer_error{at, "a repeat without its byte"};
                row.insert(row.end(), static_cast<std::size_t>(1 - c), byte(i++));
            }
            if (row.size() > most) return too_wide(at);
        }
        seed = std::move(row);
        return std::nullopt;
    }
    if (mode != 3 && mode != 9)
        return transfer_error{0, fmt("raster compression mode %ld is not decoded (modes 0, 2, 3 and 9 are)", mode)};
    // Fields at their largest value go on in further bytes, each added,
    // while a byte is 255.
    std::size_t i = 0;
    auto more = [&](std::size_t& v) -> bool {
        for (;;) {
            if (i >= n) return false;
            const std::uint8_t b = byte(i++);
            v += b;
            if (v > most) v = most + 1;  // far enough to refuse
            if (b != 255) return true;
        }
    };
    std::size_t x = 0;  // where the next replacement is counted from
    auto replace = [&](std::size_t at, std::size_t offset, std::size_t count, const std::uint8_t* bytes,
                       std::uint8_t fill) -> std::optional<transfer_error> {
        x += offset;
        if (x > most || count > most - x) return too_wide(at);
        if (seed.size() < x + count) seed.resize(x + count, 0);
        for (std::size_t k = 0; k < count; ++k) seed[x + k] = bytes ? bytes[k] : fill;
        x += count;
        return std::nullopt;
    };
    while (i < n) {
        const std::size_t at = i;
        const std::uint8_t c = byte(i++);
        std::size_t offset = 0, count = 0;
        bool run = false;
        if (mode == 3) {
            count = static_cast<std::size_t>(c >> 5) + 1;
            offset = c & 31u;
            if (offset == 31 && !more(offset)) return transfer_error{at, "the transfer ends inside an offset"};
        } else {
            run = (c & 0x80) != 0;
            offset = run ? (c >> 5) & 3u : (c >> 3) & 15u;
            count = run ? (c & 31u) : (c & 7u);
            const std::size_t offset_max = run ? 3 : 15, count_max = run ? 31 : 7;
            if (offset == offset_max && !more(offset)) return transfer_error{at, "the transfer ends inside an offset"};
            if (count == count_max && !more(count)) return transfer_error{at, "the transfer ends inside a count"};
            count += run ? 2 : 1;
        }
        if (run) {
            if (i >= n) return transfer_error{at, "a repeated replacement without its byte"};
            if (auto e = replace(at, offset, count, nullptr, byte(i++))) return e;
        } else {
            if (n - i < count)
                return transfer_error{at, fmt("a replacement of %ld bytes runs past the transfer", static_cast<long>(count))};
            std::vector<std::uint8_t> bytes(data.begin() + static_cast<std::ptrdiff_t>(i),
                                            data.begin() + static_cast<std::ptrdiff_t>(i + count));
            if (auto e = replace(at, offset, count, bytes.data(), 0)) return e;
            i += count;
        }
    }
    return std::nullopt;
}

// The rows of a described PCL device, and the seed row and compression
// mode they leave the printer with.
class framed_pcl : public framed_rows {
public:
    using framed_rows::framed_rows;

    // Compressed rows: the printer's seed row and mode are not known at a
    // pass's top, where gelvane sends a mode command first.
    void start_pass() override {
        seed_.clear();
        seeded_ = false;
        mode_ = -1;
        blank_left_ = 0;
    }
    void end_pass() override {
        if (blank_left_ > 0)
            in_.fail_at(blank_at_, fmt("ESC * b <rows> Y runs past the pass's last row by %ld", blank_left_));
    }
    // Compressed rows: a pass starts with a Y offset or a mode command.
    std::size_t literal_end(std::size_t from) const override {
        return d_.COMPRESSION >= 2 ? next_pcl_command(from) : std::string::npos;
    }

    // PCL: PRELINE, the byte count in digits, "W", the bytes; left-most dot
    // in bit 7. Compressed, a row may begin with ESC * b <mode> M, and its
    // bytes are the row in that mode; ESC * b <rows> Y stands for that many
    // blank rows and blanks the seed row.
    void read_row(bitmap& img, int bottom, bool, decoded_row& row) override {
        const bool compressed = d_.COMPRESSION >= 2;
        if (compressed) {
            if (blank_left_ == 0) pcl_blank_rows();
            if (blank_left_ > 0) {
                --blank_left_;
                seed_.clear();
                seeded_ = true;
                row.offset = in_.offset(in_.pos);
                return;
            }
            pcl_mode_command();
        }
        expect_slot(CTL_PRELINE);
        const std::size_t start = in_.pos;
        long n = 0;
        while (is_digit(in_.peek()) && n <= 1000000) n = n * 10 + (in_.take() - '0');
        if (in_.pos == start) in_.fail_expected(start, "the digits of a PCL row's byte count");
        if (in_.at(start) == '0' && (n != 0 || !compressed))
            in_.fail_at(start, n == 0 ? "a PCL row's byte count is 0 (a blank row is sent as 1W and one zero byte)"
                                      : "a PCL row's byte count has a leading zero");
        if (in_.peek() != 'W') in_.fail_expected(in_.pos, "\"W\" after the byte count");
        ++in_.pos;
        if (n > (compressed ? 32767 : d_.minsize))
            in_.fail_at(start, fmt(compressed ? "a PCL row of %ld bytes is more than a count may announce (%ld)"
                                              : "a PCL row of %ld bytes is wider than the page's %ld bytes",
                                   n, compressed ? 32767 : d_.minsize));
        if (in_.size() - in_.pos < static_cast<std::size_t>(n))
            in_.fail_at(in_.size(), fmt("the stream ends inside a PCL row of %ld bytes", n));
        row.offset = in_.offset(in_.pos);
        const std::size_t data = in_.pos;
        in_.pos += static_cast<std::size_t>(n);
        if (!compressed) {
            seed_.assign(in_.view(data, static_cast<std::size_t>(n)).begin(),
                         in_.view(data, static_cast<std::size_t>(n)).end());
        } else {
            if (mode_ < 0) in_.fail_expected(start, "a mode command (ESC * b <mode> M) before a pass's first row");
            if (!seeded_ && (mode_ == 3 || mode_ == 9))
                in_.fail_at(start, fmt("a pass's first row in mode %ld rests on a seed row the printer may not hold",
                                       mode_));
            if (auto e = apply_transfer(mode_, in_.view(data, static_cast<std::size_t>(n)), seed_,
                                        static_cast<std::size_t>(d_.minsize)))
                in_.fail_at(data + e->at, "mode " + std::to_string(mode_) + " row: " + e->what);
        }
        seeded_ = true;
        row.data = seed_;
        for (std::size_t i = 0; i < seed_.size(); ++i) {
            const std::uint8_t v = seed_[i];
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) dot(img, static_cast<int>(i) * 8 + b, bottom);
        }
    }

private:
    // ESC * b <mode> M, as gelvane sends it before a row whose mode changes.
    void pcl_mode_command() {
        if (!in_.looking_at("\x1b*b") || !is_digit(in_.peek(3))) return;
        std::size_t k = 3;
        long m = 0;
        while (is_digit(in_.peek(k)) && m < 1000) m = m * 10 + (in_.peek(k++) - '0');
        if (in_.peek(k) != 'M') return;  // PRELINE's own escape, then the count
        const std::size_t at = in_.pos;
        in_.pos += k + 1;
        if (m != 0 && m != 2 && m != 3 && m != 9)
            in_.fail_at(at, fmt("raster compression mode %ld is not one gelvane sends (0, 2, 3 or 9)", m));
        mode_ = static_cast<int>(m);
    }

    // The value and letter of ESC * b <value> <letter> at p, with the
    // offset just past it; letter 0 when there is none there.
    struct pcl_command {
        long value = 0;
        int letter = 0;
        std::size_t end = 0;
    };
    pcl_command pcl_command_at(std::size_t p) const {
        if (!in_.matches(p, "\x1b*b") || !is_digit(in_.at(p + 3))) return {};
        pcl_command c;
        std::size_t k = p + 3;
        while (is_digit(in_.at(k)) && c.value <= 1000000) c.value = c.value * 10 + (in_.at(k++) - '0');
        c.letter = in_.at(k);
        c.end = k + 1;
        return c;
    }

    // Where the next Y offset or mode command begins from p on; npos if none.
    std::size_t next_pcl_command(std::size_t p) const {
        for (p = in_.find("\x1b*b", p); p != std::string::npos; p = in_.find("\x1b*b", p + 1)) {
            const int letter = pcl_command_at(p).letter;
            if (letter == 'M' || letter == 'Y') return p;
        }
        return std::string::npos;
    }

    // ESC * b <rows> Y, as gelvane sends a run of blank rows.
    void pcl_blank_rows() {
        const pcl_command c = pcl_command_at(in_.pos);
        if (c.letter != 'Y') return;
        if (c.value == 0 || c.value > 32767)
            in_.fail_at(in_.pos, fmt("ESC * b %ld Y: gelvane sends runs of 1 to 32767 blank rows", c.value));
        blank_at_ = in_.pos;
        blank_left_ = c.value;
        in_.pos = c.end;
    }

    std::vector<std::uint8_t> seed_;
    bool seeded_ = false;
    int mode_ = -1;
    long blank_left_ = 0;       // blank rows the last Y offset has still to give
    std::size_t blank_at_ = 0;  // where it is
};

// PCL: raster rows are ESC * b <n> W and n bytes, left-most dot in bit 7,
// in the compression mode ESC * b <m> M chose (0, 2, 3 or 9); ESC * b <n> Y
// skips rows; other escape sequences are read past. A row
// count without its escape ("12W") is read too, as gelvane sends rows when
// the device's PRELINE does not carry the escape.
class pcl_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        while (!in_.at_end()) {
            const int c = in_.peek();
            if (c == 0x1B) {
                escape();
            } else if (c == 0x0C) {
                ++in_.pos;
                end_page();
                y_ = 0;
            } else if (is_digit(c)) {
                const long n = number();
                if (in_.peek() != 'W') in_.fail_expected(in_.pos, "\"W\" after a raster row's byte count");
                ++in_.pos;
                raster_row(n);
            } else {
                in_.fail_at(in_.pos, "expected a PCL escape sequence or raster row, " + in_.found(in_.pos));
            }
        }
        end_page();
    }

private:
    long y_ = 0;
    int compression_ = 0;

    std::vector<std::uint8_t> seed_;  // the row before, as the printer keeps it

    // A transfer of n bytes in the current compression mode; a row of more
    // than 65536 dots is refused, as the page is.
    void raster_row(long n) {
        if (in_.size() - in_.pos < static_cast<std::size_t>(n))
            in_.fail_at(in_.size(), fmt("the stream ends inside a raster row of %ld bytes", n));
        const std::size_t data = in_.pos;
        in_.pos += static_cast<std::size_t>(n);
        if (auto e = apply_transfer(compression_, in_.view(data, static_cast<std::size_t>(n)), seed_, 65536 / 8))
            in_.fail_at(data + e->at, "raster row in mode " + std::to_string(compression_) + ": " + e->what);
        for (std::size_t i = 0; i < seed_.size(); ++i) {
            const std::uint8_t v = seed_[i];
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) page_.set(static_cast<long>(i) * 8 + b, y_);
        }
        page_.extend(static_cast<long>(seed_.size()) * 8, y_ + 1);
        page_.mark();
        add_row(y_, data, seed_);
        ++y_;
    }

    // ESC, then either one character 0x30..0x7E, or a parameter character,
    // a group character and values each ended by a letter: lower case goes
    // on, upper case ends the sequence.
    void escape() {
        const std::size_t at = in_.pos++;
        const int p = in_.peek();
        if (p < 0) in_.fail_expected(in_.pos, "the rest of an escape sequence");
        ++in_.pos;
        if (p >= 0x30 && p <= 0x7E) {
            if (p == 'E') {
                end_page();
                y_ = 0;
                compression_ = 0;
                seed_.clear();
            }
            return;
        }
        if (p < 0x21 || p > 0x2F) in_.fail_at(at, fmt("ESC followed by %02lX is not a PCL escape sequence", p));
        const int group = in_.peek();
        if (group < 0x60 || group > 0x7E) in_.fail_expected(in_.pos, "the group character of a PCL escape sequence");
        ++in_.pos;
        for (;;) {
            if (in_.peek() == '+' || in_.peek() == '-') ++in_.pos;
            const long v = number();
            if (in_.peek() == '.') {
                ++in_.pos;
                number();
            }
            const int term = in_.peek();
            if (term < 0x40 || term > 0x7E) in_.fail_expected(in_.pos, "the parameter letter of a PCL escape sequence");
            ++in_.pos;
            const int letter = term & ~0x20;
            if (p == '*' && group == 'b') {
                if (letter == 'W') raster_row(v);
                else if (letter == 'Y') y_ += v, page_.extend(0, y_), page_.mark(), seed_.clear();
                else if (letter == 'M') compression_ = static_cast<int>(v);
            } else if (p == '*' && group == 'r' && letter == 'A') {
                seed_.clear();  // raster graphics start from a blank seed row
            } else if (letter == 'W') {
                // Other data-carrying commands (fonts, macros): skip their bytes.
                if (in_.size() - in_.pos < static_cast<std::size_t>(v))
                    in_.fail_at(in_.size(), fmt("the stream ends inside %ld data bytes", v));
                in_.pos += static_cast<std::size_t>(v);
            }
            if (term >= 0x40 && term <= 0x5E) return;  // upper case ends it
        }
    }
};

}  // namespace

std::unique_ptr<framed_rows> pcl_framed_rows(framing& f) { return std::make_unique<framed_pcl>(f); }

void decode_pcl(reader& in, decode_result& out) { pcl_decoder(in, out).run(); }

}  // namespace gelvane::view::decoding
