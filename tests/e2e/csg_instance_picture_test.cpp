// CSG and instances through the real program: scene files rendered by lumdraw,
// decoded by netpbm's rletopnm, and pixels checked against silhouettes, normals
// and refracted paths worked out here from the geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geom/aggregates/tests/csg_reference.h"
#include "geom/vector.h"
#include "render/tests/pnm.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"

namespace {

using csgref::Node;

using Rendered = RenderedPicture;

Rendered Render(const std::string& scene, const std::vector<std::string>& options = {}) {
    return RenderPicture(scene, options);
}

// The default camera: eye (0, -10, 0) looking at the origin, up +z, fov 45 in
// both directions on a square screen; one unjittered ray per pixel, through the
// pixel's lower-left corner offset by half a pixel (the middle of a pixel's
// filter square of side 1).
constexpr int kSide = 40;
std::string View(int side = kSide) {
    return "screen " + std::to_string(side) + " " + std::to_string(side) +
           "\nsample 1 nojitter\n";
}
const Vector kEye(0, -10, 0);
Vector EyeDirection(int x, int y, int side = kSide) {
    const double step = 2 * 10 * std::tan(22.5 * M_PI / 180) / side;
    Vector d(((x - 0.5) - side / 2.0) * step, 10, ((y - 0.5) - side / 2.0) * step);
    VecUnit(d);
    return d;
}

// Scene text of a sphere node.
std::string SphereText(const Node& n, const std::string& surface) {
    std::ostringstream s;
    s.precision(17);
    s << "sphere " << surface << " " << n.radius << " " << n.center.x << " " << n.center.y << " "
      << n.center.z << "\n";
    return s.str();
}

// Scene text of a box node.
std::string BoxText(const Node& n, const std::string& surface) {
    std::ostringstream s;
    s.precision(17);
    s << "box " << surface << " " << n.center.x << " " << n.center.y << " " << n.center.z << " "
      << n.high.x << " " << n.high.y << " " << n.high.z << "\n";
    return s.str();
}
std::string Text(const Node& n, const std::string& surface) {
    return n.op == csgref::BOX ? BoxText(n, surface) : SphereText(n, surface);
}

// Eye rays whose first boundary is distinctly decided: no boundary of any of the
// spheres lies within 1e-4 of another, nor grazes (a chord shorter than 1e-3).
bool Distinct(const std::vector<const Node*>& spheres, int x, int y, int side = kSide) {
    const Vector d = EyeDirection(x, y, side);
    std::vector<double> ts;
    for (const Node* s : spheres) {
        for (auto& i : csgref::Inside(*s, kEye, d)) {
            if (i.second - i.first < 1e-3) return false;
            ts.insert(ts.end(), {i.first, i.second});
        }
    }
    for (size_t i = 0; i < ts.size(); ++i)
        for (size_t j = i + 1; j < ts.size(); ++j)
            if (std::fabs(ts[i] - ts[j]) < 1e-4) return false;
    return true;
}

// The surface of the coverage pictures: ambient only, so a hit is white.
const char* kFlat = "surface flat ambient 1 1 1 diffuse 0 0 0 specular 0 0 0\n";

TEST(CsgPicture, CoverageMatchesTheSilhouettes) {
    struct Case {
        const char* what;
        const char* keyword;
        int op;
        Node a, b;
    };
    const Case cases[] = {
        {"crescent: a sphere minus an overlapping one", "difference", csgref::DIFFERENCE,
         Node{csgref::SPHERE, 2, {0, 0, 0}}, Node{csgref::SPHERE, 1.8, {0.9, -0.6, 0.5}}},
        {"lens: the overlap of two spheres", "intersect", csgref::INTERSECTION,
         Node{csgref::SPHERE, 2, {-1.1, 0, 0}}, Node{csgref::SPHERE, 1.9, {1.2, 0.3, 0.35}}},
        {"two overlapping spheres united", "union", csgref::UNION,
         Node{csgref::SPHERE, 1.4, {-1, 0.2, 0}}, Node{csgref::SPHERE, 1.6, {0.9, -0.4, -0.5}}},
        {"a box with a spherical bite", "difference", csgref::DIFFERENCE,
         Node{csgref::BOX, 0, {-1.7, -1.1, -1.3}, nullptr, nullptr, {1.6, 1.2, 1.4}},
         Node{csgref::SPHERE, 1.5, {0.8, -1.2, 0.9}}},
        {"a box with rounded corners: a box and a sphere intersected", "intersect",
         csgref::INTERSECTION, Node{csgref::BOX, 0, {-1.5, -1.5, -1.5}, nullptr, nullptr, {1.5, 1.5, 1.5}},
         Node{csgref::SPHERE, 1.9, {0.1, 0, -0.05}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Node solid{k.op, 0, {}, &k.a, &k.b};
        const std::string scene = View() + kFlat + k.keyword + "\n" + Text(k.a, "flat") +
                                  Text(k.b, "flat") + "end\n";
        const Rendered r = Render(scene);
        ASSERT_TRUE(r.image.ok());
        int covered = 0, compared = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                if (!Distinct({&k.a, &k.b}, x, y)) continue;
                ++compared;
                const bool expected =
                    csgref::FirstBoundary(solid, kEye, EyeDirection(x, y), 1e-5).found();
                covered += expected;
                EXPECT_EQ(r.At(x, y) != 0, expected) << "pixel " << x << "," << y;
                if (expected) {
                    EXPECT_EQ(r.At(x, y), 255) << "pixel " << x << "," << y;
                }
            }
        }
        EXPECT_GT(compared, kSide * kSide - 20);
        EXPECT_GT(covered, 30);
        EXPECT_LT(covered, compared - 30);
    }
}

TEST(CsgPicture, CutFacesShowTheInnerSphereTurnedOutward) {
    // A bite out of the near side of a sphere: where the eye looks into the bite
    // it sees the inner sphere's far wall, whose normal faces the bite's centre.
    // Diffuse white under a directional light, shadows off: each hit pixel is
    // 255 times L.N with N the normal toward the eye.
    const Node outer{csgref::SPHERE, 2, {0, 0, 0}};
    const Node bite{csgref::SPHERE, 1.5, {0.3, -2, 0.2}};
    const Node solid{csgref::DIFFERENCE, 0, {}, &outer, &bite};
    Vector light(1, -1, 1);
    VecUnit(light);
    const std::string scene = View() +
                              "surface white ambient 0 0 0 diffuse 1 1 1 specular 0 0 0\n"
                              "light 1 directional 1 -1 1\n"
                              "difference\n" + SphereText(outer, "white") +
                              SphereText(bite, "white") + "end\n";
    const Rendered r = Render(scene, {"-n"});
    ASSERT_TRUE(r.image.ok());
    int cutFace = 0, outside = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (!Distinct({&outer, &bite}, x, y)) continue;
            const Vector d = EyeDirection(x, y);
            const csgref::Boundary b = csgref::FirstBoundary(solid, kEye, d, 1e-5);
            if (!b.found()) {
                EXPECT_EQ(r.At(x, y), 0);
                continue;
            }
            const Vector p = kEye + b.t * d;
            // On the bite's sphere or on the outer one.
            const bool onBite = std::fabs(Length(p - bite.center) - bite.radius) < 1e-6;
            Vector n = onBite ? (bite.center - p) : (p - outer.center);
            VecUnit(n);
            ASSERT_LT(Dot(n, d), 0) << "the normal faces the eye";
            (onBite ? cutFace : outside)++;
            const double shade = std::max(0.0, Dot(light, n));
            EXPECT_NEAR(r.At(x, y), std::floor(255 * shade), 1) << "pixel " << x << "," << y
                                                                << (onBite ? " (cut face)" : "");
        }
    }
    EXPECT_GT(cutFace, 100);
    EXPECT_GT(outside, 100);
}

