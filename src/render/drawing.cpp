// The reading's drawing commands, and drawing straight into the device's band.
#include "render/drawing.h"

#include "core/arith16.h"
#include "device/descriptor.h"
#include "render/bitmap.h"
#include "render/line.h"
#include "render/stroke.h"
#include "render/session.h"
#include "render/style.h"

namespace gelvane {

// Routes the reading's drawing commands to the page record or straight into the band. The
// session-level functions pick a target through drawing_for and pass it the device with any
// keywords and pattern it needs. For each drawing call band_target builds a new band_context from
// the device, so a changed font or pass takes effect at the next call.
band_context band_target::context(const device& d) const {
    band_context band = band_of(d, {}, run_.trace);
    band.passoff = d.passoff != 0;
    band.font = font_of(d.font);
    return band;
}

void band_target::line(const device& d, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    band_context band = context(d);
    draw_line(band, x0, y0, x1, y1);
}

void band_target::styled_line(device& d, const run_keywords& kw, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                              std::int16_t y1) {
    band_context band = context(d);
    band.keywords = kw;
    draw_styled_line(band, x0, y0, x1, y1);
    // The dash state advances in this call's own context; without copying it back, the next styled
    // line would not continue the pattern.
    d.dashbits = band.dash.dashbits;
    d.dashstep = band.dash.dashstep;
}

void band_target::box(const device& d, const run_keywords& kw, std::int16_t x, std::int16_t y, std::int16_t w,
                      std::int16_t h, std::int16_t pattern) {
    band_context band = context(d);
    band.keywords = kw;
    band.fillpat = pattern;
    fill_box(band, x, y, w, h);
}

void band_target::text(const device& d, const std::uint8_t* s, int n, std::int16_t x, std::int16_t y,
                       std::int16_t w) {
    // textout is called directly through the format, so the pass is tested here; draw_line makes
    // that test itself.
    if (d.passoff) return;
    band_context band = context(d);
    band.fmt.textout(band, x, y, w, s, n);
}

void band_target::stroke_text(const device& d, glyph_cache& glyphs, double xs, double ys, const std::uint8_t* s,
                              int n, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t px,
                              std::int16_t py) {
    band_context band = context(d);
    for (int i = 0; i < n; ++i) {
        const std::span<const glyph_point> points = glyphs.points(s[i], xs, ys);
        // A code without strokes leaves the pen alone but still advances x: from x 100 with w 22,
        // the third glyph starts at 144.
        if (!points.empty()) draw_glyph_points(band, points, x, y, px, py);
        x = add16(x, w);
    }
}

drawing_target& drawing_for(print_session& s) {
    // Chosen anew for each command, so drawing moves to the record as soon as the device has a
    // band.
    if (s.recording != nullptr && s.dev.band != nullptr) return *s.recording;
    return s.direct;
}

void set_line_type(print_session& s, std::int16_t n) {
    device& d = s.dev;
    if (n < 1 || n > 6) n = 1;
    const dash_state start = line_type_start(n, s.run.keywords);
    d.linetype = n;
    d.dashbits = start.dashbits;
    d.dashstep = start.dashstep;
    // Called after the device holds the new pattern, since a target restarts from the device's
    // values. band_target needs no action: its next context reads them.
    drawing_for(s).restart_dashes(d);
}

// Stored unchecked; it takes effect at the next fill_box, which passes it to the target.
void set_fill_pattern(print_session& s, std::int16_t n) { s.reading.fillpat = n; }

void draw_line(print_session& s, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    drawing_for(s).line(s.dev, x0, y0, x1, y1);
}

void draw_styled_line(print_session& s, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    drawing_for(s).styled_line(s.dev, s.run.keywords, x0, y0, x1, y1);
}

void fill_box(print_session& s, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    drawing_for(s).box(s.dev, s.run.keywords, x, y, w, h, s.reading.fillpat);
}

}  // namespace gelvane
