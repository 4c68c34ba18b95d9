#!/usr/bin/python3
"""Renders specimen sheets of the built-in fonts to PNG, read back from the
generated tables in src/render/fonts/, to look at every glyph as it will print.

One sheet per bitmap font (every code 0..168 in a grid, each glyph box
outlined in grey, then a line of text set the way the text routine sets it:
fixed pitch, bottom row from the glyph of 'A'), and one sheet of the stroke
font at three sizes.

Usage: specimen.py [out-dir]    (default /tmp/gelvane-specimen)
"""
import os
import re
import sys

from PIL import Image, ImageDraw

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
FONTS = os.path.join(ROOT, 'src', 'render', 'fonts')
SAMPLE = [b'The quick brown fox jumps over the lazy dog. 0123456789',
          b'ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz',
          b'!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~ \x7f',
          bytes(range(128, 169)),
          bytes(range(12, 32))]


def c_array(text, name):
    m = re.search(r'%s\[[^\]]*\]\s*=\s*\{(.*?)\};' % re.escape(name), text, re.S)
    body = re.sub(r'//[^\n]*', '', m.group(1))
    return [int(v, 0) for v in re.findall(r'-?(?:0x[0-9A-Fa-f]+|\d+)', body)]


def load_bitmap_fonts():
    text = open(os.path.join(FONTS, 'bitmap_fonts.cpp')).read()
    fonts = {}
    for n in range(1, 6):
        d = c_array(text, 'font%d_desc' % n)
        bits = c_array(text, 'font%d_bits' % n)
        desc = []
        for code in range(169):
            f = []
            for k in range(7):
                v = d[14 * code + 2 * k] | (d[14 * code + 2 * k + 1] << 8)
                f.append(v - 0x10000 if v & 0x8000 else v)
            desc.append(f)
        fonts[n] = (desc, bits)
    return fonts


def glyph_pixels(desc, bits, code):
    w, h, _, _, _, _, off = desc[code]
    nb = (h + 7) // 8
    for col in range(w):
        for row in range(h):
            if (bits[off + nb * col + row // 8] >> (row % 8)) & 1:
                yield col, row


def bitmap_sheet(n, desc, bits, path, zoom=4):
    cellw = max(d[0] for d in desc) + 2
    cellh = max(d[1] for d in desc) + 2
    cols = 16
    grid_rows = (169 + cols - 1) // cols
    a = desc[65]
    pitch = a[4]
    text_h = (a[1] + 4) * len(SAMPLE)
    text_w = pitch * max(len(s) for s in SAMPLE) + 4
    width = max(cols * cellw, text_w) * zoom
    height = (grid_rows * cellh + text_h + 4) * zoom
    img = Image.new('RGB', (width, height), 'white')
    dr = ImageDraw.Draw(img)

    def dot(x, y, colour='black'):
        dr.rectangle([x * zoom, y * zoom, x * zoom + zoom - 1, y * zoom + zoom - 1], fill=colour)

    for code in range(169):
        gx = (code % cols) * cellw + 1
        gy = (code // cols) * cellh + 1
        w, h = desc[code][0], desc[code][1]
        if w:
            dr.rectangle([gx * zoom - 1, (gy + cellh - 2 - h) * zoom - 1,
                          (gx + w) * zoom, (gy + cellh - 2) * zoom], outline=(200, 200, 255))
        for col, row in glyph_pixels(desc, bits, code):
            dot(gx + col, gy + cellh - 3 - row)
    # Text as TEXT sets it: all boxes share the bottom row, fixed pitch.
    y0 = grid_rows * cellh + 2
    for i, s in enumerate(SAMPLE):
        bottom = y0 + (i + 1) * (a[1] + 4) - 2
        base = bottom - (a[1] + a[3] - 1)
        if 0 <= base < height // zoom:
            dr.line([0, base * zoom + zoom // 2, width, base * zoom + zoom // 2], fill=(255, 200, 200))
        for k, c in enumerate(s):
            for col, row in glyph_pixels(desc, bits, c):
                dot(2 + k * pitch + col, bottom - row)
    img.save(path)


def stroke_sheet(path):
    text = open(os.path.join(FONTS, 'stroke_font.cpp')).read()
    index = c_array(text, 'stroke_font_index')
    data = c_array(text, 'stroke_font_data')
    sizes = [(11, 16), (22, 32), (44, 64)]  # charw, charh (scale 0.5, 1, 2 of 22 x 32)
    zoom = 2
    lines = [bytes(range(32, 64)), bytes(range(64, 96)), bytes(range(96, 128)),
             b'The quick brown fox jumps over the lazy dog.']
    width = max(len(l) for l in lines) * 44 * zoom + 40
    height = sum(3 * h * len(lines) for _, h in sizes) * zoom // 2 + 40
    img = Image.new('RGB', (width, height), 'white')
    dr = ImageDraw.Draw(img)
    y = 10
    for cw, chh in sizes:
        sx, sy = cw / 22, chh / 32
        for line in lines:
            y += int(chh * 1.4)
            dr.line([0, y * zoom, width, y * zoom], fill=(255, 210, 210))
            cx = 20 + cw // 2
            for c in line:
                off = index[c] if c < 128 else 0
                if off > 0:
                    p = off + 2
                    pen = None
                    while data[p] != 0:
                        b, dy = data[p], data[p + 1] - 50
                        p += 2
                        dx = b - 50 if b < 100 else b - 150
                        x1, y1 = cx + dx * sx, y - 9 * sy + dy * sy
                        if b < 100 and pen is not None:
                            dr.line([pen[0] * zoom, pen[1] * zoom, x1 * zoom, y1 * zoom], fill='black', width=1)
                        pen = (x1, y1)
                cx += cw
        y += 10
    img = img.crop((0, 0, width, min(height, (y + 10) * zoom)))
    img.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else '/tmp/gelvane-specimen'
    os.makedirs(out, exist_ok=True)
    for n, (desc, bits) in load_bitmap_fonts().items():
        bitmap_sheet(n, desc, bits, os.path.join(out, 'font%d.png' % n), zoom=4 if n < 5 else 2)
    stroke_sheet(os.path.join(out, 'stroke.png'))
    print('specimens in', out)


if __name__ == '__main__':
    main()
