// EPSON8 bit-image output, and the routines that write this format's band
// directly: line runs and bitmap text.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"
#include "render/bitmap.h"
#include "render/text.h"

namespace gelvane {

void epson8_out(band_context& band) {
    const band_settings& d = band.dev;
    if (tracing(band.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to EPSON8...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const int margin = d.LEFTMARGIN > 0 ? d.LEFTMARGIN : 0;
    const int minsize = d.minsize;
    // The count and the margin go out together from the head of linebuf,
    // which holds minsize + LEFTMARGIN bytes: a page one pixel wide leaves
    // no room for the two count bytes, so such a page uses a buffer of its own.
    std::vector<std::uint8_t> spare;
    std::uint8_t* head = band.linebuf;
    if (minsize < 2) {
        spare.resize(static_cast<std::size_t>(margin) + 2);
        head = spare.data();
    }
    std::memset(head + 2, 0, static_cast<std::size_t>(margin));

    const byte_sink out = band.out;
    rows_bottom_up(band, [&](const std::uint8_t* row, int n) {
        const int columns = n > 0 ? margin + n : 0;
        send_control(d, out, CTL_PRELINE);
        head[0] = static_cast<std::uint8_t>(columns & 0xFF);
        head[1] = static_cast<std::uint8_t>((columns >> 8) & 0xFF);
        out(head, n > 0 ? 2 + margin : 2);
        if (n > 0) out(row, n);
        send_control(d, out, CTL_POSTLINE);
    });
}

namespace {

// The band position of a pixel and the walk from one pixel to the next, as
// the EPSON8 setter places pixels: byte row (y - nrbase) / 8, top row of the
// eight in bit 7. Like the setter, a checked cursor reports a position off
// the band or off its row and writes nothing there.
template <bool Checked>
struct band_cursor {
    std::uint8_t* band;
    std::int32_t size;
    std::int32_t minsize;
    std::int32_t pos;
    std::int32_t col;
    unsigned mask;

    band_cursor(const band_context& b, const linestep& s) {
        band = b.rows;
        size = b.rows ? b.dev.nsize : 0;
        minsize = b.dev.minsize;
        const int r = sub16(s.y, b.nrbase);
        col = s.x;
        pos = (r >> 3) * minsize + col;
        mask = 1u << (r & 7);
    }
    void set() {
        if (!Checked || (pos >= 0 && pos < size && col >= 0 && col < minsize))
            band[pos] = static_cast<std::uint8_t>(band[pos] | mask);
        else
            assert_report();
    }
    void next_column() {
        ++pos;
        if (Checked) ++col;
    }
    void step_row(int ystep) {
        if (ystep > 0) {
            if (mask == 0x80) {
                pos += minsize;
                mask = 0x01;
            } else {
                mask <<= 1;
            }
        } else {
            if (mask == 0x01) {
                pos -= minsize;
                mask = 0x80;
            } else {
                mask >>= 1;
            }
        }
    }
};

// Whether every pixel a run can set lies in the band: its count pixels
// move at most count - 1 columns right and count - 1 rows in the direction
// of ystep. Then the run needs no check per pixel; draw_line's runs always
// pass.
bool run_inside(const band_context& b, const linestep& s) {
    if (b.rows == nullptr || s.count <= 0) return false;
    const int r = s.y - b.nrbase;
    const int last = s.ystep > 0 ? r + s.count - 1 : r - (s.count - 1);
    const int rows = b.dev.nbyh * 8;
    return s.x >= 0 && s.x + s.count <= b.dev.minsize && r >= 0 && r < rows && last >= 0 && last < rows;
}

// The decision term steps exactly as in the default runs, so both kinds of
// run take the same steps.
template <bool Checked>
void xrun(const band_context& b, const linestep& s) {
    band_cursor<Checked> c(b, s);
    std::int32_t e = s.err;
    for (int k = 0; k < s.count; ++k) {
        c.set();
        c.next_column();
        if (e > 0) {
            c.step_row(s.ystep);
            e = add32(e, s.ebump);
        } else {
            e = add32(e, s.epass);
        }
    }
}

template <bool Checked>
void yrun(const band_context& b, const linestep& s) {
    band_cursor<Checked> c(b, s);
    std::int32_t e = s.err;
    for (int k = 0; k < s.count; ++k) {
        c.set();
        c.step_row(s.ystep);
        if (e > 0) {
            c.next_column();
            e = add32(e, s.ebump);
        } else {
            e = add32(e, s.epass);
        }
    }
}

}  // namespace

void epson8_xrun(band_context& band, const linestep& s) {
    if (run_inside(band, s))
        xrun<false>(band, s);
    else
        xrun<true>(band, s);
}

void epson8_yrun(band_context& band, const linestep& s) {
    if (run_inside(band, s))
        yrun<false>(band, s);
    else
        yrun<true>(band, s);
}

namespace {

// The run's box: the bottom pixel row that TEXT gives it, its first column
// and the step between glyphs.
struct text_box {
    std::int16_t px, adv, py;
    int top;
};

text_box box_of_text(const band_context& b, std::int16_t x, std::int16_t y, std::int16_t w) {
    const band_settings& d = b.dev;
    const std::int16_t py = bitmap_text_bottom(b.font, d.YRES, y);
    return {to_dots(x, d.XRES), to_dots(w, d.XRES), py, py + glyph_of(b.font, 65).gheight};
}

std::int16_t end_of_run(std::int16_t x, std::int16_t w, int n) { return add16(x, mul16(wrap16(n), w)); }

// Glyphs taller than 'A' (none in the built-in fonts) would need row
// clipping; so would a band window that starts below the band's base.
bool copy_fits(const band_context& band, const text_box& b, std::int16_t endx, const std::uint8_t* s, int n) {
    const glyph_desc a = glyph_of(band.font, 65);
    bool tall = false;
    for (int k = 0; k < n && !tall; ++k) tall = glyph_of(band.font, s[k]).gheight > a.gheight;
    return !(b.py < band.win.nrboty || b.top > band.win.nrtopy || b.px < 0 || endx > band.dev.WIDTH || tall ||
             b.py < band.nrbase || band.font.bits == nullptr || band.rows == nullptr);
}

}  // namespace

bool epson8_text_copies(const band_context& band, std::int16_t x, std::int16_t y, std::int16_t w,
                        const std::uint8_t* s, int n) {
    if (n <= 0 || band.passoff) return false;
    const text_box b = box_of_text(band, x, y, w);
    if (b.top <= band.win.nrboty || b.py >= band.win.nrtopy) return false;
    return copy_fits(band, b, end_of_run(x, w, n), s, n);
}

// Text that lies wholly inside the band and the page is copied a glyph byte
// at a time: each column byte, shifted to the band's row phase, is OR-ed
// into the two band bytes it straddles. Text cut by an edge is drawn as
// TEXT draws it.
void epson8_text_at(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* s,
                    int n) {
    const text_box box = box_of_text(band, x, y, w);
    if (box.top <= band.win.nrboty || box.py >= band.win.nrtopy) return;
    if (!copy_fits(band, box, end_of_run(x, w, n), s, n)) {
        draw_bitmap_text_at(band, x, y, w, s, n);
        return;
    }

    const band_settings& d = band.dev;
    const int dy = box.py - band.nrbase;
    const int q = dy >> 3;
    const int sh = dy & 7;
    const int minsize = d.minsize;
    const int nbyh = d.nbyh;
    std::int16_t p = box.px;
    const std::int16_t adv = box.adv;
    for (int k = 0; k < n; ++k, p = add16(p, adv)) {
        const glyph_desc g = glyph_of(band.font, s[k]);
        if (g.gwidth <= 0 || g.gheight <= 0) continue;
        const int bytes = (g.gheight + 7) / 8;
        // Bits above the glyph's top row are not part of it.
        const unsigned topmask = 0xFFu >> (bytes * 8 - g.gheight);
        const std::uint8_t* bits = band.font.bits + g.gbits;
        for (int j = 0; j < g.gwidth; ++j) {
            const int col = p + j;
            if (col < 0 || col >= minsize) continue;
            for (int b = 0; b < bytes; ++b) {
                unsigned v = bits[j * bytes + b];
                if (b == bytes - 1) v &= topmask;
                if (v == 0) continue;
                const int row = q + b;
                if (row < nbyh) {
                    std::uint8_t& dst = band.rows[row * minsize + col];
                    dst = static_cast<std::uint8_t>(dst | ((v << sh) & 0xFF));
                }
                if (sh != 0 && row + 1 < nbyh) {
                    std::uint8_t& dst = band.rows[(row + 1) * minsize + col];
                    dst = static_cast<std::uint8_t>(dst | (v >> (8 - sh)));
                }
            }
        }
    }
}

}  // namespace gelvane
