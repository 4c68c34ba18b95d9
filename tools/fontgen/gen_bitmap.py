#!/usr/bin/python3
"""Generates src/render/fonts/bitmap_fonts.cpp, the five bitmap fonts.

Sources (all freely licensed, see src/render/fonts/LICENSE-*.txt):
  font 1  misc-fixed 6x12 (xfonts-base), with the 6x10 forms of the accented
          capitals and ordinals that 6x12 draws taller than font 1's cell
  font 2  Schumacher Clean 7x10 (clR7x10, xfonts-base) for ASCII; the code
          page 437 letters composed here from its letters and accents drawn
          here, the signs it lacks drawn here
  font 3  misc-fixed 8x13 (xfonts-base)
  font 4  DejaVu Sans Mono Bold (fonts-dejavu-core) through FreeType, each
          glyph as wide as its ink from the cell's left edge
  font 5  DejaVu Sans Mono (fonts-dejavu-core) through FreeType
The marker symbols (codes 12..31) are drawn here in every font.

Table formats: 169 descriptors of seven little-endian 16-bit fields (gwidth,
gheight, gxoff, gtopoff, gadvance, 0, gbits); bitmaps column by column, left
column first, ceil(gheight / 8) bytes per column, bit r % 8 of byte r / 8
holding box row r, row 0 at the bottom; glyphs in code order without gaps.

Usage: gen_bitmap.py > src/render/fonts/bitmap_fonts.cpp
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ft  # noqa: E402
from pcf import misc_font  # noqa: E402

DEJAVU = '/usr/share/fonts/truetype/dejavu/'
CP437_HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿'  # codes 128..168
HOUSE = '\u2302'  # code 127 in code page 437


def char_of(code):
    if 32 <= code <= 126:
        return chr(code)
    if code == 127:
        return HOUSE
    return CP437_HIGH[code - 128]


class Glyph:
    """A glyph box: width x height pixels, pix[row][col] with row 0 at the bottom."""

    def __init__(self, width, height, gxoff=0, gtopoff=0):
        self.width, self.height = width, height
        self.gxoff, self.gtopoff = gxoff, gtopoff
        self.pix = [[0] * width for _ in range(height)]

    def set(self, col, row):
        if not (0 <= col < self.width and 0 <= row < self.height):
            raise ValueError('pixel (%d,%d) outside %dx%d box' % (col, row, self.width, self.height))
        self.pix[row][col] = 1

    def bytes(self):
        nb = (self.height + 7) // 8
        out = []
        for col in range(self.width):
            for k in range(nb):
                v = 0
                for bit in range(8):
                    row = 8 * k + bit
                    if row < self.height and self.pix[row][col]:
                        v |= 1 << bit
                out.append(v)
        return out


def copy_source(src, width, height, base, xoff=0, name=''):
    """Box from a source glyph with pixel(x, y) (y above the baseline):
    source column x lands in box column x + xoff, the baseline on box row
    base. Fails when ink would be lost."""
    g = Glyph(width, height)
    for x in range(-8, width + 8):
        for y in range(-base - 8, height - base + 8):
            if src.pixel(x, y):
                g.set(x + xoff, y + base)
    return g


def from_art(rows, width, height, top_row):
    """Box from pixel art: rows top first, '#' set; the first row lands on
    box row top_row."""
    g = Glyph(width, height)
    for i, line in enumerate(rows):
        assert len(line) <= width, line
        for col, ch in enumerate(line):
            if ch == '#':
                g.set(col, top_row - i)
    return g


# ---------------------------------------------------------------- symbols

def shape_mask(kind, w, h):
    """Filled marker shape in a w x h grid, mask[row][col], row 0 at the
    bottom; kind 0 square, 1 circle, 2 triangle, 3 inverted triangle,
    4 diamond. The circle takes the pixels at least half inside it; the
    pointed shapes are built row by row, each row a centred run whose length
    shrinks linearly from the full width to one or two pixels at the points
    (keeping the parity of the width, so the shape stays symmetric)."""
    point = 1 if w % 2 else 2

    def run(t):  # t 0: full width, 1: the point
        width = w - (w - point) * t
        return point + 2 * int((width - point) / 2 + 0.5)

    mask = [[0] * w for _ in range(h)]
    for r in range(h):
        if kind == 0:
            n = w
        elif kind == 1:
            n = None
        elif kind in (2, 3):
            t = r / (h - 1) if h > 1 else 0
            n = run(t if kind == 2 else 1 - t)
        else:
            # Even heights have two middle rows at the full width.
            m = (h - 1) / 2
            half = 0.5 if h % 2 == 0 else 0.0
            n = run((abs(r - m) - half) / (m - half) if m > half else 0)
        for c in range(w):
            if n is None:
                sub = 8
                hits = sum(((c + (i + 0.5) / sub) / w - 0.5) ** 2 + ((r + (j + 0.5) / sub) / h - 0.5) ** 2 <= 0.25
                           for i in range(sub) for j in range(sub))
                mask[r][c] = 1 if hits >= sub * sub * 0.5 else 0
            else:
                mask[r][c] = 1 if (w - n) // 2 <= c < (w + n) // 2 else 0
    return mask


def outline(mask, thick):
    """The pixels of a filled mask within thick pixels of its edge."""
    h, w = len(mask), len(mask[0])
    inner = mask
    for _ in range(thick):
        inner = [[1 if inner[r][c] and 0 < r < h - 1 and 0 < c < w - 1 and
                  inner[r - 1][c] and inner[r + 1][c] and inner[r][c - 1] and inner[r][c + 1] else 0
                  for c in range(w)] for r in range(h)]
    return [[1 if mask[r][c] and not inner[r][c] else 0 for c in range(w)] for r in range(h)]


def symbol(n, box_w, box_h, sw, sh, col0, row0, thick):
    """Marker n (0..9) as a box_w x box_h glyph, the sw x sh shape with its
    bottom-left corner at (col0, row0)."""
    mask = shape_mask(n % 5, sw, sh)
    if n < 5:
        mask = outline(mask, thick)
    g = Glyph(box_w, box_h)
    for r in range(sh):
        for c in range(sw):
            if mask[r][c]:
                g.set(col0 + c, row0 + r)
    return g


def add_symbols(glyphs, box_w, box_h, size, flat_h, col0, mid_row, thick, advance_box=None):
    """Codes 22..31 (size x size) and their flat forms 12..21 (size x flat_h),
    both centred on row mid_row (the middle of the capitals)."""
    for n in range(10):
        row0 = int(mid_row - size / 2 + 0.5)
        glyphs[22 + n] = symbol(n, box_w, box_h, size, size, col0, row0, thick)
        row0 = int(mid_row - flat_h / 2 + 0.5)
        glyphs[12 + n] = symbol(n, box_w, box_h, size, flat_h, col0, row0, thick)


# ---------------------------------------------------------------- font 1

def font1():
    f612, f610 = misc_font('6x12'), misc_font('6x10')
    glyphs = {}
    for code in range(32, 169):
        ch = char_of(code)
        try:
            glyphs[code] = copy_source(f612.glyph(ord(ch)), 6, 12, 4)
        except ValueError:
            # Taller than the cell (accented capitals, ordinals): the 6x10
            # forms fit the same rows.
            glyphs[code] = copy_source(f610.glyph(ord(ch)), 6, 12, 4)
    add_symbols(glyphs, 6, 12, 5, 3, 0, 7, 1)
    return glyphs


# ---------------------------------------------------------------- font 2

# Accents for the 7x10 letters: rows top first; lowercase accents stand on
# rows 6 and 7 above the baseline (the x-height ends at row 4), the one-row
# capital accents on row 7 above capitals squeezed to six rows.
LOWER_ACCENTS = {
    'grave': ['...#...', '....#..'],
    'acute': ['....#..', '...#...'],
    'circumflex': ['...##..', '..#..#.'],
    'diaeresis': ['..#..#.'],
    'ring': ['...##..', '..#..#.', '...##..'],
    'tilde': ['..##.#.', '.#.##..'],
}
UPPER_ACCENTS = {
    'acute': ['....#..'],
    'diaeresis': ['..#..#.'],
}
# The same for letters centred on column 3 (i, A) instead of between 3 and 4.
CENTRED_ACCENTS = {
    ('ı', 'grave'): ['..#....', '...#...'],
    ('ı', 'circumflex'): ['...#...', '..#.#..'],
    ('ı', 'diaeresis'): ['..#.#..'],
    ('A', 'diaeresis'): ['.#...#.'],
}
COMPOSED_2 = {
    'ü': ('u', 'diaeresis'), 'é': ('e', 'acute'), 'â': ('a', 'circumflex'),
    'ä': ('a', 'diaeresis'), 'à': ('a', 'grave'), 'å': ('a', 'ring'),
    'ê': ('e', 'circumflex'), 'ë': ('e', 'diaeresis'), 'è': ('e', 'grave'),
    'ï': ('ı', 'diaeresis'), 'î': ('ı', 'circumflex'), 'ì': ('ı', 'grave'),
    'ô': ('o', 'circumflex'), 'ö': ('o', 'diaeresis'), 'ò': ('o', 'grave'),
    'û': ('u', 'circumflex'), 'ù': ('u', 'grave'), 'ÿ': ('y', 'diaeresis'),
    'á': ('a', 'acute'), 'í': ('ı', 'acute'), 'ó': ('o', 'acute'),
    'ú': ('u', 'acute'), 'ñ': ('n', 'tilde'),
    'Ä': ('A', 'diaeresis'), 'É': ('E', 'acute'), 'Ö': ('O', 'diaeresis'),
    'Ü': ('U', 'diaeresis'),
}
CEDILLA = ['....#..', '...##..']  # rows 1 and 2 below the baseline

# Drawn for font 2: rows top first, the first on row 7 above the baseline
# (box row 9), ten rows down to row 2 below it.
ART_2 = {
    'Å': ['...#...', '..#.#..', '...#...', '..###..', '..#.#..', '.#####.', '.#...#.', '##...##'],
    'Ñ': ['..##.#.', '.#.##..', '.......', '.##...#', '.#.#..#', '.#..#.#', '.#...##', '.#....#'],
    'Æ': ['.......', '..#####', '.#.#...', '.#.#...', '######.', '#..#...', '#..#...', '#..####'],
    'æ': ['.......', '.......', '.......', '.##.##.', '...#..#', '.######', '#..#...', '.##.###'],
    '¢': ['.......', '...#...', '..####.', '.#.#...', '.#.#...', '.#.#...', '..####.', '...#...'],
    '£': ['.......', '...##..', '..#..#.', '..#....', '.####..', '..#....', '.##...#', '#.####.'],
    '¥': ['.......', '#.....#', '.#...#.', '..#.#..', '.#####.', '...#...', '.#####.', '...#...'],
    '₧': ['.......', '###....', '#..#...', '#..#.#.', '###.###', '#....#.', '#....#.', '#.....#'],
    'ƒ': ['.......', '....##.', '...#..#', '...#...', '.#####.', '...#...', '...#...', '...#...',
          '...#...', '.##....'],
    'ª': ['..###..', '.....#.', '..####.', '.#...#.', '..####.', '.......', '.#####.'],
    'º': ['..###..', '.#...#.', '.#...#.', '.#...#.', '..###..', '.......', '.#####.'],
    HOUSE: ['.......', '...#...', '..#.#..', '.#...#.', '#.....#', '#.....#', '#.....#', '#######'],
}


def squeeze(g, top_row):
    """Removes one row from the letter between the baseline row 2 and
    top_row: a row equal to its neighbour, nearest the middle. The rows above
    move down by one."""
    rows = list(range(2, top_row))
    mid = (2 + top_row) / 2
    for r in sorted(rows, key=lambda r: abs(r + 0.5 - mid)):
        if g.pix[r] == g.pix[r + 1]:
            del g.pix[r]
            g.pix.append([0] * g.width)
            return g
    raise ValueError('no row to squeeze')


def font2():
    src = misc_font('clR7x10')
    glyphs = {}
    for code in range(32, 127):
        glyphs[code] = copy_source(src.glyph(code), 7, 10, 2)
    base = {ch: copy_source(src.glyph(ord(ch)), 7, 10, 2) for ch in 'aeiouynAEOUC'}
    dotless = copy_source(src.glyph(ord('i')), 7, 10, 2)
    for r in range(7, 10):
        dotless.pix[r] = [0] * 7
    base['ı'] = dotless

    def compose(letter, accent):
        g = Glyph(7, 10)
        g.pix = [row[:] for row in base[letter].pix]
        if letter.isupper():
            squeeze(g, 8)
            art = UPPER_ACCENTS[accent]
        else:
            art = LOWER_ACCENTS[accent]
        art = CENTRED_ACCENTS.get((letter, accent), art)
        top = 9 if len(art) > 1 or letter.isupper() else 8
        for i, line in enumerate(art):
            for c, ch in enumerate(line):
                if ch == '#':
                    g.set(c, top - i)
        return g

    for code in range(127, 169):
        ch = char_of(code)
        if ch in ART_2:
            glyphs[code] = from_art(ART_2[ch], 7, 10, 9)
        elif ch in COMPOSED_2:
            glyphs[code] = compose(*COMPOSED_2[ch])
        elif ch in 'Çç':
            g = Glyph(7, 10)
            g.pix = [row[:] for row in (base['C'] if ch == 'Ç' else glyphs[ord('c')]).pix]
            for i, line in enumerate(CEDILLA):
                for c, x in enumerate(line):
                    if x == '#':
                        g.set(c, 1 - i)
            glyphs[code] = g
        elif ch == '¿':
            # The question mark turned upside down, hanging from the x-height.
            q = glyphs[ord('?')]
            g = Glyph(7, 10)
            for r in range(10):
                for c in range(7):
                    if q.pix[r][c]:
                        g.set(6 - c, 9 - r)
            glyphs[code] = g
        else:
            raise ValueError('font 2 has no source for %r' % ch)
    add_symbols(glyphs, 7, 10, 7, 5, 0, 5.5, 1)
    return glyphs


# ---------------------------------------------------------------- font 3

def font3():
    src = misc_font('8x13')
    glyphs = {}
    for code in list(range(32, 127)) + list(range(128, 169)):
        glyphs[code] = copy_source(src.glyph(ord(char_of(code))), 9, 13, 2)
    add_symbols(glyphs, 9, 13, 9, 5, 0, 6.5, 1)
    return glyphs


# ---------------------------------------------------------------- fonts 4, 5

def rendered(path, em_w, em_h, codes):
    return ft.render(path, em_w, em_h, [ord(char_of(c)) for c in codes])


def font4():
    # Text is set on a fixed pitch, so font 4 is a monospaced bold face
    # whose letters are designed to fill a 12-column cell; each box starts
    # at the cell's left edge, with the left bearing as blank columns, so a
    # glyph stands where its design puts it whatever its own width.
    path = DEJAVU + 'DejaVuSansMono-Bold.ttf'
    em_w, em_h = 20, 18
    codes = list(range(32, 169))
    src = rendered(path, em_w, em_h, codes)
    glyphs = {}
    for code in codes:
        s = src[ord(char_of(code))]
        w, h = em_w, em_h
        # The few glyphs reaching beyond the cell are rendered narrower, and
        # the accented capitals reaching above the box a little shorter,
        # until they fit.
        while s.ink() and (s.ink()[0] < 0 or s.ink()[1] > 11 or s.ink()[3] > 14):
            if s.ink()[0] < 0 or s.ink()[1] > 11:
                w -= 0.5
            else:
                h -= 0.5
            s = rendered(path, w, h, [code])[ord(char_of(code))]
        ink = s.ink()
        if ink is None:  # space: blank columns as wide as its advance
            glyphs[code] = Glyph(s.advance, 20, 0, -14)
            continue
        xmin, xmax = ink[0], ink[1]
        g = copy_source(s, xmax + 1, 20, 5)
        # gxoff records the left bearing; drawing does not use it.
        g.gxoff = min(4, xmin)
        glyphs[code] = g
    add_symbols(glyphs, 10, 20, 10, 6, 0, 11, 1)
    return glyphs


def font5():
    path = DEJAVU + 'DejaVuSansMono.ttf'
    em_w, em_h = 33, 32
    codes = list(range(32, 169))
    src = rendered(path, em_w, em_h, codes)
    glyphs = {}
    for code in codes:
        if code == 124:
            # The bar is two columns by 28 rows, from the bottom of the line,
            # in the middle of the cell: columns 9 and 10 of a box that starts
            # at the cell's left edge (gxoff records the offset; drawing does
            # not use it).
            g = Glyph(11, 28, 9, 15)
            for r in range(28):
                g.set(9, r)
                g.set(10, r)
            glyphs[code] = g
            continue
        s = src[ord(char_of(code))]
        h = em_h
        # Accented capitals reaching above the box are rendered a little
        # shorter until they fit.
        while s.ink() and s.ink()[3] > 28:
            h -= 0.5
            s = rendered(path, em_w, h, [code])[ord(char_of(code))]
        ink = s.ink()
        shift = 0
        if ink is not None:
            if ink[0] < 0:
                shift = -ink[0]
            elif ink[1] > 19:
                shift = 19 - ink[1]
        glyphs[code] = copy_source(s, 20, 40, 11, shift)
    add_symbols(glyphs, 20, 40, 20, 12, 0, 22.5, 2)
    return glyphs


# ---------------------------------------------------------------- tables

FONTS = {
    # n: builder, box height, gtopoff, gadvance, has 127
    1: (font1, 12, -7, 6, True),
    2: (font2, 10, -7, 9, True),
    3: (font3, 13, -10, 9, False),
    4: (font4, 20, -14, 12, True),
    5: (font5, 40, 12, 20, True),
}


def build(n):
    builder, height, topoff, advance, has127 = FONTS[n]
    glyphs = builder()
    if not has127:
        glyphs.pop(127, None)
    desc, bits = [], []
    for code in range(169):
        g = glyphs.get(code)
        if g is None or code < 12:
            desc.append((0, 0, 0, 0, 0, 0, 0))
            continue
        gt = g.gtopoff if g.gtopoff else topoff
        desc.append((g.width, g.height, g.gxoff, gt, advance, 0, len(bits)))
        bits.extend(g.bytes())
    return glyphs, desc, bits


def c_bytes(values, indent='    ', per_line=16):
    lines = []
    for k in range(0, len(values), per_line):
        lines.append(indent + ', '.join('0x%02X' % v for v in values[k:k + per_line]) + ',')
    return '\n'.join(lines)


def main():
    out = sys.stdout
    out.write('// The five bitmap fonts: glyph descriptors and column-major bitmaps.\n')
    out.write('// Generated by tools/fontgen/gen_bitmap.py from the X11 misc-fixed and\n')
    out.write('// Schumacher Clean fonts and DejaVu; see the LICENSE-*.txt files beside\n')
    out.write('// this file. Do not edit by hand.\n')
    out.write('#include "render/fonts/fonts.h"\n\nnamespace gelvane {\n\nnamespace {\n\n')
    sizes = [0]
    for n in range(1, 6):
        glyphs, desc, bits = build(n)
        sizes.append(len(bits))
        out.write('// Font %d: descriptors (gwidth, gheight, gxoff, gtopoff, gadvance, 0, gbits).\n' % n)
        out.write('const std::uint8_t font%d_desc[%d] = {\n' % (n, 169 * 14))
        for code, d in enumerate(desc):
            b = []
            for v in d:
                v &= 0xFFFF
                b += [v & 0xFF, v >> 8]
            out.write('    %s  // %d\n' % (', '.join('%d' % x for x in b) + ',', code))
        out.write('};\n\n')
        out.write('const std::uint8_t font%d_bits[%d] = {\n' % (n, len(bits)))
        for code, d in enumerate(desc):
            if d[0] == 0:
                continue
            nbytes = d[0] * ((d[1] + 7) // 8)
            out.write('    // %d at %d\n' % (code, d[6]))
            out.write(c_bytes(bits[d[6]:d[6] + nbytes]) + '\n')
        out.write('};\n\n')
        sys.stderr.write('font %d: %d bitmap bytes\n' % (n, len(bits)))
    out.write('}  // namespace\n\n')
    out.write('const std::uint8_t* const bitmap_font_desc[6] = {nullptr, %s};\n'
              % ', '.join('font%d_desc' % n for n in range(1, 6)))
    out.write('const std::uint8_t* const bitmap_font_bits[6] = {nullptr, %s};\n'
              % ', '.join('font%d_bits' % n for n in range(1, 6)))
    out.write('const int bitmap_font_bits_size[6] = {%s};\n\n' % ', '.join(str(s) for s in sizes))
    out.write('}  // namespace gelvane\n')


if __name__ == '__main__':
    main()
