#!/usr/bin/env python3
"""Writes the benchmark scenes, each in the renderer's scene language (.ray) and
as an equivalent POV-Ray scene (.pov) with the same camera, lights and surface
coefficients as far as the two shading models agree.

Usage: gen_scenes.py OUTDIR
Scenes: flake3, flake4 (sphere flakes of depth 3 and 4 built from nested lists,
two point lights, reflective spheres on a ground sphere), glass (a glass
sphere and a mirror sphere on a ground sphere), textured (marble, wood and fbm
spheres and a bumpy one on a checkered ground sphere), plain (the textured
scene without its textures, to measure what the textures cost), csg (a
block with a grid of holes cut by difference, a glass lens made by
intersection, a glass shell made by difference, a mirror sphere), flake5 and
flake6 (the same flake deeper), and rand1k, rand10k, rand100k (that many
random spheres held in nested lists of eight (at most eight at the bottom),
each list's spheres halved at the median of their longest axis three times
over, on the ground sphere)."""

import math
import os
import random
import sys

SIZE = 512
EYE = (2.1, -5.6, 2.3)
LOOK = (0.0, 0.0, 0.2)
FOV = 45.0
LIGHTS = [((1.0, 1.0, 1.0), (-6.0, -8.0, 10.0)), ((0.6, 0.6, 0.6), (8.0, -3.0, 6.0))]
GROUND_R = 1000.0


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(a[0] ** 2 + a[1] ** 2 + a[2] ** 2)
    return (a[0] / n, a[1] / n, a[2] / n)


def frame(axis):
    """Two unit vectors perpendicular to the unit vector axis."""
    helper = (1.0, 0.0, 0.0) if abs(axis[0]) < 0.9 else (0.0, 1.0, 0.0)
    u = unit(cross(axis, helper))
    v = cross(axis, u)
    return u, v


# The nine child directions in a frame whose pole is the parent's direction:
# six around the equator and three at 60 degrees of elevation between them.
CHILD_DIRS = []
for i in range(6):
    a = i * math.pi / 3
    CHILD_DIRS.append((math.cos(a), math.sin(a), 0.0))
for i in range(3):
    a = i * 2 * math.pi / 3 + math.pi / 6
    e = math.pi / 3
    CHILD_DIRS.append((math.cos(a) * math.cos(e), math.sin(a) * math.cos(e), math.sin(e)))


class Surf:
    def __init__(self, name, ambient, diffuse, specular, specpow, reflect=0.0, transp=0.0,
                 index=1.0, body=(1.0, 1.0, 1.0)):
        self.name = name
        self.ambient, self.diffuse, self.specular = ambient, diffuse, specular
        self.specpow, self.reflect, self.transp, self.index, self.body = (
            specpow, reflect, transp, index, body)

    def ray(self):
        c = lambda v: "%g %g %g" % v
        s = "surface %s ambient %s diffuse %s specular %s specpow %g" % (
            self.name, c(self.ambient), c(self.diffuse), c(self.specular), self.specpow)
        if self.reflect:
            s += " reflect %g" % self.reflect
        if self.transp:
            s += " transp %g index %g body %s" % (self.transp, self.index, c(self.body))
        return s + "\n"

    def pov(self):
        # Diffuse colour as the pigment with diffuse 1; the ambient colour relative
        # to the pigment; the highlight as phong of the specular grey level; the
        # mirror term as reflection of reflect times the specular colour.
        d = self.diffuse
        amb = tuple(a / p if p > 0 else 0.0 for a, p in zip(self.ambient, d))
        specular_mean = sum(self.specular) / 3
        filt = "rgbt <%g,%g,%g,%g>" % (d + (self.transp,)) if self.transp else "rgb <%g,%g,%g>" % d
        s = "#declare %s = texture { pigment { color %s }\n" % (self.name.upper(), filt)
        s += "  finish { ambient rgb <%g,%g,%g> diffuse 1 phong %g phong_size %g" % (
            amb + (specular_mean, self.specpow))
        if self.reflect:
            r = mul(self.specular, self.reflect)
            s += " reflection { rgb <%g,%g,%g> }" % r
        s += " } }\n"
        return s


