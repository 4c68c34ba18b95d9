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

void save_page_state() {
    device& d = *g_dev;
    d.start = {d, g_reading};
    g_page_loop.TOPPOS = g_ifp ? g_ifp->tell() : 0;
}

namespace {

// Puts back the drawing state the page started with, and what follows from
// it: the stroke-font scale of the character size and whether the colour
// draws in the current pass.
void restore_page_state() {
    device& d = *g_dev;
    static_cast<drawing_style&>(d) = d.start.style;
    static_cast<reading_start&>(g_reading) = d.start.reading;
    set_char_size(g_reading.charw, g_reading.charh);
    sync_passoff(d);
}

}  // namespace

void replay_page() {
    restore_page_state();
    if (!g_ifp) return;
    if (!tracing(TRACE_INPUT)) {
        g_ifp->seek(g_page_loop.TOPPOS);
        return;
    }
    // The input trace echoes the bytes before the page, so they are read.
    g_ifp->rewind();
    std::fputs("<<<", g_out);
    while (g_ifp->tell() < g_page_loop.TOPPOS) {
        int c = g_ifp->get();
        if (c == text_stream::eof) break;
        if (g_ifp->tell() > g_page_loop.TOPPOS) {
            g_ifp->unget(c);  // the page's first byte lay behind dropped bytes
            break;
        }
        std::fputc(c, g_out);
    }
    std::fputs(">>>\n", g_out);
}

}  // namespace gelvane
