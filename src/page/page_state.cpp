// The page-start state: saved as a page starts, put back before each
// reading of it again.
#include "page/page_state.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "raster/bands.h"
#include "reader/reader.h"
#include "render/drawing.h"
#include "render/text.h"

namespace gelvane {

void save_page_state(print_session& s) {
    device& d = s.dev;
    d.start = {d, s.reading};
    s.loop.TOPPOS = s.in ? s.in->tell() : 0;
}

void first_pass(print_session& s) {
    s.dev.colorpass = 0;
    s.loop.firstband = true;
    sync_passoff(s.dev);
}

void start_page(print_session& s) {
    first_pass(s);
    save_page_state(s);
}

namespace {

// Puts back the drawing state the page started with, and what follows from
// it: the stroke-font scale of the character size and whether the colour
// draws in the current pass.
void restore_page_state(print_session& s) {
    device& d = s.dev;
    static_cast<drawing_style&>(d) = d.start.style;
    static_cast<reading_start&>(s.reading) = d.start.reading;
    set_char_size(s, s.reading.charw, s.reading.charh);
    sync_passoff(d);
}

}  // namespace

void replay_page(print_session& s) {
    restore_page_state(s);
    if (!s.in) return;
    text_stream& in = *s.in;
    if (!tracing(s.run.trace, TRACE_INPUT)) {
        in.seek(s.loop.TOPPOS);
        return;
    }
    // The input trace echoes the bytes before the page, so they are read.
    in.rewind();
    std::fputs("<<<", g_out);
    while (in.tell() < s.loop.TOPPOS) {
        int c = in.get();
        if (c == text_stream::eof) break;
        if (in.tell() > s.loop.TOPPOS) {
            in.unget(c);  // the page's first byte lay behind dropped bytes
            break;
        }
        std::fputc(c, g_out);
    }
    std::fputs(">>>\n", g_out);
}

}  // namespace gelvane
