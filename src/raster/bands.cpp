// Band windows: where each band of a page lies, in pixel rows and input
// units, and the page-wide state of the band loop.
#include "raster/bands.h"

#include <cstdio>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "raster/plan.h"

namespace gelvane {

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

namespace {

// The input-unit window follows the pixel window, so a line inside the one
// never reaches rows outside the other and nothing is lost or doubled at a
// band seam. The page's top edge stays at HEIGHT.
void set_window(device& d, const band_window& w) {
    d.nrboty = w.nrboty;
    d.nrtopy = w.nrtopy;
    d.nrbase = w.nrbase;
    d.nboty = w.nboty;
    d.ntopy = w.ntopy;
}

void trace_window(std::int16_t trace, const char* head, const device& d, const char* tail) {
    if (tracing(trace, TRACE_PLAN))
        std::fprintf(g_out, "%sntopy=%d, nboty=%d, nrtopy=%d, nrboty=%d%s\n", head, d.ntopy, d.nboty, d.nrtopy,
                     d.nrboty, tail);
}

}  // namespace

// Bands are laid on the page's byte rows from the bottom of the page up, so
// the top band starts at its own byte-row boundary; when the page is not a
// whole number of byte rows high, the rows above the page lie in the top
// band, exactly as they do when the page is one band.
void band_top(device& d, std::int16_t trace) {
    set_window(d, first_band_window(d));
    d.nrleftx = 0;
    d.nrrightx = d.rpw;
    d.nleftx = 0;
    d.nrightx = d.WIDTH;
    trace_window(trace, "[PAGE: ", d, "]");
    sync_passoff(d);
    clear_band(d);
}

int next_band(device& d, std::int16_t trace, bool clear) {
    band_window w{d.nrboty, d.nrtopy, d.nrbase, d.nboty, d.ntopy}, seen{};
    const bool more = next_band_window(d, w, seen);
    set_window(d, seen);
    trace_window(trace, "      [... ", d, " ...]");
    if (!more) return 0;
    set_window(d, w);
    trace_window(trace, "      [", d, "]");
    if (clear) clear_band(d);
    return 1;
}


band_window first_band_window(const device& d) {
    band_window w{};
    const std::int32_t base = (static_cast<std::int32_t>(d.byh) - d.nbyh) * d.BITHEIGHT;
    w.nrtopy = d.rph;
    w.nrboty = w.nrbase = wrap16(base);
    w.ntopy = d.HEIGHT;
    w.nboty = mul16(w.nrboty, d.YRES);
    return w;
}

bool next_band_window(const device& d, band_window& w, band_window& seen) {
    const std::int32_t base = static_cast<std::int32_t>(w.nrbase) - static_cast<std::int32_t>(d.nbyh) * d.BITHEIGHT;
    w.nrtopy = w.nrbase;
    w.nrboty = w.nrbase = wrap16(base < -32768 ? -32768 : base);
    w.nboty = mul16(w.nrboty, d.YRES);
    w.ntopy = mul16(w.nrtopy, d.YRES);
    seen = w;
    // A band height of 0 would never reach the bottom of the page.
    if (w.ntopy <= 0 || w.nrtopy <= 0 || d.nrph <= 0) return false;
    if (w.nboty < 0) w.nboty = 0;
    if (w.nrboty < 0) w.nrboty = 0;
    if (w.nrbase < 0) w.nrbase = 0;
    return true;
}

std::vector<band_window> plan_band_windows(const device& d) {
    std::vector<band_window> bands;
    band_window w = first_band_window(d), seen{};
    bands.push_back(w);
    while (next_band_window(d, w, seen)) bands.push_back(w);
    return bands;
}

}  // namespace gelvane
