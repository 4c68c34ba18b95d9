#!/usr/bin/env python3
"""Writes the example print files examples/NAME.prn: each is a device
description of examples/devices followed by one page of text in every font,
lines in the six line types, hatched boxes, marker symbols and Tektronix
vectors, laid out in inches so that it looks alike on every printer.

    python3 examples/make-examples.py      # then: make demo
"""
import math
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))

# example name, device file, input units per inch, label
EXAMPLES = [
    ("laserjet", "laserjet-300.prn", 300, "PCL laser printer, 300 dpi"),
    ("laserjet-150", "laserjet-150.prn", 300, "PCL laser printer, 150 dpi"),
    ("epson-fx", "epson-fx-120x72.prn", 360, "EPSON8, 120 x 72 dpi"),
    ("sixel", "sixel-terminal.prn", 50, "SIXEL terminal"),
    ("sixel-printer", "sixel-printer.prn", 144, "SIXEL printer, 144 dpi"),
    ("printronix", "printronix.prn", 360, "PRINTRONIX line printer"),
    ("imagewriter", "imagewriter.prn", 360, "GENERAL: ImageWriter"),
    ("proprinter", "proprinter.prn", 360, "GENERAL: Proprinter"),
]

ESC, GS = b"\x1b", b"\x1d"


def esc_r(final, *params):
    return ESC + b"R" + b";".join(str(int(p)).encode() for p in params) + final.encode()


def tek_point(x, y):
    x, y = int(x), int(y)
    assert 0 <= x <= 1023 and 0 <= y <= 1023
    return bytes([0x20 | (y >> 5), 0x60 | (y & 31), 0x20 | (x >> 5), 0x40 | (x & 31)])


def keyword(desc, name, default):
    m = re.search(rb"(?:^|[\n:])" + name.encode() + rb"=\s*(-?\d+)", desc)
    return int(m.group(1)) if m else default


def wrapped(sentence, columns):
    """The words of sentence in the fewest lines of at most columns
    characters, those lines as even in length as they can be."""
    words = sentence.split()

    def greedy(width):
        lines = [[]]
        for word in words:
            if lines[-1] and len(" ".join(lines[-1] + [word])) > width:
                lines.append([])
            lines[-1].append(word)
        return lines

    fewest = len(greedy(columns))
    width = max(len(w) for w in words)
    while len(greedy(width)) > fewest:
        width += 1
    return greedy(width)


def page(desc, upi, label):
    width, height = keyword(desc, "WIDTH", 0), keyword(desc, "HEIGHT", 0)
    xres, yres = keyword(desc, "XRES", 1), keyword(desc, "YRES", 1)
    inch = lambda v: int(round(v * upi))
    left, top = inch(0.5), height - inch(0.6)
    out = bytearray(b"\n")

    def text(x, y, s):
        out.extend(esc_r("M", x, y) + s.encode("latin-1"))

    # A heading in font 5, which hangs below the current position, then
    # bitmap fonts 1 to 4 at their own pitch. Bitmap glyphs are sized in
    # dots, not in input units, so a line is as many dots long on every
    # printer and longer in inches on a coarse one: a sample sentence that
    # would reach the right margin goes on over the next line.
    out.extend(esc_r("F", 5) + esc_r("S", 21 * xres, 44 * yres))
    text(left, top + 40 * yres, "gelvane")
    y = top - 48 * yres
    room = (width - 2 * left) // xres  # dots between the side margins
    for font, pitch, rows in ((1, 7, 14), (2, 8, 12), (3, 10, 16), (4, 13, 24)):
        out.extend(esc_r("F", font) + esc_r("S", pitch * xres, rows * yres))
        if font == 1:
            sentence = "example: %s (font %d)" % (label, font)
        else:
            sentence = "Font %d: The quick brown fox jumps over the lazy dog." % font
        lines = wrapped(sentence, room // pitch)
        for words in lines:
            line = " ".join(words)
            assert len(line) * pitch <= room, line
            text(left, y, line)
            y -= rows * yres + (inch(0.05) if words is lines[-1] else 2 * yres)

    # Stroke font at two sizes.
    out.extend(esc_r("F", 0))
    for size in (0.15, 0.3):
        y -= inch(size * 1.4)
        out.extend(esc_r("S", inch(size * 0.7), inch(size)))
        text(left + inch(size * 0.35), y, "Stroke font 0123 ABC abc")

    # The six line types, one under the other.
    y -= inch(0.35)
    for lt in range(1, 7):
        out.extend(esc_r("T", lt) + esc_r("L", left, y, left + inch(3), y))
        y -= inch(0.12)
    out.extend(esc_r("T", 1))

    # A framed row of boxes in the hatch patterns 1 to 8.
    y -= inch(0.9)
    box = inch(0.6)
    for k in range(8):
        x = left + k * (box + inch(0.1))
        out.extend(esc_r("H", k + 1) + esc_r("B", x, y, box, box))
        for (x0, y0, x1, y1) in ((x, y, x + box, y), (x + box, y, x + box, y + box),
                                 (x + box, y + box, x, y + box), (x, y + box, x, y)):
            out.extend(esc_r("L", x0, y0, x1, y1))

    # The ten marker symbols in font 2.
    y -= inch(0.3)
    out.extend(esc_r("F", 2) + esc_r("S", 12 * xres, 12 * yres) + esc_r("M", left, y))
    for n in range(10):
        out.extend(esc_r("X", n))

    # Tektronix vectors: a seven-pointed star and its circle, in the lower
    # left, where 10-bit addresses reach.
    reach = min(1023, width - 1, y - inch(0.2))
    r = reach * 0.4
    cx = cy = reach * 0.5
    star = [(cx + r * math.sin(k * 3 * 2 * math.pi / 7), cy + r * math.cos(k * 3 * 2 * math.pi / 7))
            for k in range(8)]
    circle = [(cx + r * math.sin(k * 2 * math.pi / 48), cy + r * math.cos(k * 2 * math.pi / 48))
              for k in range(49)]
    for shape, lt in ((star, 1), (circle, 3)):
        out.extend(esc_r("T", lt) + GS + b"".join(tek_point(px, py) for px, py in shape) + b"\n")
    out.extend(esc_r("T", 1))
    # The end of the file ends the page: a final form feed would add a blank one.
    return bytes(out)


def main():
    for name, device, upi, label in EXAMPLES:
        with open(os.path.join(HERE, "devices", device), "rb") as f:
            desc = f.read()
        with open(os.path.join(HERE, name + ".prn"), "wb") as f:
            f.write(desc + page(desc, upi, label))


if __name__ == "__main__":
    main()
