// The print-file reader: byte classes, ESC R grammar and command dispatch.
#include "reader/reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "setup/dcs.h"
#include "setup/setup.h"
#include "raster/bands.h"
#include "reader/page_commands.h"
#include "render/drawing.h"
#include "reader/tek.h"
#include "render/text.h"

namespace gelvane {

namespace {

constexpr int ESC = 0x1B;
constexpr int GS = 0x1D;
constexpr int FF = 0x0C;

bool is_text_byte(int c) { return c >= 0x20 && c <= 0xA8; }

}  // namespace

void check_print_file(print_session& s, const std::string& name) {
    s.input_name = name;
    text_stream& in = *s.in;
    int c = in.get();
    // Built as a string: a file name may be longer than a formatted message.
    if (c == text_stream::eof) fatal_error("Input file " + name + " is empty.");
    static const int magic[] = {ESC, 'P', 'R'};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) c = in.get();
        if (c != magic[i]) fatal_error(bad_format_message);
    }
    in.rewind();
}

int read_page_content(print_session& s, reading_turn turn) {
    text_stream& in = *s.in;
    // One byte more than a run, for a text routine's terminating zero.
    std::uint8_t run[text_run_max + 1];
    for (;;) {
        int c = in.get();
        if (c == text_stream::eof) return 0;
        if (is_text_byte(c)) {
            int n = 0;
            do {
                if (n == text_run_max) {
                    text_run(s, run, n);
                    n = 0;
                }
                run[n++] = static_cast<std::uint8_t>(c);
                // The text bytes the buffer holds next are taken in one go
                // (neither a carriage return nor 0x1A is a text byte).
                std::size_t avail;
                const std::uint8_t* const b = in.buffered(avail);
                const std::size_t room = std::min(avail, static_cast<std::size_t>(text_run_max - n));
                std::size_t k = 0;
                while (k < room && is_text_byte(b[k])) ++k;
                std::memcpy(run + n, b, k);
                in.advance(k);
                n += static_cast<int>(k);
                c = in.get();
            } while (is_text_byte(c));
            text_run(s, run, n);
        }
        switch (c) {
        case GS:
            tek_vectors(s);
            break;
        case ESC:
            dispatch_escape(s, turn);
            break;
        case FF:
            return 1;
        default:
            break;  // other control bytes, 0xA9..0xFF and eof after a run
        }
    }
}

void dispatch_escape(print_session& s, reading_turn turn) {
    int c = s.in->get();
    if (c == 'R')
        do_esc_r(s);
    else if (c == 'P') {
        if (turn == reading_turn::ahead) throw read_ahead_stop{};
        dcs_read(s);
    }
}

namespace {

bool is_digit(int b) { return b >= '0' && b <= '9'; }

// How many of the eight bytes at p are digits before the first that is
// not (8 when all are), the bytes read as one little-endian word. A digit
// byte plus 0x46 stays below 0x80 and minus 0x30 does not borrow, so the
// carries and borrows of the bytes after the first non-digit cannot reach
// the bytes before it.
int leading_digits8(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t not_digit = ((word + 0x46 * ones) | (word - 0x30 * ones)) & (0x80 * ones);
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first n (1..8) decimal digits of word, its first byte
// the most significant digit: the digits are moved to the top of the word,
// zeros before them, and paired up, then in fours, then in eights.
std::uint32_t digits_value8(std::uint64_t word, int n) {
    std::uint64_t x = (word & 0x0F0F0F0F0F0F0F0Fu) << (64 - 8 * n);
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
    return static_cast<std::uint32_t>(x * 10000 + (x >> 32));
}

// Reads an ESC R command's parameters and final byte straight from the
// bytes [p, end) of the stream's buffer, as read_esc_r reads them: returns
// how many bytes it took, the final byte included, or 0 when the bytes end
// first or a carriage return or 0x1A comes up, which only the stream's get
// may take. Any slot stored before giving up is one that the reading byte
// by byte stores again. A number's digits fold into 16 bits as they would
// one by one: the value modulo 2^16 is the same however it is summed.
std::size_t scan_esc_r(const std::uint8_t* const start, const std::uint8_t* const end, std::int16_t defval,
                       std::int16_t* params, int& final_byte, int& count) {
    const std::uint8_t* p = start;
    if (p == end) return 0;
    if (*p >= '<' && *p <= '?') ++p;
    int n = 0;
    for (;;) {
        if (p == end) return 0;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            if (++p == end) return 0;
        }
        std::int16_t v = defval;
        if (is_digit(*p)) {
            std::uint32_t value = 0;
            int digits = 0;
            if (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                digits = leading_digits8(word);
                value = digits_value8(word, digits);
                p += digits;
            }
            if (digits == 0 || digits == 8)
                while (p != end && is_digit(*p)) value = value * 10 + static_cast<std::uint32_t>(*p++ - '0');
            if (p == end) return 0;
            v = wrap16(static_cast<std::int32_t>(value & 0xFFFFu));
            if (negative) v = neg16(v);
        }
        const int c = *p++;
        if (c == 0x0D || c == 0x1A) return 0;
        if (n < max_params) params[n++] = v;
        if (c != ';') {
            final_byte = c;
            break;
        }
    }
    if (n < 2) params[1] = defval;
    count = n;
    return static_cast<std::size_t>(p - start);
}

}  // namespace