// Refraction by Snell's law, with n facing the incoming direction d.
bool Refract(Vector& d, Vector n, double from, double to) {
    if (Dot(n, d) > 0) n = -n;
    const double cosI = -Dot(n, d);
    const double eta = from / to;
    const double k = 1 - eta * eta * (1 - cosI * cosI);
    if (k < 0) return false;
    d = eta * d + (eta * cosI - std::sqrt(k)) * n;
    VecUnit(d);
    return true;
}

// The glass of the refraction pictures: nothing but transmission.
const char* kGlass =
    "surface glass ambient 0 0 0 diffuse 0 0 0 specular 0 0 0 transp 0.9 body 1 1 1 "
    "index 1.5 extinct 0.7\n";
constexpr double kTransp = 0.9, kIndex = 1.5, kExtinct = 0.7, kBackground = 0.8;

// Follows a ray through a solid of glass, refracting at each boundary the solid
// model reports, from outside. Returns the light left of the background (the
// transparency at each surface, the extinction over each stretch inside), or -1
// when a surface reflects totally or is met at a grazing angle.
double ThroughGlass(const Node& solid, const std::vector<const Node*>& spheres, Vector o,
                    Vector d) {
    double light = kBackground;
    bool inside = false;
    for (int surfaces = 0; surfaces < 8; ++surfaces) {
        const csgref::Boundary b = csgref::FirstBoundary(solid, o, d, 1e-5);
        if (!b.found()) return inside ? -1 : light;
        if (b.entering == inside) return -1;
        const Vector p = o + b.t * d;
        Vector n;
        for (const Node* s : spheres)
            if (std::fabs(Length(p - s->center) - s->radius) < 1e-9) n = p - s->center;
        VecUnit(n);
        if (std::fabs(Dot(n, d)) < 0.3) return -1;
        if (inside) light *= std::pow(kExtinct, b.t);
        light *= kTransp;
        if (!Refract(d, n, inside ? kIndex : 1, inside ? 1 : kIndex)) return -1;
        inside = !inside;
        o = p;
    }
    return -1;
}

