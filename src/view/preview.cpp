// The previewer's session, its band sink and the loop over a file's pages.
#include "view/preview.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/fatal.h"
#include "setup/dcs.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "device/band_image.h"
#include "output/control.h"
#include "platform/out_stream.h"
#include "setup/setup.h"
#include "driver/run.h"
#include "page/band_workers.h"
#include "page/page.h"
#include "reader/reader.h"

namespace gelvane::view {

namespace {

struct sink_state {
    std::vector<bitmap> passes;   // the page's images, drawn without a pool
    std::shared_ptr<page_bands> bands;  // else its bands, copied as they come
    image_pool* pool = nullptr;
    int images = 0, width = 0, height = 0;  // the page's images
    int readings = 0;
};
sink_state g_sink;

// Printer bytes of a preview go nowhere.
void drop_bytes(void*, const std::uint8_t*, int) {}

// The device's format routines, with the band going to the sink.
format_routines g_view_routines{};

// Copies the band into the page image of the current colour pass, or its
// bytes into the page's band copy.
void band_sink(band_context& band) {
    ++g_sink.readings;
    if (!band.rows || band.colorpass < 0 || band.colorpass >= g_sink.images) return;
    if (g_sink.bands) {
        page_bands& page = *g_sink.bands;
        if (page.bands.empty()) page.dev = band.dev;
        const std::size_t n = static_cast<std::size_t>(band.dev.nbyh) * static_cast<std::size_t>(band.dev.minsize);
        page.bands.push_back({page.bytes.size(), band.nrbase, band.colorpass});
        page.bytes.insert(page.bytes.end(), band.rows, band.rows + n);
        return;
    }
    add_band_dots(band, g_sink.passes[static_cast<std::size_t>(band.colorpass)]);
}

// Runs at the end of every device setup: the band goes to the sink, the
// printer bytes nowhere, and the page images take the device's size.
void view_setup_hook(print_session& s) {
    device& d = s.dev;
    g_view_routines = routines_of(d);
    g_view_routines.pageout = band_sink;
    d.fmt = &g_view_routines;
    s.run.output.sink = {drop_bytes, nullptr};
    g_sink.images = d.COLORPASSES > 0 ? d.COLORPASSES : 1;
    g_sink.width = d.rpw, g_sink.height = d.rph;
    if (g_sink.bands) {
        g_sink.bands->bands.clear();
        g_sink.bands->bytes.clear();
    } else {
        g_sink.passes.assign(static_cast<std::size_t>(g_sink.images), bitmap(d.rpw, d.rph));
    }
    g_sink.readings = 0;
}

// The run and the session of one previewed file, as if it were printed
// alone: its output goes nowhere and its bands to the sink. The input is
// cleared and the descriptor emptied however the file ends.
struct preview_session {
    print_run run;
    device dev{};
    print_session session{run, dev};
    // From the heap, as gelvane's: the ring of pages read ahead is large.
    std::unique_ptr<page_loop> loop = std::make_unique<page_loop>(session);

    explicit preview_session(const preview_options& opt) {
        forget_run_settings();
        write_behind(false);
        // The output is opened as gelvane opens it, then bypassed by the hook.
        run.oname = "/dev/null";
        run.passes = static_cast<std::int16_t>(opt.passes);
        run.setup_hook = view_setup_hook;
    }
    ~preview_session() {
        loop->forget_ahead();
        session.in = nullptr;
        device_reset(dev);
        // Nothing was sent to it: its bytes went to the sink.
        abort_output(run.output);
        if (g_sink.pool && g_sink.bands) g_sink.pool->give_bands(std::move(g_sink.bands));
        g_sink = sink_state{};
    }
    preview_session(const preview_session&) = delete;
    preview_session& operator=(const preview_session&) = delete;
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

std::shared_ptr<page_bands> image_pool::take_bands() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!kept_bands_.empty()) {
            std::shared_ptr<page_bands> found = std::move(kept_bands_.back());
            kept_bands_.pop_back();
            return found;
        }
    }
    return std::make_shared<page_bands>();
}

void image_pool::give_bands(std::shared_ptr<page_bands> bands) {
    bands->bands.clear();
    bands->bytes.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_bands_.size() < most_) kept_bands_.push_back(std::move(bands));
}

std::vector<bitmap> page_images(preview_page& page, image_pool& pool) {
    if (!page.bands) return std::move(page.passes);
    page_bands& p = *page.bands;
    std::vector<bitmap> images;
    for (int i = 0; i < p.images; ++i) images.push_back(pool.take(p.width, p.height));
    for (const auto& b : p.bands) {
        // A preview runs untraced.
        const band_context band{p.dev,       routines_of(p.dev), p.bytes.data() + b.at, nullptr, {}, b.nrbase,
                                b.colorpass, false,              {},                    0,       {}, {},
                                {},          0};
        add_band_dots(band, images[static_cast<std::size_t>(b.colorpass)]);
    }
    pool.give_bands(std::move(page.bands));
    return images;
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
    preview_session preview(opt);
    print_session& s = preview.session;
    g_sink.pool = opt.images;
    if (opt.images) g_sink.bands = opt.images->take_bands();
    s.in = in.get();
    check_print_file(s, name);
    for (int number = 1;; ++number) {
        const int r = print_page(*preview.loop);
        preview_page page;
        page.number = number;
        page.readings = g_sink.readings;
        page.device = describe_device(s.dev);
        if (g_sink.bands) {
            // The bands go with the page; the next page gets an empty copy.
            page.bands = std::exchange(g_sink.bands, opt.images->take_bands());
            page.bands->images = g_sink.images;
            page.bands->width = g_sink.width, page.bands->height = g_sink.height;
        } else {
            // The images go with the page; the next page gets new blank ones.
            std::vector<bitmap> blank;
            for (const auto& b : g_sink.passes) blank.emplace_back(b.width, b.height);
            page.passes = std::exchange(g_sink.passes, std::move(blank));
        }
        on_page(page);
        g_sink.readings = 0;
        if (r != 1) break;
    }
}

std::vector<preview_page> preview_bytes(const std::string& prn, const preview_options& opt) {
    std::vector<preview_page> pages;
    preview_stream(open_text_memory(std::vector<std::uint8_t>(prn.begin(), prn.end())), "(memory)",
                   [&](const preview_page& p) { pages.push_back(p); }, opt);
    return pages;
}

device_description read_device_description(const std::string& prn, const preview_options& opt) {
    preview_session preview(opt);
    print_session& s = preview.session;
    auto in = open_text_memory(std::vector<std::uint8_t>(prn.begin(), prn.end()));
    s.in = in.get();
    if (s.in->get() != 0x1B || s.in->get() != 'P' || s.in->get() != 'R') fatal_error(bad_format_message);
    // dcs_read is handed the stream just after ESC P, as the reader does.
    s.in->rewind();
    s.in->get();
    s.in->get();
    dcs_read(s);
    return describe_device(s.dev);
}

}  // namespace gelvane::view
