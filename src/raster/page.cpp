// The page and pass loop: each page is read again for every band of every
// colour pass, and the page-level control strings go out around the bands.
#include "raster/page.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/hooks.h"
#include "output/control.h"
#include "raster/plan.h"
#include "reader/page_commands.h"
#include "reader/reader.h"
#include "render/tek.h"
#include "render/text.h"

namespace gelvane {

std::int64_t TOPPOS = 0;
bool firstband = false;
bool inipending = true;

namespace {

// With COLORMASK a reading starts with drawing switched by the current
// colour for the current pass, so every band and pass of a page starts alike.
// Until the file's first colour command nothing is switched off: drawing
// shows in every pass, as it does on a page read once.
void sync_passoff(device& d) {
    if (!d.COLORMASK) return;
    if (!d.colorset) {
        d.passoff = 0;
        return;
    }
    unsigned pass = static_cast<unsigned>(d.colorpass) & 15u;
    d.passoff = ((static_cast<std::uint16_t>(d.color) >> pass) & 1u) == 0 ? 1 : 0;
}

// The input-unit window follows the pixel window, so a line inside the one
// never reaches rows outside the other and nothing is lost or doubled at a
// band seam. The page's top edge stays at HEIGHT.
void derive_input_window(device& d) {
    d.nboty = mul16(d.nrboty, d.YRES);
    d.ntopy = mul16(d.nrtopy, d.YRES);
}

void trace_window(const char* head, const device& d, const char* tail) {
    if (tracing(TRACE_PLAN))
        std::fprintf(g_out, "%sntopy=%d, nboty=%d, nrtopy=%d, nrboty=%d%s\n", head, d.ntopy, d.nboty, d.nrtopy,
                     d.nrboty, tail);
}

// Pixel rows held by one band: its byte rows times the rows per byte.
std::int32_t band_pixel_rows(const device& d) { return static_cast<std::int32_t>(d.nbyh) * d.BITHEIGHT; }

}  // namespace

// Bands are laid on the page's byte rows from the bottom of the page up, so
// the top band starts at its own byte-row boundary; when the page is not a
// whole number of byte rows high, the rows above the page lie in the top
// band, exactly as they do when the page is one band.
void band_top() {
    device& d = *g_dev;
    std::int32_t base = (static_cast<std::int32_t>(d.byh) - d.nbyh) * d.BITHEIGHT;
    d.nrtopy = d.rph;
    d.nrboty = d.nrbase = wrap16(base);
    d.nrleftx = 0;
    d.nrrightx = d.rpw;
    d.ntopy = d.HEIGHT;
    d.nboty = mul16(d.nrboty, d.YRES);
    d.nleftx = 0;
    d.nrightx = d.WIDTH;
    trace_window("[PAGE: ", d, "]");
    sync_passoff(d);
    clear_band();
}

int next_band() {
    device& d = *g_dev;
    // The next band ends where this one began.
    std::int32_t base = static_cast<std::int32_t>(d.nrbase) - band_pixel_rows(d);
    d.nrtopy = d.nrbase;
    d.nrboty = d.nrbase = wrap16(base < -32768 ? -32768 : base);
    derive_input_window(d);
    trace_window("      [... ", d, " ...]");
    // A band height of 0 would never reach the bottom of the page.
    if (d.ntopy <= 0 || d.nrtopy <= 0 || d.nrph <= 0) return 0;
    if (d.nboty < 0) d.nboty = 0;
    if (d.nrboty < 0) d.nrboty = 0;
    if (d.nrbase < 0) d.nrbase = 0;
    trace_window("      [", d, "]");
    clear_band();
    return 1;
}

void save_page_state() {
    device& d = *g_dev;
    d.start.charh = charh;
    d.start.color = d.color;
    d.start.charw = charw;
    d.start.font = d.font;
    d.start.dashstep = d.dashstep;
    d.start.dashbits = d.dashbits;
    d.start.linetype = d.linetype;
    d.start.fillpat = g_fillpat;
    d.start.colorset = d.colorset;
    d.start.curx = curx;
    d.start.cury = cury;
    d.start.tekx = tekx;
    d.start.teky = teky;
    std::copy(std::begin(g_params), std::end(g_params), std::begin(d.start.params));
    TOPPOS = g_ifp ? g_ifp->tell() : 0;
}

void replay_page() {
    device& d = *g_dev;
    set_char_size(d.start.charw, d.start.charh);
    select_font(d.start.font);
    d.color = d.start.color;
    d.dashstep = d.start.dashstep;
    d.dashbits = d.start.dashbits;
    d.linetype = d.start.linetype;
    g_fillpat = d.start.fillpat;
    d.colorset = d.start.colorset;
    curx = d.start.curx;
    cury = d.start.cury;
    tekx = d.start.tekx;
    teky = d.start.teky;
    std::copy(std::begin(d.start.params), std::end(d.start.params), std::begin(g_params));
    sync_passoff(d);

    if (!g_ifp) return;
    if (!tracing(TRACE_INPUT)) {
        g_ifp->seek(TOPPOS);
        return;
    }
    // The input trace echoes the bytes before the page, so they are read.
    g_ifp->rewind();
    std::fputs("<<<", g_out);
    while (g_ifp->tell() < TOPPOS) {
        int c = g_ifp->get();
        if (c == text_stream::eof) break;
        if (g_ifp->tell() > TOPPOS) {
            g_ifp->unget(c);  // the page's first byte lay behind dropped bytes
            break;
        }
        std::fputc(c, g_out);
    }
    std::fputs(">>>\n", g_out);
}

void flush_pagetext() {
    send_control(CTL_PRELITERAL);
    for (pagetext_block* b = g_dev->pagetext; b; b = b->next) {
        if (b->used <= 0) continue;
        int n = b->used < static_cast<int>(sizeof b->data) ? b->used : static_cast<int>(sizeof b->data);
        if (g_hooks.gt_focsp) g_hooks.gt_focsp(b->data, n);
        b->used = 0;
    }
    send_control(CTL_POSTLITERAL);
}

int print_page() {
    device& d = *g_dev;
    d.colorpass = 0;
    firstband = true;
    sync_passoff(d);
    save_page_state();
    int r;
    for (;;) {
        if (tracing(TRACE_INPUT)) std::fprintf(g_out, "[TOPPOS=%ld]\n", static_cast<long>(TOPPOS));
        r = read_page_content();
        if (inipending) {
            inipending = false;
            send_control(CTL_INI);
        }
        if (firstband) {
            firstband = false;
            if (d.LITERALPOS == 1) flush_pagetext();
            send_control(CTL_PREPAGE);
            if (d.LITERALPOS == 2) flush_pagetext();
        }
        if (d.colorpass >= 0 && d.colorpass < 4) send_control(CTL_PRECOLOR0 + d.colorpass);
        if (g_hooks.pageout) g_hooks.pageout();
        if (next_band()) {
            replay_page();
            continue;
        }
        d.colorpass = add16(d.colorpass, 1);
        if (d.colorpass < d.COLORPASSES) {
            band_top();
            replay_page();
            continue;
        }
        break;
    }
    if (d.LITERALPOS == 3) flush_pagetext();
    send_control(CTL_POSTPAGE);
    if (d.LITERALPOS == 4) flush_pagetext();
    if (r == 0) send_control(CTL_FINI);
    return r;
}

}  // namespace gelvane