TEST(CsgPicture, RefractionFollowsTheEnterState) {
    struct Case {
        const char* what;
        int op;
        Node a, b;
        int minSurfaces;  // the most surfaces some compared pixel's ray crosses
    };
    const Case cases[] = {
        // Two overlapping spheres united: the ray refracts at the outer boundary
        // only, two surfaces along a ray through the overlap.
        {"union of two glass spheres", csgref::UNION, Node{csgref::SPHERE, 2, {0, -0.8, 0}},
         Node{csgref::SPHERE, 2, {0.4, 0.9, 0.3}}, 2},
        // A shell: in at the outer wall, out into the hollow at the inner wall,
        // back into the glass, out at the outer wall: four surfaces, the media in
        // that order (the hollow absorbs nothing and bends rays back).
        {"glass shell made by difference", csgref::DIFFERENCE,
         Node{csgref::SPHERE, 2.6, {0, 0, 0}}, Node{csgref::SPHERE, 1.8, {0.2, 0.1, 0}}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Node solid{k.op, 0, {}, &k.a, &k.b};
        const char* keyword = k.op == csgref::UNION ? "union" : "difference";
        const std::string scene = View() + kGlass + "background 0.8 0.8 0.8\nmaxdepth 10\n" +
                                  keyword + "\n" + SphereText(k.a, "glass") +
                                  SphereText(k.b, "glass") + "end\n";
        const Rendered r = Render(scene, {"-n"});
        ASSERT_TRUE(r.image.ok());
        int compared = 0, through = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                if (!Distinct({&k.a, &k.b}, x, y)) continue;
                const Vector d = EyeDirection(x, y);
                const double expected = ThroughGlass(solid, {&k.a, &k.b}, kEye, d);
                if (expected < 0) continue;
                ++compared;
                if (expected < kBackground * 0.9 * 0.9 * 0.9) ++through;  // more than 2 surfaces
                EXPECT_NEAR(r.At(x, y), std::floor(255 * expected), 1) << "pixel " << x << "," << y;
            }
        }
        EXPECT_GT(compared, 200);
        if (k.minSurfaces == 4) {
            EXPECT_GT(through, 50) << "rays through the hollow";
        }
    }
    // The same two spheres as a plain list: four surfaces along a ray through the
    // overlap, which the union's two must not be. Along the line of the centres
    // (no bending at normal incidence): in at y = -2, through glass to y = 2.
    const std::string axis = View(9) + kGlass + "background 0.8 0.8 0.8\nmaxdepth 10\n";
    const Rendered united = Render(axis + "union sphere glass 1.2 0 -0.8 0 sphere glass 1.2 0 0.8 0 end\n", {"-n"});
    const Rendered listed = Render(axis + "list sphere glass 1.2 0 -0.8 0 sphere glass 1.2 0 0.8 0 end\n", {"-n"});
    ASSERT_TRUE(united.image.ok() && listed.image.ok());
    EXPECT_NEAR(united.At(5, 5), std::floor(255 * kBackground * std::pow(kTransp, 2) * std::pow(kExtinct, 4)), 1);
    EXPECT_NEAR(listed.At(5, 5), std::floor(255 * kBackground * std::pow(kTransp, 4) * std::pow(kExtinct, 4)), 1);
}

