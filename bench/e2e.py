#!/usr/bin/env python3
"""End-to-end speed of gelvane on whole documents, beside Ghostscript.

Generates from a seed a document of US Letter pages at 300 dpi, each page
5,000 line segments up to an inch long and 50 lines of text in the stroke
font 0, as print files for a PCL, an EPSON8 and a SIXEL device and as the
equivalent PostScript (the same segments, and the stroke font's own glyph
strokes at the same points, with the thinnest line). Then it times whole
processes: gelvane's default path (all hardware threads), GELVANE_THREADS=1,
the re-reading path GELVANE_REPLAY=reread, PCL compressed with
GELVANE_COMPRESSION=AUTO on all threads and on one, gelvane-view's previews
of the same documents (one PDF; a PNG image a page) on all threads and on
one, and Ghostscript's ljet4
PCL device at 300 dpi; and prints pages per second, the cost of each further
page, the ratios, the peak memory of each process and the core count.
Then what the machine itself allows: as many one-thread runs as there are
cores, side by side, against one alone. Last, PCL compression: bytes per
page against ljet4's, on the bench pages and on pages of the same kind
drawn only where ljet4 prints (it leaves the page's edges out), with what
each output's first page makes a delta-row encoder describe; compressed
against uncompressed speed (from the same rounds), the bytes of every PCL example and of gnuplot and plotutils plots
through tools/tek2prn in each setting, and the time to paper: the bench
document printed to a socket printer this script runs on 127.0.0.1, reading
at --rate bytes a second, with and without compression.

    python3 bench/e2e.py                 # or: make bench-e2e
    python3 bench/e2e.py --full          # the re-reading path at 100 pages too
    python3 bench/e2e.py --pages 1,10,50 --formats PCL --repeat 5

Ghostscript, gnuplot and plotutils are installed from Debian (apt-get) when
they are missing. Every
timing is the best of --repeat runs (one for a run over 3 s). All the runs
take turns, every document on every path and Ghostscript, one run each a
round, so that a ratio compares runs made under the same load of the
machine. The outputs of gelvane's three paths are compared and must be
identical.
"""
import argparse
import hashlib
import math
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None  # GNU time, for peak memory

# US Letter at 300 dpi, one input unit per dot.
WIDTH, HEIGHT, DPI = 2550, 3300, 300
SEGMENTS, TEXT_LINES = 5000, 50
CHARW, CHARH = 28, 40  # stroke-font character size in input units
HCWIDTH, HCHEIGHT = 22, 32  # the stroke font's design cell

DEVICES = {
    "PCL": "FORMAT=PCL:INI=\\eE:PREPAGE=\\e*t300R\\e*p0x0Y\\e*r1A:PRELINE=\\e*b:"
           "POSTPAGE=\\e*rB\\f:FINI=\\eE",
    "EPSON8": "FORMAT=EPSON8:INI=\\e@:PREPAGE=\\e3\\030\\r:PRELINE=\\eL:POSTLINE=\\r\\n:"
              "POSTPAGE=\\f:FINI=\\e@",
    "SIXEL": "FORMAT=SIXEL:PREPAGE=\\eP0;1;0q\"1;1:PRELINE=#0:POSTLINE=-:POSTPAGE=\\e\\\\",
}

WORDS = ("gelvane prints every page of the document in bands rendered from one "
         "reading the quick brown fox jumps over the lazy dog while lines and "
         "text cross each seam 0123456789 raster laser printer").split()


def stroke_font():
    """Reads the stroke font's index and glyph records from its C++ table."""
    src = open(os.path.join(ROOT, "src/render/fonts/stroke_font.cpp")).read()
    index = src[src.index("stroke_font_index"):]
    index = [int(v) for v in re.findall(r"-?\d+", index[index.index("{"):index.index("}")])]
    data = src[src.index("stroke_font_data"):]
    body = data[data.index("{") + 1:data.index("};")]
    body = re.sub(r"//[^\n]*", "", body)
    data = [int(v) for v in re.findall(r"\d+", body)]
    return index, data


def r_half_away(t):
    return int(t + 0.5) if t >= 0 else -int(-t + 0.5)


def glyph_strokes(index, data, c):
    """The glyph of code c as a list of (pen, x, y) in input units from the
    current position, rounded as gelvane rounds them."""
    if c < 0 or c >= 128 or index[c] <= 0:
        return []
    xs, ys = CHARW / HCWIDTH, CHARH / HCHEIGHT
    k = index[c] + 2
    out = []
    while data[k] != 0:
        b, dy = data[k], data[k + 1] - 50
        pen = b < 100
        dx = b - 50 if pen else b - 150
        out.append((pen, r_half_away(dx * xs), r_half_away(-dy * ys)))
        k += 2
    return out


