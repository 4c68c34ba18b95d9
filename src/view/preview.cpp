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
#include "device/band_image.h"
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

// Copies the band into the page image of the current colour pass.
void band_sink(band_context& band) {
    ++g_sink.readings;
    if (!band.rows || band.colorpass < 0 || static_cast<std::size_t>(band.colorpass) >= g_sink.passes.size()) return;
    add_band_dots(band, g_sink.passes[static_cast<std::size_t>(band.colorpass)]);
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

bitmap image_pool::take(int w, int h) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& b : kept_)
            if (b.width == w && b.height == h) {
                if (&b != &kept_.back()) std::swap(b, kept_.back());
                bitmap found = std::move(kept_.back());
                kept_.pop_back();
                return found;
            }
    }
    return bitmap(w, h);
}

void image_pool::give(bitmap image) {
    image.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() < most_) kept_.push_back(std::move(image));
}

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
        for (const auto& b : g_sink.passes)
            blank.push_back(opt.images ? opt.images->take(b.width, b.height) : bitmap(b.width, b.height));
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
