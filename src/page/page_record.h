// The record of one page's drawing: made while the page is read once, then
// replayed band by band, each band replaying only what touches its rows.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <vector>

#include "core/prefetch.h"
#include "device/band_context.h"
#include "device/descriptor.h"
#include "platform/spill_file.h"
#include "raster/bands.h"
#include "render/drawing.h"
#include "render/runs.h"

namespace gelvane {

enum record_kind : std::uint8_t {
    REC_LINE,         // a solid line: draw_line(a, b, c, d)
    REC_DASHED,       // a patterned line, with its dash state per pass
    REC_BOX,          // fill_box(a, b, c, d) in fill pattern arg
    REC_TEXT,         // a bitmap run, drawn by the format's textout
    REC_STROKE,       // a run of stroke-font text
};

// One drawing call in input units, with the colour it was drawn in. Text
// runs hold curx, cury and charw before the run in a, b, c; stroke-font
// runs the same, the pen position before the run in d and arg, and their
// run (stroke_text_run) in at.
struct record_op {
    record_kind kind;
    std::uint8_t colorset;
    std::uint8_t font;
    std::uint8_t count;  // bytes of a text run
    std::int16_t color;
    std::int16_t a, b, c, d;
    std::int16_t arg;   // fill pattern
    std::uint32_t at;   // first dash state, or first byte of a text run
};

// A stroke-font run of the record: count bytes of text from text, their
// glyphs' points those of glyph table table.
struct stroke_text_run {
    std::uint32_t text, count, table;
};

// The reading's drawing goes into the record while the page is read once.
// Cache-line aligned: the reading writes one record while the band
// workers read another, and a line shared by the two would pass between
// cores at every recorded call.
class alignas(64) page_record final : public drawing_target {
public:
    // A page whose record would take more than limit bytes of memory (16
    // MiB unless a test sets it) goes on in a temporary file (spill_file).
    // One the file cannot take, or whose record would pass spill_limit
    // bytes, where its 32-bit indices end, is read again for every band
    // instead (overflowed).
    static std::size_t limit() { return limit_; }
    static void set_limit(std::size_t bytes) { limit_ = bytes; }
    static constexpr std::size_t spill_limit = 0xFFFFFFFFu;
    // Pages whose record went to a temporary file, in this process.
    static std::uint64_t pages_spilled() { return spills_.load(); }

    // The reading's drawing calls. The first call of a page begins its
    // record for the device's band plan.
    void line(const device& dev, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) override {
        if (!begun_) begin(dev);
        try {
            add(dev, REC_LINE, x0, y0, x1, y1, 0, 0, 0, 0, span_of_line(dev, y0, y1));
        } catch (const spill_full&) {
            overflow();
        }
    }
    // A patterned line: the dash states it starts with in each pass are
    // kept, and each pass's state is carried on for the passes it is drawn
    // in. The state left in dev is that of pass 0.
    void styled_line(device& dev, const run_keywords& kw, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                     std::int16_t y1) override;
    // The hatch lines are drawn at replay, in the snapshot's spacing.
    void box(const device& dev, const run_keywords& kw, std::int16_t x, std::int16_t y, std::int16_t w,
             std::int16_t h, std::int16_t pattern) override;
    void text(const device& dev, const std::uint8_t* s, int n, std::int16_t x, std::int16_t y,
              std::int16_t w) override;
    // One call for the run, holding its bytes; each glyph's points are kept
    // once per page for each scale.
    void stroke_text(const device& dev, glyph_cache& glyphs, double xs, double ys, const std::uint8_t* s, int n,
                     std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t px, std::int16_t py) override;
    // The line type was set: every pass restarts its pattern.
    void restart_dashes(const device& dev) override;

    // Starts the record of a page for the device's band plan and colour
    // passes; the dash pattern stands at the device's in every pass.
    void begin(const device& dev);
    bool begun() const { return begun_; }
    // Forgets the page; the next drawing call begins the next one.
    void forget() { begun_ = false; }

