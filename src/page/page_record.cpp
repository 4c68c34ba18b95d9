// The record of a page's drawing, sorted by the bands each call touches.
#include "page/page_record.h"

#include <algorithm>
#include <memory>

#include "core/arith16.h"
#include "raster/bands.h"
#include "render/bitmap.h"
#include "render/stroke.h"
#include "render/style.h"
#include "render/text.h"

namespace gelvane {

namespace {

// Moves a vector's elements into a vector whose room comes from memory.
template <class V>
void move_into(V& v, std::pmr::memory_resource* memory) {
    V moved(v.begin(), v.end(), memory);
    std::destroy_at(&v);
    std::construct_at(&v, std::move(moved));
}

template <class V>
void empty_in(V& v, std::pmr::memory_resource* memory) {
    std::destroy_at(&v);
    std::construct_at(&v, memory);
}

}  // namespace

void page_record::make_all_in(std::pmr::memory_resource* memory) {
    empty_in(ops_, memory);
    empty_in(op_bands_, memory);
    empty_in(dashes_, memory);
    empty_in(text_, memory);
    empty_in(points_, memory);
    empty_in(pixels_, memory);
    empty_in(stroke_runs_, memory);
    empty_in(tables_, memory);
    empty_in(slots_, memory);
    empty_in(band_ops_, memory);
}

void page_record::begin(const device& dev) {
    const dash_state start{dev.dashbits, dev.dashstep};
    // A page after one in a temporary file starts in memory again.
    if (spill_) {
        make_all_in(std::pmr::new_delete_resource());
        spill_.reset();
    }
    // The vectors keep their room from page to page.
    ops_.clear();
    op_bands_.clear();
    sorted_ = false;
    dashes_.clear();
    text_.clear();
    points_.clear();
    pixels_.clear();
    stroke_runs_.clear();
    tables_.clear();
    slots_.clear();
    bands_ = plan_band_windows(dev);
    band_ops_.resize(bands_.size());
    for (std::pmr::vector<std::uint32_t>& ops : band_ops_) ops.clear();
    passes_ = std::clamp<int>(dev.COLORPASSES, 1, 4);
    for (dash_state& s : pass_dash_) s = start;
    // The band of each page row: the first band whose window holds it.
    row_band_.assign(static_cast<std::size_t>(std::max<int>(dev.rph, 0)), 0);
    for (std::size_t k = bands_.size(); k-- > 0;) {
        const int lo = std::max<int>(bands_[k].nrboty, 0), hi = std::min<int>(bands_[k].nrtopy, dev.rph);
        for (int y = lo; y < hi; ++y) row_band_[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(k);
    }
    bytes_ = bands_.size() * sizeof(band_window) + row_band_.size() * sizeof(std::uint16_t);
    bound_ = limit_;
    overflowed_ = false;
    begun_ = true;
}

void page_record::sort_into_bands() {
    if (sorted_ || !begun_ || overflowed_) return;
    try {
        for (std::pmr::vector<std::uint32_t>& ops : band_ops_) ops.clear();
        for (std::size_t i = 0; i < op_bands_.size(); ++i)
            for (int k = op_bands_[i].first; k <= op_bands_[i].last; ++k)
                band_ops_[static_cast<std::size_t>(k)].push_back(static_cast<std::uint32_t>(i));
    } catch (const spill_full&) {
        overflow();
        return;
    }
    sorted_ = true;
}

void page_record::restart_dashes(const device& dev) {
    if (!begun_) begin(dev);
    for (dash_state& p : pass_dash_) p = {dev.dashbits, dev.dashstep};
}

void page_record::styled_line(device& dev, const run_keywords& kw, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                              std::int16_t y1) {
    if (!begun_) begin(dev);
    if (dev.dashbits == 0xFF) {
        line(dev, x0, y0, x1, y1);
        return;
    }
    try {
        dashed(dev, x0, y0, x1, y1, [&](dash_state s) { return dashes_after(dev, kw, s, x0, y0, x1, y1); });
    } catch (const spill_full&) {
        overflow();
    }
}

void page_record::past_bound() {
    if (spill_ || overflowed_)
        overflow();
    else
        spill();
}

void page_record::spill() {
    spill_ = spill_file::make();
    if (!spill_) {
        overflow();
        return;
    }
    std::pmr::memory_resource* const file = spill_.get();
    try {
        move_into(ops_, file);
        move_into(op_bands_, file);
        move_into(dashes_, file);
        move_into(text_, file);
        move_into(points_, file);
        move_into(pixels_, file);
        move_into(stroke_runs_, file);
        move_into(tables_, file);
        move_into(slots_, file);
        // Filled only when the record is sorted.
        empty_in(band_ops_, file);
        band_ops_.resize(bands_.size());
    } catch (const spill_full&) {
        overflow();
        return;
    }
    bound_ = spill_limit;
    ++spills_;
}

void page_record::overflow() {
    overflowed_ = true;
    // The room in memory goes back before the file does.
    make_all_in(std::pmr::new_delete_resource());
    spill_.reset();
    row_band_ = {};
}

void page_record::box(const device& dev, const run_keywords&, std::int16_t x, std::int16_t y, std::int16_t w,
                      std::int16_t h, std::int16_t pattern) {
    if (!begun_) begin(dev);
    // The box clips its hatch lines to the rows it covers; a box whose
    // corners wrapped is replayed in every band.
    const int lo = div16(y, dev.YRES), hi = div16(add16(y, h), dev.YRES) - 1;
    try {
        add(dev, REC_BOX, x, y, w, h, pattern, 0, 0, 0, lo <= hi ? row_span{lo, hi} : row_span{1, 0});
    } catch (const spill_full&) {
        overflow();
    }
}

void page_record::text(const device& dev, const std::uint8_t* s, int n, std::int16_t x, std::int16_t y,
                       std::int16_t w) {
    if (!begun_) begin(dev);
    if (overflowed_ || n <= 0) return;
    int bottom = 0, top = 0;
    bitmap_text_rows(font_of(dev.font), dev.YRES, y, s, n, bottom, top);
    const std::uint32_t at = static_cast<std::uint32_t>(text_.size());
    try {
        text_.insert(text_.end(), s, s + n);
        bytes_ += static_cast<std::size_t>(n);
        add(dev, REC_TEXT, x, y, w, 0, 0, at, static_cast<std::uint8_t>(dev.font), static_cast<std::uint8_t>(n),
            row_span{bottom, top});
    } catch (const spill_full&) {
        overflow();
    }
}

std::uint32_t page_record::table_for(double xs, double ys) {
    // The scale of the last run is the likeliest, then those of the few
    // before; a page of ever new scales makes a table for each.
    const std::size_t n = tables_.size();
    for (std::size_t k = n; k-- > 0 && k + 8 >= n;)
        if (tables_[k].xs == xs && tables_[k].ys == ys) return static_cast<std::uint32_t>(k);
    tables_.push_back({xs, ys});
    slots_.resize(slots_.size() + 128, glyph_slot{0, 0, false, 0, 0, 0, 0, {}});
    bytes_ += sizeof(glyph_table) + 128 * sizeof(glyph_slot);
    return static_cast<std::uint32_t>(n);
}

void page_record::stroke_text(const device& dev, glyph_cache& glyphs, double xs, double ys, const std::uint8_t* s,
                              int n, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t px,
                              std::int16_t py) try {
    if (!begun_) begin(dev);
    if (overflowed_ || n <= 0) return;
    const std::uint32_t table = table_for(xs, ys);
    glyph_slot* const slots = slots_.data() + std::size_t{table} * 128;
    // The rows of the run: those of a glyph whose dy span all of its
    // glyphs'. After the first glyph with strokes the pen stands at a point
    // of the glyph before, so only the first one's stroke from the pen can
    // reach further.
    std::int32_t lo = 0, hi = 0;
    bool drawn = false, from_pen = false;
    for (int i = 0; i < n; ++i) {
        if (s[i] >= 128) continue;
        glyph_slot& g = slots[s[i]];
        if (!g.made) {
            const std::span<const glyph_point> points = glyphs.points(s[i], xs, ys);
            g = {static_cast<std::uint32_t>(points_.size()), static_cast<std::uint16_t>(points.size()), true, 0, 0, 0, 0, {}};
            if (!points.empty()) g.lo = g.hi = points[0].dy;
            for (const glyph_point& q : points) {
                g.lo = std::min(g.lo, q.dy);
                g.hi = std::max(g.hi, q.dy);
            }
            points_.insert(points_.end(), points.begin(), points.end());
            bytes_ += points.size() * sizeof(glyph_point);
            // Its bands set these pixels instead of drawing its strokes
            // wherever none of them is clipped.
            std::span<const pixel_offset> pixels;
            if (dev.XRES == 1 && dev.YRES == 1 && glyphs.pixels(s[i], xs, ys, pixels, g.box)) {
                g.pixels_at = static_cast<std::uint32_t>(pixels_.size());
                g.pixels = static_cast<std::uint32_t>(pixels.size());
                pixels_.insert(pixels_.end(), pixels.begin(), pixels.end());
                bytes_ += pixels.size() * sizeof(pixel_offset);
            }
        }
        if (g.count == 0) continue;
        if (!drawn) {
            drawn = true;
            from_pen = points_[g.at].pen;
            lo = g.lo;
            hi = g.hi;
        } else {
            lo = std::min(lo, g.lo);
            hi = std::max(hi, g.hi);
        }
    }
    if (!drawn) return;
    const std::uint32_t run = static_cast<std::uint32_t>(stroke_runs_.size());
    stroke_runs_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(n), table});
    text_.insert(text_.end(), s, s + n);
    bytes_ += sizeof(stroke_text_run) + static_cast<std::size_t>(n);
    add(dev, REC_STROKE, x, y, w, px, py, run, 0, 0, glyph_rows(dev.YRES, y, lo, hi, from_pen, py));
} catch (const spill_full&) {
    overflow();
}

}  // namespace gelvane
