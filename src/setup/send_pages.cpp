// The band sink of page jobs: the page loop hands it the bands in order,
// every band of every colour pass, on its own thread.
#include "setup/send_pages.h"

#include <cstdio>
#include <vector>

#include "core/fatal.h"
#include "device/band_context.h"
#include "device/band_image.h"
#include "output/control.h"
#include "platform/page_job.h"
#include "setup/resolution.h"
#include "setup/setup.h"

namespace gelvane {

namespace {

struct page_gathering {
    std::vector<bitmap> passes;
    int bands = 0;   // bands of the page done
    int per_page = 1;  // bands x colour passes
    resolution dpi;
    page_job* job = nullptr;
};
page_gathering g_gathering;

format_routines g_page_routines{};

void gather_band(band_context& band) {
    page_gathering& g = g_gathering;
    if (band.colorpass >= 0 && static_cast<std::size_t>(band.colorpass) < g.passes.size())
        add_band_dots(band, g.passes[static_cast<std::size_t>(band.colorpass)]);
    if (++g.bands < g.per_page) return;
    g.bands = 0;
    // The job is the one open when the device was set up: the output stays
    // open for every page of a job.
    if (g.job != current_page_job()) fatal_run_error("The printer's job ended before its pages.");
    // A page the run leaves out (/r) is read, but not sent.
    if (!output_muted()) g.job->add_page(g.passes, default_palette(), g.dpi.x, g.dpi.y);
    for (auto& b : g.passes) b.clear();
}

}  // namespace

void send_pages_to_page_job(device& dev, const std::string& input_name) {
    page_job* job = current_page_job();
    if (!job) return;
    page_gathering& g = g_gathering;
    const page_resolution r = true_resolution(dev, resolution_from_environment());
    // Once a job: its copies are set up again.
    if (job->pages() == 0) {
        const std::string note = fallback_note(r, "gelvane", input_name);
        if (!note.empty()) std::fprintf(g_err, "%s\n", note.c_str());
    }
    g.job = job;
    g.dpi = r.dpi;
    g.passes.assign(static_cast<std::size_t>(dev.COLORPASSES > 0 ? dev.COLORPASSES : 1), bitmap(dev.rpw, dev.rph));
    g.bands = 0;
    g.per_page = (dev.npasses > 0 ? dev.npasses : 1) * static_cast<int>(g.passes.size());
    g_page_routines = routines_of(dev);
    g_page_routines.pageout = gather_band;
    dev.fmt = &g_page_routines;
}

}  // namespace gelvane
