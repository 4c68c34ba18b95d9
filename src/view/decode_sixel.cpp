// Decodes sixel images, framed as a described device sends its rows or
// read as a terminal reads them.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "view/decode_common.h"

namespace gelvane::view::decoding {

namespace {

// The rows of a described SIXEL device.
class framed_sixel : public framed_rows {
public:
    using framed_rows::framed_rows;

    // SIXEL: PRELINE, pieces of sixel characters (top dot in bit 0, "!"
    // repeats) of about LINEWIDTH characters with BREAKLINE between them,
    // the margin before the first character, POSTLINE. A final blank run of
    // three or more columns is not sent.
    void read_row(bitmap& img, int bottom, bool, decoded_row& row) override {
        expect_slot(CTL_PRELINE);
        const int minsize = d_.minsize;
        const int limit = std::min(minsize, d_.LINEWIDTH);
        const std::string margin = sixel_margin();
        bool margin_due = !margin.empty();
        row.offset = in_.offset(in_.pos);
        int x = 0;
        auto is_data = [](int c) { return c == '!' || (c >= 0x3F && c <= 0x7E); };
        for (;;) {
            int built = 0;
            bool by_limit = false;
            if (margin_due && is_data(in_.peek()) && x < minsize) {
                in_.expect("the left margin", margin);
                margin_due = false;
            }
            while (x < minsize) {
                if (built >= limit) {
                    by_limit = true;
                    break;
                }
                const int c = in_.peek();
                if (!is_data(c)) break;
                const std::size_t at = in_.pos;
                int k = 1, v;
                if (c == '!') {
                    ++in_.pos;
                    long count = 0;
                    const std::size_t digits = in_.pos;
                    while (is_digit(in_.peek()) && count < 100000) count = count * 10 + (in_.take() - '0');
                    if (in_.pos == digits) in_.fail_expected(in_.pos, "the digits of a sixel repeat");
                    if (count == 0) in_.fail_at(digits, "a sixel repeat of 0");
                    const int ch = in_.peek();
                    if (ch < 0x3F || ch > 0x7E) in_.fail_expected(in_.pos, "the sixel character of a repeat");
                    ++in_.pos;
                    k = static_cast<int>(std::min<long>(count, 1L << 20));
                    v = ch - 0x3F;
                } else {
                    ++in_.pos;
                    if (in_.peek() == c) ++in_.pos, k = 2;  // a run of two is sent as two characters
                    v = c - 0x3F;
                }
                if (x + k > minsize)
                    in_.fail_at(at, fmt("a run of %ld columns from column %ld goes past the row's %ld columns", k, x,
                                        minsize));
                built += static_cast<int>(in_.pos - at);
                for (int i = 0; i < k; ++i) {
                    row.data.push_back(static_cast<std::uint8_t>(v + 0x3F));
                    for (int b = 0; b < 6; ++b)
                        if (v & (1 << b)) dot(img, x + i, bottom + 5 - b);
                }
                x += k;
            }
            if (x < minsize && by_limit) {
                expect_slot(CTL_BREAKLINE);
                continue;
            }
            if (x < minsize && minsize - x < 3)
                in_.fail_expected(in_.pos, fmt("sixel data for the last %ld columns of the row", minsize - x));
            break;
        }
        expect_slot(CTL_POSTLINE);
    }

private:
    std::string sixel_margin() const {
        const int lm = d_.LEFTMARGIN;
        if (lm <= 0) return "";
        if (lm <= 3) return std::string(static_cast<std::size_t>(lm), '?');
        // Appended piece by piece: g++ 12 at -O3 takes "!" + ... + "?" for
        // an overlapping copy and warns.
        std::string repeat = "!";
        repeat += std::to_string(lm);
        repeat += '?';
        return repeat;
    }
};

// Sixel images: DCS (ESC P or 90) parameters "q", then data up to ST (ESC
// backslash or 9C). Raster attributes '"' set the size; '#' selects a colour
// register and may define it: dots in a register defined as white are paper
// (a description may paint each row white before drawing, for viewers that
// start an image black), every other colour is ink. '$' returns to the left,
// '-' moves down six rows, '!' repeats. Each image is a page.
class sixel_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        while (!in_.at_end()) {
            const std::size_t at = in_.pos;
            const int c = in_.take();
            if (c == 0x90 || (c == 0x1B && in_.peek() == 'P')) {
                if (c == 0x1B) ++in_.pos;
                while (is_digit(in_.peek()) || in_.peek() == ';') ++in_.pos;
                if (in_.peek() != 'q') in_.fail_expected(in_.pos, "\"q\" that starts sixel data");
                ++in_.pos;
                image();
                end_page();
            } else if (c >= 0x20 && c != 0x7F && c < 0x80) {
                in_.fail_at(at, fmt("byte %02lX outside a sixel image (expected ESC P)", c));
            }
        }
    }

private:
    void image() {
        long x = 0, y = 0;
        page_.mark();
        std::vector<std::uint8_t> row;
        std::size_t row_at = in_.pos;
        auto flush = [&] {
            add_row(y, row_at, row);
            row.clear();
        };
        for (;;) {
            if (in_.at_end()) in_.fail_expected(in_.pos, "the string terminator (ESC \\) of the sixel image");
            const std::size_t at = in_.pos;
            const int c = in_.take();
            if (c >= 0x3F && c <= 0x7E) {
                put(x++, y, c - 0x3F, row);
            } else if (c == '!') {
                const long k = number();
                const int ch = in_.peek();
                if (ch < 0x3F || ch > 0x7E) in_.fail_expected(in_.pos, "the sixel character of a repeat");
                ++in_.pos;
                if (k > 65536) in_.fail_at(at, "a sixel repeat wider than 65536 dots");
                for (long i = 0; i < k; ++i) put(x++, y, ch - 0x3F, row);
            } else if (c == '$') {
                x = 0;
            } else if (c == '-') {
                flush();
                x = 0;
                y += 6;
                row_at = in_.pos;
                page_.extend(0, y);
            } else if (c == '#' || c == '"') {
                long v[5] = {0, 0, 0, 0, 0};
                int n = 0;
                for (;;) {
                    const long val = number();
                    if (n < 5) v[n] = val;
                    ++n;
                    if (in_.peek() != ';') break;
                    ++in_.pos;
                }
                if (c == '"' && n >= 4) page_.extend(v[2], v[3]);
                if (c == '#') select_colour(v, n);
            } else if (c == 0x9C || (c == 0x1B && in_.peek() == '\\')) {
                if (c == 0x1B) ++in_.pos;
                if (!row.empty()) flush();
                return;
            } else if (c == 0x1B) {
                in_.fail_at(at, "escape inside sixel data other than the string terminator");
            }
            // Other control bytes are ignored inside sixel data.
        }
    }

