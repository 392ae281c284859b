// The open cylinder: builder, walls from outside and inside, no caps, normal,
// parameterisation and bounds.
#include "geom/prims/cylinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

// Checks the cylinder through CylinderCreate and the table from CylinderMethods(). Refused
// arguments are covered first, then hits on the wall, then the normal, surface parameters and
// bounds at points whose answers are known from the geometry. Tilted, very small and very large
// cylinders are included because an error in orientation or scale would not show on a unit
// cylinder along z. The shared contract check closes the file with generated rays.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Cylinder, Table) {
    ExpectPrimitiveTable(CylinderMethods(), "cylinder", true, false, false, true);
}

TEST(Cylinder, BuilderRefusals) {
    struct Case {
        double radius;
        Vector base, apex;
        const char* message;
    };
    // Two messages are told apart: a radius that is zero or negative is invalid, whereas a
    // positive radius with unusable proportions, or ends only 1e-6 apart, is degenerate.
    const Case cases[] = {
        {0, {0, 0, 0}, {0, 0, 1}, "Warning: Invalid cylinder radius.\n"},
        {-2, {0, 0, 0}, {0, 0, 1}, "Warning: Invalid cylinder radius.\n"},
        {1, {1, 1, 1}, {1, 1, 1 + 1e-6}, "Warning: Degenerate cylinder.\n"},
        // So thin that its transform could not be inverted: refused, not fatal.
        {1e-6, {0, 0, 0}, {0, 0, 1}, "Warning: Degenerate cylinder.\n"},
        {1e200, {0, 0, 0}, {0, 0, 1}, "Warning: Degenerate cylinder.\n"},
    };
    for (const Case& c : cases) {
        // A non-null dummy, so a null afterwards can only come from the builder.
        Cylinder* cyl = reinterpret_cast<Cylinder*>(1);
        const std::string err = Captured([&] { cyl = CylinderCreate(c.radius, c.base, c.apex); });
        EXPECT_EQ(cyl, nullptr) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Cylinder, WallsWithoutCaps) {
    // Radius 2 around the axis from (1, 0, 0) to (1, 0, 4).
    Cylinder* cyl = CylinderCreate(2, {1, 0, 0}, {1, 0, 4});
    ASSERT_NE(cyl, nullptr);
    struct Case {
        const char* what;
        Vector origin, direction;
        double nearLimit, farLimit;
        bool hit;
        double t;
    };
    // Seen from y = -10 at x = 1, the walls are at y = -2 and y = 2, so t is 8 or 12. A near limit
    // of 9 leaves the far wall, and a far limit of 8 excludes the near one. The height range
    // includes its end, as z = 4 still hits. The slanted ray from (1, 0, 5) reaches x = 3 at z =
    // 3, after 2 * sqrt(2) = sqrt(8).
    const Case cases[] = {
        {"side, from outside", {1, -10, 2}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 8},
        {"along the axis: no caps", {1, 0, -10}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
        {"inside, parallel to the axis", {2, 0, 1}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
        {"from inside: the far wall", {1, 0, 2}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 2},
        {"in through the open end, out through the wall",
         {1, 0, 5},
         {1, 0, -1},
         EPSILON,
         HUGE_DIST,
         true,
         std::sqrt(8.0)},
        {"above the top", {1, -10, 4.5}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"on the top rim line", {1, -10, 4}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 8},
        {"past the near wall: the far one", {1, -10, 2}, {0, 1, 0}, 9, HUGE_DIST, true, 12},
        {"beyond farLimit", {1, -10, 2}, {0, 1, 0}, EPSILON, 8, false, 0},
        {"beside", {3.5, -10, 2}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"NaN direction", {1, -10, 2}, {kNaN, kNaN, kNaN}, EPSILON, HUGE_DIST, false, 0},
        {"NaN origin", {kNaN, -10, 2}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // Unit length makes t a distance, which the sqrt(8) row relies on; NaN directions skip
        // this step.
        if (!std::isnan(c.direction.x)) VecUnit(ray.direction);
        const HitResult r = Intersect(CylinderMethods(), cyl, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-9) << c.what;
        }
    }
}

TEST(Cylinder, NormalUVAndBoundsOnATiltedAxis) {
    // Radius 1 from the origin along (0, 1, 1)/sqrt 2, length sqrt 8.
    Cylinder* cyl = CylinderCreate(1, {0, 0, 0}, {0, 2, 2});
    ASSERT_NE(cyl, nullptr);
    // Going sqrt(2) along this unit axis adds (0, 1, 1), so the point tested is (1, 1, 1), half of
    // the full length sqrt(8).
    const Vector axis = Vector(0, 1, 1) / std::sqrt(2.0);
    // A point on the wall at +x, half-way up: the normal points along +x.
    const Vector p = Vector(1, 0, 0) + std::sqrt(2.0) * axis;
    Vector n, g;
    EXPECT_EQ(CylinderMethods()->normal(cyl, p, n, g), 0);
    ExpectVecNear(n, {1, 0, 0}, 1e-12, "normal");
    EXPECT_EQ(g, n);
    UV uv;
    Vector du, dv;
    // Both tangents are requested here; the later calls pass null for them, which uv must accept.
    CylinderMethods()->uv(cyl, p, n, uv, &du, &dv);
    EXPECT_NEAR(uv.v, 0.5, 1e-12);
    ExpectVecNear(dv, axis, 1e-12, "dpdv along the axis");
    EXPECT_NEAR(Dot(du, axis), 0, 1e-12);
    EXPECT_NEAR(Dot(du, n), 0, 1e-12);
    EXPECT_NEAR(Length(du), 1, 1e-12);
    // v is 0 at the base and 1 at the apex.
    CylinderMethods()->uv(cyl, {1, 0, 0}, n, uv, nullptr, nullptr);
    EXPECT_NEAR(uv.v, 0, 1e-12);
    CylinderMethods()->uv(cyl, Vector(1, 0, 0) + Vector(0, 2, 2), n, uv, nullptr, nullptr);
    EXPECT_NEAR(uv.v, 1, 1e-12);
    Bounds b;
    CylinderMethods()->bounds(cyl, b);
    // A circle of radius r around a unit axis a reaches r * sqrt(1 - a_i * a_i) along coordinate
    // i. Here that is 1 in x and sqrt(1 - 0.5) in y and z, added beyond the end centres at 0 and
    // 2.
    const double e = std::sqrt(0.5);
    ExpectVecNear(b.low, {-1, -e, -e}, 1e-12, "low");
    ExpectVecNear(b.high, {1, 2 + e, 2 + e}, 1e-12, "high");
}

TEST(Cylinder, NormalsAreUnitLengthAtAnyScale) {
    // The point and the cylinder grow together, so the right normal is the same for each radius,
    // and any factor of r left in it would show up as a wrong length.
    for (double r : {1e-3, 1.0, 1e6}) {
        Cylinder* cyl = CylinderCreate(r, {0, 0, 0}, {0, 0, 2 * r});
        ASSERT_NE(cyl, nullptr);
        Vector n, g;
        CylinderMethods()->normal(cyl, {0, r, r}, n, g);
        ExpectVecNear(n, {0, 1, 0}, 1e-12, "radius " + std::to_string(r));
    }
}

TEST(Cylinder, UQuarterTurnsOnTheCanonicalAxis) {
    Cylinder* cyl = CylinderCreate(1, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(cyl, nullptr);
    struct Case {
        Vector p;
        double u;
    };
    // u runs from +x through +y, -x and -y. The last point sits slightly to the +y side of +x
    // because u jumps there between 0 and 1; the offset 1e-9 changes u by about 1.6e-10, within
    // the tolerance.
    for (const Case& c : {Case{{0, 1, 0.3}, 0.25}, Case{{0, -1, 0.3}, 0.75},
                          Case{{-1, 0, 0.3}, 0.5}, Case{{1, 1e-9, 0.3}, 0}}) {
        UV uv;
        // The normal passed is zero, so u and v have to come from the position alone.
        CylinderMethods()->uv(cyl, c.p, {0, 0, 0}, uv, nullptr, nullptr);
        EXPECT_NEAR(uv.u, c.u, 1e-9);
        EXPECT_NEAR(uv.v, 0.3, 1e-12);
    }
}

TEST(Cylinder, MeetsThePrimitiveContract) {
    // convex is left false, since an open tube is not a convex shape. The range check on u and v
    // does run, on a cylinder whose axis is parallel to no coordinate axis.
    CheckPrimitiveContract({.what = "cylinder",
                            .methods = CylinderMethods(),
                            .data = CylinderCreate(0.75, {0, -1, 0}, {1, 2, 1})});
}

}  // namespace
