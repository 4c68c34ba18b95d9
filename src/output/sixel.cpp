// Sends a band as sixel characters with repeat compression.

#include <bit>
#include <cstring>

#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

namespace {

// Appends "!<count><ch>" at out; returns the number of bytes written.
int put_repeat(std::uint8_t* out, int count, int ch) {
    out[0] = '!';
    const int len = 1 + put_decimal(out + 1, count > 0 ? static_cast<unsigned>(count) : 0u);
    out[len] = static_cast<std::uint8_t>(ch);
    return len + 1;
}

// Encodes a run of k columns of byte b into piece at built: a run of one
// or two columns as its characters, a longer one as a repeat. False for a
// blank run of three or more columns that ends the row: it is dropped.
bool put_run(std::uint8_t b, int k, bool ends_row, std::uint8_t* piece, int& built) {
    const int ch = b + 0x3F;
    if (k <= 2) {
        for (int j = 0; j < k; ++j) piece[built++] = static_cast<std::uint8_t>(ch);
    } else if (b == 0 && ends_row) {
        return false;
    } else {
        built += put_repeat(piece + built, k, ch);
    }
    return true;
}

// Length of the run of equal bytes at row[x], a byte at a time.
int run_at(const std::uint8_t* row, int x, int size) {
    int k = 1;
    while (x + k < size && row[x + k] == row[x]) ++k;
    return k;
}

constexpr std::uint64_t k_ones = 0x0101010101010101u;
constexpr std::uint64_t k_highs = 0x8080808080808080u;

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// High bit set in the lowest zero byte of w (and perhaps in higher bytes
// too, which the callers never look at); 0 when no byte of w is zero.
std::uint64_t zero_bytes(std::uint64_t w) { return (w - k_ones) & ~w & k_highs; }

// Length of the run of equal bytes at row[x], already known to be at least
// three long.
int run_length(const std::uint8_t* row, int x, int size) {
    const std::uint8_t b = row[x];
    const std::uint64_t same = b * k_ones;
    int k = 3;
    for (; x + k + 8 <= size; k += 8) {
        const std::uint64_t diff = load8(row + x + k) ^ same;
        if (diff != 0) return k + std::countr_zero(diff) / 8;
    }
    while (x + k < size && row[x + k] == b) ++k;
    return k;
}

// One row as a single piece: the rule of the loop in sixel_out, for a line
// width that never cuts the row. Runs of one or two columns are the bytes
// themselves plus 0x3F, so the row is copied eight columns at a time up to
// the next column where three equal bytes start; such a column is always
// the start of a run (the column before it would otherwise match too), and
// it becomes a repeat. A run of two may be split by the eight-column step;
// it still sends the same two characters. Returns the characters built.
int sixel_row_whole(const std::uint8_t* row, int size, std::uint8_t* piece) {
    int x = 0, built = 0;
    while (x + 10 <= size) {
        const std::uint64_t a = load8(row + x), b = load8(row + x + 1), c = load8(row + x + 2);
        const std::uint64_t triples = zero_bytes((a ^ b) | (b ^ c));
        // Bytewise a + 0x3F, with no carry between bytes.
        const std::uint64_t chars = (((a & ~k_highs) + 0x3F * k_ones) ^ (a & k_highs));
        std::memcpy(piece + built, &chars, sizeof chars);
        if (triples == 0) {
            x += 8;
            built += 8;
            continue;
        }
        const int n = std::countr_zero(triples) / 8;
        x += n;
        built += n;
        const int k = run_length(row, x, size);
        if (!put_run(row[x], k, x + k == size, piece, built)) return built;
        x += k;
    }
    // The last columns a byte at a time. Where the copying above split a run
    // of two, the column left over is a run of one here.
    while (x < size) {
        const int k = run_at(row, x, size);
        if (!put_run(row[x], k, x + k == size, piece, built)) break;
        x += k;
    }
    return built;
}

}  // namespace

// linebuf holds the margin sequence, then the characters of the piece being
// built. Neither overflows it: the margin sequence is never longer than
// LEFTMARGIN, and a run of k columns never encodes to more than k
// characters, so a piece takes at most the minsize columns it consumes.
void sixel_out(band_context& band) {
    const band_settings& d = band.dev;
    if (band.rows == nullptr || d.minsize <= 0) return;

    const int margin = d.LEFTMARGIN > 0 ? d.LEFTMARGIN : 0;
    const int minsize = d.minsize;
    const int linewidth = d.LINEWIDTH > 0 ? d.LINEWIDTH : 10000;
    const int limit = minsize < linewidth ? minsize : linewidth;

    // The margin uses a repeat only from four columns up: "???" is no
    // longer than "!3?".
    int mlen = 0;
    if (margin >= 1 && margin <= 3) {
        for (; mlen < margin; ++mlen) band.linebuf[mlen] = '?';
    } else if (margin > 3) {
        mlen = put_repeat(band.linebuf, margin, '?');
    }
    std::uint8_t* const piece = band.linebuf + mlen;

    const byte_sink out = band.out;
    // A piece never holds more characters than the columns it consumes, so
    // a limit of the whole row never cuts it.
    const bool whole_rows = std::endian::native == std::endian::little && limit >= minsize;
    for (int r = d.nbyh - 1; r >= 0; --r) {
        const std::uint8_t* row = band.rows + r * minsize;
        send_control(d, out, CTL_PRELINE);
        if (whole_rows) {
            const int built = sixel_row_whole(row, minsize, piece);
            if (built > 0) {
                if (margin > 0) out(band.linebuf, mlen);
                out(piece, built);
            }
        } else {
            bool margin_due = margin > 0;
            int x = 0;
            for (;;) {
                int built = 0;
                // The limit is tested before each run only: a run is never split.
                while (x < minsize && built < limit) {
                    const int k = run_at(row, x, minsize);
                    if (!put_run(row[x], k, x + k == minsize, piece, built)) {
                        x = minsize;
                        break;
                    }
                    x += k;
                }
                if (built > 0) {
                    if (margin_due) {
                        out(band.linebuf, mlen);
                        margin_due = false;
                    }
                    out(piece, built);
                }
                if (x >= minsize) break;
                send_control(d, out, CTL_BREAKLINE);
            }
        }
        send_control(d, out, CTL_POSTLINE);
    }
}

}  // namespace gelvane