    // A patterned line's record, its dash state in each pass carried on by
    // walk for the passes it is drawn in.
    template <class Walk>
    void dashed(device& dev, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, Walk walk) {
        if (overflowed_) return;  // the page is read again for every band
        const std::size_t first = dashes_.size();
        dash_state done_from[4]{}, done_to[4]{};
        int done = 0;
        for (int p = 0; p < passes_; ++p) {
            dashes_.push_back(pass_dash_[p]);
            bytes_ += sizeof(dash_state);
            if (passoff(dev.COLORMASK, dev.colorset, dev.color, p)) continue;
            int k = 0;
            while (k < done && !(done_from[k] == pass_dash_[p])) ++k;
            if (k == done) {
                done_from[done] = pass_dash_[p];
                done_to[done++] = walk(pass_dash_[p]);
            }
            pass_dash_[p] = done_to[k];
        }
        add(dev, REC_DASHED, x0, y0, x1, y1, 0, static_cast<std::uint32_t>(first), 0, 0, span_of_line(dev, y0, y1));
        dev.dashbits = pass_dash_[0].dashbits;
        dev.dashstep = pass_dash_[0].dashstep;
    }

    // The dash state the reading of the last pass would leave.
    dash_state final_dash() const { return pass_dash_[passes_ - 1]; }

    bool overflowed() const { return overflowed_; }
    bool spilled() const { return spill_ != nullptr; }
    int band_count() const { return static_cast<int>(bands_.size()); }
    const band_window& window(int band) const { return bands_[static_cast<std::size_t>(band)]; }

    // Sorts the calls into the bands they touch, once a page: the reading
    // only notes each call's first and last band, and the page loop sorts
    // them before the first band is drawn, while the next page is read.
    // A record in a temporary file is sorted as its reading ends (finish),
    // so that a file too small for the bands' lists shows as overflowed
    // before anything reads the record.
    void sort_into_bands();
    void finish() {
        if (spill_) sort_into_bands();
    }
    // The calls that touch band k, in the order they were read; the record
    // is sorted into bands first.
    std::span<const std::uint32_t> ops_of(int band) const { return band_ops_[static_cast<std::size_t>(band)]; }
    const record_op& op(std::uint32_t index) const { return ops_[index]; }
    // A patterned line's dash state in a pass; the bytes of a text run.
    dash_state dash_of(const record_op& op, int pass) const { return dashes_[op.at + static_cast<std::uint32_t>(pass)]; }
    const std::uint8_t* text_of(const record_op& op) const { return text_.data() + op.at; }
    const stroke_text_run& stroke_run_of(const record_op& op) const { return stroke_runs_[op.at]; }
    const std::uint8_t* text_of(const stroke_text_run& run) const { return text_.data() + run.text; }
    // The points of glyph c in a glyph table (none for codes without
    // strokes), and the least and greatest of their dy.
    // On a device of one input unit a pixel, a glyph that starts with a
    // move has the pixels its strokes set from its origin too, and their
    // box (no pixels otherwise).
    struct glyph_shape {
        std::span<const glyph_point> points;
        std::int32_t lo, hi;
        std::span<const pixel_offset> pixels;
        offset_box box;
    };
    glyph_shape glyph_of(std::uint32_t table, std::uint8_t c) const {
        if (c >= 128) return {};
        const glyph_slot& g = slots_[table * 128 + c];
        return {{points_.data() + g.at, g.count}, g.lo, g.hi, {pixels_.data() + g.pixels_at, g.pixels}, g.box};
    }

    struct row_span {
        int lo, hi;  // pixel rows, both included; lo > hi touches every band
    };
    // The rows a glyph's lines may set when drawn from origin row y (input
    // units): those of its points, whose dy lie from lo to hi (placing and
    // scaling keep or reverse their order), and of the pen at py when the
    // glyph starts with a stroke; one more each way for rounding.
    static row_span glyph_rows(std::int16_t yres, std::int16_t y, std::int32_t lo, std::int32_t hi, bool from_pen,
                               std::int16_t py) {
        int a = to_dots(place_point(y, lo), yres), b = to_dots(place_point(y, hi), yres);
        if (a > b) std::swap(a, b);
        if (from_pen) {
            const int p = to_dots(py, yres);
            a = std::min(a, p);
            b = std::max(b, p);
        }
        return {a - 1, b + 1};
    }

