// Device setup: checking and completing the description, opening the
// output, choosing the format's routines, and emptying the descriptor.
#include "setup/setup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/pcl.h"
#include "platform/destination.h"
#include "platform/ipp_printer.h"
#include "setup/send_pages.h"
#include "raster/bands.h"
#include "raster/plan.h"
#include "render/line.h"
#include "render/runs.h"
#include "render/style.h"
#include "render/drawing.h"
#include "render/text.h"

namespace gelvane {

const format_routines general_col_routines = {setpix_general_col, direct_xrun, direct_yrun, draw_bitmap_text_at,
                                              general_out};
const format_routines general_row_routines = {setpix_general_row, direct_xrun, direct_yrun, draw_bitmap_text_at,
                                              general_out};
const format_routines sixel_routines = {setpix_sixel, direct_xrun, direct_yrun, draw_bitmap_text_at, sixel_out};
const format_routines epson8_routines = {setpix_epson8, epson8_xrun, epson8_yrun, epson8_text_at, epson8_out};
const format_routines printronix_routines = {setpix_printronix, direct_xrun, direct_yrun, draw_bitmap_text_at,
                                             printronix_out};
const format_routines pcl_routines = {setpix_pcl, direct_xrun, direct_yrun, draw_bitmap_text_at, pcl_out};
const format_routines pcl_compressed_routines = {setpix_pcl, direct_xrun, direct_yrun, draw_bitmap_text_at,
                                                 pcl_compressed_out};



namespace {

// Ceiling of a / b for a >= 0, b >= 1, where a + b - 1 is known to fit.
std::int16_t ceil_div16(std::int16_t a, std::int16_t b) { return static_cast<std::int16_t>((a + b - 1) / b); }

// Page sizes and resolutions whose derived values would not fit the
// descriptor's 16-bit fields are refused rather than wrapped.
void check_ranges(const device& dev) {
    if (dev.WIDTH + dev.XRES - 1 > 32767)
        fatal_errorf("Device WIDTH %d too large for XRES %d.", dev.WIDTH, dev.XRES);
    if (dev.HEIGHT + dev.YRES - 1 > 32767)
        fatal_errorf("Device HEIGHT %d too large for YRES %d.", dev.HEIGHT, dev.YRES);
    if (dev.XRES * dev.XRES + dev.YRES * dev.YRES > 32767)
        fatal_errorf("Device resolution XRES %d, YRES %d too large.", dev.XRES, dev.YRES);
}

// Half the smallest n >= 14 with n * n >= 400 * (XRES^2 + YRES^2): ten times
// the pixel diagonal in input units, found without a square root.
std::int16_t diagonal_step(const device& dev) {
    std::int16_t sum = add16(mul16(dev.XRES, dev.XRES), mul16(dev.YRES, dev.YRES));
    std::int32_t target = 400 * static_cast<std::int32_t>(sum);
    std::int32_t n = 14;
    while (n * n < target) ++n;
    return static_cast<std::int16_t>(n / 2);
}

// The dot packing of each format; 0: as described (GENERAL).
struct format_packing {
    const format_routines* routines;
    std::int16_t bitwidth, bitheight;
};

const format_packing formats[] = {
    {nullptr, 0, 0},                 // GENERAL
    {&sixel_routines, 1, 6},         // SIXEL
    {&epson8_routines, 1, 8},        // EPSON8
    {&printronix_routines, 6, 1},    // PRINTRONIX
    {&pcl_routines, 8, 1},           // PCL
};

void select_format_routines(device& dev) {
    if (dev.FORMAT < FMT_GENERAL || dev.FORMAT > FMT_PCL) {
        assert_report();  // dcs_param stores only the five codes
        return;
    }
    const format_packing& f = formats[dev.FORMAT - FMT_GENERAL];
    dev.fmt = f.routines ? f.routines : dev.BITWIDTH == 1 ? &general_col_routines : &general_row_routines;
    if (f.bitwidth) {
        dev.BITWIDTH = f.bitwidth;
        dev.BITHEIGHT = f.bitheight;
    }
    if (dev.FORMAT == FMT_PCL && compresses(dev.COMPRESSION)) dev.fmt = &pcl_compressed_routines;
}

// COMPRESSION is PCL's alone; GELVANE_COMPRESSION, the person printing's
// choice, takes the place of the description's for a PCL device and is
// left aside for the other formats, which have no compression.
void check_compression(device& dev) {
    if (dev.FORMAT != FMT_PCL && dev.COMPRESSION != COMPRESSION_ABSENT)
        fatal_error("COMPRESSION is only for FORMAT=PCL.");
    const char* wish = std::getenv("GELVANE_COMPRESSION");
    if (wish == nullptr || *wish == 0) return;
    const pcl_compression c = compression_value(wish);
    if (c == COMPRESSION_ABSENT) fatal_run_error("GELVANE_COMPRESSION expects NONE, 2, 3, 9 or AUTO.");
    if (dev.FORMAT == FMT_PCL) dev.COMPRESSION = c;
}

}  // namespace

void openout(print_run& run, const device& dev) {
    const std::optional<std::string>& oname = run.oname;
    run_output& output = run.output;
    // Trace values stand in for addresses so that trace output is repeatable.
    if (tracing(run.trace, TRACE_OUTPUT))
        std::fprintf(g_out, "[openout/ibmpc: g_ofp=%x, g_oname=0x%x]\n", output.stream ? 1u : 0u, oname ? 1u : 0u);
    if (output.stream) return;
    if (!oname) {
        // The printer port, a network printer or a printer command: bytes
        // reach it untranslated, and open_printer reports a failure.
        const char* const language = dev.FORMAT == FMT_PCL ? "application/vnd.hp-pcl" : "";
        set_output(output, open_printer(printer_device_path(), language));
        if (tracing(run.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Setting gt_focsp to e_pocs (%x)...]\n", 1u);
        // A printer sent the pages themselves gets none of the printer bytes.
        output.sink = current_page_job() ? byte_sink{} : byte_sink{e_pocs, &output};
        return;
    }
    const page_output_request& pages = run.page_output;
    if (pages.wanted && is_standard_output(*oname)) {
        set_output(output, open_page_document(pages.format, pages.sheet, pages.sheet_name));
        if (tracing(run.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Setting gt_focsp to ra_fpocs (%x)...]\n", 2u);
        // The pages themselves go out, none of the printer bytes.
        output.sink = byte_sink{};
        return;
    }
    auto out = is_standard_output(*oname) ? open_standard_output(dev.BINARY != 0)
                                          : open_out_file(*oname, dev.BINARY != 0);
    if (!out) fatal_run_error("Cannot open output file " + *oname + ": " + std::strerror(errno) + ".");
    set_output(output, std::move(out));
    if (tracing(run.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Setting gt_focsp to ra_fpocs (%x)...]\n", 2u);
    output.sink = {ra_fpocs, &output};
}

void device_setup(print_session& s) {
    device& dev = s.dev;
    if (dev.band) fatal_error("More than one initialization command.");
    openout(s.run, dev);
    if (dev.WIDTH <= 0) fatal_error("Device WIDTH must be specified.");
    if (dev.HEIGHT <= 0) fatal_error("Device HEIGHT must be specified.");
    if (dev.FORMAT == FMT_NONE) fatal_error("Device Raster FORMAT must be specified.");
    if (dev.XRES <= 0) dev.XRES = 1;
    if (dev.YRES <= 0) dev.YRES = 1;
    check_ranges(dev);
    if (dev.BITWIDTH <= 0) dev.BITWIDTH = 1;
    if (dev.BITHEIGHT <= 0) dev.BITHEIGHT = 1;
    if (dev.COUNTBINARY && dev.COUNTLENGTH != 1) dev.COUNTLENGTH = 2;
    if (dev.DATASHIFT < 0) dev.DATASHIFT = 0;
    if (dev.LEFTMARGIN < 0) dev.LEFTMARGIN = 0;
    if (dev.LINEWIDTH < 1) dev.LINEWIDTH = 10000;
    dev.diagstep = diagonal_step(dev);

    // The first page's state was recorded before the command was read; give
    // its replays the dash pattern its first band uses.
    set_line_type(s, 1);
    dev.start.style.dashbits = dev.dashbits;

    if (dev.COLORPASSES <= 0) dev.COLORPASSES = 1;
    if (dev.COLORPASSES > 4) fatal_error("There can be at most four color passes.");
    if (dev.LITERALTERM <= 0) dev.LITERALTERM = '"';
    if (dev.LITERALPOS <= 0) dev.LITERALPOS = 2;
    if (dev.LITERALPOS > 4) fatal_error("LITPOS must be 1, 2, 3, or 4.");
    check_compression(dev);

    // Text after the command is drawn in the stroke font until a font is chosen.
    dev.font = 0;
    select_format_routines(dev);
    // HCWIDTH and HCHEIGHT may have changed: every band uses the same scale.
    set_char_size(s, s.reading.charw, s.reading.charh);

    dev.rpw = ceil_div16(dev.WIDTH, dev.XRES);
    dev.rph = ceil_div16(dev.HEIGHT, dev.YRES);
    bool one_wide_or_high = dev.BITWIDTH == 1 || dev.BITHEIGHT == 1;
    if (!one_wide_or_high || dev.BITWIDTH > 8 || dev.BITHEIGHT > 8)
        fatal_errorf("Inconsistent number of bits per byte (%dx,%dy)", dev.BITWIDTH, dev.BITHEIGHT);
    dev.colbytes = dev.BITWIDTH == 1 ? 1 : 0;
    dev.minsize = ceil_div16(dev.rpw, dev.BITWIDTH);
    dev.byh = ceil_div16(dev.rph, dev.BITHEIGHT);
    dev.lsize = static_cast<std::int32_t>(dev.minsize) * dev.byh;

    raster_plan(dev, s.run.passes, s.run.trace);
    band_top(dev, s.run.trace);
    send_pages_to_page_job(dev, s.input_name);
    if (s.run.setup_hook) s.run.setup_hook(s);
}

void device_reset(device& dev) {
    if (dev.band) mem_free(dev.band);
    if (dev.linebuf) mem_free(dev.linebuf);
    for (char*& s : dev.ctl)
        if (s) mem_free(s);
    pagetext_release(dev);
    std::memset(&dev, 0, sizeof dev);
}

}  // namespace gelvane