def header_ray(out):
    out.write("eyep %g %g %g\nlookp %g %g %g\nup 0 0 1\nfov %g\n" % (EYE + LOOK + (FOV,)))
    out.write("screen %d %d\nbackground 0.1 0.15 0.3\n" % (SIZE, SIZE))
    for col, pos in LIGHTS:
        out.write("light %g %g %g point %g %g %g\n" % (col + pos))


def header_pov(out):
    out.write("#version 3.7;\n")
    out.write("global_settings { assumed_gamma 1 max_trace_level 5 adc_bailout 0.002 "
              "ambient_light rgb <1,1,1> }\n")
    out.write("background { color rgb <0.1,0.15,0.3> }\n")
    # The renderer's scenes are right-handed with z up: mirror POV-Ray's x axis.
    out.write("camera { location <%g,%g,%g> sky <0,0,1> up <0,0,1> right <-1,0,0> "
              "angle %g look_at <%g,%g,%g> }\n" % (EYE + (FOV,) + LOOK))
    for col, pos in LIGHTS:
        out.write("light_source { <%g,%g,%g> color rgb <%g,%g,%g> }\n" % (pos + col))


def flake(out_ray, out_pov, center, radius, axis, depth):
    """One sphere with its children, as a nested list."""
    out_ray.write("list\n")
    out_ray.write("sphere chrome %.9g %.9g %.9g %.9g\n" % ((radius,) + center))
    out_pov.write("union {\n")
    out_pov.write("sphere { <%.9g,%.9g,%.9g>, %.9g texture { CHROME } }\n" % (center + (radius,)))
    if depth > 0:
        u, v = frame(axis)
        r = radius / 3
        for d in CHILD_DIRS:
            world = unit(add(add(mul(u, d[0]), mul(v, d[1])), mul(axis, d[2])))
            flake(out_ray, out_pov, add(center, mul(world, radius + r)), r, world, depth - 1)
    out_ray.write("end\n")
    out_pov.write("}\n")


CHROME = Surf("chrome", (0.05, 0.05, 0.05), (0.3, 0.3, 0.35), (0.7, 0.7, 0.7), 40, reflect=0.6)
GROUND = Surf("ground", (0.05, 0.05, 0.04), (0.6, 0.55, 0.45), (0.2, 0.2, 0.2), 10)
GLASS = Surf("glass", (0.0, 0.0, 0.0), (0.05, 0.05, 0.05), (0.8, 0.8, 0.8), 60, reflect=0.1,
             transp=0.9, index=1.5)
MIRROR = Surf("mirror", (0.02, 0.02, 0.02), (0.1, 0.1, 0.1), (0.9, 0.9, 0.9), 80, reflect=0.9)
RED = Surf("red", (0.08, 0.01, 0.01), (0.7, 0.1, 0.1), (0.5, 0.5, 0.5), 20)


def ground(out_ray, out_pov):
    c = (0.0, 0.0, -GROUND_R - 1.0)
    out_ray.write("sphere ground %g %g %g %g\n" % ((GROUND_R,) + c))
    out_pov.write("sphere { <%g,%g,%g>, %g texture { GROUND } }\n" % (c + (GROUND_R,)))


