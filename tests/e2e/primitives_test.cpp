// The primitives through the real program: scene files rendered by lumdraw at one
// ray per pixel and decoded by netpbm's rletopnm. Which pixels a shape covers is
// worked out here, from the camera and the shape's own equations (never by
// calling the renderer's code), and compared pixel by pixel; under one
// directional light on a diffuse-only surface, the grey of a pixel is the cosine
// between its normal and the light, which is compared with the normal worked out
// here. The statistics of a one-pixel picture give each type's exact counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "geom/vector.h"
#include "render/tests/pnm.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"

namespace {

using V = Vector;
constexpr double kDeg = M_PI / 180;
constexpr double kInf = std::numeric_limits<double>::infinity();

V Unit(const V& v) {
    return v / Length(v);
}

// ---- The camera, from the view statements alone ----

// Eye (0, -10, 0) looking at the origin, up +z, a horizontal field of 45
// degrees and the vertical one in proportion. Pixel (x, y), y counted from the
// bottom, is traced with one unjittered ray through the lower-left corner of the
// unit cell centred on it: the screen position (x - 1/2, y - 1/2).
struct Camera {
    int width, height;
    V eye{0, -10, 0};
    V first, stepX, stepY;

    Camera(int w, int h) : width(w), height(h) {
        const V gaze = V(0, 10, 0);
        const double lookDist = 10;
        const V right(1, 0, 0), up(0, 0, 1);
        const double hfov = 45, vfov = 45.0 * h / w;
        stepX = right * (2 * lookDist * std::tan(hfov / 2 * kDeg) / w);
        stepY = up * (2 * lookDist * std::tan(vfov / 2 * kDeg) / h);
        first = gaze - (w / 2.0) * stepX - (h / 2.0) * stepY;
    }
    // The direction through screen position (sx, sy).
    V Direction(double sx, double sy) const { return Unit(first + sx * stepX + sy * stepY); }
    // The pixel's ray, moved by (dx, dy) pixels.
    V PixelRay(int x, int y, double dx = 0, double dy = 0) const {
        return Direction(x - 0.5 + dx, y - 0.5 + dy);
    }
    std::string Statements() const {
        std::ostringstream s;
        s << "screen " << width << " " << height << "\nsample 1 nojitter\n"
          << "eyep 0 -10 0\nlookp 0 0 0\nup 0 0 1\nfov 45\n";
        return s.str();
    }
};

// ---- Shapes, by their own equations ----

enum class Cover { Hit, Miss, Unsure };

// What a ray meets first: whether it hits, and there the unit normal turned
// toward the ray (as the shading model turns it). A smooth triangle also gives
// its face normal, turned with the shading normal.
struct Seen {
    Cover cover = Cover::Miss;
    V normal;
    bool smooth = false;
    V face;
};

using Shape = std::function<Seen(const V& o, const V& d)>;

constexpr double kNear = 1e-5;  // secondary rays and eye rays start here

Seen HitWith(V n, const V& d) {
    if (Dot(n, d) > 0) n = -n;
    return {Cover::Hit, Unit(n), false, {}};
}

// The nearest root above kNear of a t^2 + b t + c = 0 that passes `valid`.
template <class F>
bool NearestRoot(double a, double b, double c, F valid, double& t) {
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) < 1e-12) return false;
        t = -c / b;
        return t > kNear && valid(t);
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    double t1 = (-b - std::sqrt(disc)) / (2 * a), t2 = (-b + std::sqrt(disc)) / (2 * a);
    if (t2 < t1) std::swap(t1, t2);
    for (double r : {t1, t2}) {
        if (r > kNear && valid(r)) {
            t = r;
            return true;
        }
    }
    return false;
}

Shape Sphere(V c, double r) {
    return [=](const V& o, const V& d) -> Seen {
        const V w = o - c;
        double t;
        if (!NearestRoot(
                1, 2 * Dot(w, d), Dot(w, w) - r * r, [](double) { return true; }, t))
            return {};
        return HitWith(o + t * d - c, d);
    };
}

