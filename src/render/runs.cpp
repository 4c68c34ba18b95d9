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

inline packing packing_of(const band_settings& d) {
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

// The dots a run may set directly: columns [left, right) and rows
// [bottom, top), where the window, the page's columns and the band's rows
// meet. Any dot outside goes through the setter, which drops it.
struct run_box {
    int left, right, bottom, top;
    bool holds_x(int x) const { return x >= left && x < right; }
    bool holds_y(int y) const { return y >= bottom && y < top; }
};

// False when the band has no rows or the packing no bit for a dot.
bool box_of(const band_context& b, const packing& p, run_box& box) {
    const band_settings& d = b.dev;
    const window& w = b.win;
    if (b.rows == nullptr || p.span < 1 || p.span > 8) return false;
    const int band_rows = d.nbyh * (p.columns ? p.span : 1);
    box.left = w.nrleftx > 0 ? w.nrleftx : 0;
    box.right = w.nrrightx < d.rpw ? w.nrrightx : d.rpw;
    box.bottom = w.nrboty > b.nrbase ? w.nrboty : b.nrbase;
    box.top = w.nrtopy < b.nrbase + band_rows ? w.nrtopy : b.nrbase + band_rows;
    return true;
}

// The byte and bit of a dot.
// Where the dot at column x of row r of the band (neither negative) lies:
// the index of its byte in the band, and its place along the byte's axis.
// Inlined with a constant span, the division is a shift or a multiplication.
struct dot_place {
    unsigned pos, place;
};
inline dot_place place_of(bool columns, unsigned span, unsigned minsize, unsigned x, unsigned r) {
    const unsigned along = columns ? r : x;
    const unsigned byte = along / span;
    return {columns ? byte * minsize + x : r * minsize + byte, along % span};
}

// The bit of a byte that holds the dot of the given place.
inline unsigned bit_of(unsigned place, unsigned span, bool up) { return 1u << (up ? place : span - 1 - place); }

struct cursor {
    std::uint8_t* band;
    std::int32_t pos;
    std::int32_t minsize;
    int k;  // place of the dot along the byte's axis
    int span;
    bool up;

    // x and y lie in the run's box, so neither place is negative. The
    // eight dots a byte of most formats holds and SIXEL's six take a
    // constant span, since a run starts for every line of every band.
    cursor(const band_context& b, const packing& p, int x, int y)
        : band(b.rows), minsize(b.dev.minsize), span(p.span), up(p.up) {
        const unsigned m = static_cast<unsigned>(minsize), ux = static_cast<unsigned>(x),
                       r = static_cast<unsigned>(y - b.nrbase);
        const dot_place d = span == 8   ? place_of(p.columns, 8, m, ux, r)
                            : span == 6 ? place_of(p.columns, 6, m, ux, r)
                                        : place_of(p.columns, static_cast<unsigned>(span), m, ux, r);
        pos = static_cast<std::int32_t>(d.pos);
        k = static_cast<int>(d.place);
    }
    // The bit of place k in a byte, and that of the dot.
    unsigned bit(int place) const {
        return bit_of(static_cast<unsigned>(place), static_cast<unsigned>(span), up);
    }
    unsigned mask() const { return bit(k); }
};

// The bits of a byte from place a up to, not including, place b.
unsigned bits_between(int a, int b, const cursor& c) {
    unsigned m = 0;
    for (int k = a; k < b; ++k) m |= c.bit(k);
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

// A dot's place along the byte's axis as a run moves it one way: its bit,
// the dots left before the move leaves the byte, and where it lands then.
struct bit_walk {
    unsigned mask;
    int left;
    int span;
    unsigned wrap_mask;      // the bit entered in the next byte
    std::int32_t byte_step;  // to that byte
    bool shift_left;

    // Moving the place forward (dir 1) or back; step is the byte step
    // forward.
    bit_walk(const cursor& c, int dir, std::int32_t step) : mask(c.mask()), span(c.span) {
        left = dir > 0 ? c.span - c.k : c.k + 1;
        wrap_mask = c.bit(dir > 0 ? 0 : c.span - 1);
        byte_step = dir > 0 ? step : -step;
        shift_left = (dir > 0) == c.up;
    }
    // One place on; true when that left the byte.
    bool move(std::int32_t& pos) {
        if (--left == 0) {
            left = span;
            mask = wrap_mask;
            pos += byte_step;
            return true;
        }
        mask = shift_left ? mask << 1 : mask >> 1;
        return false;
    }
};

// The run's dots, major axis stepped every dot and minor axis when the
// decision term is positive, as the default runs step them. Along is the
// walk of whichever axis lies along the byte's axis; cross the byte step
// of the other. When the minor axis steps out of the box, what is left of
// the run goes to rest(k, e), k counting the dots already set.
template <bool MajorAlong, class Leaves, class Rest>
void walk_run(const cursor& c, bit_walk along, std::int32_t cross, const linestep& s, Leaves leaves, Rest rest) {
    std::uint8_t* const band = c.band;
    std::int32_t pos = c.pos;
    std::int32_t e = s.err;
    unsigned acc = 0;  // bits of the byte at pos not yet written
    for (int k = 0; k < s.count; ++k) {
        if constexpr (MajorAlong) {
            acc |= along.mask;
            const std::int32_t at = pos;
            if (along.move(pos)) {
                band[at] = static_cast<std::uint8_t>(band[at] | acc);
                acc = 0;
            }
        } else {
            band[pos] = static_cast<std::uint8_t>(band[pos] | along.mask);
            pos += cross;
        }
        if (e > 0) {
            e = add32(e, s.ebump);
            if (acc != 0) band[pos] = static_cast<std::uint8_t>(band[pos] | acc);
            acc = 0;
            if (leaves()) {
                rest(k + 1, e);
                return;
            }
            if constexpr (MajorAlong)
                pos += cross;
            else
                along.move(pos);
        } else {
            e = add32(e, s.epass);
        }
    }
    if (acc != 0) band[pos] = static_cast<std::uint8_t>(band[pos] | acc);
}

}  // namespace

// A run steps its major axis count - 1 times, one dot a step, so that
// axis is checked once; the minor axis is checked as it steps, and from a
// step that leaves the box on, the rest of the run goes through the setter.

void direct_xrun(band_context& band, const linestep& s) {
    const packing p = packing_of(band.dev);
    run_box box;
    if (s.count <= 0 || !box_of(band, p, box) || !box.holds_x(s.x) || !box.holds_x(s.x + s.count - 1) ||
        !box.holds_y(s.y)) {
        default_xrun(band, s);
        return;
    }
    cursor c(band, p, s.x, s.y);
    // A row run never steps a row: err starts at or below 0 and never grows.
    if (s.epass == 0 && s.err <= 0 && !p.columns) {
        fill_along(c, s.count, 1);
        return;
    }
    std::int16_t y = s.y;
    const auto leaves = [&] {
        y = add16(y, s.ystep);
        return !box.holds_y(y);
    };
    const auto rest = [&](int k, std::int32_t e) {
        default_xrun(band, {s.ystep, static_cast<std::int16_t>(s.count - k), static_cast<std::int16_t>(s.x + k), y, e,
                            s.ebump, s.epass});
    };
    if (p.columns)
        walk_run<false>(c, bit_walk(c, s.ystep, c.minsize), 1, s, leaves, rest);
    else
        walk_run<true>(c, bit_walk(c, 1, 1), s.ystep > 0 ? c.minsize : -c.minsize, s, leaves, rest);
}

void direct_yrun(band_context& band, const linestep& s) {
    const packing p = packing_of(band.dev);
    run_box box;
    const int last_y = s.ystep > 0 ? s.y + s.count - 1 : s.y - (s.count - 1);
    if (s.count <= 0 || !box_of(band, p, box) || !box.holds_y(s.y) || !box.holds_y(last_y) || !box.holds_x(s.x)) {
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
    std::int16_t x = s.x;
    const auto leaves = [&] {
        x = add16(x, 1);
        return !box.holds_x(x);
    };
    const auto rest = [&](int k, std::int32_t e) {
        const std::int16_t y = static_cast<std::int16_t>(s.ystep > 0 ? s.y + k : s.y - k);
        default_yrun(band, {s.ystep, static_cast<std::int16_t>(s.count - k), x, y, e, s.ebump, s.epass});
    };
    if (p.columns)
        walk_run<true>(c, bit_walk(c, s.ystep, c.minsize), 1, s, leaves, rest);
    else
        walk_run<false>(c, bit_walk(c, 1, 1), s.ystep > 0 ? c.minsize : -c.minsize, s, leaves, rest);
}

bool set_pixels(band_context& band, std::span<const pixel_offset> pixels, const offset_box& b, int x, int y) {
    const packing p = packing_of(band.dev);
    run_box box;
    if (!box_of(band, p, box) || !box.holds_x(x + b.xlo) || !box.holds_x(x + b.xhi) || !box.holds_y(y + b.ylo) ||
        !box.holds_y(y + b.yhi))
        return false;
    const auto set = [&]<bool Columns, unsigned Span, bool Up> {
        std::uint8_t* const rows = band.rows;
        const unsigned minsize = static_cast<unsigned>(band.dev.minsize);
        const int row0 = y - band.nrbase;
        for (const pixel_offset& d : pixels) {
            // Both places lie in the box, so neither is negative.
            const dot_place at = place_of(Columns, Span, minsize, static_cast<unsigned>(x + d.dx),
                                          static_cast<unsigned>(row0 + d.dy));
            rows[at.pos] = static_cast<std::uint8_t>(rows[at.pos] | bit_of(at.place, Span, Up));
        }
    };
    // The packings of the formats get their own loops, with the division
    // by the span a shift or a multiplication; any other takes the cursor.
    if (p.span == 8 && p.columns) {
        p.up ? set.operator()<true, 8, true>() : set.operator()<true, 8, false>();
    } else if (p.span == 8) {
        p.up ? set.operator()<false, 8, true>() : set.operator()<false, 8, false>();
    } else if (p.span == 6 && p.columns) {
        p.up ? set.operator()<true, 6, true>() : set.operator()<true, 6, false>();
    } else if (p.span == 6) {
        p.up ? set.operator()<false, 6, true>() : set.operator()<false, 6, false>();
    } else {
        for (const pixel_offset& d : pixels) {
            const cursor c(band, p, x + d.dx, y + d.dy);
            c.band[c.pos] = static_cast<std::uint8_t>(c.band[c.pos] | c.mask());
        }
    }
    return true;
}

}  // namespace gelvane
