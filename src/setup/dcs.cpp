// The Device-initialization command: ESC P R KEYWORD=value:... ESC \, and
// the value readers of the keyword table.
#include "setup/dcs.h"

#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "setup/params.h"
#include "setup/setup.h"
#include "platform/text_stream.h"
#include "raster/bands.h"

namespace gelvane {

namespace {

// Reads an ESC P string from the input and, when its first byte is R, turns the KEYWORD=value
// pairs into settings. dcs_read splits the bytes into two bounded buffers and hands each pair to
// dcs_param, which calls back into dcs_bool, dcs_int and dcs_string to convert or store the value.
// device_setup runs after the last pair, so it works from the finished settings.
constexpr int ESC = 0x1B;
constexpr int keyword_max = 31;
constexpr int value_max = 127;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

const char* skip_blanks(const char* s) {
    while (is_blank(static_cast<unsigned char>(*s))) ++s;
    return s;
}

// A foreign ESC P string: everything up to the next ESC and one byte more.
void skip_foreign(text_stream& in, int c) {
    while (c != ESC && c != text_stream::eof) c = in.get();
    if (c == ESC) in.get();
}

}  // namespace

void dcs_read(print_session& s) {
    text_stream& in = *s.in;
    if (tracing(s.run.trace, TRACE_INPUT)) std::fputs("[ESC P (dcs)...]\n", g_out);
    int c = in.get();
    if (c != 'R') {
        skip_foreign(in, c);
        return;
    }
    char keyword[keyword_max + 1];
    char value[value_max + 1];
    for (;;) {
        // Blanks are dropped just before a keyword. One between name and equals sign stays in the
        // name, so "XRES =5" looks up "XRES " and matches no row.
        do c = in.get();
        while (is_blank(c));
        if (c == ESC || c == text_stream::eof) break;

        // The character reached starts the keyword whatever it is, so a
        // pair such as "=5" has the keyword "=5"; only later characters stop it.
        int klen = 0;
        do {
            // Characters past the 31st are read but not kept, which leaves room for the closing
            // zero; values are cut the same way at 127.
            if (klen < keyword_max) keyword[klen++] = upper(static_cast<char>(c));
            c = in.get();
        } while (c != '=' && c != ESC && c != text_stream::eof);
        keyword[klen] = 0;
        if (c != '=') fatal_errorf("Expected equals sign after '%s'", keyword);

        int vlen = 0;
        for (c = in.get(); c != ':' && c != ESC && c != text_stream::eof; c = in.get())
            if (vlen < value_max) value[vlen++] = static_cast<char>(c);
        value[vlen] = 0;

        dcs_param(s.dev, s.run.keywords, keyword, klen, value, vlen);
        if (c != ':') break;
    }
    // Takes the byte after ESC, the backslash of a regular terminator, so that TOPPOS lies behind
    // the whole string.
    if (c == ESC) c = in.get();
    s.loop.TOPPOS = in.tell();
    if (tracing(s.run.trace, TRACE_INPUT))
        std::fprintf(g_out, "[TOPPOS=%ld, c=%c after dcs]\n", static_cast<long>(s.loop.TOPPOS),
                     static_cast<unsigned char>(c));
    device_setup(s);
}

int dcs_bool(const char* keyword, char* value) {
    for (char* p = value; *p; ++p) *p = upper(*p);
    const char* s = skip_blanks(value);
    const char* word = s;
    while (*s >= 'A' && *s <= 'Z') ++s;
    std::size_t len = static_cast<std::size_t>(s - word);
    // Nothing but blanks may follow the word: " true " gives 1, while "TRUE1" is fatal.
    if (*skip_blanks(s) == 0) {
        if (len == 4 && std::strncmp(word, "TRUE", 4) == 0) return 1;
        if (len == 5 && std::strncmp(word, "FALSE", 5) == 0) return 0;
    }
    fatal_errorf("%s expects a boolean value.", keyword);
}

std::int16_t dcs_int(const char* keyword, const char* value) {
    const char* s = skip_blanks(value);
    bool negative = *s == '-';
    // The sign is set aside until the digits are folded. At least one digit must follow, so "-"
    // alone is fatal, as are "+5" and "12x".
    if (negative) ++s;
    bool digits = false;
    std::int16_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        digits = true;
        v = fold_digit16(v, *s - '0');
    }
    if (!digits || *skip_blanks(s) != 0) fatal_errorf("%s expects an integer value.", keyword);
    return negative ? neg16(v) : v;
}

void dcs_string(device& dev, int slot, const char* value, int length) {
    if (length < 0) length = 0;
    auto* copy = static_cast<char*>(mem_alloc(static_cast<std::size_t>(length) + 1));
    if (!copy) fatal_error("Ran out of space for parameter values.");
    // Copies by length, so zero bytes inside the value are kept. A repeated keyword frees the
    // slot's earlier string, and the descriptor owns the new one.
    std::memcpy(copy, value, static_cast<std::size_t>(length));
    copy[length] = 0;
    if (dev.ctl[slot]) mem_free(dev.ctl[slot]);
    dev.ctl[slot] = copy;
}

}  // namespace gelvane