Shape Box(V lo, V hi) {
    return [=](const V& o, const V& d) -> Seen {
        double tmin = -kInf, tmax = kInf;
        int axis = -1;
        for (int i = 0; i < 3; i++) {
            if (d[i] == 0) {
                if (o[i] < lo[i] || o[i] > hi[i]) return {};
                continue;
            }
            double a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
            if (a > b) std::swap(a, b);
            if (a > tmin) {
                tmin = a;
                axis = i;
            }
            tmax = std::min(tmax, b);
        }
        if (tmax < tmin || tmax <= kNear || axis < 0) return {};
        V n(0, 0, 0);
        n[axis] = 1;
        return HitWith(n, d);
    };
}

Shape Plane(V p, V n) {
    n = Unit(n);
    return [=](const V& o, const V& d) -> Seen {
        const double s = Dot(n, d);
        if (std::fabs(s) < 1e-5) return {};
        const double t = Dot(n, p - o) / s;
        if (!(t > kNear && t < 1e14)) return {};
        return HitWith(n, d);
    };
}

Shape Disc(V c, V n, double r) {
    n = Unit(n);
    return [=](const V& o, const V& d) -> Seen {
        const double s = Dot(n, d);
        if (std::fabs(s) < 1e-5) return {};
        const double t = Dot(n, c - o) / s;
        const V q = o + t * d - c;
        if (!(t > kNear) || Dot(q, q) > r * r) return {};
        return HitWith(n, d);
    };
}

// The open wall of radius rb at base growing linearly to ra at apex (a cylinder
// when the two are equal).
Shape Wall(V base, double rb, V apex, double ra) {
    const double len = Length(apex - base);
    const V a = (apex - base) / len;
    const double k = (ra - rb) / len;
    return [=](const V& o, const V& d) -> Seen {
        const V w = o - base;
        const double wa = Dot(w, a), da = Dot(d, a);
        const V wp = w - wa * a, dp = d - da * a;
        const double r0 = rb + k * wa;  // radius at the height of the origin
        const double A = Dot(dp, dp) - k * k * da * da;
        const double B = 2 * (Dot(wp, dp) - k * da * r0);
        const double C = Dot(wp, wp) - r0 * r0;
        double t;
        auto onWall = [&](double t) {
            const double h = wa + t * da;
            return h >= 0 && h <= len;
        };
        if (!NearestRoot(A, B, C, onWall, t)) return {};
        const V p = w + t * d;
        const V radial = p - Dot(p, a) * a;
        // Outward normal of the surface |radial| = rb + k h.
        return HitWith(Unit(radial) - k * a, d);
    };
}

// Sphere tracing along the exact distance to the torus surface, which moves by
// at most the distance travelled: a step of that size can never pass the
// surface. A ray is a hit once a point is inside; the crossing is then narrowed
// down for the normal.
Shape Torus(V c, V axis, double R, double r) {
    axis = Unit(axis);
    return [=](const V& o, const V& d) -> Seen {
        auto local = [&](const V& p, double& rho, double& z, V& radialDir) {
            const V q = p - c;
            z = Dot(q, axis);
            const V radial = q - z * axis;
            rho = Length(radial);
            radialDir = rho > 0 ? radial / rho : V(0, 0, 0);
        };
        auto dist = [&](double t) {
            double rho, z;
            V u;
            local(o + t * d, rho, z, u);
            return std::hypot(rho - R, z) - r;
        };
        const double far = Length(o - c) + R + r + 1;
        double t = kNear, prev = t;
        for (int step = 0; step < 100000 && t < far; step++) {
            const double g = dist(t);
            if (g <= 0) {
                double lo = prev, hi = t;
                for (int i = 0; i < 60; i++) {
                    const double mid = 0.5 * (lo + hi);
                    (dist(mid) <= 0 ? hi : lo) = mid;
                }
                double rho, z;
                V u;
                local(o + hi * d, rho, z, u);
                const V p = o + hi * d - c;
                return HitWith(p - R * u, d);
            }
            prev = t;
            t += std::max(g, 2e-5);
        }
        return {};
    };
}

