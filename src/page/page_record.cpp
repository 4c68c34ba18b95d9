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
    for (glyph_shape& g : shapes_) g.made = false;
    bands_ = plan_band_windows(dev);
    touches_ = 0;
    order_.clear();
    band_start_.clear();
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
    row_band_ = {};
}

void page_record::finish() {
    // A counting sort of the (band, call) pairs by band keeps each band's
    // calls in the order they were read.
    band_start_.assign(bands_.size() + 1, 0);
    for (const record_op& op : ops_)
        for (std::size_t k = op.first_band; k <= op.last_band; ++k) ++band_start_[k + 1];
    for (std::size_t k = 1; k < band_start_.size(); ++k) band_start_[k] += band_start_[k - 1];
    order_.resize(touches_);
    band_next_.assign(band_start_.begin(), band_start_.end() - 1);
    const std::uint32_t n = static_cast<std::uint32_t>(ops_.size());
    for (std::uint32_t index = 0; index < n; ++index) {
        const record_op& op = ops_[index];
        for (std::size_t k = op.first_band; k <= op.last_band; ++k) order_[band_next_[k]++] = index;
    }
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
    add(dev, REC_TEXT, x, y, w, 0, 0, at, static_cast<std::uint8_t>(dev.font), static_cast<std::uint8_t>(n),
        row_span{bottom, top});
}

void page_record::glyph(const device& dev, int c, double xs, double ys, std::span<const glyph_point> points,
                        std::int16_t x, std::int16_t y, std::int16_t px, std::int16_t py) {
    if (!begun_) begin(dev);
    if (points.size() > 32767) {
        // More points than a call holds: the glyph's lines one by one.
        for (const glyph_point& q : points) {
            const std::int16_t nx = place_point(x, q.dx), ny = place_point(y, q.dy);
            if (q.pen) line(dev, px, py, nx, ny);
            px = nx;
            py = ny;
        }
        return;
    }
    if (overflowed_ || points.empty() || c < 0 || c >= 128) return;
    glyph_shape& g = shapes_[c];
    if (!g.made || g.xs != xs || g.ys != ys) {
        g = {true, xs, ys, static_cast<std::uint32_t>(points_.size()), points[0].dy, points[0].dy};
        for (const glyph_point& q : points) {
            g.lo = std::min(g.lo, q.dy);
            g.hi = std::max(g.hi, q.dy);
        }
        points_.insert(points_.end(), points.begin(), points.end());
    }
    // Every point's row lies between those of the least and the greatest
    // dy (placing and scaling keep or reverse the order), and a glyph that
    // starts with a stroke starts it at the pen.
    int lo = to_dots(place_point(y, g.lo), dev.YRES), hi = to_dots(place_point(y, g.hi), dev.YRES);
    if (lo > hi) std::swap(lo, hi);
    if (points[0].pen) {
        const int p = to_dots(py, dev.YRES);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    add(dev, REC_GLYPH, x, y, px, py, static_cast<std::int16_t>(points.size()), g.at, 0, 0, row_span{lo - 1, hi + 1});
}

}  // namespace gelvane