def write_flake(outdir, name, depth):
    with open(os.path.join(outdir, name + ".ray"), "w") as r, \
            open(os.path.join(outdir, name + ".pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        for s in (CHROME, GROUND):
            r.write(s.ray())
            p.write(s.pov())
        ground(r, p)
        flake(r, p, (0.0, 0.0, 0.0), 1.0, (0.0, 0.0, 1.0), depth)


def write_glass(outdir):
    with open(os.path.join(outdir, "glass.ray"), "w") as r, \
            open(os.path.join(outdir, "glass.pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        for s in (GLASS, MIRROR, RED, GROUND):
            r.write(s.ray())
            p.write(s.pov())
        ground(r, p)
        spheres = [("glass", 0.9, (-0.6, -1.0, -0.1)), ("mirror", 1.0, (1.3, 0.8, 0.0)),
                   ("red", 0.6, (-1.4, 1.6, -0.4)), ("red", 0.4, (0.4, -2.2, -0.6))]
        for surf, rad, c in spheres:
            r.write("sphere %s %g %g %g %g\n" % ((surf, rad) + c))
            p.write("sphere { <%g,%g,%g>, %g texture { %s }%s }\n" % (
                c + (rad, surf.upper(),
                     " interior { ior 1.5 }" if surf == "glass" else "")))


STONE = Surf("stone", (0.08, 0.08, 0.08), (0.8, 0.78, 0.72), (0.3, 0.3, 0.3), 20)
TILE = Surf("cells", (0.02, 0.02, 0.05), (0.1, 0.1, 0.5), (0.2, 0.2, 0.2), 10)

# Sphere, its texture in the renderer's language, and the nearest POV-Ray
# equivalent: POV-Ray's marble and wood patterns with turbulence for the
# noise-driven ones, bozo with six octaves for fbm, bumps for the bump texture.
# The colour maps run from black to the stone colour, as the renderer's
# textures scale the diffuse colour by a factor in [0, 1].
TEXTURED = [
    (0.8, (-1.8, 0.0, -0.2), "texture marble",
     "marble turbulence 0.8 octaves 6 rotate <0,90,0> scale 0.9"),
    (0.8, (0.0, 0.6, -0.2), "texture wood scale .5 .5 .5",
     "wood turbulence 0.2 octaves 7 scale 0.5"),
    (0.8, (1.8, 0.0, -0.2), "texture fbm 0.1 1 0.5 2 6 0",
     "bozo turbulence 0.5 octaves 6"),
    (0.6, (0.5, -1.6, -0.4), "texture bump 0.6 scale .15 .15 .15", None),
]


def write_textured(outdir, name, textured):
    with open(os.path.join(outdir, name + ".ray"), "w") as r, \
            open(os.path.join(outdir, name + ".pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        for surf in (STONE, TILE, GROUND):
            r.write(surf.ray())
            p.write(surf.pov())
        c = (0.0, 0.0, -GROUND_R - 1.0)
        d, t = GROUND.diffuse, TILE.diffuse
        if textured:
            # The cells are a unit wide; the shift keeps the ground's top off a cell wall.
            r.write("sphere ground %g %g %g %g texture checker cells translate 0 0 .5\n" % ((GROUND_R,) + c))
            p.write("sphere { <%g,%g,%g>, %g texture { GROUND pigment { checker rgb <%g,%g,%g> "
                    "rgb <%g,%g,%g> translate <0,0,.5> } } }\n" % (c + (GROUND_R,) + d + t))
        else:
            ground(r, p)
        st = STONE.diffuse
        for rad, ctr, ray_tex, pov_pattern in TEXTURED:
            r.write("sphere stone %g %g %g %g%s\n" % ((rad,) + ctr + ((" " + ray_tex) if textured else "",)))
            extra = ""
            if textured and pov_pattern:
                extra = (" pigment { %s color_map { [0 rgb 0] [1 rgb <%g,%g,%g>] } }" %
                         ((pov_pattern,) + st))
            elif textured:
                extra = " normal { bumps 0.6 scale 0.15 }"
            p.write("sphere { <%g,%g,%g>, %g texture { STONE%s } }\n" % (ctr + (rad, extra)))


def halves(spheres):
    """The spheres in two halves split at the median of the longest axis."""
    lo = [min(s[1][i] for s in spheres) for i in range(3)]
    hi = [max(s[1][i] for s in spheres) for i in range(3)]
    axis = max(range(3), key=lambda i: hi[i] - lo[i])
    spheres = sorted(spheres, key=lambda s: s[1][axis])
    mid = len(spheres) // 2
    return [spheres[:mid], spheres[mid:]]


def nest(out_ray, out_pov, spheres):
    """Spheres (radius, centre) as nested lists of at most eight children."""
    out_ray.write("list\n")
    out_pov.write("union {\n")
    if len(spheres) <= 8:
        for rad, c in spheres:
            out_ray.write("sphere chrome %.9g %.9g %.9g %.9g\n" % ((rad,) + c))
            out_pov.write("sphere { <%.9g,%.9g,%.9g>, %.9g texture { CHROME } }\n" % (c + (rad,)))
    else:
        # Eight parts: halves at the median of the longest axis, three times over,
        # so that the parts are about as deep as they are wide.
        parts = [spheres]
        for _ in range(3):
            parts = [half for part in parts for half in halves(part)]
        for part in parts:
            nest(out_ray, out_pov, part)
    out_ray.write("end\n")
    out_pov.write("}\n")


def write_random(outdir, name, count):
    rng = random.Random(count)
    # Spheres in a box of side 4 above the ground, their sizes shrinking with
    # the count so that the box stays about equally full.
    rad = 0.5 * (1000.0 / count) ** (1.0 / 3) * 0.25
    spheres = []
    for _ in range(count):
        c = (rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-1, 3))
        spheres.append((rad * rng.uniform(0.5, 1.5), c))
    with open(os.path.join(outdir, name + ".ray"), "w") as r, \
            open(os.path.join(outdir, name + ".pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        for s in (CHROME, GROUND):
            r.write(s.ray())
            p.write(s.pov())
        ground(r, p)
        nest(r, p, spheres)


def write_csg(outdir):
    """A block (a box) with a 4 x 4 grid of holes cut by difference of a list of
    elongated spheres; a glass lens (intersection of two
    spheres); a glass shell (a sphere minus a smaller one); a mirror sphere; a red
    sphere behind the lens."""
    with open(os.path.join(outdir, "csg.ray"), "w") as r, \
            open(os.path.join(outdir, "csg.pov"), "w") as p:
        header_ray(r)
        header_pov(p)
        for s in (CHROME, GLASS, MIRROR, RED, GROUND):
            r.write(s.ray())
            p.write(s.pov())
        ground(r, p)
        grid = (-1.2, -0.4, 0.4, 1.2)
        r.write("difference\n box chrome -2 -2 -0.6 2 2 0\n list\n")
        p.write("difference {\n box { <-2,-2,-0.6>, <2,2,0> texture { CHROME } }\n union {\n")
        for x in grid:
            for y in grid:
                r.write("  sphere chrome 0.28 0 0 0 scale 1 1 3 translate %g %g -0.3\n" % (x, y))
                p.write("  sphere { <0,0,0>, 0.28 scale <1,1,3> translate <%g,%g,-0.3> "
                        "texture { CHROME } }\n" % (x, y))
        r.write(" end\nend\n")
        p.write(" }\n}\n")
        # The lens, standing on edge in front of the slab.
        r.write("intersect sphere glass 1 -0.6 0 0 sphere glass 1 0.6 0 0 end "
                "rotate 0 0 1 60 translate 0.9 -2.3 0.6\n")
        p.write("intersection { sphere { <-0.6,0,0>, 1 } sphere { <0.6,0,0>, 1 } "
                "texture { GLASS } interior { ior 1.5 } rotate <0,0,60> translate <0.9,-2.3,0.6> }\n")
        r.write("difference sphere glass 0.7 -1.6 -1.8 0.5 sphere glass 0.55 -1.6 -1.8 0.5 end\n")
        p.write("difference { sphere { <-1.6,-1.8,0.5>, 0.7 } sphere { <-1.6,-1.8,0.5>, 0.55 } "
                "texture { GLASS } interior { ior 1.5 } }\n")
        r.write("sphere mirror 0.8 -1.2 1.9 0.9\nsphere red 0.35 1.3 -1.2 0.45\n")
        p.write("sphere { <-1.2,1.9,0.9>, 0.8 texture { MIRROR } }\n"
                "sphere { <1.3,-1.2,0.45>, 0.35 texture { RED } }\n")


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    write_flake(outdir, "flake3", 3)
    write_flake(outdir, "flake4", 4)
    write_glass(outdir)
    write_textured(outdir, "textured", True)
    write_textured(outdir, "plain", False)
    write_flake(outdir, "flake5", 5)
    write_flake(outdir, "flake6", 6)
    for count, name in ((1000, "rand1k"), (10000, "rand10k"), (100000, "rand100k")):
        write_random(outdir, name, count)
    write_csg(outdir)


if __name__ == "__main__":
    main()
