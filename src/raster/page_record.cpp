// The record of a page's drawing, sorted by the bands each call touches.
#include "raster/page_record.h"

#include <algorithm>

#include "core/arith16.h"
#include "raster/bands.h"

namespace gelvane {

constinit thread_local page_record* g_recording = nullptr;

page_record* recording() {
    page_record* rec = g_recording;
    if (rec == nullptr || g_dev == nullptr || g_dev->band == nullptr) return nullptr;
    if (!rec->begun()) rec->begin(*g_dev, {g_dev->dashbits, g_dev->dashstep});
    return rec;
}

void page_record::begin(const device& dev, dash_state start) {
    // The vectors keep their room from page to page.
    ops_.clear();
    dashes_.clear();
    text_.clear();
    bands_ = plan_band_windows(dev);
    touches_.clear();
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

void page_record::restart_dashes(dash_state s) {
    for (dash_state& p : pass_dash_) p = s;
}

// The rows a line's dots lie in: those between its scaled end points, one
// more each way so that no rounding can leave a band out.
page_record::row_span page_record::span_of_line(const device& dev, std::int16_t y0, std::int16_t y1) {
    const int a = to_dots(y0, dev.YRES), b = to_dots(y1, dev.YRES);
    return {std::min(a, b) - 1, std::max(a, b) + 1};
}

void page_record::add(const device& dev, record_kind kind, std::int16_t a, std::int16_t b, std::int16_t c,
                      std::int16_t d, std::int16_t arg, std::uint32_t at, std::uint8_t font, std::uint8_t count,
                      row_span rows) {
    if (overflowed_) return;
    const std::uint32_t index = static_cast<std::uint32_t>(ops_.size());
    ops_.push_back({kind, dev.colorset, font, count, dev.color, a, b, c, d, arg, at});
    int first = 0, last = static_cast<int>(bands_.size()) - 1;
    if (rows.lo <= rows.hi) {
        // Rows outside the page lie in no band's window.
        const int lo = std::max(rows.lo, 0), hi = std::min(rows.hi, static_cast<int>(dev.rph) - 1);
        if (lo > hi) {
            ops_.pop_back();
            return;
        }
        first = row_band_[static_cast<std::size_t>(hi)];
        last = row_band_[static_cast<std::size_t>(lo)];
    }
    for (int k = first; k <= last; ++k) touches_.push_back({static_cast<std::uint32_t>(k), index});
    bytes_ += sizeof(record_op) + (sizeof(touch) + sizeof(std::uint32_t)) * static_cast<std::size_t>(last - first + 1);
    if (bytes_ + dashes_.size() * sizeof(dash_state) + text_.size() > limit_) {
        overflowed_ = true;
        ops_ = {};
        dashes_ = {};
        text_ = {};
        touches_ = {};
        row_band_ = {};
    }
}

void page_record::finish() {
    // A counting sort of the (band, call) pairs by band keeps each band's
    // calls in the order they were read.
    band_start_.assign(bands_.size() + 1, 0);
    for (const touch& t : touches_) ++band_start_[t.band + 1];
    for (std::size_t k = 1; k < band_start_.size(); ++k) band_start_[k] += band_start_[k - 1];
    order_.resize(touches_.size());
    std::vector<std::uint32_t> next(band_start_.begin(), band_start_.end() - 1);
    for (const touch& t : touches_) order_[next[t.band]++] = t.op;
}

void page_record::line(const device& dev, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    add(dev, REC_LINE, x0, y0, x1, y1, 0, 0, 0, 0, span_of_line(dev, y0, y1));
}

void page_record::box(const device& dev, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h,
                      std::int16_t pattern) {
    // The box clips its hatch lines to the rows it covers; a box whose
    // corners wrapped is replayed in every band.
    const int lo = div16(y, dev.YRES), hi = div16(add16(y, h), dev.YRES) - 1;
    add(dev, REC_BOX, x, y, w, h, pattern, 0, 0, 0, lo <= hi ? row_span{lo, hi} : row_span{1, 0});
}

void page_record::text(const device& dev, record_kind kind, const std::uint8_t* s, int n, std::int16_t x,
                       std::int16_t y, std::int16_t w, int top, int bottom) {
    if (overflowed_ || n <= 0) return;
    const std::uint32_t at = static_cast<std::uint32_t>(text_.size());
    text_.insert(text_.end(), s, s + n);
    add(dev, kind, x, y, w, 0, 0, at, static_cast<std::uint8_t>(dev.font), static_cast<std::uint8_t>(n),
        row_span{bottom, top});
}

}  // namespace gelvane
