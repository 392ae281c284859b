#!/usr/bin/env python3
"""Writes the terrain benchmark scenes, each in the renderer's scene language
(.ray) and as an equivalent POV-Ray scene (.pov), with the camera, lights and
surface coefficients of gen_scenes.py.

Usage: gen_terrain.py OUTDIR
Scenes:
  hfield  a 1025 x 1025 height field (terrain.hf, and the same heights as a
          16-bit PGM, terrain.pgm, for POV-Ray's height_field) spread over
          4 x 4 units; the heights are a function of the distance from the
          middle only, so the two programs' image orientations cannot differ.
  blob    a blob of 100 elements (strength 1, radii 0.35 to 0.6, threshold 0.6)
          placed by a fixed pseudo-random sequence in a 3 x 3 x 1.2 box."""

import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_scenes import Surf, header_pov, header_ray  # noqa: E402

N = 1025
SIDE = 4.0
ROCK = Surf("rock", (0.05, 0.05, 0.04), (0.6, 0.55, 0.45), (0.2, 0.2, 0.2), 10)
GOO = Surf("goo", (0.05, 0.01, 0.01), (0.7, 0.2, 0.15), (0.5, 0.5, 0.5), 30)


def height(x, y):
    r = math.hypot(x - 0.5, y - 0.5)
    return 0.12 * math.cos(40 * r) * math.exp(-3 * r) + 0.5 * math.exp(-30 * r * r)


def write_hfield(outdir):
    step = 1.0 / (N - 1)
    rows = [[height(k * step, j * step) for k in range(N)] for j in range(N)]
    lo = min(min(r) for r in rows)
    hi = max(max(r) for r in rows)
    with open(os.path.join(outdir, "terrain.hf"), "wb") as f:
        f.write(struct.pack("<i", N))
        for row in rows:
            f.write(struct.pack("<%df" % N, *row))
    with open(os.path.join(outdir, "terrain.pgm"), "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (N, N))
        for row in reversed(rows):
            f.write(struct.pack(">%dH" % N, *[int(round((h - lo) / (hi - lo) * 65535)) for h in row]))
    with open(os.path.join(outdir, "hfield.ray"), "w") as r, \
            open(os.path.join(outdir, "hfield.pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        r.write(ROCK.ray())
        p.write(ROCK.pov())
        h = SIDE / 2
        r.write("heightfield rock terrain.hf scale %g %g 1 translate %g %g 0\n" % (SIDE, SIDE, -h, -h))
        # POV-Ray's field stands on its x-z plane with heights along y, from 0 to 1
        # over the image's range: scaled to the range, turned so that y becomes z.
        p.write("height_field { pgm \"terrain.pgm\" texture { ROCK }\n"
                "  scale <%g, %.9g, %g> rotate <90, 0, 0> translate <%g, %g, %.9g> }\n"
                % (SIDE, hi - lo, SIDE, -h, h, lo))


def write_blob(outdir):
    rnd = random.Random(17)
    balls = [(1.0, rnd.uniform(0.35, 0.6),
              (rnd.uniform(-1.5, 1.5), rnd.uniform(-1.5, 1.5), rnd.uniform(-0.2, 1.0)))
             for _ in range(100)]
    with open(os.path.join(outdir, "blob.ray"), "w") as r, \
            open(os.path.join(outdir, "blob.pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        r.write(GOO.ray())
        p.write(GOO.pov())
        r.write("blob goo 0.6\n")
        p.write("blob { threshold 0.6\n")
        for s, rad, c in balls:
            r.write("  %g %.9g %.9g %.9g %.9g\n" % ((s, rad) + c))
            p.write("  sphere { <%.9g,%.9g,%.9g>, %.9g, %g }\n" % (c + (rad, s)))
        p.write("  texture { GOO } }\n")


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    write_hfield(outdir)
    write_blob(outdir)


if __name__ == "__main__":
    main()
