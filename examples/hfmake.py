#!/usr/bin/env python3
"""Writes a height-field file for lumdraw's `heightfield` statement, from a
formula or from a greyscale image.

  hfmake.py formula SIZE EXPR OUT [--pgm PGM]
      SIZE samples per side (at least 2); EXPR is a Python expression in x and y
      (each from 0 to 1) with the names of the math module, e.g.
      "0.2 * sin(6 * x) * cos(6 * y)". A value at or below -1000 is a hole
      (the name `hole` stands for -1000).

  hfmake.py image IN OUT [--scale S] [--hole V] [--pgm PGM]
      IN is a PGM image (P2 or P5, 8 or 16 bits); each pixel becomes one sample
      with height value / maxval * S (S defaults to 1). The image must be square
      (crop it first, e.g. with pamcut). The top row of the picture is y = 1, so
      the field seen from above along -z with +y up looks like the picture.
      Pixels equal to V become holes.

  --pgm PGM also writes the heights, scaled from [min, max] to 0..65535, as a
  16-bit binary PGM, for other programs that read terrain from images.

The file is the size as a 32-bit integer, then the rows of 32-bit floats from
y = 0 upward, each from x = 0 to 1, in little-endian byte order (the order of
x86 machines, which lumdraw reads in the machine's own order).
"""

import argparse
import math
import struct
import sys

HOLE = -1000.0


def read_pgm(path):
    """(width, height, maxval, rows of ints, top row first)."""
    with open(path, "rb") as f:
        data = f.read()
    tokens = []
    pos = 0

    def token():
        nonlocal pos
        while True:
            while pos < len(data) and data[pos:pos + 1].isspace():
                pos += 1
            if pos < len(data) and data[pos:pos + 1] == b"#":
                while pos < len(data) and data[pos:pos + 1] not in (b"\n", b"\r"):
                    pos += 1
                continue
            break
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        if start == pos:
            sys.exit("%s: not a PGM image" % path)
        return data[start:pos]

    magic = token()
    if magic not in (b"P2", b"P5"):
        sys.exit("%s: not a PGM image (P2 or P5)" % path)
    width, height, maxval = int(token()), int(token()), int(token())
    if width < 1 or height < 1 or not 0 < maxval < 65536:
        sys.exit("%s: bad PGM header" % path)
    count = width * height
    if magic == b"P2":
        values = [int(token()) for _ in range(count)]
    else:
        pos += 1  # the single whitespace after maxval
        size = 1 if maxval < 256 else 2
        raw = data[pos:pos + count * size]
        if len(raw) < count * size:
            sys.exit("%s: the image data is cut short" % path)
        if size == 1:
            values = list(raw)
        else:
            values = list(struct.unpack(">%dH" % count, raw))
    tokens = [values[r * width:(r + 1) * width] for r in range(height)]
    return width, height, maxval, tokens


def write_field(path, rows):
    """rows[j][k]: height at x = k/(n-1), y = j/(n-1)."""
    n = len(rows)
    with open(path, "wb") as f:
        f.write(struct.pack("<i", n))
        for row in rows:
            if len(row) != n:
                sys.exit("the field is not square")
            f.write(struct.pack("<%df" % n, *row))


def write_pgm16(path, rows):
    """Top image row = last field row (y = 1)."""
    real = [h for row in rows for h in row if h > HOLE]
    lo, hi = (min(real), max(real)) if real else (0.0, 1.0)
    span = hi - lo if hi > lo else 1.0
    n = len(rows)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (n, n))
        for row in reversed(rows):
            vals = [0 if h <= HOLE else int(round((h - lo) / span * 65535)) for h in row]
            f.write(struct.pack(">%dH" % n, *vals))
    print("%s: heights %g to %g as 0 to 65535" % (path, lo, hi), file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="mode", required=True)
    fo = sub.add_parser("formula")
    fo.add_argument("size", type=int)
    fo.add_argument("expr")
    fo.add_argument("out")
    fo.add_argument("--pgm")
    im = sub.add_parser("image")
    im.add_argument("image")
    im.add_argument("out")
    im.add_argument("--scale", type=float, default=1.0)
    im.add_argument("--hole", type=int)
    im.add_argument("--pgm")
    a = ap.parse_args()

    if a.mode == "formula":
        if a.size < 2:
            sys.exit("the size must be at least 2")
        names = {k: getattr(math, k) for k in dir(math) if not k.startswith("_")}
        names["hole"] = HOLE
        code = compile(a.expr, "formula", "eval")
        step = 1.0 / (a.size - 1)
        rows = []
        for j in range(a.size):
            row = []
            for k in range(a.size):
                names["x"], names["y"] = k * step, j * step
                h = float(eval(code, {"__builtins__": {}}, names))
                if not math.isfinite(h):
                    sys.exit("the formula gives %r at x = %g, y = %g" % (h, k * step, j * step))
                row.append(h)
            rows.append(row)
    else:
        width, height, maxval, image = read_pgm(a.image)
        if width != height or width < 2:
            sys.exit("%s is %d x %d: a square image of at least 2 x 2 is needed"
                     % (a.image, width, height))
        rows = []
        for line in reversed(image):  # the bottom image row is y = 0
            rows.append([HOLE if a.hole is not None and v == a.hole else v / maxval * a.scale
                         for v in line])
    write_field(a.out, rows)
    if a.pgm:
        write_pgm16(a.pgm, rows)


if __name__ == "__main__":
    main()
