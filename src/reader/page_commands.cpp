// Page-content commands that set drawing state or carry literal printer data.
#include "reader/page_commands.h"

#include "core/arith16.h"
#include "device/descriptor.h"
#include "reader/reader.h"
#include "render/text.h"

namespace gelvane {


void read_page_literal(print_session& s) {
    constexpr int ESC = 0x1B;
    text_stream& in = *s.in;
    const int term = static_cast<unsigned char>(s.dev.LITERALTERM);
    // Handed over in pieces the page-text store takes in one go.
    std::uint8_t piece[512];
    int n = 0;
    auto store = [&](int c) {
        if (n == static_cast<int>(sizeof piece)) {
            pagetext_append(s, piece, n);
            n = 0;
        }
        piece[n++] = static_cast<std::uint8_t>(c);
    };
    for (;;) {
        int c = in.get();
        if (c == text_stream::eof) break;
        if (c == ESC) {
            int d = in.get();
            if (d == text_stream::eof || d == term) break;
            store(ESC);
            // A second ESC may begin the terminator: read it again.
            if (d == ESC)
                in.unget(d);
            else
                store(d);
            continue;
        }
        store(c);
    }
    pagetext_append(s, piece, n);
}

void draw_symbol(print_session& s, std::int16_t n) {
    std::uint8_t code[2] = {'?', 0};
    if (n >= 0 && n <= 9) code[0] = static_cast<std::uint8_t>(n + (s.dev.FLATSYMBOLS ? 0x0C : 0x16));
    text_run(s, code, 1);
}

void set_color(print_session& s, std::int16_t n) {
    device& d = s.dev;
    d.color = n;
    d.colorset = 1;
    if (d.COLORMASK) {
        unsigned pass = static_cast<unsigned>(d.colorpass) & 15u;
        d.passoff = ((static_cast<unsigned>(static_cast<std::uint16_t>(n)) >> pass) & 1u) ? 0 : 1;
    }
}

void move_to(print_session& s, std::int16_t x, std::int16_t y) {
    s.reading.curx = x;
    s.reading.cury = y;
}

}  // namespace gelvane