// Nonzero winding of the outline around the ray's point in the polygon's plane,
// counted by adding up the angles the edges turn through.
Shape Poly(std::vector<V> pts) {
    const V n = Unit(Cross(pts[1] - pts[0], pts[2] - pts[0]));
    const V e1 = Unit(pts[1] - pts[0]), e2 = Cross(n, e1);
    return [=](const V& o, const V& d) -> Seen {
        const double s = Dot(n, d);
        if (std::fabs(s) < 1e-5) return {};
        const double t = Dot(n, pts[0] - o) / s;
        if (!(t > kNear)) return {};
        const V p = o + t * d;
        double turned = 0;
        for (size_t i = 0; i < pts.size(); i++) {
            const V a = pts[i] - p, b = pts[(i + 1) % pts.size()] - p;
            const double ax = Dot(a, e1), ay = Dot(a, e2), bx = Dot(b, e1), by = Dot(b, e2);
            turned += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
        }
        if (std::lround(turned / (2 * M_PI)) == 0) return {};
        return HitWith(n, d);
    };
}

// Moller and Trumbore's test. With vertex normals: the face as the triangle
// keeps it (turned over with every normal by flip, else turned to agree with the
// first vertex normal), and the normal interpolated from the vertex normals,
// turned to the ray's side as the shading model turns it: the face decides when
// the two disagree.
Shape Tri(V p1, V p2, V p3, const V* normals = nullptr, bool flip = false) {
    std::vector<V> vn;
    if (normals) {
        for (int i = 0; i < 3; i++) vn.push_back(Unit(flip ? -normals[i] : normals[i]));
    }
    return [=](const V& o, const V& d) -> Seen {
        const V e1 = p2 - p1, e2 = p3 - p1;
        const V pv = Cross(d, e2);
        const double det = Dot(e1, pv);
        if (std::fabs(det) < 1e-12) return {};
        const V tv = o - p1;
        const double u = Dot(tv, pv) / det;
        const V qv = Cross(tv, e1);
        const double v = Dot(d, qv) / det;
        const double t = Dot(e2, qv) / det;
        if (u < 0 || v < 0 || u + v > 1 || !(t > kNear)) return {};
        V face = Unit(Cross(e1, e2));
        if (flip) face = -face;
        if (vn.empty()) return HitWith(face, d);
        if (!flip && Dot(vn[0], face) < 0) face = -face;
        V n = Unit((1 - u - v) * vn[0] + u * vn[1] + v * vn[2]);
        double c = Dot(d, n);
        const double g = Dot(d, face);
        if ((c <= 0 && g > 0) || (c >= 0 && g < 0)) c = g;
        if (c > 0) {
            n = -n;
            face = -face;
        }
        return {Cover::Hit, n, true, face};
    };
}

// A rigid or scaled placement: the shape seen through the inverse of
// "scale, then rotate about an axis, then translate", as a scene writes it.
struct Placement {
    V scale{1, 1, 1};
    V axis{0, 0, 1};
    double degrees = 0;
    V offset{0, 0, 0};
};

V RotateAbout(const V& v, V axis, double degrees) {
    axis = Unit(axis);
    const double a = degrees * kDeg;
    return std::cos(a) * v + std::sin(a) * Cross(axis, v) + (1 - std::cos(a)) * Dot(axis, v) * axis;
}

Shape Placed(Shape shape, Placement pl) {
    return [=](const V& o, const V& d) -> Seen {
        auto back = [&](V v, bool point) {
            if (point) v = v - pl.offset;
            v = RotateAbout(v, pl.axis, -pl.degrees);
            return V(v.x / pl.scale.x, v.y / pl.scale.y, v.z / pl.scale.z);
        };
        Seen s = shape(back(o, true), Unit(back(d, false)));
        s.normal = V();  // not carried back: placed shapes are checked for coverage only
        return s;
    };
}

std::string PlacementStatements(const Placement& pl) {
    std::ostringstream s;
    s << " scale " << pl.scale.x << " " << pl.scale.y << " " << pl.scale.z << " rotate "
      << pl.axis.x << " " << pl.axis.y << " " << pl.axis.z << " " << pl.degrees << " translate "
      << pl.offset.x << " " << pl.offset.y << " " << pl.offset.z;
    return s.str();
}

// The nearest of several shapes.
Shape Nearest(std::vector<Shape> shapes) {
    return [=](const V& o, const V& d) -> Seen {
        Seen best;
        for (const Shape& s : shapes) {
            Seen r = s(o, d);
            if (r.cover == Cover::Unsure) return r;
            if (r.cover == Cover::Hit) best = r;  // coverage only: any hit covers
        }
        return best;
    };
}

// ---- Rendering ----

using Picture = RenderedPicture;

