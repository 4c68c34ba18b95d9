// Decodes EPSON 8-pin bit images, framed as a described device sends them
// or read as the printer reads its commands.
#include <cstdint>
#include <vector>

#include "view/decode_common.h"

namespace gelvane::view::decoding {

namespace {

// The rows of a described EPSON8 device.
class framed_epson8 : public framed_rows {
public:
    using framed_rows::framed_rows;

    // EPSON8: PRELINE, a two-byte column count (low byte first), the margin
    // columns, one byte per column with its top dot in bit 7, POSTLINE.
    void read_row(bitmap& img, int bottom, bool, decoded_row& row) override {
        expect_slot(CTL_PRELINE);
        if (in_.size() - in_.pos < 2) in_.fail_expected(in_.pos, "the two bytes of an EPSON8 column count");
        const std::size_t start = in_.pos;
        const int cols = in_.take() | (in_.take() << 8);
        const int lm = d_.LEFTMARGIN;
        if (cols > 0) {
            if (cols <= lm)
                in_.fail_at(start, fmt("a column count of %ld leaves no data after the %ld margin columns", cols, lm));
            if (cols - lm > d_.minsize)
                in_.fail_at(start, fmt("a column count of %ld is more than the margin and the page's %ld columns",
                                       cols, d_.minsize));
            if (in_.size() - in_.pos < static_cast<std::size_t>(cols))
                in_.fail_at(in_.size(), fmt("the stream ends inside a bit-image row of %ld columns", cols));
            for (int i = 0; i < lm; ++i)
                if (in_.peek() != 0) in_.fail_expected(in_.pos, "a blank margin column (00)");
                else ++in_.pos;
            row.offset = in_.offset(in_.pos);
            for (int x = 0; x < cols - lm; ++x) {
                const std::uint8_t v = in_.take();
                row.data.push_back(v);
                for (int b = 0; b < 8; ++b)
                    if (v & (0x80 >> b)) dot(img, x, bottom + 7 - b);
            }
        } else {
            row.offset = in_.offset(in_.pos);
        }
        expect_slot(CTL_POSTLINE);
    }
};

// EPSON: bit-image commands ESC K, L, Y, Z and ESC * with an 8-dot mode
// (two-byte column count, low byte first; top dot in bit 7), CR back to the
// left edge, LF back and down by the line spacing (ESC A n: n dots; ESC 3 n: n/3
// dots; ESC 2: 12; ESC 0: 9; ESC 1: 7; default 12), ESC J n down n/3 dots.
class epson_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        while (!in_.at_end()) {
            const std::size_t at = in_.pos;
            const int c = in_.take();
            switch (c) {
                case 0x1B: escape(at); break;
                case 0x0D: x_ = 0; break;
                case 0x0A:  // ESC/P's line feed also returns to the left margin
                    x_ = 0;
                    y_ += spacing3_ / 3;
                    page_.extend(0, y_);
                    break;
                case 0x0C:
                    end_page();
                    x_ = 0, y_ = 0;
                    break;
                default:
                    if (c >= 0x20 && c != 0x7F)
                        in_.fail_at(at, fmt("printable character %02lX outside bit-image data (text is not decoded)",
                                            c));
                    break;  // other control bytes do not move the head
            }
        }
        end_page();
    }

private:
    long x_ = 0, y_ = 0;
    long spacing3_ = 36;  // line spacing in 1/216 inch: 1/6 inch

    int arg() {
        if (in_.at_end()) in_.fail_expected(in_.pos, "the argument of an ESC command");
        return in_.take();
    }

    void image(std::size_t at, int bytes_per_column) {
        if (in_.size() - in_.pos < 2) in_.fail_expected(in_.pos, "the two bytes of a column count");
        const long cols = in_.take() | (in_.take() << 8);
        if (bytes_per_column != 1)
            in_.fail_at(at, "24-pin bit-image modes are not decoded (only 8-dot columns)");
        if (in_.size() - in_.pos < static_cast<std::size_t>(cols))
            in_.fail_at(in_.size(), fmt("the stream ends inside a bit-image row of %ld columns", cols));
        const std::size_t data = in_.pos;
        std::vector<std::uint8_t> bytes;
        for (long i = 0; i < cols; ++i) {
            const std::uint8_t v = in_.take();
            bytes.push_back(v);
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) page_.set(x_ + i, y_ + b);
        }
        add_row(y_, data, std::move(bytes));
        x_ += cols;
        page_.extend(x_, y_ + 8);
        page_.mark();
    }

    void escape(std::size_t at) {
        const int c = arg();
        switch (c) {
            case '@': spacing3_ = 36; break;
            case 'A': spacing3_ = 3L * arg(); break;
            case '3': spacing3_ = arg(); break;
            case '2': spacing3_ = 36; break;
            case '0': spacing3_ = 27; break;
            case '1': spacing3_ = 21; break;
            case 'J':
                y_ += arg() / 3;
                page_.extend(0, y_);
                break;
            case 'K': case 'L': case 'Y': case 'Z': image(at, 1); break;
            case '*': {
                const int mode = arg();
                image(at, mode >= 32 ? 3 : 1);
                break;
            }
            case 'E': case 'F': case 'G': case 'H': case '4': case '5': case 'M': case 'P': case 'g': case '<':
                break;
            case 'x': case 'l': case 'Q': case 'U': case '!': case '-': case 'W': case 'S': case 'R': case 'k':
            case 'N': case 't':
                arg();
                break;
            case 'C':
                if (arg() == 0) arg();
                break;
            case '$': {
                const int lo = arg(), hi = arg();
                x_ = (hi << 8 | lo);  // in 1/60 inch; taken as columns
                break;
            }
            default:
                in_.fail_at(at, fmt("ESC %02lX is not an EPSON command this decoder knows", c));
        }
    }
};

}  // namespace

std::unique_ptr<framed_rows> epson8_framed_rows(framing& f) { return std::make_unique<framed_epson8>(f); }

void decode_epson(reader& in, decode_result& out) { epson_decoder(in, out).run(); }

}  // namespace gelvane::view::decoding
