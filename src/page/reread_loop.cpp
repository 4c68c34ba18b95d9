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

// Sends the device's own band at its current window to out.
void send_band(const device& d, const byte_sink& out, std::int16_t trace) {
    band_context band = band_of(d, out, trace);
    band.fmt.pageout(band);
}

// Every band of every pass read from the print file again.
int print_read_bands(print_session& s) {
    device& d = s.dev;
    page_loop_state& loop = s.loop;
    const byte_sink& out = s.run.output.sink;
    int r;
    for (;;) {
        if (tracing(s.run.trace, TRACE_INPUT)) std::fprintf(g_out, "[TOPPOS=%ld]\n", static_cast<long>(loop.TOPPOS));
        r = read_page_content(s);
        if (loop.firstband) {
            loop.firstband = false;
            after_first_reading(loop, out, d, d.pagetext);
        } else if (loop.inipending) {
            loop.inipending = false;
            const unmuted_output ini;
            send_control(d, out, CTL_INI);
        }
        if (d.colorpass >= 0 && d.colorpass < 4) send_control(d, out, CTL_PRECOLOR0 + d.colorpass);
        send_band(d, out, s.run.trace);
        if (!next_band_or_pass(d, s.run.trace)) break;
        replay_page(s);
    }
    return end_page(out, d, d.pagetext, r);
}

}  // namespace

int print_read_page(print_session& s) {
    const own_reading scope(s.in, when_output_fails(s.run.output));
    try {
        return print_read_bands(s);
    } catch (const reading_stopped&) {
        stop_for_output(s.run.output);
    }
}

}  // namespace gelvane
