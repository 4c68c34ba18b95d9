// What drawing works on: one band's buffer, windows and drawing state, and
// the routines of the device's raster format, held as a const table.
#pragma once

#include <cstdint>

#include "device/descriptor.h"

namespace gelvane {

// What draw_line hands to a run routine, in draw_line's own frame. The
// decision terms are 32-bit: twice a difference of pixel positions does not
// fit 16 bits on a page more than 16383 dots wide or high.
struct linestep {
    std::int16_t ystep;  // +1 rising, -1 falling
    std::int16_t count;  // pixels the run sets (the end point is not one)
    std::int16_t x;      // first pixel
    std::int16_t y;
    std::int32_t err;    // decision term for the first step
    std::int32_t ebump;  // added when the minor coordinate steps
    std::int32_t epass;  // added when it does not
};

// Where a dashed line's pattern stands.
struct dash_state {
    std::int16_t dashbits, dashstep;
    bool operator==(const dash_state&) const = default;
};

// The clip window: input-unit bounds, then pixel bounds.
struct window {
    std::int16_t nleftx, nrightx, nboty, ntopy;      // input units: left, right, lower (inclusive), upper
    std::int16_t nrleftx, nrrightx, nrboty, nrtopy;  // pixels: left and lower inclusive, right and upper exclusive
};

// The tables of a bitmap font: 169 descriptors of 14 bytes, and the
// column-major bitmaps. Both null for no font.
struct bitmap_font {
    const std::uint8_t* desc = nullptr;
    const std::uint8_t* bits = nullptr;
};

// Where printer bytes go: a routine and what it writes into.
struct byte_sink {
    void (*write)(void* to, const std::uint8_t* bytes, int count) = nullptr;
    void* to = nullptr;
    void operator()(const std::uint8_t* bytes, int count) const {
        if (write) write(to, bytes, count);
    }
};

struct band_context;

// How drawing and the page loop reach one raster format: one const table
// per format, chosen at setup and held by the device, never changed while
// drawing.
struct format_routines {
    void (*setpix)(band_context& band, std::int16_t x, std::int16_t y);
    void (*xrun)(band_context& band, const linestep& step);
    void (*yrun)(band_context& band, const linestep& step);
    // Draws a bitmap-font run placed at curx x, cury y with charw w.
    void (*textout)(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* bytes,
                    int count);
    // Sends the band's rows to band.out.
    void (*pageout)(band_context& band);
};

// The routines of a device that is not set up yet: each stops the run with
// "Incorrect file format - no initialization.".
extern const format_routines no_init_routines;
[[noreturn]] void not_initialized();

inline const format_routines& routines_of(const band_settings& dev) {
    return dev.fmt != nullptr ? *dev.fmt : no_init_routines;
}

// What one band's drawing may change: its own buffer, windows and drawing
// state. Several bands draw at once, each from its own context, so nothing
// here is global; a box clips with a narrowed copy.
struct band_context {
    const band_settings& dev;  // keyword values and the band plan: read only
    const format_routines& fmt;
    std::uint8_t* rows;     // nbyh byte rows of minsize bytes (nsize in all)
    std::uint8_t* linebuf;  // minsize + LEFTMARGIN bytes for pageout
    window win;             // this band's clip window
    std::int16_t nrbase;    // page row of the band's byte row 0
    std::int16_t colorpass;
    bool passoff;  // drawing switched off for the colour in this pass
    dash_state dash;
    std::int16_t fillpat;
    bitmap_font font;
    byte_sink out;  // where pageout sends the band
    run_keywords keywords{};  // the run's dash stretch and hatch spacing, as the page was read
    std::int16_t trace = 0;   // the run's trace bits
};

// The context of the device's own band at its current window, drawing
// switched on, traced by trace; its dash state, fill pattern, font and
// keywords are the caller's to set.
inline band_context band_of(const device& d, byte_sink out, std::int16_t trace) {
    return band_context{d,
                        routines_of(d),
                        d.band,
                        d.linebuf,
                        {d.nleftx, d.nrightx, d.nboty, d.ntopy, d.nrleftx, d.nrrightx, d.nrboty, d.nrtopy},
                        d.nrbase,
                        d.colorpass,
                        false,
                        {d.dashbits, d.dashstep},
                        0,
                        {},
                        out,
                        {},
                        trace};
}

}  // namespace gelvane
