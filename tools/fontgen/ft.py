"""Glyphs of outline fonts rendered to 1-bit bitmaps by FreeType.

Builds the small ftglyphs helper (ftglyphs.cpp) on first use and reads its
text output.
"""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
_helper = None


def helper():
    global _helper
    if _helper is None:
        out = os.path.join(tempfile.gettempdir(), 'gelvane-ftglyphs')
        src = os.path.join(HERE, 'ftglyphs.cpp')
        flags = subprocess.check_output(['pkg-config', '--cflags', '--libs', 'freetype2'], text=True).split()
        subprocess.check_call(['g++', '-O2', '-o', out, src] + flags)
        _helper = out
    return _helper


class Glyph:
    def __init__(self, advance, left, top, rows):
        self.advance = advance  # pixels
        self.left = left        # first bitmap column, from the origin
        self.top = top          # rows of the bitmap above the baseline
        self.rows = rows        # rows of 0/1, top first

    def pixel(self, x, y):
        """Pixel at x columns right of the origin, y rows above the baseline."""
        c = x - self.left
        r = self.top - 1 - y
        if 0 <= r < len(self.rows) and 0 <= c < len(self.rows[r]):
            return self.rows[r][c]
        return 0

    def ink(self):
        """(xmin, xmax, ymin, ymax) of the set pixels, or None."""
        pts = [(self.left + c, self.top - 1 - r)
               for r, row in enumerate(self.rows) for c, v in enumerate(row) if v]
        if not pts:
            return None
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        return min(xs), max(xs), min(ys), max(ys)


def render(font_path, em_width, em_height, codepoints):
    """Glyphs of the codepoints at the given em size in pixels: a dict
    codepoint -> Glyph (missing codepoints are left out)."""
    args = [helper(), font_path, str(em_width), str(em_height)] + ['%X' % c for c in codepoints]
    lines = subprocess.check_output(args, text=True).split('\n')
    glyphs = {}
    i = 0
    while i < len(lines):
        parts = lines[i].split()
        i += 1
        if not parts or not parts[0].startswith('U+'):
            continue
        cp = int(parts[0][2:], 16)
        if parts[1] == 'missing':
            continue
        advance, left, top, width, nrows = (int(v) for v in parts[1:6])
        rows = [[1 if ch == '#' else 0 for ch in lines[i + r]] for r in range(nrows)]
        i += nrows
        glyphs[cp] = Glyph(advance, left, top, rows)
    return glyphs
