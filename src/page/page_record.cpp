// The record of a page's drawing, sorted by the bands each call touches.
#include "page/page_record.h"

#include <algorithm>

#include "core/arith16.h"
#include "raster/bands.h"
#include "render/bitmap.h"
#include "render/style.h"
#include "render/text.h"

namespace gelvane {

void page_record::begin(const device& dev) {
    const dash_state start{dev.dashbits, dev.dashstep};
    // The vectors keep their room from page to page.
    ops_.clear();
    dashes_.clear();
    text_.clear();
    points_.clear();
    refs_.clear();
    for (glyph_shape& g : shapes_) g.made = false;
    bands_ = plan_band_windows(dev);
    band_ops_.resize(bands_.size());
    for (std::vector<std::uint32_t>& ops : band_ops_) ops.clear();
    passes_ = std::clamp<int>(dev.COLORPASSES, 1, 4);
    for (dash_state& s : pass_dash_) s = start;
    // The band of each page row: the first band whose window holds it.
    row_band_.assign(static_cast<std::size_t>(std::max<int>(dev.rph, 0)), 0);
    for (std::size_t k = bands_.size(); k-- > 0;) {
        const int lo = std::max<int>(bands_[k].nrboty, 0), hi = std::min<int>(bands_[k].nrtopy, dev.rph);
        for (int y = lo; y < hi; ++y) row_band_[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(k);
    }
    bytes_ = bands_.size() * sizeof(band_window) + row_band_.size() * sizeof(std::uint16_t);
    overflowed_ = false;
    begun_ = true;
}

void page_record::restart_dashes(const device& dev) {
    if (!begun_) begin(dev);
    for (dash_state& p : pass_dash_) p = {dev.dashbits, dev.dashstep};
}

void page_record::styled_line(device& dev, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    if (!begun_) begin(dev);
    if (dev.dashbits == 0xFF) {
        line(dev, x0, y0, x1, y1);
        return;
    }
    dashed(dev, x0, y0, x1, y1, [&](dash_state s) { return dashes_after(dev, s, x0, y0, x1, y1); });
}

void page_record::overflow() {
    overflowed_ = true;
    ops_ = {};
    dashes_ = {};
    text_ = {};
    points_ = {};
    refs_ = {};
    band_ops_ = {};
    row_band_ = {};
}

void page_record::box(const device& dev, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h,
                      std::int16_t pattern) {
    if (!begun_) begin(dev);
    // The box clips its hatch lines to the rows it covers; a box whose
    // corners wrapped is replayed in every band.
    const int lo = div16(y, dev.YRES), hi = div16(add16(y, h), dev.YRES) - 1;
    add(dev, REC_BOX, x, y, w, h, pattern, 0, 0, 0, lo <= hi ? row_span{lo, hi} : row_span{1, 0});
}

void page_record::text(const device& dev, const std::uint8_t* s, int n, std::int16_t x, std::int16_t y,
                       std::int16_t w) {
    if (!begun_) begin(dev);
    if (overflowed_ || n <= 0) return;
    int bottom = 0, top = 0;
    bitmap_text_rows(font_of(dev.font), dev.YRES, y, s, n, bottom, top);
    const std::uint32_t at = static_cast<std::uint32_t>(text_.size());
    text_.insert(text_.end(), s, s + n);
    bytes_ += static_cast<std::size_t>(n);
    add(dev, REC_TEXT, x, y, w, 0, 0, at, static_cast<std::uint8_t>(dev.font), static_cast<std::uint8_t>(n),
        row_span{bottom, top});
}

void page_record::glyphs(const device& dev, double xs, double ys, std::span<const placed_glyph> run,
                         std::int16_t y, std::int16_t px, std::int16_t py) {
    if (!begun_) begin(dev);
    if (overflowed_ || run.empty()) return;
    if (!(xs == shapes_xs_ && ys == shapes_ys_)) {
        // Another scale: each glyph's points are kept again when next used.
        for (glyph_shape& g : shapes_) g.made = false;
        shapes_xs_ = xs;
        shapes_ys_ = ys;
    }
    for (const placed_glyph& q : run) {
        if (q.points.size() <= 0xFFFF) continue;
        // More points than a glyph's entry holds: the run's lines one by one.
        for (const placed_glyph& r : run)
            for (const glyph_point& p : r.points) {
                const std::int16_t nx = place_point(r.x, p.dx), ny = place_point(y, p.dy);
                if (p.pen) line(dev, px, py, nx, ny);
                px = nx;
                py = ny;
            }
        return;
    }
    const std::uint32_t first = static_cast<std::uint32_t>(refs_.size());
    std::int32_t lo = 0, hi = 0;
    for (const placed_glyph& q : run) {
        glyph_shape& g = shapes_[q.code & 127];
        if (!g.made) {
            g = {true, static_cast<std::uint32_t>(points_.size()), q.points[0].dy, q.points[0].dy};
            for (const glyph_point& p : q.points) {
                g.lo = std::min(g.lo, p.dy);
                g.hi = std::max(g.hi, p.dy);
            }
            points_.insert(points_.end(), q.points.begin(), q.points.end());
            bytes_ += q.points.size() * sizeof(glyph_point);
        }
        if (refs_.size() == first) {
            lo = g.lo;
            hi = g.hi;
        } else {
            lo = std::min(lo, g.lo);
            hi = std::max(hi, g.hi);
        }
        refs_.push_back({g.at, static_cast<std::uint16_t>(q.points.size()), q.x});
    }
    const std::uint32_t n = static_cast<std::uint32_t>(refs_.size()) - first;
    if (n == 0) return;
    bytes_ += n * sizeof(glyph_ref);
    // Every point's row lies between those of the least and the greatest
    // dy (placing and scaling keep or reverse the order); after the first
    // glyph the pen stands at a point of the glyph before, and a run that
    // starts with a stroke starts it at the pen.
    int rlo = to_dots(place_point(y, lo), dev.YRES), rhi = to_dots(place_point(y, hi), dev.YRES);
    if (rlo > rhi) std::swap(rlo, rhi);
    if (run.front().points[0].pen) {
        const int p = to_dots(py, dev.YRES);
        rlo = std::min(rlo, p);
        rhi = std::max(rhi, p);
    }
    add(dev, REC_GLYPHS, y, px, py, 0, static_cast<std::int16_t>(n), first, 0, 0, row_span{rlo - 1, rhi + 1});
}

}  // namespace gelvane
