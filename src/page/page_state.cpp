// The page-start state: saved as a page starts, put back before each
// reading of it again.
#include "page/page_state.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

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
    d.start.charh = g_reading.charh;
    d.start.color = d.color;
    d.start.charw = g_reading.charw;
    d.start.font = d.font;
    d.start.dashstep = d.dashstep;
    d.start.dashbits = d.dashbits;
    d.start.linetype = d.linetype;
    d.start.fillpat = g_reading.fillpat;
    d.start.colorset = d.colorset;
    d.start.curx = g_reading.curx;
    d.start.cury = g_reading.cury;
    d.start.tekx = g_reading.tekx;
    d.start.teky = g_reading.teky;
    std::copy(std::begin(g_reading.params), std::end(g_reading.params), std::begin(d.start.params));
    g_page_loop.TOPPOS = g_ifp ? g_ifp->tell() : 0;
}

namespace {

// Puts back the drawing state the page started with.
void restore_page_state() {
    device& d = *g_dev;
    set_char_size(d.start.charw, d.start.charh);
    select_font(d.start.font);
    d.color = d.start.color;
    d.dashstep = d.start.dashstep;
    d.dashbits = d.start.dashbits;
    d.linetype = d.start.linetype;
    g_reading.fillpat = d.start.fillpat;
    d.colorset = d.start.colorset;
    g_reading.curx = d.start.curx;
    g_reading.cury = d.start.cury;
    g_reading.tekx = d.start.tekx;
    g_reading.teky = d.start.teky;
    std::copy(std::begin(d.start.params), std::end(d.start.params), std::begin(g_reading.params));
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