Picture Render(const std::string& scene, const std::vector<std::string>& options = {}) {
    return RenderPicture(scene, options);
}

// A ray is judged only when it and four rays a twentieth of a pixel around it
// agree: pixels on a silhouette, where rounding could decide, are left out.
Seen Judge(const Camera& cam, const Shape& shape, int x, int y) {
    const Seen centre = shape(cam.eye, cam.PixelRay(x, y));
    if (centre.cover == Cover::Unsure) return centre;
    const double h = 0.05;
    for (auto [dx, dy] : {std::pair{h, 0.0}, {-h, 0.0}, {0.0, h}, {0.0, -h}}) {
        const Seen s = shape(cam.eye, cam.PixelRay(x, y, dx, dy));
        if (s.cover != centre.cover) return {Cover::Unsure, {}, false, {}};
        if (s.cover == Cover::Hit && Length(s.normal - centre.normal) > 0.02)
            return {Cover::Unsure, {}, false, {}};  // an edge between faces
    }
    return centre;
}

// The background is pure blue, which a grey surface never gives.
const char* kCoverageSurface =
    "background 0 0 1\nsurface grey ambient 0.5 0.5 0.5 diffuse 0 0 0 specular 0 0 0\n"
    "applysurf grey\n";

void ExpectCoverage(const std::string& what, const std::string& objects, const Shape& shape) {
    SCOPED_TRACE(what);
    const Camera cam(48, 36);
    const Picture pic = Render(cam.Statements() + kCoverageSurface + objects, {"-n"});
    ASSERT_TRUE(pic.image.ok());
    ASSERT_EQ(pic.image.width, cam.width);
    int hits = 0, misses = 0, wrong = 0;
    std::ostringstream report;
    for (int y = 0; y < cam.height; y++) {
        for (int x = 0; x < cam.width; x++) {
            const Seen s = Judge(cam, shape, x, y);
            if (s.cover == Cover::Unsure) continue;
            const bool background =
                pic.At(x, y, 0) == 0 && pic.At(x, y, 1) == 0 && pic.At(x, y, 2) == 255;
            const bool expected = s.cover == Cover::Hit;
            (expected ? hits : misses)++;
            if (expected == background) {
                if (wrong++ < 8)
                    report << " (" << x << ", " << y << ")" << (expected ? " hit" : " miss");
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the silhouette:" << report.str();
    EXPECT_GT(hits, 40) << "the shape hardly shows";
    EXPECT_GT(misses, 40) << "the shape fills the picture";
}

TEST(PrimitivePictures, CoverageMatchesTheSilhouettes) {
    struct Case {
        const char* what;
        std::string objects;
        Shape shape;
    };
    const std::vector<V> ell = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 0},
                                {0, 0, 0},   {0, 0, 2},  {-2, 0, 2}};
    std::vector<V> star;
    for (int k = 0; k < 5; k++) {
        const double a = M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({2.5 * std::cos(a), 0, 2.5 * std::sin(a)});
    }
    auto poly = [](const std::vector<V>& pts) {
        std::ostringstream s;
        s << "poly";
        for (const V& p : pts) s << " " << p.x << " " << p.y << " " << p.z;
        return s.str() + "\n";
    };
    const V smoothNormals[3] = {{0, -1, 0.2}, {0.5, -1, 0}, {-0.3, -1, -0.4}};
    const Case cases[] = {
        {"box", "box -2 -1 -1.5 1.5 1 1\n", Box({-2, -1, -1.5}, {1.5, 1, 1})},
        {"box seen from above, edges and corners", "box -1.5 -1 -2.8 1 1.5 -1.2\n",
         Box({-1.5, -1, -2.8}, {1, 1.5, -1.2})},
        {"plane", "plane 0 0 -1 0 0.3 1\n", Plane({0, 0, -1}, {0, 0.3, 1})},
        {"plane in a list and a nested list beside a sphere",
         "list sphere 0.5 3 0 2 list plane 0 0 -1 0 0.3 1 end end\n",
         Nearest({Sphere({3, 0, 2}, 0.5), Plane({0, 0, -1}, {0, 0.3, 1})})},
        {"disc", "disc 2 0.5 0 0 0 -1 0.5\n", Disc({0.5, 0, 0}, {0, -1, 0.5}, 2)},
        {"cylinder, open ends", "cylinder 1 -2 0 -1.5 2 1 1\n",
         Wall({-2, 0, -1.5}, 1, {2, 1, 1}, 1)},
        {"cylinder seen into its open end", "cylinder 1.2 0 3 -0.5 0 -2 0.5\n",
         Wall({0, 3, -0.5}, 1.2, {0, -2, 0.5}, 1.2)},
        {"cone, truncated", "cone 0.5 -1 0 -1 1.5 1 1 1\n", Wall({-1, 0, -1}, 0.5, {1, 1, 1}, 1.5)},
        {"cone whose small radius is 0", "cone 1.5 0 0 -1.5 0 0.5 0 1.8\n",
         Wall({0, 0, -1.5}, 1.5, {0.5, 0, 1.8}, 0)},
        {"torus edge-on", "torus 2 0.5 0 0 0 0 0 1\n", Torus({0, 0, 0}, {0, 0, 1}, 2, 0.5)},
        {"torus seen through its hole", "torus 2 0.6 0 0 0 0 1 0\n",
         Torus({0, 0, 0}, {0, 1, 0}, 2, 0.6)},
        {"concave polygon", poly(ell), Poly(ell)},
        {"concave polygon wound the other way", poly({ell.rbegin(), ell.rend()}),
         Poly({ell.rbegin(), ell.rend()})},
        {"polygon winding twice round its middle", poly(star), Poly(star)},
        {"flat triangle", "triangle -2 0 -1.5 2 1 -1 0 -1 2\n",
         Tri({-2, 0, -1.5}, {2, 1, -1}, {0, -1, 2})},
        {"smooth triangle", "triangle -2 0 -1.5 0 -1 0.2 2 1 -1 0.5 -1 0 0 -1 2 -0.3 -1 -0.4\n",
         Tri({-2, 0, -1.5}, {2, 1, -1}, {0, -1, 2}, smoothNormals)},
    };
    for (const Case& c : cases) ExpectCoverage(c.what, c.objects, c.shape);
}

TEST(PrimitivePictures, CoverageUnderATransform) {
    struct Case {
        const char* what;
        std::string core;
        Shape shape;
        Placement placement;
    };
    const Case cases[] = {
        {"box",
         "box -1.5 -1 -1 1.5 1 1",
         Box({-1.5, -1, -1}, {1.5, 1, 1}),
         {{1, 1.2, 0.8}, {1, 2, 0.5}, 35, {0.5, 0, 0.3}}},
        {"disc",
         "disc 1.5 0 0 0 0 0 1",
         Disc({0, 0, 0}, {0, 0, 1}, 1.5),
         {{1.5, 1, 1}, {1, 0, 0}, 70, {0, 1, 0}}},
        {"cylinder",
         "cylinder 1 0 0 -1 0 0 1",
         Wall({0, 0, -1}, 1, {0, 0, 1}, 1),
         {{1.5, 1, 0.7}, {1, 0, 0}, 40, {0, 0, 0}}},
        {"cone",
         "cone 1 0 0 -1 0.2 0 0 1",
         Wall({0, 0, -1}, 1, {0, 0, 1}, 0.2),
         {{1, 1, 1.5}, {1, 1, 0}, -50, {0.3, 0, 0}}},
        {"torus",
         "torus 2 0.5 0 0 0 0 0 1",
         Torus({0, 0, 0}, {0, 0, 1}, 2, 0.5),
         {{1, 1, 1}, {1, 0, 0}, 60, {0, 0, 0.3}}},
        {"triangle",
         "triangle -2 0 -1 2 0 -1 0 0 2",
         Tri({-2, 0, -1}, {2, 0, -1}, {0, 0, 2}),
         {{1.2, 1, 0.8}, {0, 0, 1}, 30, {0, 1, 0}}},
        {"polygon",
         "poly -1 0 -1 1 0 -1 1 0 1 0 0 0 -1 0 1",
         Poly({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {0, 0, 0}, {-1, 0, 1}}),
         {{2, 1, 1.5}, {0, 0, 1}, -25, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        ExpectCoverage(std::string(c.what) + " placed",
                       c.core + PlacementStatements(c.placement) + "\n",
                       Placed(c.shape, c.placement));
    }
}

// ---- Shading normals ----

// Diffuse white under one directional light of colour 1, no ambient light on the
// surface, no shadows: the grey is 255 times the cosine of normal and light.
void ExpectShadingNormals(const std::string& what, const std::string& objects, const Shape& shape,
                          const std::vector<std::string>& options = {}) {
    SCOPED_TRACE(what);
    const V light = Unit(V(1, -2, 1.5));
    const Camera cam(40, 30);
    std::vector<std::string> opts = {"-n"};
    opts.insert(opts.end(), options.begin(), options.end());
    const Picture pic = Render(cam.Statements() +
                                   "background 0 0 1\nsurface white diffuse 1 1 1\n"
                                   "applysurf white\nlight 1 directional 1 -2 1.5\n" +
                                   objects,
                               opts);
    ASSERT_TRUE(pic.image.ok());
    int checked = 0, wrong = 0;
    std::ostringstream report;
    for (int y = 0; y < cam.height; y++) {
        for (int x = 0; x < cam.width; x++) {
            const Seen s = Judge(cam, shape, x, y);
            if (s.cover != Cover::Hit) continue;
            // A smooth triangle whose interpolated normal faces away from the
            // light while its face is lit takes the face's cosine.
            double cosine = Dot(s.normal, light);
            if (s.smooth && cosine <= 0 && Dot(s.face, light) > 0) cosine = Dot(s.face, light);
            cosine = std::max(0.0, cosine);
            const int expected = static_cast<int>(std::floor(255 * cosine));
            checked++;
            const int got = pic.At(x, y, 0);
            if (std::abs(got - expected) > 1 || pic.At(x, y, 1) != got || pic.At(x, y, 2) != got) {
                if (wrong++ < 8)
                    report << " (" << x << ", " << y << ") " << got << " not " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "greys that do not match the normal:" << report.str();
    EXPECT_GT(checked, 30) << "too few pixels to check";
}

TEST(PrimitivePictures, GreysFollowTheNormals) {
    struct Case {
        const char* what;
        std::string objects;
        Shape shape;
    };
    const Case cases[] = {
        {"box faces", "box -1.5 -1 -2.8 1 1.5 -1.2\n", Box({-1.5, -1, -2.8}, {1, 1.5, -1.2})},
        {"plane", "plane 0 0 -1 0.2 0.3 1\n", Plane({0, 0, -1}, {0.2, 0.3, 1})},
        {"disc", "disc 2 0.5 0 0 0.3 -1 0.5\n", Disc({0.5, 0, 0}, {0.3, -1, 0.5}, 2)},
        {"cylinder, outside and inside", "cylinder 1.2 0 3 -0.5 0 -2 0.5\n",
         Wall({0, 3, -0.5}, 1.2, {0, -2, 0.5}, 1.2)},
        {"cone", "cone 0.5 -1 0 -1 1.5 1 1 1\n", Wall({-1, 0, -1}, 0.5, {1, 1, 1}, 1.5)},
        {"torus", "torus 2 0.6 0 0 0 0 -1 0.4\n", Torus({0, 0, 0}, {0, -1, 0.4}, 2, 0.6)},
        {"polygon", "poly -2 -0.6 -2 2 0.3 -1 2 0.4 0 -2 -0.2 2\n",
         Poly({{-2, -0.6, -2}, {2, 0.3, -1}, {2, 0.4, 0}, {-2, -0.2, 2}})},
        {"flat triangle", "triangle -2 0 -1.5 2 1 -1 0 -1 2\n",
         Tri({-2, 0, -1.5}, {2, 1, -1}, {0, -1, 2})},
    };
    for (const Case& c : cases) ExpectShadingNormals(c.what, c.objects, c.shape);
}

TEST(PrimitivePictures, SmoothTrianglesShowTheInterpolatedNormalAndFlipTurnsThem) {
    const V p1(-2.5, 0, -1.5), p2(2.5, 0.5, -1), p3(0, -0.5, 2.2);
    auto scene = [&](const V* n, const char* keyword, const char* uvs) {
        std::ostringstream s;
        s << keyword;
        const V p[3] = {p1, p2, p3};
        for (int i = 0; i < 3; i++) {
            s << " " << p[i].x << " " << p[i].y << " " << p[i].z << " " << n[i].x << " " << n[i].y
              << " " << n[i].z;
            if (uvs) s << " " << uvs[2 * i] - '0' << " " << uvs[2 * i + 1] - '0';
        }
        return s.str() + "\n";
    };
    // Vertex normals toward the viewer, leaning apart: the grey changes across
    // the face where a flat triangle's would not.
    const V toward[3] = {{-0.6, -1, -0.3}, {0.8, -1, 0}, {0, -1, 0.7}};
    // The same normals pointing away from the viewer, against the face.
    const V away[3] = {-toward[0], -toward[1], -toward[2]};

    ExpectShadingNormals("smooth", scene(toward, "triangle", nullptr), Tri(p1, p2, p3, toward));
    ExpectShadingNormals("with vertex pairs", scene(toward, "triangleuv", "001001"),
                         Tri(p1, p2, p3, toward));
    // Flipped, face and vertex normals turn over together, and the shading turns
    // them back toward the viewer: the same greys.
    ExpectShadingNormals("smooth, flipped", scene(toward, "triangle", nullptr),
                         Tri(p1, p2, p3, toward, true), {"-f"});

    // Normals against the face: the face is turned to agree, with a warning.
    const Picture warned = Render(Camera(8, 6).Statements() + scene(away, "triangle", nullptr));
    EXPECT_NE(warned.run.err.find("Inconsistant triangle normals.\n"), std::string::npos)
        << warned.run.err;
    ExpectShadingNormals("against the face", scene(away, "triangle", nullptr),
                         Tri(p1, p2, p3, away));
    // Flipped, nothing is turned to agree and no warning is given: the vertex
    // normals now face the viewer but the face does not, so the face decides the
    // side, the interpolated normal ends up facing away from the light, and the
    // lit face's own cosine shades the point.
    const Picture flipped =
        Render(Camera(8, 6).Statements() + scene(away, "triangle", nullptr), {"-f"});
    EXPECT_EQ(flipped.run.err.find("Inconsistant"), std::string::npos) << flipped.run.err;
    ExpectShadingNormals("against the face, flipped", scene(away, "triangle", nullptr),
                         Tri(p1, p2, p3, away, true), {"-f"});
}

// ---- Statistics ----

TEST(PrimitivePictures, StatisticsCountEachTypesTestsAndHits) {
    // One eye ray, very nearly along +y from the eye, and no shadow rays.
    const std::string view =
        "screen 1 1\nsample 1 nojitter\neyep 0 -10 0\nlookp 0 0 0\nup 0 0 1\nfov 0.01\n";
    const struct {
        const char* object;
        const char* type;  // as the report capitalises it
    } objects[] = {
        {"triangle -1 -8 -1 1 -8 -1 0 -8 1", "Triangle"},
        {"poly -1 -7 -1 1 -7 -1 1 -7 1 -1 -7 1", "Polygon"},
        {"disc 1 0 -6 0 0 1 0", "Disc"},
        {"box -1 -5 -1 1 -4 1", "Box"},
        {"cylinder 0.5 -1 -3 0 1 -3 0", "Cylinder"},
        {"cone 0.5 -1 -1 0 0.2 1 -1 0", "Cone"},
        {"torus 1 0.3 0 3 0 0 0 1", "Torus"},
        {"sphere 1 0 6 0", "Sphere"},
        {"plane 0 10 0 0 1 0", "Plane"},
    };
    auto statistics = [](const std::string& scene) {
        TempDir dir;
        const std::string file = dir.Write("scene.ray", scene);
        const RunResult r =
            RunProgram({Program("lumdraw"), "-n", "-O", (dir.path() / "o.rle").string(), file});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    };
    // Each type alone on the ray: one test and one hit of its own, and nothing else.
    for (const auto& o : objects) {
        SCOPED_TRACE(o.type);
        const std::string err = statistics(view + o.object + "\n");
        EXPECT_NE(err.find(std::string(o.type) + " intersection tests:\t1 (1 hit, 100.000000%)\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("Total prim. intersection tests:\t1 (1 hit, 100.000000%)\n"),
                  std::string::npos)
            << err;
    }
    // All of them, in the file farthest last, with a box and a cylinder off the
    // ray. The plane is unbounded and tried first; of the rest, the World visits
    // the children in the order the ray enters their boxes, so the triangle,
    // nearest, is tried first and hit, and every other box lies behind that hit
    // or off the ray: no other object is tested.
    std::string all = view;
    for (const auto& o : objects) all += std::string(o.object) + "\n";
    all += "box 5 5 5 6 6 6\ncylinder 1 20 0 0 20 0 1\n";
    const std::string err = statistics(all);
    for (const char* line : {"Triangle intersection tests:\t1 (1 hit, 100.000000%)\n",
                             "Plane intersection tests:\t1 (1 hit, 100.000000%)\n",
                             "Total prim. intersection tests:\t2 (2 hit, 100.000000%)\n"}) {
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    }
    for (const char* type : {"Polygon", "Disc", "Box", "Cylinder", "Cone", "Torus", "Sphere"}) {
        EXPECT_EQ(err.find(std::string(type) + " intersection tests"), std::string::npos) << err;
    }
}

// ---- Builder messages through the program ----

TEST(PrimitivePictures, RefusedObjectsAreReportedAndTheRestRendered) {
    TempDir dir;
    const std::string file = dir.Write("scene.ray",
                                       "screen 4 4\n"
                                       "cylinder 0 0 0 0 0 0 1\n"
                                       "triangle 0 0 0 1 1 1 2 2 2\n"
                                       "triangle 0 0 0 0 0 0 1 0 0 0 0 1 0 1 0 0 0 1\n"
                                       "sphere 1 0 0 0\n");
    const std::string image = (dir.path() / "o.rle").string();
    RunResult r = RunProgram({Program("lumdraw"), "-O", image, file});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string prefix = Program("lumdraw") + ": Warning: " + file + ", line ";
    for (const std::string& line :
         {prefix + "2: Invalid cylinder radius.\n", prefix + "4: Degenerate triangle.\n",
          prefix + "4: Degenerate vertex normal.\n"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    }
    // The quiet option silences only the warnings the triangle may drop.
    r = RunProgram({Program("lumdraw"), "-q", "-O", image, file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Degenerate triangle."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Degenerate vertex normal."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Invalid cylinder radius."), std::string::npos) << r.err;
}

TEST(PrimitivePictures, ANumberThatIsNotFiniteIsAnError) {
    TempDir dir;
    // A polygon takes vertices until something else comes, so it is complete, and
    // reported, only at the line of the token after it (here the end of the file).
    struct Case {
        const char* object;
        const char* message;
        int line;
    };
    for (const Case& c :
         {Case{"plane 0 0 0 0 0 (0/0)", "Plane with a point or normal that is not a finite number.",
               2},
          Case{"torus 2 (1e308*10) 0 0 0 0 0 1",
               "Torus with a radius, centre or axis that is not a finite number.", 2},
          Case{"poly 0 0 0 1 0 0 0 (0/0) 0", "Polygon with a vertex that is not a finite number.",
               3}}) {
        const std::string file =
            dir.Write("scene.ray", std::string("screen 4 4\n") + c.object + "\n");
        const RunResult r =
            RunProgram({Program("lumdraw"), "-O", (dir.path() / "o.rle").string(), file});
        EXPECT_EQ(r.status, 1) << c.object << r.err;
        EXPECT_NE(r.err.find(Program("lumdraw") + ": Error: " + file + ", line " +
                             std::to_string(c.line) + ": " + c.message),
                  std::string::npos)
            << c.object << r.err;
    }
}

// ---- The example scene ----

TEST(PrimitivePictures, TheExampleSceneUsesEveryPrimitive) {
    TempDir dir;
    const std::string image = (dir.path() / "o.rle").string();
    const RunResult r = RunProgram({Program("lumdraw"), "-R", "64", "48", "-O", image,
                                    std::string(EXAMPLES_DIR) + "/primitives.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    for (const char* type :
         {"Box", "Plane", "Disc", "Cylinder", "Cone", "Torus", "Polygon", "Triangle", "Sphere"}) {
        const std::string line = std::string(type) + " intersection tests:\t";
        const size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << line << r.err;
        // Some hits: "N (H hit" with H above 0.
        const size_t open = r.err.find('(', at);
        EXPECT_NE(r.err.compare(open, 3, "(0 "), 0) << type << " never hit";
    }
    const RunResult pnm = RunProgram({ToolPath("rletopnm"), image});
    ASSERT_EQ(pnm.status, 0) << pnm.err;
    EXPECT_TRUE(ParsePnm(pnm.out).ok());
}

}  // namespace
