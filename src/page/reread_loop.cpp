// The reference page loop: a page read from the print file again for every
// band of every colour pass, each band drawn by the reading itself.
#include "page/reread_loop.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/band_context.h"
#include "output/control.h"
#include "page/page_sequence.h"
#include "page/page_state.h"
#include "platform/text_stream.h"
#include "raster/bands.h"
#include "reader/reader.h"

namespace gelvane {

namespace {

// Sends the device's own band at its current window.
void send_band(const device& d) {
    band_context band = band_of(d, gt_focsp);
    band.fmt.pageout(band);
}

// Every band of every pass read from the print file again.
int print_read_bands(device& d) {
    int r;
    for (;;) {
        if (tracing(TRACE_INPUT)) std::fprintf(g_out, "[TOPPOS=%ld]\n", static_cast<long>(g_page_loop.TOPPOS));
        r = read_page_content();
        if (g_page_loop.firstband) {
            g_page_loop.firstband = false;
            after_first_reading(d, d.pagetext);
        } else if (g_page_loop.inipending) {
            g_page_loop.inipending = false;
            const unmuted_output ini;
            send_control(CTL_INI);
        }
        if (d.colorpass >= 0 && d.colorpass < 4) send_control(CTL_PRECOLOR0 + d.colorpass);
        send_band(d);
        if (!next_band_or_pass(d)) break;
        replay_page();
    }
    return end_page(d, d.pagetext, r);
}

}  // namespace

int print_read_page(device& d) {
    const own_reading scope;
    try {
        return print_read_bands(d);
    } catch (const reading_stopped&) {
        stop_for_output();
    }
}

}  // namespace gelvane