// Light from above through a sphere with a hole drilled along z (an elongated
// ellipsoid taken away), and a lens and a crescent beside it, onto a floor. A
// cache that kept an operand instead of the CSG object would block the light
// that passes through the hole.
const char* kShadowScene =
    "surface white ambient 0.1 0.1 0.1 diffuse 0.9 0.9 0.9\n"
    "light 1 point 0.3 0.2 12\n"
    "eyep 0 -9 6\n"
    "sphere white 100 0 0 -101.5\n"
    "difference sphere white 1 0 0 0 sphere white 1 0 0 0 scale 0.45 0.45 3 end\n"
    "intersect sphere white 1 -2.4 0 0 sphere white 1 -1.6 0 0.3 end\n"
    "difference sphere white 0.9 2.3 0 0.2 sphere white 0.8 2.6 -0.3 0.6 end\n";

// Renders the scene with the shadow cache, without it and without shadows: the
// first two are the same picture, and shadows and cache hits are there.
void ExpectTheSameWithAndWithoutCache(const std::string& scene) {
    const Rendered cached = Render(scene);
    const Rendered uncached = Render(scene, {"-s"});
    const Rendered unshadowed = Render(scene, {"-n"});
    ASSERT_TRUE(cached.image.ok() && uncached.image.ok() && unshadowed.image.ok());
    EXPECT_EQ(cached.image.data, uncached.image.data);
    // The shadows are there, and the cache was used.
    int shadowed = 0;
    for (size_t i = 0; i < cached.image.data.size(); ++i)
        if (cached.image.data[i] + 20 < unshadowed.image.data[i]) ++shadowed;
    EXPECT_GT(shadowed, 100);
    EXPECT_NE(cached.run.err.find("Shadow cache hits:"), std::string::npos);
    EXPECT_EQ(cached.run.err.find("Shadow cache hits:\t\t0 "), std::string::npos) << cached.run.err;
}

TEST(CsgPicture, ShadowsAreTheSameWithAndWithoutTheShadowCache) {
    // Also with a CSG object made of an opaque and a glass part, whose shadow
    // the glass only dims (transparent shadows are on by default).
    for (const std::string& scene :
         {View(48) + kShadowScene,
          View(48) + "surface white ambient 0.1 0.1 0.1 diffuse 0.9 0.9 0.9\n"
                     "surface glass ambient 0 0 0 diffuse 0.1 0.1 0.1 transp 0.8\n"
                     "light 1 point 0.3 0.2 12\neyep 0 -9 6\n"
                     "sphere white 100 0 0 -101.5\n"
                     "union sphere white 1 -0.8 0 0 sphere glass 1 0.8 0 0 end\n"
                     "difference sphere glass 1.2 0 2.5 0 sphere white 0.9 0 2.5 0.8 end\n"}) {
        SCOPED_TRACE(scene);
        ExpectTheSameWithAndWithoutCache(scene);
    }
}

TEST(CsgPicture, CsgOfOneOrThreeOperandsIsDroppedAndTheRestRenders) {
    // The dropped objects' operands, aggregates among them, are kept to the end of
    // the run like every scene record (the sanitizer build checks for leaks).
    const Rendered r = Render(View(9) + kFlat +
                              "union list sphere flat 1 0 0 0 end end\n"
                              "difference sphere flat 3 0 0 0 sphere flat 1 0 0 0 "
                              "list sphere flat 1 0 0 0 end end\n"
                              "sphere flat 1 0 0 0\n");
    ASSERT_TRUE(r.image.ok());
    EXPECT_NE(r.run.err.find("scene.ray, line 4: CSG needs at least two objects.\n"),
              std::string::npos)
        << r.run.err;
    EXPECT_NE(r.run.err.find("scene.ray, line 5: Currently, CSG only handles two objects.\n"),
              std::string::npos)
        << r.run.err;
    EXPECT_EQ(r.At(5, 5), 255);  // the sphere alone: the dropped shell would hide it
    EXPECT_EQ(r.At(0, 0), 0);
}

