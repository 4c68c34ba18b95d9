// Dashed lines in the current line type, and hatched boxes.
#pragma once

#include <cstdint>

namespace gelvane {

// Dash pattern per line type; entry 0 is never used.
extern const std::uint8_t line_type_patterns[7];

extern constinit thread_local std::int16_t g_fillpat;  // fill pattern number for boxes

// ESC R T: line type 1..6 (anything else is 1).
void set_line_type(std::int16_t n);
// ESC R H: fill pattern, taken as it is.
void set_fill_pattern(std::int16_t n);

// Draws a line in the current line type; the dash phase carries on from the
// previous styled line.
void draw_styled_line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// The pixel setter installed while a patterned line is drawn.
void dash_filter(std::int16_t x, std::int16_t y);

// Fills the box (x, y) to (x + w, y + h) with the current fill pattern.
void fill_box(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);

// The eight bounds of the clip window, both unit sets.
struct clip_window {
    std::int16_t nleftx, nrightx, nboty, ntopy;
    std::int16_t nrleftx, nrrightx, nrboty, nrtopy;
};

// A box or a hatch line: x0, y0, x1, y1 in input units.
struct box4 {
    std::int16_t x0, y0, x1, y1;
};

void clip_to_box(clip_window& save, const box4& box);
void restore_clip(const clip_window& save);

// Next hatch line of pattern for box after state (0 = first call); returns
// the next state, 0 when there are no more lines.
int hatch_next(const box4& box, std::int16_t pattern, int state, box4& line);

}  // namespace gelvane
