// Tektronix 4010 vector input: points in the terminal's address bytes, each
// joined to the previous one by a styled line.
#include "reader/tek.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/trace.h"
#include "reader/reader.h"
#include "render/drawing.h"
#include "render/text.h"

namespace gelvane {


// Bytes from 0x20 up are told apart by bits 6 and 5 alone: 0x20-0x3F (and
// 0x80-0xBF) carry a high part, 0x60-0x7F (0xE0-0xFF) the low y part and
// 0x40-0x5F (0xC0-0xDF) the low x part, which completes the point. A high
// byte after a low y byte is the high x part, otherwise the high y part.
void tek_vectors(print_session& s) {
    text_stream* in = s.in;
    if (in == nullptr) return;
    reading_state& r = s.reading;
    int points = 0;  // completed in this run, counted up to 2
    bool lowy = false;
    for (;;) {
        const int b = in->get();
        if (b == text_stream::eof) return;
        if (b < 0x20) {
            // The control byte belongs to the page-content reader.
            in->unget(b);
            if (points == 1 && tracing(s.run.trace, TRACE_INPUT))
                std::fprintf(g_out, "[TEKMOV: (%d,%d)]\n", r.curx, r.cury);
            return;
        }
        const std::int16_t v = static_cast<std::int16_t>(b & 0x1F);
        if ((b & 0x40) == 0) {
            const std::int16_t high = static_cast<std::int16_t>(v << 5);
            if (lowy)
                r.tekx = static_cast<std::int16_t>((r.tekx & 0x1F) | high);
            else
                r.teky = static_cast<std::int16_t>((r.teky & 0x1F) | high);
            continue;
        }
        if ((b & 0x20) != 0) {
            r.teky = static_cast<std::int16_t>((r.teky & 0x3E0) | v);
            lowy = true;
            continue;
        }
        r.tekx = static_cast<std::int16_t>((r.tekx & 0x3E0) | v);
        lowy = false;
        if (points > 0) {
            if (tracing(s.run.trace, TRACE_INPUT))
                std::fprintf(g_out, "[TEKLIN: (%d,%d) -- (%d,%d)]\n", r.curx, r.cury, r.tekx, r.teky);
            draw_styled_line(s, r.curx, r.cury, r.tekx, r.teky);
        }
        r.curx = r.tekx;
        r.cury = r.teky;
        if (points < 2) ++points;
    }
}

}  // namespace gelvane
