"""A small reader for X11 PCF bitmap fonts (optionally gzip-compressed).

Gives each glyph as its metrics and a list of rows of 0/1 pixels, so the
font generators can copy glyphs from the public-domain misc-fixed fonts.
"""
import gzip
import struct

PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_BYTE_MASK = 1 << 2
PCF_BIT_MASK = 1 << 3
PCF_COMPRESSED_METRICS = 0x100


class Glyph:
    """One glyph: bearings, advance, ascent/descent and its pixel rows, top first."""

    def __init__(self, left, right, width, ascent, descent, rows):
        self.left = left          # left bearing: first ink column from the origin
        self.right = right        # right bearing: column after the last ink column
        self.width = width        # advance
        self.ascent = ascent      # rows above the baseline
        self.descent = descent    # rows below the baseline
        self.rows = rows          # ascent + descent rows of right - left pixels

    def pixel(self, x, y):
        """Pixel at x columns right of the origin, y rows above the baseline."""
        cx = x - self.left
        ry = self.ascent - 1 - y
        if 0 <= cx < self.right - self.left and 0 <= ry < len(self.rows):
            return self.rows[ry][cx]
        return 0


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith('.gz') else open
        with opener(path, 'rb') as f:
            self.data = f.read()
        if self.data[:4] != b'\x01fcp':
            raise ValueError('%s: not a PCF font' % path)
        (count,) = struct.unpack_from('<i', self.data, 4)
        self.tables = {}
        for i in range(count):
            ttype, fmt, size, offset = struct.unpack_from('<iiii', self.data, 8 + 16 * i)
            self.tables[ttype] = (fmt, size, offset)
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()
        self._read_accelerators()

    def _table(self, ttype):
        fmt, size, offset = self.tables[ttype]
        (fmt2,) = struct.unpack_from('<i', self.data, offset)
        endian = '>' if fmt2 & PCF_BYTE_MASK else '<'
        return fmt2, endian, offset + 4

    def _read_metrics(self):
        fmt, e, pos = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + 'h', self.data, pos)
            pos += 2
            for i in range(n):
                b = self.data[pos + 5 * i: pos + 5 * i + 5]
                self.metrics.append(tuple(v - 0x80 for v in b))
        else:
            (n,) = struct.unpack_from(e + 'i', self.data, pos)
            pos += 4
            for i in range(n):
                self.metrics.append(struct.unpack_from(e + 'hhhhh', self.data, pos + 12 * i))

    def _read_bitmaps(self):
        fmt, e, pos = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(e + 'i', self.data, pos)
        pos += 4
        offsets = struct.unpack_from(e + '%di' % n, self.data, pos)
        pos += 4 * n + 16
        pad = 1 << (fmt & 3)
        msb_bit = bool(fmt & PCF_BIT_MASK)
        msb_byte = bool(fmt & PCF_BYTE_MASK)
        unit = 1 << ((fmt >> 4) & 3)
        self.glyphs = []
        for i in range(n):
            left, right, width, ascent, descent = self.metrics[i][:5]
            w = right - left
            h = ascent + descent
            stride = ((w + 7) // 8 + pad - 1) // pad * pad
            rows = []
            for r in range(h):
                base = pos + offsets[i] + r * stride
                row_bytes = bytearray(self.data[base: base + stride])
                if unit > 1 and msb_byte != msb_bit:
                    for u in range(0, stride, unit):
                        row_bytes[u:u + unit] = row_bytes[u:u + unit][::-1]
                row = []
                for x in range(w):
                    byte = row_bytes[x // 8]
                    bit = (byte >> (7 - x % 8)) & 1 if msb_bit else (byte >> (x % 8)) & 1
                    row.append(bit)
                rows.append(row)
            self.glyphs.append(Glyph(left, right, width, ascent, descent, rows))

    def _read_encodings(self):
        fmt, e, pos = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(e + 'hhhhh', self.data, pos)
        pos += 10
        cols = max2 - min2 + 1
        n = cols * (max1 - min1 + 1)
        indices = struct.unpack_from(e + '%dH' % n, self.data, pos)
        self.encoding = {}
        for k, idx in enumerate(indices):
            if idx != 0xFFFF:
                code = ((min1 + k // cols) << 8) | (min2 + k % cols)
                self.encoding[code] = idx

    def _read_accelerators(self):
        ttype = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, e, pos = self._table(ttype)
        self.ascent, self.descent = struct.unpack_from(e + 'ii', self.data, pos + 8)

    def glyph(self, codepoint):
        idx = self.encoding.get(codepoint)
        return None if idx is None else self.glyphs[idx]


def misc_font(name):
    return PcfFont('/usr/share/fonts/X11/misc/%s.pcf.gz' % name)


if __name__ == '__main__':
    import sys
    font = misc_font(sys.argv[1])
    print('ascent', font.ascent, 'descent', font.descent)
    for ch in sys.argv[2]:
        g = font.glyph(ord(ch))
        if g is None:
            print(ch, 'missing')
            continue
        print(ch, 'left', g.left, 'right', g.right, 'width', g.width, 'asc', g.ascent, 'desc', g.descent)
        for y in range(font.ascent - 1, -font.descent - 1, -1):
            print(''.join('#' if g.pixel(x, y) else '.' for x in range(g.width)), y)
