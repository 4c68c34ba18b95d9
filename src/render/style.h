// Dashed lines and hatched boxes drawn into a band.
#pragma once

#include <cstdint>

#include "device/band_context.h"

namespace gelvane {

// Dash pattern per line type; entry 0 is never used.
extern const std::uint8_t line_type_patterns[7];

// The dash state of line type n (1..6; anything else is 1) at its start,
// its first stretch the run's LTMULT.
dash_state line_type_start(std::int16_t n, const run_keywords& kw);

// Draws a line in the band's dash state and carries the state on: the
// pattern advances over every dot the line has on the page, so the dashes
// are those of the page drawn as one band whatever the band. A solid
// pattern draws the line as draw_line does.
void draw_styled_line(band_context& band, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// The dash state a patterned line leaves when walked from s, as
// draw_styled_line walks it with drawing switched on (stretches of the
// run's LTMULT); nothing is drawn.
dash_state dashes_after(const band_settings& dev, const run_keywords& kw, dash_state s, std::int16_t x0,
                        std::int16_t y0, std::int16_t x1, std::int16_t y1);

// Fills the box (x, y) to (x + w, y + h) with the band's fill pattern,
// its lines the band's SHDELTA apart.
void fill_box(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);

// A box or a hatch line: x0, y0, x1, y1 in input units.
struct box4 {
    std::int16_t x0, y0, x1, y1;
};

// Narrows the window w to the whole pixels of box on dev's page.
void clip_to_box(window& w, const band_settings& dev, const box4& box);

// Next hatch line of pattern for box after state (0 = first call), on a
// device of yres units per pixel row, lines spacing (SHDELTA) apart;
// returns the next state, 0 when there are no more lines.
int hatch_next(const box4& box, std::int16_t pattern, std::int16_t yres, std::int16_t spacing, int state,
               box4& line);

}  // namespace gelvane
