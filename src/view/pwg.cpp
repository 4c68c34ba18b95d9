// PWG raster documents of page images: the passes mixed into one raster
// of the depth their inks need, a line at a time.
#include "view/pwg.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gelvane::view {

pwg_colour colour_for(const palette& inks, int n) {
    bool black = true, grey = true;
    for (int p = 0; p < n; ++p) {
        const rgb& c = inks[static_cast<std::size_t>(p)];
        black = black && c == rgb{0, 0, 0};
        grey = grey && c.r == c.g && c.g == c.b;
    }
    return black ? pwg_colour::black_1 : grey ? pwg_colour::sgray_8 : pwg_colour::srgb_8;
}

bool write_pwg_page(pwg_stream& out, const pwg_page_format& f, const std::vector<bitmap>& passes,
                    const palette& inks) {
    if (passes.empty() || passes.size() > 4) return false;
    const int n = static_cast<int>(passes.size());
    const int w = passes[0].width, h = passes[0].height;
    if (w < 1 || h < 1 || f.width % w != 0 || f.height % h != 0) return false;
    const int bx = f.width / w, by = f.height / h;
    std::vector<rgb> colours(std::size_t{1} << n);
    for (std::size_t m = 0; m < colours.size(); ++m) colours[m] = mixed_inks(inks, n, static_cast<unsigned>(m));
    std::vector<std::uint8_t> line(pwg_line_bytes(f));
    if (!out.begin_page(f)) return false;
    for (int y = 0; y < h; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < w; ++x) {
            unsigned mask = 0;
            for (int p = 0; p < n; ++p)
                if (passes[static_cast<std::size_t>(p)].get(x, y)) mask |= 1u << p;
            const rgb& c = colours[mask];
            for (int k = 0; k < bx; ++k) {
                const std::size_t d = static_cast<std::size_t>(x) * static_cast<std::size_t>(bx) +
                                      static_cast<std::size_t>(k);
                switch (f.colour) {
                    case pwg_colour::black_1:
                        if (mask) line[d >> 3] |= static_cast<std::uint8_t>(0x80 >> (d & 7));
                        break;
                    case pwg_colour::sgray_8: line[d] = c.r; break;
                    case pwg_colour::srgb_8:
                        line[3 * d] = c.r, line[3 * d + 1] = c.g, line[3 * d + 2] = c.b;
                        break;
                }
            }
        }
        for (int k = 0; k < by; ++k)
            if (!out.write_line(line.data())) return false;
    }
    return true;
}

pwg_writer::pwg_writer(const std::string& path, const palette& inks) : path_(path), inks_(inks) {
    f_ = open_beside(path, temp_);
    out_ = std::make_unique<pwg_stream>([this](const std::uint8_t* bytes, std::size_t count) {
        bytes_ += static_cast<long>(count);
        return std::fwrite(bytes, 1, count, f_) == count;
    });
}

pwg_writer::~pwg_writer() {
    out_.reset();
    if (f_) std::fclose(f_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void pwg_writer::fail(const std::string& why) const { throw std::runtime_error("cannot write " + path_ + ": " + why); }

namespace {

// A PWG page made ready: its passes, which the stream's own line encoding
// takes in page order.
struct pwg_page final : page_document::ready_page {
    std::vector<bitmap> passes;
    resolution dpi;
};

}  // namespace

std::unique_ptr<page_document::ready_page> pwg_writer::prepare(std::vector<bitmap> passes,
                                                               const resolution& dpi) const {
    if (passes.empty() || passes.size() > 4) fail("a page has 1 to 4 colour passes");
    // A page without dots is a blank page of one dot, as in a PDF.
    for (auto& b : passes)
        if (b.width < 1 || b.height < 1) b = bitmap(1, 1);
    for (const auto& b : passes)
        if (b.width != passes[0].width || b.height != passes[0].height) fail("colour passes of different sizes");
    auto page = std::make_unique<pwg_page>();
    page->passes = std::move(passes);
    page->dpi = dpi;
    return page;
}

void pwg_writer::add_ready(std::unique_ptr<ready_page> ready) {
    const pwg_page& page = dynamic_cast<const pwg_page&>(*ready);
    pwg_page_format f;
    f.width = page.passes[0].width, f.height = page.passes[0].height;
    f.xdpi = page.dpi.x, f.ydpi = page.dpi.y;
    f.colour = colour_for(inks_, static_cast<int>(page.passes.size()));
    if (!write_pwg_page(*out_, f, page.passes, inks_)) fail(std::strerror(errno ? errno : EIO));
    ++pages_;
}

void pwg_writer::commit() {
    if (!out_->close()) fail(std::strerror(errno ? errno : EIO));
    std::FILE* f = f_;
    f_ = nullptr;
    finish_beside(f, temp_, path_);
}

}  // namespace gelvane::view
