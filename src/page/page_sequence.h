// The strings around a page and its bands, in their order, and the walk
// over its bands and colour passes; what stops the page loop once its
// output failed behind it.
#pragma once

#include "device/descriptor.h"
#include "device/print_run.h"
#include "platform/text_stream.h"
#include "raster/bands.h"

namespace gelvane {

// Sends to out what the page loop sends once a page's first reading is
// done, with the page's descriptor and literal text; INI first when loop
// has it pending.
void after_first_reading(page_loop_state& loop, const byte_sink& out, const band_settings& d,
                         pagetext_block* text);

// The strings after the last band of a page, to out; returns r.
int end_page(const byte_sink& out, const band_settings& d, pagetext_block* text, int r);

// Moves to the next band, or to the top of the next colour pass: false
// after the last band of the last pass. The band is cleared unless
// clear is false; the windows are traced by trace.
bool next_band_or_pass(device& d, std::int16_t trace, bool clear = true);

// A stop_token's test, of the run_output it is given: the output failed on
// its writer thread, so that nothing the run goes on to print can arrive.
bool output_failed(const void* output);
inline stop_token when_output_fails(const run_output& out) { return {output_failed, &out}; }

// Ends the run whose output failed behind it, with the failure's message.
[[noreturn]] void stop_for_output(run_output& out);

// While it lives, a reading of in stops where stop says so (reading_stopped
// is thrown where the reader checks its input): the page loop's own
// reading once the output has failed.
struct own_reading {
    own_reading(text_stream* in, stop_token stop);
    ~own_reading();
    own_reading(const own_reading&) = delete;
    own_reading& operator=(const own_reading&) = delete;

private:
    text_stream* in_;
};

}  // namespace gelvane
