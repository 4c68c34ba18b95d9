#!/usr/bin/env python3
"""Time to paper alone: gelvane prints the bench document to a socket
printer that this script runs on 127.0.0.1, reading at 1 MB/s as a slow
parallel port or a busy network would; it reports the bytes, the seconds
and the pages per minute in each compression setting, and Ghostscript
ljet4's bytes per page for the same drawing when gs is installed.
bench/e2e.py reports the same, beside its timings.

    python3 bench/time_to_paper.py [--pages 20] [--rate 1000000]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  the bench document and the socket printer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gelvane", default=os.path.join(e2e.ROOT, "build", "gelvane"))
    ap.add_argument("--pages", type=int, default=20)
    ap.add_argument("--rate", type=float, default=1e6, help="bytes a second the printer reads")
    a = ap.parse_args()
    rng = random.Random(1)
    pages = [e2e.make_page(rng) for _ in range(a.pages)]
    with tempfile.TemporaryDirectory() as tmp:
        prn = os.path.join(tmp, "doc.prn")
        with open(prn, "wb") as f:
            f.write(e2e.prn_document("PCL", pages))
        for c in ("NONE", "AUTO", "3", "9"):
            n, t = e2e.to_paper(a.gelvane, prn, c, a.rate)
            print("COMPRESSION=%-4s %11d bytes %9d a page %7.2f s %6.1f pages a minute"
                  % (c, n, n // a.pages, t, a.pages * 60 / t))
        if shutil.which("gs"):
            ps, out = os.path.join(tmp, "doc.ps"), os.path.join(tmp, "gs.pcl")
            with open(ps, "wb") as f:
                f.write(e2e.ps_document(pages, e2e.stroke_font()))
            subprocess.run(e2e.ljet4(ps, out), check=True)
            n = os.path.getsize(out)
            print("gs ljet4          %11d bytes %9d a page %7.2f s at that rate" % (n, n // a.pages, n / a.rate))


if __name__ == "__main__":
    main()