int read_esc_r(print_session& s, std::int16_t defval) {
    text_stream& in = *s.in;
    reading_state& r = s.reading;
    {
        std::size_t avail;
        const std::uint8_t* const b = in.buffered(avail);
        int final_byte, count;
        if (const std::size_t taken = scan_esc_r(b, b + avail, defval, r.params, final_byte, count)) {
            in.advance(taken);
            r.nparams = static_cast<std::int16_t>(count);
            return final_byte;
        }
    }
    // Byte by byte, where the buffer ends or holds bytes get must see.
    int n = 0;
    r.params[0] = defval;
    r.params[1] = defval;
    int c = in.get();
    if (c >= '<' && c <= '?') c = in.get();
    for (;;) {
        bool negative = false, digits = false;
        std::int16_t value = 0;
        if (c == '-') {
            negative = true;
            c = in.get();
        }
        if (is_digit(c)) {
            digits = true;
            value = fold_digit16(value, c - '0');
            c = in.take_while(is_digit, [&value](int b) { value = fold_digit16(value, b - '0'); });
        }
        if (n < max_params) r.params[n++] = !digits ? defval : negative ? neg16(value) : value;
        if (c != ';') break;
        c = in.get();
    }
    r.nparams = static_cast<std::int16_t>(n);
    return c;
}

void do_esc_r(print_session& s) {
    const reading_state& r = s.reading;
    int final_byte = read_esc_r(s, 0);
    if (tracing(s.run.trace, TRACE_INPUT)) {
        std::fputs("[ESC R", g_out);
        for (int i = 0; i < r.nparams; ++i) std::fprintf(g_out, " %d", r.params[i]);
        // The end of the file prints as the byte 0xFF, as a char conversion of eof would.
        std::fprintf(g_out, " %c]\n", static_cast<unsigned char>(final_byte));
    }
    const std::int16_t* p = r.params;
    switch (final_byte) {
    case '"':
        read_page_literal(s);
        break;
    case 'X':
        draw_symbol(s, p[0]);
        break;
    case 'T':
        set_line_type(s, p[0]);
        break;
    case 'H':
        set_fill_pattern(s, p[0]);
        break;
    case 'F':
        select_font(s, p[0]);
        break;
    case 'C':
        set_color(s, p[0]);
        break;
    case 'S':
        set_char_size(s, p[0], p[1]);
        break;
    case 'M':
        move_to(s, p[0], p[1]);
        break;
    case 'B':
        fill_box(s, p[0], p[1], p[2], p[3]);
        break;
    case 'L':
        draw_styled_line(s, p[0], p[1], p[2], p[3]);
        break;
    default:
        break;  // unknown commands are consumed and do nothing
    }
}

}  // namespace gelvane