TEST(CsgPicture, NonClosedOperandsWarnOncePerRunUnlessQuiet) {
    // A sphere cut by a plane facing the eye (the half space behind it is kept)
    // and a disc cut out of a sphere: open surfaces, one warning for the run.
    const std::string scene = View(9) + kFlat +
                              "intersect sphere flat 2 0 0 0 plane flat 0 -1 0 0 -1 0 end\n"
                              "difference sphere flat 1 3 0 0 disc flat 0.5 3 -1 0 0 1 0 end\n";
    const Rendered loud = Render(scene);
    const std::string warning = "Performing CSG with non-closed object(s).\n";
    const size_t first = loud.run.err.find(warning);
    ASSERT_NE(first, std::string::npos) << loud.run.err;
    EXPECT_EQ(loud.run.err.find(warning, first + 1), std::string::npos) << loud.run.err;
    const Rendered quiet = Render(scene, {"-q"});
    EXPECT_EQ(quiet.run.err.find(warning), std::string::npos) << quiet.run.err;
    // Kept and combined: straight ahead the eye sees the plane's cut face at
    // y = -1, inside the sphere.
    ASSERT_TRUE(loud.image.ok());
    EXPECT_EQ(loud.At(5, 5), 255);
}

TEST(CsgPicture, AUnionWithAnInfiniteOperandIsNotClippedToTheOtherOne) {
    // A union of a small sphere and the plane z = -1, in a list beside a far
    // sphere: the plane shows all across the lower half of the picture, far
    // from the small sphere's box.
    const Rendered r = Render(View(16) + kFlat +
                              "list union sphere flat 0.3 0 0 0 plane flat 0 0 -1 0 0 1 end "
                              "sphere flat 0.5 3 5 3 end\n");
    ASSERT_TRUE(r.image.ok());
    for (int x = 0; x < 16; ++x) EXPECT_EQ(r.At(x, 1), 255) << "column " << x;
    EXPECT_EQ(r.At(0, 15), 0);
}

TEST(CsgPicture, DeepestAcceptedNestingRendersOneLevelMoreIsFatal) {
    // The World, 30 levels of CSG and the sphere fill the 32 nodes of a hit path.
    auto nested = [](int levels) {
        std::string scene = View(4) + kFlat;
        for (int i = 0; i < levels; ++i) scene += i % 2 ? "union\n" : "intersect\n";
        scene += "sphere flat 3 0 0 0\n";
        for (int i = 0; i < levels; ++i) scene += "sphere flat 2.9 0.1 0 0\nend\n";
        return scene;
    };
    const Rendered deepest = Render(nested(30));
    ASSERT_TRUE(deepest.image.ok());
    EXPECT_EQ(deepest.At(2, 2), 255);
    EXPECT_EQ(deepest.At(0, 0), 0);
    TempDir dir;
    const RunResult tooDeep =
        RunProgram({Program("lumdraw"), "-O", (dir.path() / "x.rle").string(),
                    dir.Write("deep.ray", nested(31))});
    EXPECT_EQ(tooDeep.status, 2);
    EXPECT_NE(tooDeep.err.find("Fatal error: Objects nested more than 31 levels deep."),
              std::string::npos)
        << tooDeep.err;

    // Instances of instances count their levels the same way.
    auto instances = [](int levels) {
        std::string scene = View(4) + kFlat + "name a0 sphere flat 3 0 0 0\n";
        for (int i = 1; i < levels; ++i)
            scene += "name a" + std::to_string(i) + " object a" + std::to_string(i - 1) + "\n";
        return scene + "object a" + std::to_string(levels - 1) + "\n";
    };
    const Rendered deepestInstance = Render(instances(30));
    ASSERT_TRUE(deepestInstance.image.ok());
    EXPECT_EQ(deepestInstance.At(2, 2), 255);
    const RunResult tooDeepInstance =
        RunProgram({Program("lumdraw"), "-O", (dir.path() / "y.rle").string(),
                    dir.Write("deeper.ray", instances(31))});
    EXPECT_EQ(tooDeepInstance.status, 2);
    EXPECT_NE(tooDeepInstance.err.find("Objects nested more than 31 levels deep."),
              std::string::npos)
        << tooDeepInstance.err;
}

