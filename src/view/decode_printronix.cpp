// Decodes Printronix plot lines, framed as a described device sends them
// or read as the printer reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "view/decode_common.h"

namespace gelvane::view::decoding {

namespace {

// The rows of a described PRINTRONIX device.
class framed_printronix : public framed_rows {
public:
    using framed_rows::framed_rows;

    // PRINTRONIX: PRELINE; for a row with dots the margin characters and
    // one character 0x40..0x7F per six dots, left-most dot in bit 0;
    // POSTLINE.
    void read_row(bitmap& img, int bottom, bool, decoded_row& row) override {
        expect_slot(CTL_PRELINE);
        const int lm = d_.LEFTMARGIN;
        const std::size_t start = in_.pos;
        std::size_t n = 0;
        const std::size_t most = static_cast<std::size_t>(lm) + static_cast<std::size_t>(d_.minsize);
        while (n < most && in_.at(start + n) >= 0x40 && in_.at(start + n) <= 0x7F) ++n;
        if (n > 0) {
            if (n <= static_cast<std::size_t>(lm))
                in_.fail_at(start, fmt("a row of %ld characters is no longer than its %ld margin characters",
                                       static_cast<long>(n), lm));
            for (int i = 0; i < lm; ++i)
                if (in_.peek() != 0x40) in_.fail_expected(in_.pos, "a blank margin character (40)");
                else ++in_.pos;
            row.offset = in_.offset(in_.pos);
            for (std::size_t i = 0; i < n - static_cast<std::size_t>(lm); ++i) {
                const std::uint8_t v = in_.take();
                row.data.push_back(v);
                for (int b = 0; b < 6; ++b)
                    if (v & (1 << b)) dot(img, static_cast<int>(i) * 6 + b, bottom);
            }
        } else {
            row.offset = in_.offset(in_.pos);
        }
        if (!in_.looking_at(ctl(CTL_POSTLINE)) && n == most)
            in_.fail_expected(in_.pos, "POSTLINE after a full row of " + std::to_string(d_.minsize) + " characters");
        expect_slot(CTL_POSTLINE);
    }
};

// Printronix plot mode: a line of characters 0x40..0x7F, six dots each with
// the left-most in bit 0, ended by LF; the plot-mode mark ENQ (05) and CR
// are skipped; FF ends the page.
class printronix_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        std::vector<std::uint8_t> line;
        std::size_t line_at = 0;
        bool open = false;
        while (!in_.at_end()) {
            const std::size_t at = in_.pos;
            const int c = in_.take();
            if (c >= 0x40 && c <= 0x7F) {
                if (!open) line_at = at, open = true;
                line.push_back(static_cast<std::uint8_t>(c));
            } else if (c == 0x0A) {
                for (std::size_t i = 0; i < line.size(); ++i)
                    for (int b = 0; b < 6; ++b)
                        if (line[i] & (1 << b)) page_.set(static_cast<long>(i) * 6 + b, y_);
                page_.extend(static_cast<long>(line.size()) * 6, y_ + 1);
                page_.mark();
                add_row(y_, open ? line_at : at, line);
                line.clear();
                open = false;
                ++y_;
            } else if (c == 0x0C) {
                if (open) in_.fail_at(at, "form feed inside a plot line (expected LF)");
                end_page();
                y_ = 0;
            } else if (c != 0x05 && c != 0x0D) {
                in_.fail_at(at, fmt("byte %02lX is not plot data (expected 40..7F, ENQ, CR, LF or FF)", c));
            }
        }
        if (open) in_.fail_expected(in_.pos, "LF at the end of the last plot line");
        end_page();
    }

private:
    long y_ = 0;
};

}  // namespace

std::unique_ptr<framed_rows> printronix_framed_rows(framing& f) { return std::make_unique<framed_printronix>(f); }

void decode_printronix(reader& in, decode_result& out) { printronix_decoder(in, out).run(); }

}  // namespace gelvane::view::decoding