    // Whether drawing is switched off for an op's colour in a pass.
    static bool passoff(std::uint8_t colormask, std::uint8_t colorset, std::int16_t color, int pass) {
        if (!colormask || !colorset) return false;
        return ((static_cast<unsigned>(static_cast<std::uint16_t>(color)) >> (pass & 15)) & 1u) == 0;
    }

private:
    // The rows a line's dots lie in: those between its scaled end points,
    // one more each way so that no rounding can leave a band out.
    static row_span span_of_line(const device& dev, std::int16_t y0, std::int16_t y1) {
        const int a = to_dots(y0, dev.YRES), b = to_dots(y1, dev.YRES);
        return {std::min(a, b) - 1, std::max(a, b) + 1};
    }

    // Appends a call with the first and last band its rows touch; every
    // solid line comes here, so it stays inline.
    void add(const device& dev, record_kind kind, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d,
             std::int16_t arg, std::uint32_t at, std::uint8_t font, std::uint8_t count, row_span rows) {
        if (overflowed_ || bands_.empty()) return;
        int first = 0, last = static_cast<int>(bands_.size()) - 1;
        if (rows.lo <= rows.hi) {
            // Rows outside the page lie in no band's window.
            const int lo = std::max(rows.lo, 0), hi = std::min(rows.hi, static_cast<int>(dev.rph) - 1);
            if (lo > hi) return;
            first = row_band_[static_cast<std::size_t>(hi)];
            last = row_band_[static_cast<std::size_t>(lo)];
        }
        ops_.push_back({kind, dev.colorset, font, count, dev.color, a, b, c, d, arg, at});
        claim_ahead(ops_);
        op_bands_.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)});
        claim_ahead(op_bands_);
        bytes_ += sizeof(record_op) + sizeof(std::uint32_t) * static_cast<std::size_t>(last - first + 1);
        if (bytes_ > bound_) past_bound();
    }
    // Moves the record into a temporary file when it passes its bound in
    // memory, and drops the page's calls (overflowed) when it passes its
    // bound there or no file can be had.
    void past_bound();
    void spill();
    void overflow();
    // Empties every vector, their room taken from memory from now on.
    void make_all_in(std::pmr::memory_resource* memory);

    // Asks for the line a vector's appends reach next, for writing: the
    // band workers read the record of an earlier page, whose memory this
    // one reuses, and a line taken over only at the store stalls the reading.
    template <class T>
    static void claim_ahead(const std::pmr::vector<T>& v) {
        prefetch_for_write(v.data(), v.size() * sizeof(T) + 128);
    }

    // Declared before the vectors whose room it may hold, so that it
    // outlives them.
    std::unique_ptr<spill_file> spill_;
    std::pmr::vector<record_op> ops_;
    // The first and last band of each call, till they are sorted.
    struct band_span {
        std::uint16_t first, last;
    };
    std::pmr::vector<band_span> op_bands_;
    bool sorted_ = false;
    std::pmr::vector<dash_state> dashes_;
    std::pmr::vector<std::uint8_t> text_;
    std::pmr::vector<glyph_point> points_;
    std::pmr::vector<pixel_offset> pixels_;
    std::pmr::vector<stroke_text_run> stroke_runs_;
    // The glyph tables: for each scale the page's stroke text was drawn at,
    // 128 slots, one per code, saying where its points lie in points_ and
    // the least and greatest of their dy.
    struct glyph_slot {
        std::uint32_t at;
        std::uint16_t count;
        bool made;
        std::int32_t lo, hi;
        std::uint32_t pixels_at = 0, pixels = 0;
        offset_box box{};
    };
    struct glyph_table {
        double xs, ys;
    };
    std::pmr::vector<glyph_table> tables_;
    std::pmr::vector<glyph_slot> slots_;
    // The table for the scale (xs, ys), added when the page has none.
    std::uint32_t table_for(double xs, double ys);
    std::vector<band_window> bands_;
    // Each band's calls, in the order they were read; the vectors keep
    // their room from page to page.
    std::pmr::vector<std::pmr::vector<std::uint32_t>> band_ops_;
    std::vector<std::uint16_t> row_band_;
    dash_state pass_dash_[4]{};
    int passes_ = 1;
    std::size_t bytes_ = 0;
    std::size_t bound_ = 0;  // limit_ in memory, spill_limit in the file
    bool overflowed_ = false;
    bool begun_ = false;
    static inline std::size_t limit_ = std::size_t{16} << 20;
    static inline std::atomic<std::uint64_t> spills_{0};
};

}  // namespace gelvane
