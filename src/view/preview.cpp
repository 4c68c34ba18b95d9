// The previewer's session, its band sink and the loop over a file's pages.
#include "view/preview.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/fatal.h"
#include "setup/dcs.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/control.h"
#include "setup/setup.h"
#include "driver/run.h"
#include "page/page.h"
#include "reader/reader.h"

namespace gelvane::view {

namespace {

// The descriptor of the previewer's runs; device_reset empties it.
device g_view_device{};

struct sink_state {
    std::vector<bitmap> passes;
    int readings = 0;
};
sink_state g_sink;

// Printer bytes of a preview go nowhere.
void drop_bytes(void*, const std::uint8_t*, int) {}

// The device's format routines, with the band going to the sink.
format_routines g_view_routines{};

// Sets the dots of a byte row whose byte i is dot column i, one dot in
// each of its bits: bit b's dots go to image row dst[b] (nullptr: not on
// the page, or not a dot); count columns. Eight bytes at a time, where any
// is inked: with bit b of each byte spread one byte apart, the
// multiplication moves the bit of byte k to bit 63 - k without any two
// products meeting, which is the bit order of the image's byte.
void put_bit_columns(std::uint8_t* const dst[8], const std::uint8_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x = 0;
        for (int k = 0; k < 8; ++k) x |= static_cast<std::uint64_t>(src[i + k]) << (8 * k);
        if (x == 0) continue;
        for (int b = 0; b < 8; ++b)
            if (dst[b])
                dst[b][i >> 3] |= static_cast<std::uint8_t>(
                    (((x >> b) & 0x0101010101010101ULL) * 0x8040201008040201ULL) >> 56);
    }
    for (; i < count; ++i)
        for (int b = 0; b < 8; ++b)
            if (dst[b] && (src[i] & (1 << b))) dst[b][i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
}

// Copies the band into the page image of the current colour pass, reading
// each byte through the format's dot layout. Band byte row 0 holds the
// band's lowest dot rows, from page row nrbase up; rows and columns outside
// the page are not shown. Bits a byte does not hold dots in are not dots,
// and a GENERAL byte loses the bits that DATASHIFT pushes out of it before
// it is sent, so those are not shown either.
void band_sink(band_context& band) {

    const device& d = band.dev;
    ++g_sink.readings;
    if (!band.rows || band.colorpass < 0 || static_cast<std::size_t>(band.colorpass) >= g_sink.passes.size()) return;
    bitmap& img = g_sink.passes[static_cast<std::size_t>(band.colorpass)];
    const int bw = d.BITWIDTH, bh = d.BITHEIGHT, minsize = d.minsize;
    const int rpw = d.rpw, rph = d.rph;
    int keep = 0xFF;
    if (d.FORMAT == FMT_GENERAL && d.DATASHIFT > 0) keep = d.DATASHIFT >= 8 ? 0 : 0xFF >> d.DATASHIFT;
    // The image row of band row r, or -1 outside the page.
    auto image_row = [&](int r) {
        const int y = band.nrbase + r;  // page row, from the bottom
        return y >= 0 && y < rph ? rph - 1 - y : -1;
    };
    auto put = [&](int x, int r) {
        const int y = image_row(r);
        if (x < rpw && y >= 0) img.set(x, y);
    };
    // Column formats: byte i of a byte row is dot column i, n rows deep;
    // row_of(b) is the band row of the dot in bit b.
    auto columns = [&](const std::uint8_t* row, int j, int n, auto row_of) {
        std::uint8_t* dst[8] = {};
        for (int b = 0; b < n; ++b) {
            const int y = image_row(row_of(j, b));
            if (y >= 0 && (keep >> b) & 1) dst[b] = img.row(y);
        }
        put_bit_columns(dst, row, std::min(minsize, rpw));
    };
    for (int j = 0; j < d.nbyh; ++j) {
        const std::uint8_t* row = band.rows + static_cast<std::ptrdiff_t>(j) * minsize;
        switch (d.FORMAT) {
            case FMT_GENERAL:
                if (bw == 1) {
                    // A column of bh dots; bit b holds band row r mod bh = b,
                    // reversed when the least significant bit is the top.
                    const bool lsb = d.LSBTOPLEFT != 0;
                    columns(row, j, std::min(bh, 8), [&](int jj, int b) { return jj * bh + (lsb ? bh - 1 - b : b); });
                    continue;
                }
                break;
            case FMT_SIXEL:  // six rows, the top one (r mod 6 = 5) in bit 0
                columns(row, j, 6, [](int jj, int b) { return jj * 6 + 5 - b; });
                continue;
            case FMT_EPSON8:  // eight rows, the top one in bit 7
                columns(row, j, 8, [](int jj, int b) { return jj * 8 + b; });
                continue;
            case FMT_PCL: {  // eight columns, the left-most in bit 7: the image's own packing
                const int y = image_row(j);
                if (y < 0) continue;
                std::uint8_t* dst = img.row(y);
                const int whole = std::min(minsize, rpw / 8);
                for (int i = 0; i < whole; ++i) dst[i] |= row[i];
                if (whole < minsize && rpw % 8)
                    dst[whole] = static_cast<std::uint8_t>(dst[whole] | (row[whole] & (0xFF00 >> (rpw % 8))));
                continue;
            }
            default: break;
        }
        for (int i = 0; i < minsize; ++i) {
            const int v = row[i] & keep;
            if (v == 0) continue;
            switch (d.FORMAT) {
                case FMT_GENERAL:
                    // A run of bw dots of one row; the left-most in the
                    // highest used bit, or in bit 0 with LSBTOPLEFT.
                    for (int b = 0; b < bw; ++b)
                        if (v & (1 << b)) put(i * bw + (d.LSBTOPLEFT ? b : bw - 1 - b), j);
                    break;
                case FMT_PRINTRONIX:  // six columns, the left-most in bit 0
                    for (int b = 0; b < 6; ++b)
                        if (v & (1 << b)) put(i * 6 + b, j);
                    break;
                default: break;
            }
        }
    }
}

// Runs at the end of every device setup: the band goes to the sink, the
// printer bytes nowhere, and the page images take the device's size.
void view_setup_hook() {
    device& d = *g_dev;
    g_view_routines = routines_of(d);
    g_view_routines.pageout = band_sink;
    d.fmt = &g_view_routines;
    gt_focsp = {drop_bytes, nullptr};
    g_sink.passes.assign(static_cast<std::size_t>(d.COLORPASSES > 0 ? d.COLORPASSES : 1), bitmap(d.rpw, d.rph));
    g_sink.readings = 0;
}

// Clears the input and empties the descriptor however a file ends.
struct file_guard {
    ~file_guard() {
        g_ifp = nullptr;
        device_reset();
        g_sink = sink_state{};
    }
};

}  // namespace

void start_session(const preview_options& opt) {
    if (g_dev) device_reset();
    reset_program_state();
    g_view_device = device{};
    g_dev = &g_view_device;
    // The output is opened as gelvane opens it, then bypassed by the hook.
    g_oname = "/dev/null";
    g_passes = static_cast<std::int16_t>(opt.passes);
    g_setup_hook = view_setup_hook;
}

device_description describe_device(const device& d) {
    device_description o;
    o.FORMAT = static_cast<raster_format>(d.FORMAT);
    o.WIDTH = d.WIDTH, o.HEIGHT = d.HEIGHT, o.XRES = d.XRES, o.YRES = d.YRES;
    o.BITWIDTH = d.BITWIDTH, o.BITHEIGHT = d.BITHEIGHT, o.LSBTOPLEFT = d.LSBTOPLEFT != 0;
    o.LEFTMARGIN = d.LEFTMARGIN, o.LINEWIDTH = d.LINEWIDTH;
    o.DATASHIFT = d.DATASHIFT, o.DATABIAS = d.DATABIAS;
    o.COUNTDESIRED = d.COUNTDESIRED != 0, o.COUNTBINARY = d.COUNTBINARY != 0;
    o.COUNTHIGHFIRST = d.COUNTHIGHFIRST != 0, o.COUNTLENGTH = d.COUNTLENGTH;
    o.COLORPASSES = d.COLORPASSES, o.LITERALPOS = d.LITERALPOS, o.BINARY = d.BINARY != 0;
    o.COMPRESSION = d.COMPRESSION;
    for (int s = 0; s < CTL_SLOTS; ++s)
        if (d.ctl[s]) o.ctl[static_cast<std::size_t>(s)] = std::string(d.ctl[s]);
    o.rpw = d.rpw, o.rph = d.rph, o.minsize = d.minsize, o.byh = d.byh;
    o.npasses = d.npasses, o.nbyh = d.nbyh, o.nph = d.nph, o.nrph = d.nrph;
    o.dpi = true_resolution(d, std::nullopt);
    return o;
}

void preview_stream(std::unique_ptr<text_stream> in, const std::string& name,
                    const std::function<void(preview_page&)>& on_page, const preview_options& opt) {
    start_session(opt);
    file_guard guard;
    g_ifp = in.get();
    check_print_file(name);
    for (int number = 1;; ++number) {
        const int r = print_page();
        preview_page page;
        page.number = number;
        page.readings = g_sink.readings;
        page.device = describe_device(*g_dev);
        // The images go with the page; the next page gets new blank ones.
        std::vector<bitmap> blank;
        for (const auto& b : g_sink.passes) blank.emplace_back(b.width, b.height);
        page.passes = std::exchange(g_sink.passes, std::move(blank));
        on_page(page);
        g_sink.readings = 0;
        if (r != 1) break;
        band_top();
    }
}

std::vector<preview_page> preview_bytes(const std::string& prn, const preview_options& opt) {
    std::vector<preview_page> pages;
    preview_stream(open_text_memory(std::vector<std::uint8_t>(prn.begin(), prn.end())), "(memory)",
                   [&](const preview_page& p) { pages.push_back(p); }, opt);
    return pages;
}

device_description read_device_description(const std::string& prn, const preview_options& opt) {
    start_session(opt);
    file_guard guard;
    auto in = open_text_memory(std::vector<std::uint8_t>(prn.begin(), prn.end()));
    g_ifp = in.get();
    if (g_ifp->get() != 0x1B || g_ifp->get() != 'P' || g_ifp->get() != 'R')
        fatal_error(bad_format_message);
    // dcs_read is handed the stream just after ESC P, as the reader does.
    g_ifp->rewind();
    g_ifp->get();
    g_ifp->get();
    dcs_read(*g_ifp);
    return describe_device(*g_dev);
}

}  // namespace gelvane::view
