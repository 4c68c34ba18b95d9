// PWG raster documents of page images: the passes mixed into one raster
// of the depth their inks need, a line at a time.
#include "view/pwg.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace gelvane::view {

pwg_writer::pwg_writer(const std::string& path, const palette& inks) : file_(path), inks_(inks) {
    out_ = std::make_unique<pwg_stream>([this](const std::uint8_t* bytes, std::size_t count) {
        bytes_ += static_cast<long>(count);
        return file_.write(bytes, count);
    });
}

// The stream goes before the file it writes into.
pwg_writer::~pwg_writer() { out_.reset(); }

namespace {

// A PWG page made ready: its passes, which the stream's own line encoding
// takes in page order.
struct pwg_page final : page_document::ready_page {
    std::vector<bitmap> passes;
    resolution dpi;
};

}  // namespace

std::unique_ptr<page_document::ready_page> pwg_writer::prepare(std::vector<bitmap>& passes,
                                                               const resolution& dpi) const {
    if (passes.empty() || passes.size() > 4) file_.fail("a page has 1 to 4 colour passes");
    // A page without dots is a blank page of one dot, as in a PDF.
    for (auto& b : passes)
        if (b.width < 1 || b.height < 1) b = bitmap(1, 1);
    for (const auto& b : passes)
        if (b.width != passes[0].width || b.height != passes[0].height) file_.fail("colour passes of different sizes");
    auto page = std::make_unique<pwg_page>();
    page->passes = std::exchange(passes, {});
    page->dpi = dpi;
    return page;
}

void pwg_writer::add_ready(std::unique_ptr<ready_page> ready) {
    const pwg_page& page = dynamic_cast<const pwg_page&>(*ready);
    pwg_page_format f;
    f.width = page.passes[0].width, f.height = page.passes[0].height;
    f.xdpi = page.dpi.x, f.ydpi = page.dpi.y;
    f.colour = colour_for(inks_, static_cast<int>(page.passes.size()));
    if (!write_pwg_page(*out_, f, dot_scale{}, page.passes, inks_)) file_.fail(std::strerror(errno ? errno : EIO));
    ++pages_;
}

void pwg_writer::commit() {
    if (!out_->close()) file_.fail(std::strerror(errno ? errno : EIO));
    file_.finish();
}

}  // namespace gelvane::view
