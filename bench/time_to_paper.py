#!/usr/bin/env python3
"""Time to paper: gelvane prints the bench document to a socket printer that
this script runs on 127.0.0.1, reading at 1 MB/s as a slow parallel port or
a busy network would; it reports the bytes, the seconds and the pages per
minute with and without PCL compression, and Ghostscript ljet4's bytes per
page for the same drawing when gs is installed.

    python3 bench/time_to_paper.py [--pages 20] [--rate 1000000]
"""
import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  the bench document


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


def to_paper(prn, compression, rate):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    got = []
    reader = threading.Thread(target=slow_printer, args=(server, rate, got))
    reader.start()
    env = dict(os.environ, GELVANE_PRINTER="socket://127.0.0.1:%d" % server.getsockname()[1],
               GELVANE_COMPRESSION=compression)
    start = time.time()
    subprocess.run([os.path.join(e2e.ROOT, "build", "gelvane"), prn], env=env, check=True)
    reader.join()
    server.close()
    return got[0], time.time() - start


def main():
    ap = argparse.ArgumentParser()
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
            n, t = to_paper(prn, c, a.rate)
            print("COMPRESSION=%-4s %11d bytes %9d a page %7.2f s %6.1f pages a minute"
                  % (c, n, n // a.pages, t, a.pages * 60 / t))
        if shutil.which("gs"):
            ps, out = os.path.join(tmp, "doc.ps"), os.path.join(tmp, "gs.pcl")
            with open(ps, "wb") as f:
                f.write(e2e.ps_document(pages, e2e.stroke_font()))
            subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter", "-sDEVICE=ljet4",
                            "-r%d" % e2e.DPI, "-sOutputFile=" + out, ps], check=True)
            n = os.path.getsize(out)
            print("gs ljet4          %11d bytes %9d a page %7.2f s at that rate" % (n, n // a.pages, n / a.rate))


if __name__ == "__main__":
    main()