    // Repeats over the same columns ('$' goes back) could make a short
    // stream cost without end: the columns drawn are counted.
    long budget_ = 1L << 24;

    // Registers defined as white; the one selected now.
    std::set<long> white_;
    bool paper_ = false;

    // '#' with its numbers: the register, and when five are given its
    // definition, RGB (2) in percent or HLS (1) with the lightness second.
    void select_colour(const long (&v)[5], int n) {
        if (n >= 5 && (v[1] == 1 || v[1] == 2)) {
            const bool white = v[1] == 2 ? std::min({v[2], v[3], v[4]}) >= 90 : v[3] >= 90;
            if (white) {
                white_.insert(v[0]);
            } else {
                white_.erase(v[0]);
            }
        }
        paper_ = white_.count(v[0]) > 0;
    }

    void put(long x, long y, int v, std::vector<std::uint8_t>& row) {
        if (--budget_ < 0) throw std::length_error("the sixel data draws more than 2^24 columns");
        if (row.size() <= static_cast<std::size_t>(x)) row.resize(static_cast<std::size_t>(x) + 1, 0x3F);
        auto& cell = row[static_cast<std::size_t>(x)];
        const int ink = paper_ ? (cell - 0x3F) & ~v : (cell - 0x3F) | v;
        cell = static_cast<std::uint8_t>(ink + 0x3F);
        for (int b = 0; b < 6; ++b) {
            if (!(v & (1 << b))) continue;
            if (paper_) {
                page_.clear(x, y + b);
            } else {
                page_.set(x, y + b);
            }
        }
        page_.extend(x + 1, y + 6);
    }
};

}  // namespace

std::unique_ptr<framed_rows> sixel_framed_rows(framing& f) { return std::make_unique<framed_sixel>(f); }

void decode_sixel(reader& in, decode_result& out) { sixel_decoder(in, out).run(); }

}  // namespace gelvane::view::decoding
