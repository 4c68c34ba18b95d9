// Line runs stepped through the band's bytes. Every format packs dots into
// bytes one of two ways: a byte holds a column of dots (BITWIDTH 1) or a
// row of them (BITHEIGHT 1); the dot's place in its byte counts up or down
// from bit 0. The runs step the byte and the bit as the line steps, so no
// dot needs a division, and a run along the byte's own axis is written a
// byte at a time.
#include "render/runs.h"

#include "core/arith16.h"
#include "device/descriptor.h"
#include "render/line.h"

namespace gelvane {

namespace {

// How the current format packs dots: span dots per byte along the byte's
// axis, bit 0 holding the first of them (up) or the last.
struct packing {
    bool columns;  // a byte holds dots of one column
    int span;
    bool up;
};

inline packing packing_of(const device& d) {
    switch (d.FORMAT) {
    case FMT_SIXEL: return {true, 6, false};
    case FMT_EPSON8: return {true, 8, true};
    case FMT_PCL: return {false, 8, false};
    case FMT_PRINTRONIX: return {false, 6, true};
    default:
        if (d.BITWIDTH == 1) return {true, d.BITHEIGHT, !d.LSBTOPLEFT};
        return {false, d.BITWIDTH, d.LSBTOPLEFT != 0};
    }
}

// Whether the setter would set every dot of the run: count dots move at
// most count - 1 columns right and count - 1 rows along ystep, and every one
// of them must lie in the window, the page's columns and the band's rows.
bool run_inside(const band_context& b, const packing& p, const linestep& s) {
    const device& d = b.dev;
    const window& w = b.win;
    if (b.rows == nullptr || s.count <= 0 || p.span < 1 || p.span > 8) return false;
    const int last_x = s.x + s.count - 1;
    const int y0 = s.y, y1 = s.ystep > 0 ? s.y + s.count - 1 : s.y - (s.count - 1);
    const int lo = y0 < y1 ? y0 : y1, hi = y0 < y1 ? y1 : y0;
    const int band_rows = d.nbyh * (p.columns ? p.span : 1);
    const int left = w.nrleftx > 0 ? w.nrleftx : 0;
    const int right = w.nrrightx < d.rpw ? w.nrrightx : d.rpw;
    return s.x >= left && last_x < right && lo >= w.nrboty && hi < w.nrtopy && lo >= b.nrbase &&
           hi < b.nrbase + band_rows;
}

// The byte and bit of a dot, and the steps from one dot to the next.
struct cursor {
    std::uint8_t* band;
    std::int32_t pos;
    std::int32_t minsize;
    int k;  // place of the dot along the byte's axis
    int span;
    bool up;

    cursor(const band_context& b, const packing& p, int x, int y)
        : band(b.rows), minsize(b.dev.minsize), span(p.span), up(p.up) {
        const int r = y - b.nrbase;
        if (p.columns) {
            pos = (r / span) * minsize + x;
            k = r % span;
        } else {
            pos = r * minsize + x / span;
            k = x % span;
        }
    }
    unsigned mask() const { return 1u << (up ? k : span - 1 - k); }
    void set() { band[pos] = static_cast<std::uint8_t>(band[pos] | mask()); }
    // Along the byte's axis, forward; across it, a whole byte row or column.
    void along() {
        if (++k == span) {
            k = 0;
            ++pos;
        }
    }
    void along_row_up() {
        if (++k == span) {
            k = 0;
            pos += minsize;
        }
    }
    void along_row_down() {
        if (k-- == 0) {
            k = span - 1;
            pos -= minsize;
        }
    }
    // One dot right, and one row up (ystep 1) or down.
    void next_column(bool columns) {
        if (columns)
            ++pos;
        else
            along();
    }
    void next_row(bool columns, int ystep) {
        if (!columns)
            pos += ystep > 0 ? minsize : -minsize;
        else if (ystep > 0)
            along_row_up();
        else
            along_row_down();
    }
};

// The bits of a byte from place a up to, not including, place b.
unsigned bits_between(int a, int b, const cursor& c) {
    unsigned m = 0;
    for (int k = a; k < b; ++k) m |= 1u << (c.up ? k : c.span - 1 - k);
    return m;
}

// count dots along the byte's axis from the cursor: whole bytes at a time.
// step is the byte step after the last place of a byte.
void fill_along(cursor& c, int count, std::int32_t step) {
    while (count > 0) {
        const int n = count < c.span - c.k ? count : c.span - c.k;
        c.band[c.pos] = static_cast<std::uint8_t>(c.band[c.pos] | bits_between(c.k, c.k + n, c));
        count -= n;
        c.k += n;
        if (c.k == c.span) {
            c.k = 0;
            c.pos += step;
        }
    }
}

}  // namespace

void direct_xrun(band_context& band, const linestep& s) {
    const packing p = packing_of(band.dev);
    if (!run_inside(band, p, s)) {
        default_xrun(band, s);
        return;
    }
    cursor c(band, p, s.x, s.y);
    // A row run never steps a row: err starts at or below 0 and never grows.
    if (s.epass == 0 && s.err <= 0 && !p.columns) {
        fill_along(c, s.count, 1);
        return;
    }
    std::int32_t e = s.err;
    for (int k = 0; k < s.count; ++k) {
        c.set();
        c.next_column(p.columns);
        if (e > 0) {
            c.next_row(p.columns, s.ystep);
            e = add32(e, s.ebump);
        } else {
            e = add32(e, s.epass);
        }
    }
}

void direct_yrun(band_context& band, const linestep& s) {
    const packing p = packing_of(band.dev);
    if (!run_inside(band, p, s)) {
        default_yrun(band, s);
        return;
    }
    cursor c(band, p, s.x, s.y);
    // A column run never steps a column; rising, it fills the bytes of a
    // column-packed band a byte at a time.
    if (s.epass == 0 && s.err <= 0 && p.columns && s.ystep > 0) {
        fill_along(c, s.count, c.minsize);
        return;
    }
    std::int32_t e = s.err;
    for (int k = 0; k < s.count; ++k) {
        c.set();
        c.next_row(p.columns, s.ystep);
        if (e > 0) {
            c.next_column(p.columns);
            e = add32(e, s.ebump);
        } else {
            e = add32(e, s.epass);
        }
    }
}

}  // namespace gelvane
