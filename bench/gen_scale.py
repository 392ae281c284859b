#!/usr/bin/env python3
"""Writes the scale benchmark's scenes, each in the renderer's scene language
(.ray) and as the equivalent POV-Ray scene (.pov), with the camera, lights and
surfaces of gen_scenes.py.

Usage: gen_scale.py OUTDIR SCENE...
Scenes:
  one  a single sphere, the baseline of the memory figures;
  spheres1k, spheres100k, spheres1m  random spheres (1,000, 100,000, 1,000,000)
        in a cube, a quarter of them mirrors, the same share of the cube filled
        at every count, in one grid of about one voxel per sphere;
  flake5, flake6  a sphere flake of depth 5 (66,430 spheres) and 6 (597,871),
        every sphere in one grid, over the ground sphere;
  mesh10k, mesh100k, mesh1m, smooth10k, smooth100k, smooth1m  a wavy surface
        of flat or smooth triangles (10,000, 100,000, 1,000,000) in one grid.
POV-Ray gets every sphere or triangle as an object of its own (its automatic
bounding hierarchy is built over them) and the meshes as a mesh object."""

import math
import os
import random
import sys

from gen_scenes import (CHILD_DIRS, CHROME, GROUND, LIGHTS, MIRROR, RED, SIZE, Surf, add,
                        frame, ground, header_pov, header_ray, mul, unit)

MATTE = Surf("matte", (0.06, 0.05, 0.04), (0.6, 0.5, 0.35), (0.4, 0.4, 0.4), 20)


def voxels(count):
    """Voxel counts per axis for about one voxel per object."""
    return max(1, round(count ** (1 / 3)))


def write_spheres(r, p, count):
    rng = random.Random(count)
    side = 2.4  # the cube [-side, side]^3 around the look point
    # Radii scale with the spacing, so that the spheres fill the same share of
    # the cube at every count.
    spacing = 2 * side / count ** (1 / 3)
    n = voxels(count)
    r.write("grid %d %d %d\n" % (n, n, n))
    for i in range(count):
        c = (rng.uniform(-side, side), rng.uniform(-side, side), rng.uniform(-side, side) + 0.2)
        rad = spacing * rng.uniform(0.15, 0.35)
        surf = "mirror" if i % 4 == 0 else "matte"
        r.write("sphere %s %.6g %.6g %.6g %.6g\n" % ((surf, rad) + c))
        p.write("sphere{<%.6g,%.6g,%.6g>,%.6g texture{%s}}\n" % (c + (rad, surf.upper())))
    r.write("end\n")


def flake_spheres(center, radius, axis, depth, out):
    out.append((center, radius))
    if depth > 0:
        u, v = frame(axis)
        rad = radius / 3
        for d in CHILD_DIRS:
            world = unit(add(add(mul(u, d[0]), mul(v, d[1])), mul(axis, d[2])))
            flake_spheres(add(center, mul(world, radius + rad)), rad, world, depth - 1, out)


def write_flake(r, p, depth):
    ground(r, p)
    spheres = []
    flake_spheres((0.0, 0.0, 0.0), 1.0, (0.0, 0.0, 1.0), depth, spheres)
    n = voxels(len(spheres))
    r.write("grid %d %d %d\n" % (n, n, n))
    for c, rad in spheres:
        r.write("sphere chrome %.9g %.9g %.9g %.9g\n" % ((rad,) + c))
        p.write("sphere{<%.9g,%.9g,%.9g>,%.9g texture{CHROME}}\n" % (c + (rad,)))
    r.write("end\n")


def surface_point(x, y):
    z = 0.35 * math.sin(2.1 * x) * math.cos(1.7 * y) - 0.6
    nx = -0.35 * 2.1 * math.cos(2.1 * x) * math.cos(1.7 * y)
    ny = 0.35 * 1.7 * math.sin(2.1 * x) * math.sin(1.7 * y)
    return (x, y, z), unit((nx, ny, 1.0))


def write_mesh(r, p, count, smooth):
    # A square of cells, two triangles per cell.
    cells = max(1, round(math.sqrt(count / 2)))
    half = 3.0
    step = 2 * half / cells
    pts = [[surface_point(-half + i * step, -half + j * step) for j in range(cells + 1)]
           for i in range(cells + 1)]
    n = voxels(2 * cells * cells)
    r.write("grid %d %d %d\n" % (n, n, max(1, n // 4)))
    p.write("mesh {\n")
    for i in range(cells):
        for j in range(cells):
            a, b, c, d = pts[i][j], pts[i + 1][j], pts[i + 1][j + 1], pts[i][j + 1]
            for tri in ((a, b, c), (a, c, d)):
                if smooth:
                    r.write("triangle red %s\n" % " ".join(
                        "%.6g %.6g %.6g %.6g %.6g %.6g" % (q[0] + q[1]) for q in tri))
                    p.write("smooth_triangle{%s}\n" % ",".join(
                        "<%.6g,%.6g,%.6g>,<%.6g,%.6g,%.6g>" % (q[0] + q[1]) for q in tri))
                else:
                    r.write("triangle red %s\n" % " ".join("%.6g %.6g %.6g" % q[0] for q in tri))
                    p.write("triangle{%s}\n" % ",".join("<%.6g,%.6g,%.6g>" % q[0] for q in tri))
    r.write("end\n")
    p.write("texture{RED}}\n")


def write_one(r, p):
    r.write("sphere matte 1 0 0 0\n")
    p.write("sphere{<0,0,0>,1 texture{MATTE}}\n")


SCENES = {
    "one": write_one,
    "spheres1k": lambda r, p: write_spheres(r, p, 1000),
    "spheres100k": lambda r, p: write_spheres(r, p, 100000),
    "spheres1m": lambda r, p: write_spheres(r, p, 1000000),
    "flake5": lambda r, p: write_flake(r, p, 5),
    "flake6": lambda r, p: write_flake(r, p, 6),
    "mesh10k": lambda r, p: write_mesh(r, p, 10000, False),
    "mesh100k": lambda r, p: write_mesh(r, p, 100000, False),
    "mesh1m": lambda r, p: write_mesh(r, p, 1000000, False),
    "smooth10k": lambda r, p: write_mesh(r, p, 10000, True),
    "smooth100k": lambda r, p: write_mesh(r, p, 100000, True),
    "smooth1m": lambda r, p: write_mesh(r, p, 1000000, True),
}


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name in sys.argv[2:]:
        with open(os.path.join(outdir, name + ".ray"), "w") as r, \
                open(os.path.join(outdir, name + ".pov"), "w") as p:
            header_ray(r)
            header_pov(p)
            for s in (CHROME, GROUND, MIRROR, MATTE, RED):
                r.write(s.ray())
                p.write(s.pov())
            SCENES[name](r, p)


if __name__ == "__main__":
    main()
