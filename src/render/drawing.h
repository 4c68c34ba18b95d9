// Where the reading's drawing goes, and the reading's drawing commands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "device/band_context.h"

namespace gelvane {

struct print_run;
struct print_session;
class glyph_cache;

// A point of a stroke-font glyph scaled to the character size: the pen
// moves (pen false) or strokes to the glyph's origin plus (dx, dy).
struct glyph_point {
    bool pen;
    std::int32_t dx, dy;
};

// origin + offset as a 16-bit coordinate. A point beyond the 16-bit range
// (a character size that scales a design point past it) is clamped to the
// nearest end of the range, so an oversized glyph runs off the page instead
// of wrapping round to the other side.
inline std::int16_t place_point(std::int16_t origin, std::int32_t offset) {
    const std::int32_t v = origin + offset;
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// Where the reading's drawing goes: the device's current band, or the record
// of the page being read once. Each call draws in the reading state the
// device holds: its colour, dash state and font.
class drawing_target {
public:
    virtual void line(const device& dev, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) = 0;
    // A line in the device's dash state, which it carries on; its stretches
    // are the run's LTMULT long.
    virtual void styled_line(device& dev, const run_keywords& kw, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                             std::int16_t y1) = 0;
    // A box hatched with lines the run's SHDELTA apart.
    virtual void box(const device& dev, const run_keywords& kw, std::int16_t x, std::int16_t y, std::int16_t w,
                     std::int16_t h, std::int16_t pattern) = 0;
    // A bitmap-font run placed at curx x, cury y with charw w.
    virtual void text(const device& dev, const std::uint8_t* s, int n, std::int16_t x, std::int16_t y,
                      std::int16_t w) = 0;
    // A run of stroke-font text at the scale (xs, ys), its glyphs' points
    // taken from glyphs: glyph s[i] drawn from origin (x + i * w, y), the
    // pen starting at (px, py) and left by each glyph with strokes at its
    // last point.
    virtual void stroke_text(const device& dev, glyph_cache& glyphs, double xs, double ys, const std::uint8_t* s,
                             int n, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t px,
                             std::int16_t py) = 0;
    // The line type was set: the dash pattern restarts at the device's.
    virtual void restart_dashes(const device& dev) = 0;

protected:
    ~drawing_target() = default;
};

// Draws each call into the device's band at its current window, in the
// reading state the device holds, traced as the run is.
class band_target final : public drawing_target {
public:
    explicit band_target(const print_run& run) : run_(run) {}
    void line(const device& d, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) override;
    void styled_line(device& d, const run_keywords& kw, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                     std::int16_t y1) override;
    void box(const device& d, const run_keywords& kw, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h,
             std::int16_t pattern) override;
    void text(const device& d, const std::uint8_t* s, int n, std::int16_t x, std::int16_t y, std::int16_t w) override;
    void stroke_text(const device& d, glyph_cache& glyphs, double xs, double ys, const std::uint8_t* s, int n,
                     std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t px, std::int16_t py) override;
    void restart_dashes(const device&) override {}

private:
    band_context context(const device& d) const;
    const print_run& run_;
};

// Where the session's reading draws: into the record the page loop reads
// the current page into, once the device has a band; before, and without a
// record, straight into the device's band.
drawing_target& drawing_for(print_session& s);

// The reading's state besides the device's own: what every reading of a
// page starts from (the current position, the character size, the fill
// pattern, the ESC R parameter slots and the vector address registers),
// then the stroke-font scale derived from the character size, the stroke
// font's pen and the count of parameters the last ESC R stored. One
// object, so that a run starts from the start values by assignment.
struct reading_state : reading_start {
    // A run's start: at the origin, characters 22 by 32, no fill pattern,
    // the slots and registers zero.
    reading_state() : reading_start{0, 0, 22, 32, 0, {}, 0, 0} {}
    double xscale = 1.0, yscale = 1.0;  // stroke-font scale
    std::int16_t penx = 0, peny = 0;    // last pen position, input units
    std::int16_t nparams = 0;           // parameters stored by the last ESC R
};

// ESC R T: line type 1..6 (anything else is 1); the dash pattern restarts.
void set_line_type(print_session& s, std::int16_t n);
// ESC R H: fill pattern, taken as it is.
void set_fill_pattern(print_session& s, std::int16_t n);

// The reading's drawing commands, in input units, into drawing_for(s).
void draw_line(print_session& s, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);
// In the current line type; the dash phase carries on from the previous
// styled line.
void draw_styled_line(print_session& s, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);
// The box (x, y) to (x + w, y + h) in the current fill pattern.
void fill_box(print_session& s, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);

}  // namespace gelvane