def make_page(rng, area=(0, 0, WIDTH, HEIGHT)):
    """One page: the segments and the text lines, in input units, drawn
    within area (x and y from, x and y to, y upwards; the whole page by
    default)."""
    ax0, ay0, ax1, ay1 = area
    segs = []
    for _ in range(SEGMENTS):
        x0, y0 = rng.randrange(ax0, ax1), rng.randrange(ay0, ay1)
        x1 = min(ax1 - 1, max(ax0, x0 + rng.randint(-DPI, DPI) * 7 // 10))
        y1 = min(ay1 - 1, max(ay0, y0 + rng.randint(-DPI, DPI) * 7 // 10))
        segs.append((x0, y0, x1, y1))
    text = []
    step = (ay1 - ay0 - 2 * DPI // 2) // TEXT_LINES
    for i in range(TEXT_LINES):
        words, n = [], 0
        while n < 80:
            w = rng.choice(WORDS)
            words.append(w)
            n += len(w) + 1
        text.append((ax0 + DPI // 2, ay1 - DPI // 2 - i * step, " ".join(words)[:80]))
    return segs, text


def esc_r(final, *params):
    return b"\x1bR" + b";".join(str(p).encode() for p in params) + final.encode()


def prn_document(fmt, pages):
    out = bytearray(b"\x1bP" + b"R" + ("WIDTH=%d:HEIGHT=%d:XRES=1:YRES=1:BINARY=TRUE:" % (WIDTH, HEIGHT)).encode()
                    + DEVICES[fmt].encode() + b"\x1b\\")
    for n, (segs, text) in enumerate(pages):
        if n:
            out += b"\f"
        out += esc_r("F", 0) + esc_r("S", CHARW, CHARH)
        for s in segs:
            out += esc_r("L", *s)
        for x, y, line in text:
            out += esc_r("M", x, y) + line.encode()
    return bytes(out)


def ps_document(pages, font):
    index, data = font
    out = ["%!PS-Adobe-3.0", "%%Pages: %d" % len(pages), "%%EndComments",
           "<< /PageSize [612 792] >> setpagedevice", "/L { moveto lineto stroke } bind def"]
    used = sorted({ord(ch) for _, text in pages for _, _, line in text for ch in line})
    for c in used:
        ops = " ".join("%d %d %s" % (x, y, "lineto" if pen else "moveto")
                       for pen, x, y in glyph_strokes(index, data, c))
        out.append("/g%d { gsave translate newpath %s stroke grestore } bind def" % (c, ops))
    for n, (segs, text) in enumerate(pages):
        out.append("%%%%Page: %d %d" % (n + 1, n + 1))
        out.append("72 %d div dup scale 0 setlinewidth 0.5 0.5 translate" % DPI)
        out.extend("%d %d %d %d L" % (x1, y1, x0, y0) for x0, y0, x1, y1 in segs)
        for x, y, line in text:
            out.extend("%d %d g%d" % (x + i * CHARW, y, ord(ch)) for i, ch in enumerate(line))
        out.append("showpage")
    out.append("%%EOF")
    return ("\n".join(out) + "\n").encode()


def ensure_command(command, package):
    """Whether command is there, after installing its Debian package when
    it is missing."""
    if shutil.which(command):
        return True
    print("%s is missing: installing the Debian package %s" % (command, package), flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", package], check=True, env=env)
    except (OSError, subprocess.CalledProcessError) as e:
        print("cannot install %s (%s); its figures are left out" % (package, e))
    return shutil.which(command) is not None


def ljet4(ps, out):
    """Ghostscript's ljet4 PCL device on ps, at the bench resolution."""
    return ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter", "-sDEVICE=ljet4", "-r%d" % DPI,
            "-sOutputFile=" + out, ps]


def run_env(extra):
    """The environment of a timed run: this one's, with the path settings
    of gelvane's own environment taken out and extra's put in."""
    env = dict(os.environ)
    for name in ("GELVANE_THREADS", "GELVANE_REPLAY", "GELVANE_COMPRESSION", "GELVANE_PRINTER"):
        env.pop(name, None)
    env.update(extra)
    return env


def clear(out):
    """Removes an output file, or a directory of images."""
    if os.path.isdir(out):
        shutil.rmtree(out)
    elif os.path.exists(out):
        os.remove(out)


def digest(out):
    """The digest of an output file, or of a directory's files in name order."""
    h = hashlib.sha256()
    names = sorted(os.listdir(out)) if os.path.isdir(out) else [None]
    for name in names:
        with open(out if name is None else os.path.join(out, name), "rb") as f:
            h.update(hashlib.file_digest(f, "sha256").digest())
    return h.hexdigest()


def size_of(out):
    """The bytes of an output file, or of a directory's files."""
    if not os.path.isdir(out):
        return os.path.getsize(out)
    return sum(os.path.getsize(os.path.join(out, name)) for name in os.listdir(out))


def least(best, t):
    return t if best is None else min(best, t)


class timed:
    """One command timed over rounds: its best wall time in seconds and its
    peak resident memory in MiB. The memory comes from /usr/bin/time, whose
    child starts small; a child of this script would inherit its resident
    size as a starting peak. The output file out is removed before each run,
    so that every run writes a new file, as a spool queue does, and none
    pays for truncating the last run's output."""

    def __init__(self, argv, env_extra, out, keep=False):
        self.argv, self.out, self.keep = argv, out, keep
        self.digest = None  # of the first run's output
        self.size = None  # its bytes
        self.env = run_env(env_extra)
        self.best, self.peak, self.done = None, 0.0, False

    def run_once(self):
        if self.done:
            return
        fd, memfile = tempfile.mkstemp(prefix="gelvane-e2e-rss-")
        os.close(fd)
        wrap = [TIME, "-f", "%M", "-o", memfile] if TIME else []
        clear(self.out)
        t0 = time.perf_counter()
        p = subprocess.run(wrap + self.argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        t = time.perf_counter() - t0
        if p.returncode != 0:
            sys.exit("%s failed (status %d): %s" % (" ".join(self.argv), p.returncode,
                                                     p.stderr.decode(errors="replace").strip()))
        self.best = least(self.best, t)
        if TIME:
            with open(memfile) as f:
                self.peak = max(self.peak, int(f.read().split()[-1]) / 1024.0)
        os.remove(memfile)
        if self.digest is None:
            self.digest = digest(self.out)
            self.size = size_of(self.out)
        if not self.keep:
            clear(self.out)
        if t > 3:
            self.done = True  # a long run is its own average

    def result(self):
        return self.best, (self.peak if TIME else None)


class at_once:
    """What the machine itself allows: copies one-thread runs of one
    document, each printing to /dev/null, timed alone and all at once. With
    perfect scaling the copies take as long as one; the copies divided by
    their slowdown is the most that as many threads in one process could
    gain on this machine at the moment of the run."""

    def __init__(self, gelvane, doc, copies):
        self.argv = [gelvane, "/o", os.devnull, doc]
        self.copies = copies
        self.env = run_env({"GELVANE_THREADS": "1"})
        self.alone, self.together = None, None

    def wall(self, copies):
        """Seconds until copies of the run, started at once, have all ended."""
        t0 = time.perf_counter()
        runs = [subprocess.Popen(self.argv, env=self.env, stdout=subprocess.DEVNULL) for _ in range(copies)]
        if any([p.wait() != 0 for p in runs]):
            sys.exit("%s failed with %d copies running at once" % (" ".join(self.argv), copies))
        return time.perf_counter() - t0

    def run_once(self):
        self.alone = least(self.alone, self.wall(1))
        self.together = least(self.together, self.wall(self.copies))

    def ceiling(self):
        return self.copies * self.alone / self.together


def in_rounds(commands, repeat):
    """Runs the commands in turn, repeat rounds of one run each, so that
    each ratio between them is taken from runs made under the same load of
    the machine, however that load changes while the benchmark runs."""
    for _ in range(repeat):
        for c in commands:
            c.run_once()


def slow_printer(server, rate, result):
    """Takes one connection and reads it at rate bytes a second."""
    conn, _ = server.accept()
    start, n = time.time(), 0
    while True:
        data = conn.recv(65536)
        if not data:
            break
        n += len(data)
        ahead = n / rate - (time.time() - start)
        if ahead > 0:
            time.sleep(ahead)
    conn.close()
    result.append(n)


def to_paper(gelvane, prn, compression, rate):
    """gelvane prints prn to a socket printer on 127.0.0.1 that reads at
    rate bytes a second: the bytes it took and the seconds until the last
    of them was read."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    got = []
    reader = threading.Thread(target=slow_printer, args=(server, rate, got))
    reader.start()
    env = run_env({"GELVANE_PRINTER": "socket://127.0.0.1:%d" % server.getsockname()[1],
                   "GELVANE_COMPRESSION": compression})
    start = time.time()
    p = subprocess.run([gelvane, prn], env=env)
    reader.join()
    server.close()
    if p.returncode != 0:
        sys.exit("%s to the socket printer failed (status %d)" % (prn, p.returncode))
    return got[0], time.time() - start


class raster_page:
    """The first page of a PCL raster stream, decoded from its commands
    (modes 0, 2 and 3, ESC * b Y and relative ESC * p Y skips, both of blank
    rows) to what a row-to-row encoder has to describe: the rows, their
    dots, the bytes that differ from the row above and the stretches of
    them, and the bytes of raster data and of everything else sent."""
    COMMAND = re.compile(rb"\x1b([!-/])([`-~]?)([+-]?[0-9]*\.?[0-9]*)([@-~])")

    def __init__(self, data):
        self.top = None  # blank rows skipped before the first row sent
        self.rows, self.widest, self.dots, self.changed, self.stretches = 0, 0, 0, 0, 0
        self.data_bytes, self.other_bytes = 0, 0
        rows, seed, mode, i = [], b"", 0, 0
        while i < len(data):
            if data[i] == 0x0c:
                break
            m = self.COMMAND.match(data, i)
            if not m:
                i += 1
                self.other_bytes += 1
                continue
            # Parameterized commands chain in lower case: ESC * b 3 m 120 W.
            group, j = m.group(1) + m.group(2), m.start(3)
            while True:
                v = re.match(rb"[+-]?[0-9]*\.?[0-9]*", data[j:]).group()
                letter, j = data[j + len(v):j + len(v) + 1], j + len(v) + 1
                cmd, n = group + letter.upper(), 0
                if cmd == b"*bM":
                    mode = int(v or 0)
                elif cmd in (b"*bY", b"*pY") and (cmd == b"*bY" or v.startswith(b"+")):
                    n = int(v or 0)
                    rows += [b""] * n
                    seed = b""
                elif cmd == b"*bW":
                    n = int(v or 0)
                    block, j = data[j:j + n], j + n
                    self.data_bytes += n
                    if self.top is None:
                        self.top = len(rows)
                    seed = self.row_of(mode, block, seed)
                    rows.append(seed)
                    self.rows += 1
                if not letter.islower():
                    break
            self.other_bytes += j - i - n
            i = j
        width = max((len(r) for r in rows), default=0)
        self.widest = width
        prev = bytes(width)
        nonzero = bytes([0] + [1] * 255)
        for r in rows:
            r = r + bytes(width - len(r))
            self.dots += bin(int.from_bytes(r, "big")).count("1")
            diff = (int.from_bytes(r, "big") ^ int.from_bytes(prev, "big")).to_bytes(width, "big").translate(nonzero)
            self.changed += diff.count(1)
            self.stretches += diff.count(b"\x00\x01") + (1 if diff[:1] == b"\x01" else 0)
            prev = r
        self.top = self.top or 0

    @staticmethod
    def row_of(mode, block, seed):
        if mode == 0:
            return bytes(block)
        row, k = bytearray(), 0
        if mode == 2:
            while k < len(block):
                c = block[k]
                if c < 128:
                    row += block[k + 1:k + c + 2]
                    k += c + 2
                elif c > 128:
                    row += block[k + 1:k + 2] * (257 - c)
                    k += 2
                else:
                    k += 1
            return bytes(row)
        row, at = bytearray(seed), 0
        while k < len(block):
            c = block[k]
            k += 1
            count, at = (c >> 5) + 1, at + (c & 31)
            if c & 31 == 31:
                while True:
                    at += block[k]
                    k += 1
                    if block[k - 1] != 255:
                        break
            if len(row) < at + count:
                row += bytes(at + count - len(row))
            row[at:at + count] = block[k:k + count]
            k, at = k + count, at + count
        return bytes(row)


def same_area_figures(gelvane, work, seed, n):
    """Bytes against ljet4 for a drawing both print whole: ljet4 leaves out
    the edges of the page that a LaserJet cannot print, so the bench page,
    drawn to the edges, is not the same drawing in its output. The area it
    prints is read from its output of a bench page; the same kind of pages,
    drawn within it, go to both, and the first page of each output is
    decoded to what a delta-row encoder has to describe."""
    rng, font = random.Random(seed), stroke_font()
    ps = os.path.join(work, "area-probe.ps")
    with open(ps, "wb") as f:
        f.write(ps_document([make_page(rng)], font))
    out = os.path.join(work, "area-probe.pcl")
    subprocess.run(ljet4(ps, out), check=True)
    with open(out, "rb") as f:
        probe = raster_page(f.read())
    top, rows, width = probe.top, probe.rows, probe.widest * 8
    area = (0, HEIGHT - top - rows, width, HEIGHT - top)
    pages = [make_page(rng, area) for _ in range(n)]
    prn, ps = os.path.join(work, "area.prn"), os.path.join(work, "area.ps")
    with open(prn, "wb") as f:
        f.write(prn_document("PCL", pages))
    with open(ps, "wb") as f:
        f.write(ps_document(pages, font))
    ours, theirs = os.path.join(work, "area-auto.pcl"), os.path.join(work, "area-gs.pcl")
    subprocess.run([gelvane, "/o", ours, prn], env=run_env({"GELVANE_COMPRESSION": "AUTO"}), check=True)
    subprocess.run(ljet4(ps, theirs), check=True)
    a, g = os.path.getsize(ours), os.path.getsize(theirs)
    print("  the same kind of pages drawn only where ljet4 prints (columns 0-%d, rows %d-%d), %d pages:"
          % (width - 1, top, top + rows - 1, n))
    print("    bytes a page: AUTO %d, ljet4 %d: AUTO is %.3fx ljet4's" % (a // n, g // n, a / g))
    print("    %-14s %9s %14s %10s %11s %12s %s" % ("first page", "dots", "changed bytes", "stretches",
                                                  "data bytes", "other bytes", "data / (changed + stretches)"))
    for name, path in (("AUTO", ours), ("ljet4", theirs)):
        with open(path, "rb") as f:
            r = raster_page(f.read())
        print("    %-14s %9d %14d %10d %11d %12d %.4f" % (name, r.dots, r.changed, r.stretches, r.data_bytes,
                                                          r.other_bytes, r.data_bytes / (r.changed + r.stretches)))
    for path in (prn, ps, ours, theirs, out):
        os.remove(path)


SETTINGS = ("NONE", "2", "3", "9", "AUTO")

# Plots as users make them, through tek2prn: gnuplot's tek40xx terminal
# (a 2-D plot of three curves, one of them points, and a hidden-line
# surface) and plotutils' graph -T tek (a damped sine).
PLOTS = (
    ("gnuplot plot", "gnuplot", ["gnuplot", "-e", "set terminal tek40xx; set output '{out}'; set grid; "
                                 "plot [-10:10] sin(x), cos(x)/2, x/10 with points"], None),
    ("gnuplot splot", "gnuplot", ["gnuplot", "-e", "set terminal tek40xx; set output '{out}'; set isosamples 40; "
                                  "set hidden3d; splot [-3:3][-3:3] exp(-(x*x+y*y)/2)"], None),
    ("plotutils graph", "graph", ["graph", "-T", "tek", "-X", "time", "-Y", "amplitude"],
     "".join("%g %g\n" % (i / 10, math.exp(-i / 80) * math.sin(i / 5)) for i in range(200))),
)


def sizes(gelvane, prn, work):
    """The bytes gelvane prints for prn in each compression setting."""
    out = {}
    for c in SETTINGS:
        dest = os.path.join(work, "sizes.out")
        p = subprocess.run([gelvane, "/o", dest, prn], env=run_env({"GELVANE_COMPRESSION": c}),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if p.returncode != 0:
            sys.exit("%s with COMPRESSION=%s failed: %s" % (prn, c, p.stderr.decode(errors="replace").strip()))
        out[c] = os.path.getsize(dest)
        os.remove(dest)
    return out


def print_sizes(name, got):
    print("%-34s " % name + " ".join("%10d" % got[c] for c in SETTINGS) +
          "   %6.2fx" % (got["NONE"] / got["AUTO"]))


def compression_figures(a, work, pages, results, commands, n, have_gs):
    """Bytes per page against ljet4, speed compressed against uncompressed,
    the examples and plots in every setting, and the time to paper."""
    def at(name):
        return results.get(("PCL", name, n), (None,))[0]

    print()
    print("PCL compression (COMPRESSION=AUTO against NONE), %d pages:" % n)
    none, auto = commands[("PCL", "default", n)].size, commands[("PCL", "AUTO", n)].size
    gs = commands[("gs", "ljet4", n)].size if have_gs else None
    print("  bytes a page: NONE %d, AUTO %d (%.2fx fewer)" % (none // n, auto // n, none / auto) +
          (", ljet4 %d: AUTO is %.3fx ljet4's (target <= 1.00x)" % (gs // n, auto / gs) if gs else ""))
    if gs:
        same_area_figures(a.gelvane, work, a.seed, min(n, 10))
    for name, base, target in (("all threads", "default", "1.00x"), ("one thread", "1 thread", "1.30x")):
        comp = "AUTO" if base == "default" else "AUTO 1 thread"
        if at(base) and at(comp):
            print("  %-12s NONE %.3f s, AUTO %.3f s: AUTO takes %.2fx as long (target <= %s)"
                  % (name + ":", at(base), at(comp), at(comp) / at(base), target))

    print()
    print("%-34s " % "bytes in each setting" + " ".join("%10s" % c for c in SETTINGS) + "   NONE/AUTO")
    examples = sorted(f for f in os.listdir(os.path.join(ROOT, "examples")) if f.endswith(".prn"))
    for f in examples:
        prn = os.path.join(ROOT, "examples", f)
        with open(prn, "rb") as fh:
            if b"FORMAT=PCL" not in fh.read(4096):
                continue
        print_sizes("examples/" + f, sizes(a.gelvane, prn, work))
    tek2prn = os.path.join(ROOT, "tools", "tek2prn")
    for name, command, argv, stdin in PLOTS:
        if not ensure_command(command, "gnuplot-nox" if command == "gnuplot" else "plotutils"):
            continue
        tek = os.path.join(work, "plot.tek")
        if stdin is None:
            subprocess.run([v.replace("{out}", tek) for v in argv], check=True)
        else:
            with open(tek, "wb") as f:
                subprocess.run(argv, input=stdin.encode(), stdout=f, check=True)
        for device in ("laserjet-300.prn", "laserjet-150.prn"):
            prn = os.path.join(work, "plot.prn")
            subprocess.run([sys.executable, tek2prn, "-f", os.path.join(ROOT, "examples", "devices", device),
                            "-o", prn, tek], check=True)
            print_sizes("%s on %s" % (name, device[:-4]), sizes(a.gelvane, prn, work))
    print("(target: NONE/AUTO at least 3x on every example and plot)")

    if a.paper_pages > 0:
        print()
        k = a.paper_pages
        print("time to paper: %d bench pages to a socket printer on 127.0.0.1 reading %.0f bytes a second:"
              % (k, a.rate))
        prn = os.path.join(work, "paper.prn")
        with open(prn, "wb") as f:
            f.write(prn_document("PCL", pages[:k]))
        for c in ("NONE", "AUTO"):
            b, t = to_paper(a.gelvane, prn, c, a.rate)
            print("  COMPRESSION=%-4s %11d bytes %9d a page %7.2f s %6.1f pages a minute" % (c, b, b // k, t, k * 60 / t))
        if gs:
            print("  (ljet4's %d bytes a page would take %.2f s at that rate, %.1f pages a minute)"
                  % (gs // n, gs / n * k / a.rate, 60 * a.rate / (gs / n)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--gelvane", default=os.path.join(ROOT, "build", "gelvane"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--pages", default="1,10,100", help="page counts (default 1,10,100)")
    ap.add_argument("--reread-pages", default="1,10",
                    help="page counts for the re-reading path (default 1,10: it is slow)")
    ap.add_argument("--full", action="store_true", help="run the re-reading path at every page count")
    ap.add_argument("--formats", default="PCL,EPSON8,SIXEL")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--keep", help="keep the documents and outputs in this directory")
    ap.add_argument("--view", default=None, help="gelvane-view (default: beside gelvane; 'none' leaves it out)")
    ap.add_argument("--paper-pages", type=int, default=20,
                    help="bench pages printed to the socket printer (default 20; 0: none)")
    ap.add_argument("--rate", type=float, default=1e6, help="bytes a second the socket printer reads (default 1e6)")
    a = ap.parse_args()

    if not os.access(a.gelvane, os.X_OK):
        sys.exit("no gelvane at %s: run make build first, or give --gelvane" % a.gelvane)
    counts = sorted({int(v) for v in a.pages.split(",")})
    reread_counts = counts if a.full else sorted({int(v) for v in a.reread_pages.split(",")})
    formats = [f.strip().upper() for f in a.formats.split(",")]
    have_gs = ensure_command("gs", "ghostscript")
    cores = os.cpu_count()
    usable = len(os.sched_getaffinity(0))

    work = a.keep or tempfile.mkdtemp(prefix="gelvane-e2e-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(a.seed)
    pages = [make_page(rng) for _ in range(max(counts + reread_counts + [a.paper_pages]))]
    font = stroke_font()

    print("gelvane end to end: US Letter at %d dpi, %d segments and %d stroke-font text lines a page, seed %d"
          % (DPI, SEGMENTS, TEXT_LINES, a.seed))
    print("cores: %d (%d usable); best of %d runs (one over 3 s), the paths taking turns; peak memory is each "
          "process's maximum resident set" % (cores, usable, a.repeat))
    if not a.full:
        print("the re-reading path runs at %s pages only (--full for all)"
              % ",".join(map(str, reread_counts)))

    paths = [("default", {}), ("1 thread", {"GELVANE_THREADS": "1"}), ("reread", {"GELVANE_REPLAY": "reread"})]
    # PCL compressed too, timed in the same rounds as the uncompressed runs.
    compressed = [("AUTO", {"GELVANE_COMPRESSION": "AUTO"}),
                  ("AUTO 1 thread", {"GELVANE_COMPRESSION": "AUTO", "GELVANE_THREADS": "1"})]

    def paths_of(fmt):
        return paths + compressed if fmt == "PCL" else paths
    # Every document first; then all the runs take turns, so that the
    # ratios between paths and between page counts alike compare runs made
    # under the same load of the machine.
    commands = {}  # (format, path, pages) -> timed
    for fmt in formats:
        for n in sorted(set(counts + reread_counts)):
            doc = os.path.join(work, "%s-%d.prn" % (fmt.lower(), n))
            with open(doc, "wb") as f:
                f.write(prn_document(fmt, pages[:n]))
            for name, env in paths_of(fmt):
                if name == "reread" and n not in reread_counts or name != "reread" and n not in counts:
                    continue
                out = os.path.join(work, "%s-%d-%s.out" % (fmt.lower(), n, name.replace(" ", "")))
                commands[(fmt, name, n)] = timed([a.gelvane, "/o", out, doc], env, out, bool(a.keep))
    # gelvane-view's previews of the same documents: one PDF, and a PNG a page.
    view = a.view or os.path.join(os.path.dirname(a.gelvane), "gelvane-view")
    have_view = a.view != "none" and os.access(view, os.X_OK)
    one = {"GELVANE_THREADS": "1"}
    view_paths = [("view pdf", "--pdf", ".pdf", {}), ("view png", "-o", "-png", {}),
                  ("view pdf 1t", "--pdf", "-1t.pdf", one), ("view png 1t", "-o", "-1t-png", one)] if have_view else []
    for fmt in formats:
        for n in counts:
            doc = os.path.join(work, "%s-%d.prn" % (fmt.lower(), n))
            for name, option, suffix, env in view_paths:
                out = os.path.join(work, "%s-%d%s" % (fmt.lower(), n, suffix))
                commands[(fmt, name, n)] = timed([view, "-q", "--dpi", str(DPI), option, out, doc], env, out,
                                                 bool(a.keep))
    if have_gs:
        for n in counts:
            ps = os.path.join(work, "doc-%d.ps" % n)
            with open(ps, "wb") as f:
                f.write(ps_document(pages[:n], font))
            out = os.path.join(work, "gs-%d.pcl" % n)
            commands[("gs", "ljet4", n)] = timed(ljet4(ps, out), {}, out, bool(a.keep))
    # The machine's own scaling, measured in the same rounds.
    machine = at_once(a.gelvane, os.path.join(work, "%s-%d.prn" % (formats[0].lower(), counts[-1])), usable)
    in_rounds(list(commands.values()) + [machine], a.repeat)
    results = {key: c.result() for key, c in commands.items()}  # (format, path, pages) -> (seconds, MiB)
    for fmt in formats:
        for n in sorted(set(counts + reread_counts)):
            for auto in (False, True):
                digests = {name: c.digest for (f, name, k), c in commands.items()
                           if f == fmt and k == n and name.startswith("AUTO") == auto
                           and not name.startswith("view")}
                if len(set(digests.values())) > 1:
                    sys.exit("%s, %d pages: the paths print different bytes (%s)"
                             % (fmt, n, ", ".join("%s %s" % (k, v[:12]) for k, v in digests.items())))

    # The table: whole-process time, pages per second, peak memory.
    print()
    print("%-8s %-13s %6s %9s %9s %9s" % ("format", "path", "pages", "seconds", "pages/s", "peak MiB"))
    rows = [(fmt, name) for fmt in formats for name in [p for p, _ in paths_of(fmt)] + [v[0] for v in view_paths]]
    if have_gs:
        rows.append(("gs", "ljet4"))
    for fmt, name in rows:
        for n in counts:
            if (fmt, name, n) in results:
                t, mem = results[(fmt, name, n)]
                print("%-8s %-13s %6d %9.3f %9.1f %9s" % (fmt, name, n, t, n / t, "-" if mem is None else "%.1f" % mem))

    def further(fmt, name, lo, hi):
        """Cost of each further page from lo to hi pages, in ms."""
        if (fmt, name, lo) in results and (fmt, name, hi) in results:
            return (results[(fmt, name, hi)][0] - results[(fmt, name, lo)][0]) / (hi - lo) * 1000
        return None

    print()
    print("cost of each further page, ms (flat means linear in the document's length):")
    spans = list(zip(counts, counts[1:]))
    print("%-8s %-13s " % ("format", "path") + " ".join("%12s" % ("%d->%d" % s) for s in spans) + "   last/first")
    for fmt, name in rows:
        cells = [further(fmt, name, lo, hi) for lo, hi in spans]
        if all(c is None for c in cells):
            continue
        line = "%-8s %-13s " % (fmt, name) + " ".join("%12s" % ("-" if c is None else "%.2f" % c) for c in cells)
        known = [c for c in cells if c is not None]
        if len(known) >= 2 and known[0] > 0:
            line += "   %.2fx" % (known[-1] / known[0])
        print(line)

    print()
    n = counts[-1]
    print("against the targets (x: times faster; at %d pages unless named):" % n)
    print("%-8s %14s %16s %20s %20s %12s" % ("format", "page cost flat", "1 thread vs gs", "default vs 1 thread",
                                             "default vs reread", "peak MiB"))
    goal = "%-8s %14s %16s %20s %20s %12s" % ("target", "1.00x", ">= 2x", ">= %.1fx" % (usable / 2), ">= 50x", "< 64")
    print(goal)
    for fmt in formats:
        def at(name, k):
            return results.get((fmt, name, k), (None,))[0]
        cells = [further(fmt, name="default", lo=lo, hi=hi) for lo, hi in spans]
        known = [c for c in cells if c is not None]
        flat = "%.2fx" % (known[-1] / known[0]) if len(known) >= 2 and known[0] > 0 else "-"
        vs_gs = "%.2fx" % (results[("gs", "ljet4", n)][0] / at("1 thread", n)) \
            if have_gs and at("1 thread", n) and ("gs", "ljet4", n) in results else "-"
        vs_one = "%.2fx" % (at("1 thread", n) / at("default", n)) if at("default", n) and at("1 thread", n) else "-"
        rn = max([c for c in reread_counts if (fmt, "reread", c) in results and at("default", c)], default=None)
        vs_reread = "-" if rn is None else "%.1fx" % (at("reread", rn) / at("default", rn)) + \
            ("" if rn == n else " at %d" % rn)
        peaks = [v[1] for k, v in results.items() if k[0] == fmt and k[1] != "reread" and v[1] is not None]
        peak = "%.1f" % max(peaks) if peaks else "-"
        print("%-8s %14s %16s %20s %20s %12s" % (fmt, flat, vs_gs, vs_one, vs_reread, peak))
    print("page cost flat: the cost of each further page over the last span against the first "
          "(default path); gs is its ljet4 PCL device in every row")
    if view_paths and spans:
        lo, hi = spans[-1]
        print()
        print("previews against printing: the cost of each further page from %d to %d pages, gelvane-view's "
              "against gelvane's on the same threads (all, or GELVANE_THREADS=1)" % (lo, hi))
        print("%-8s %-12s %12s %10s %10s %10s %10s" % ("format", "threads", "gelvane ms", "pdf ms", "pdf x", "png ms",
                                                     "png x"))
        print("%-8s %-12s %12s %10s %10s %10s %10s" % ("target", "all", "", "", "<= 3x", "", "<= 5x"))
        for fmt in formats:
            for threads, base, suffix in (("all", "default", ""), ("one", "1 thread", " 1t")):
                g, pdf, png = (further(fmt, name, lo, hi) for name in (base, "view pdf" + suffix, "view png" + suffix))
                ratio = lambda v: "%.2fx" % (v / g) if v is not None and g else "-"
                ms = lambda v: "-" if v is None else "%.2f" % v
                print("%-8s %-12s %12s %10s %10s %10s %10s" % (fmt, threads, ms(g), ms(pdf), ratio(pdf), ms(png),
                                                             ratio(png)))
    print()
    print("the machine: %d one-thread runs of the %d-page %s document at once (to /dev/null) take %.3f s, one "
          "alone %.3f s; so %d threads of one process could be at most %.2fx faster than one, here and now"
          % (usable, counts[-1], formats[0], machine.together, machine.alone, usable, machine.ceiling()))

    if "PCL" in formats:
        compression_figures(a, work, pages, results, commands, n, have_gs)
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
