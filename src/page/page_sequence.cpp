// The page sequence: the strings around a page and its bands, and the walk
// over bands and colour passes.
#include "page/page_sequence.h"

#include "core/arith16.h"
#include "core/fatal.h"
#include "output/control.h"
#include "page/page.h"
#include "platform/out_stream.h"
#include "raster/bands.h"

namespace gelvane {

namespace {

// Sends PRELITERAL, a page's literal text, POSTLITERAL, with the control
// strings of dev; the text's blocks are emptied as they go out.
void flush_text(const byte_sink& out, const band_settings& dev, pagetext_block* text) {
    send_control(dev, out, CTL_PRELITERAL);
    for (pagetext_block* b = text; b; b = b->next) {
        if (b->used <= 0) continue;
        int n = b->used < static_cast<int>(sizeof b->data) ? b->used : static_cast<int>(sizeof b->data);
        out(b->data, n);
        b->used = 0;
    }
    send_control(dev, out, CTL_POSTLITERAL);
}

}  // namespace

void after_first_reading(page_loop_state& loop, const byte_sink& out, const band_settings& d,
                         pagetext_block* text) {
    if (loop.inipending) {
        loop.inipending = false;
        const unmuted_output ini;  // INI goes out before any page, chosen or not
        send_control(d, out, CTL_INI);
    }
    if (d.LITERALPOS == 1) flush_text(out, d, text);
    send_control(d, out, CTL_PREPAGE);
    if (d.LITERALPOS == 2) flush_text(out, d, text);
}

int end_page(const byte_sink& out, const band_settings& d, pagetext_block* text, int r) {
    if (d.LITERALPOS == 3) flush_text(out, d, text);
    send_control(d, out, CTL_POSTPAGE);
    if (d.LITERALPOS == 4) flush_text(out, d, text);
    if (r == 0) {
        const unmuted_output fini(true);  // FINI ends the file, whichever of its pages went out
        send_control(d, out, CTL_FINI);
    }
    return r;
}

bool next_band_or_pass(device& d, std::int16_t trace, bool clear) {
    if (next_band(d, trace, clear)) return true;
    d.colorpass = add16(d.colorpass, 1);
    if (d.colorpass >= d.COLORPASSES) return false;
    band_top(d, trace);
    return true;
}

bool output_failed(const void* output) {
    const out_stream* const stream = static_cast<const run_output*>(output)->stream.get();
    return stream && stream->failed();
}

[[noreturn]] void stop_for_output(run_output& out) {
    if (out.stream) out.stream->wait_written();
    exit_run(1);  // the failure was reported in place of an earlier message
}

own_reading::own_reading(text_stream* in, stop_token stop) : in_(in) {
    if (in_) in_->stop_when(stop);
}

own_reading::~own_reading() {
    if (in_) in_->stop_when({});
}

}  // namespace gelvane