// Instances against the named objects written out in place: the named object's
// text inside a list (whose own surface is the enclosing current surface, as an
// instance's is), with the instance's transforms and textures after it.
TEST(InstancePicture, SameAsTheNamedObjectWrittenInPlace) {
    const std::string common = View(48) +
                               "surface red diffuse 0.9 0.1 0.1\n"
                               "surface blue diffuse 0.1 0.2 0.9 specular 1 1 1 specpow 20\n"
                               "surface green diffuse 0.1 0.8 0.2 reflect 0.3\n"
                               "light 0.9 point 4 -8 6\n"
                               "sphere 60 0 0 -62\n";
    const std::string pair = "list sphere red 1 0 0 0 sphere 0.7 1.2 0 0 translate 0 0 0.3 end";
    const std::string lens = "intersect sphere 1 -0.5 0 0 sphere 1 0.5 0 0 end rotate 0 0 1 40";
    const std::string named = "name pair " + pair + "\nname lens " + lens + "\n";
    const std::string instances =
        named +
        "object lens scale 0.8 0.8 0.8 translate -2.2 0 -0.5\n"
        "object blue pair rotate 0 0 1 30 translate 0.5 0 1\n"
        "applysurf green\n"
        "object pair scale 0.6 0.6 0.6 translate -2 0 1.4\n"
        "difference object lens translate 2.2 0 -0.6 sphere 0.5 2.5 -0.6 -0.4 end\n"
        "object pair translate 1.5 0 -1 texture checker red scale 0.3 0.3 0.3\n";
    const std::string inPlace =
        "list " + lens + " end scale 0.8 0.8 0.8 translate -2.2 0 -0.5\n"
        "applysurf blue\n"
        "list " + pair + " end rotate 0 0 1 30 translate 0.5 0 1\n"
        "applysurf green\n"
        "list " + pair + " end scale 0.6 0.6 0.6 translate -2 0 1.4\n"
        "difference list " + lens + " end translate 2.2 0 -0.6 sphere 0.5 2.5 -0.6 -0.4 end\n"
        "list " + pair + " end translate 1.5 0 -1 texture checker red scale 0.3 0.3 0.3\n";
    const Rendered a = Render(common + instances);
    const Rendered b = Render(common + inPlace);
    ASSERT_TRUE(a.image.ok() && b.image.ok());
    EXPECT_EQ(a.image.data, b.image.data);
    // Not an empty picture: the instances differ from the scene without them.
    const Rendered none = Render(common + named);
    ASSERT_TRUE(none.image.ok());
    int differ = 0;
    for (size_t i = 0; i < a.image.data.size(); ++i) differ += a.image.data[i] != none.image.data[i];
    EXPECT_GT(differ, 600);
}

TEST(InstancePicture, InstancesAndCsgInGridsAsInLists) {
    // The same objects inside a grid and inside a list, and instances of a named
    // grid against instances of the same named list: the same pictures.
    const std::string common = View(48) +
                               "surface red diffuse 0.9 0.1 0.1\n"
                               "surface glass diffuse 0.1 0.1 0.1 transp 0.8 index 1.3\n"
                               "light 0.9 point 4 -8 6\n"
                               "sphere 60 0 0 -62\n"
                               "name ball sphere red 0.4 0 0 0\n"
                               "name lens intersect sphere glass 1 -0.5 0 0 sphere glass 1 0.5 0 0 end\n";
    const std::string body =
        " object ball translate -1.5 0 1\n object ball translate 1.5 0.5 -0.5\n"
        " difference box red -1 -1 -1 1 1 1 sphere 1.3 0 -0.5 0.3 end scale 0.6 0.6 0.6\n"
        " object lens rotate 0 0 1 50 translate 0.2 -2 1\n"
        " union object ball translate 0 0 1.5 sphere red 0.3 0.3 0 1.5 end translate -0.5 0 0\n";
    auto named = [](const std::string& kind) {
        return "name cluster " + kind +
               " sphere red 0.3 0 0 0 sphere red 0.3 0.8 0 0 sphere red 0.3 0 0 0.8 end\n"
               "object cluster translate -2.5 1 -1\nobject cluster rotate 0 0 1 40 translate 2 1 1\n";
    };
    const Rendered inGrid = Render(common + "grid 3 3 3\n" + body + "end\n" + named("grid 2 2 2"));
    const Rendered inList = Render(common + "list\n" + body + "end\n" + named("list"));
    ASSERT_TRUE(inGrid.image.ok() && inList.image.ok());
    EXPECT_EQ(inGrid.image.data, inList.image.data);
    const Rendered none = Render(common);
    ASSERT_TRUE(none.image.ok());
    int differ = 0;
    for (size_t i = 0; i < inGrid.image.data.size(); ++i)
        differ += inGrid.image.data[i] != none.image.data[i];
    EXPECT_GT(differ, 600);
}

TEST(InstancePicture, UnknownNameEndsTheRun) {
    TempDir dir;
    const RunResult run = RunProgram(
        {Program("lumdraw"), "-O", (dir.path() / "x.rle").string(),
         dir.Write("s.ray", "name ball sphere 1 0 0 0\nobject ball\nobject balls translate 1 0 0\n")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Fatal error: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("There is no object named \"balls\"."), std::string::npos) << run.err;
}

}  // namespace
