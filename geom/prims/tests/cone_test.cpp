// The open cone: builder (order of the ends, refusals), the canonical start,
// intersection including a pointed cone, normal and parameterisation.
#include "geom/prims/cone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Cone* Make(double rb, Vector base, double ra, Vector apex) {
    return ConeCreate(rb, base, ra, apex);
}

TEST(Cone, Table) {
    ExpectPrimitiveTable(ConeMethods(), "cone", true, false, false, true);
}

TEST(Cone, StartIsTheRatioOfTheRadii) {
    Cone* c = Make(1, {0, 0, 0}, 2, {0, 0, 1});
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->start, 0.5, 1e-15);
    // The larger radius written first: the ends are exchanged in place, and the
    // cone is the same.
    double r1 = 2, r2 = 1;
    Vector b(0, 0, 1), a(0, 0, 0);
    Cone* d = ConeCreate(r1, b, r2, a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(b, Vector(0, 0, 0));
    EXPECT_EQ(d->start, c->start);
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(d->trans.forward.EntryValue(k), c->trans.forward.EntryValue(k)) << k;
        EXPECT_EQ(d->trans.inverse.EntryValue(k), c->trans.inverse.EntryValue(k)) << k;
    }
}

TEST(Cone, BuilderRefusals) {
    struct Case {
        double rb;
        Vector base;
        double ra;
        Vector apex;
        const char* message;
    };
    const Case cases[] = {
        {1, {0, 0, 0}, 1.000001, {0, 0, 1}, "Warning: Cone is a cylinder -- discarding.\n"},
        // Nearly equal with the smaller radius at the apex as well.
        {1.000001, {0, 0, 0}, 1, {0, 0, 1}, "Warning: Cone is a cylinder -- discarding.\n"},
        {1, {0, 0, 0}, 2, {0, 0, 1e-6}, "Warning: Degenerate cone.\n"},
        // Too thin for its transform to be inverted: refused, not fatal.
        {0, {0, 0, 0}, 2e-5, {0, 0, 0.1}, "Warning: Degenerate cone.\n"},
        {-1, {0, 0, 0}, 2, {0, 0, 1}, "Warning: Invalid cone radius.\n"},
    };
    for (const Case& c : cases) {
        Cone* cone = reinterpret_cast<Cone*>(1);
        const std::string err = Captured([&] { cone = Make(c.rb, c.base, c.ra, c.apex); });
        EXPECT_EQ(cone, nullptr) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

struct Case {
    const char* what;
    Vector origin, direction;
    double nearLimit, farLimit;
    bool hit;
    double t;
};

void RunCases(Cone* cone, const Case* cases, int n) {
    for (int i = 0; i < n; i++) {
        const Case& c = cases[i];
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        if (!std::isnan(c.direction.x)) VecUnit(ray.direction);
        const HitResult r = Intersect(ConeMethods(), cone, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-9) << c.what;
        }
    }
}

TEST(Cone, TruncatedConeWalls) {
    // Radius 1 at z = 0 growing to 2 at z = 2.
    Cone* cone = Make(1, {0, 0, 0}, 2, {0, 0, 2});
    ASSERT_NE(cone, nullptr);
    const Case cases[] = {
        {"at the base height", {0, -10, 0}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 9},
        {"half-way up: radius 1.5", {0, -10, 1}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 8.5},
        {"below the small end", {0, -10, -0.5}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"above the large end", {0, -10, 2.5}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"along the axis: open ends", {0, 0, -5}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
        {"from inside: the far wall", {0, 0, 1}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 1.5},
        {"down through the wide end onto the wall",
         {0, 0, 3},
         {1, 0, -1},
         EPSILON,
         HUGE_DIST,
         true,
         5.0 / 3 * std::sqrt(2.0)},
        {"NaN origin", {kNaN, -10, 1}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
    };
    RunCases(cone, cases, sizeof cases / sizeof cases[0]);
}

TEST(Cone, PointedConeAndRaysAlongItsSurface) {
    // Radius 0 at (0, 0, 1) growing to 1 at the origin: the tip is the base.
    Cone* cone = Make(0, {0, 0, 1}, 1, {0, 0, 0});
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->start, 0);
    const Case cases[] = {
        {"half-way: radius 0.5", {0, -10, 0.5}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 9.5},
        {"next to the tip: radius 0.01", {0, -10, 0.99}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 9.99},
        {"above the tip: the other nappe is not part of it",
         {0, -10, 1.5},
         {0, 1, 0},
         EPSILON,
         HUGE_DIST,
         false,
         0},
        // Parallel to the surface line x = 1 - z in the plane y = 0: one root.
        {"parallel to a surface line",
         {0.5, 0, -1},
         {-1, 0, 1},
         EPSILON,
         HUGE_DIST,
         true,
         1.25 * std::sqrt(2.0)},
    };
    RunCases(cone, cases, sizeof cases / sizeof cases[0]);
}

TEST(Cone, NormalsAreUnitLengthAtTheTipAndAtAnyScale) {
    // The tip of a pointed cone has no surface normal: the axis, out of the tip.
    Cone* pointed = Make(0, {0, 0, 1}, 1, {0, 0, 0});
    ASSERT_NE(pointed, nullptr);
    Vector n, g;
    ConeMethods()->normal(pointed, {0, 0, 1}, n, g);
    ExpectVecNear(n, {0, 0, 1}, 1e-12, "tip");
    // Close to the tip the normal is that of the wall, unit length.
    ConeMethods()->normal(pointed, {1e-4, 0, 1 - 1e-4}, n, g);
    ExpectVecNear(n, Vector(1, 0, 1) / std::sqrt(2.0), 1e-9, "next to the tip");
    for (double r : {1e-3, 1e6}) {
        Cone* c = Make(r, {0, 0, 0}, 2 * r, {0, 0, 2 * r});
        ASSERT_NE(c, nullptr);
        ConeMethods()->normal(c, {0, 1.5 * r, r}, n, g);
        ExpectVecNear(n, Vector(0, 2, -1) / std::sqrt(5.0), 1e-9, "radius " + std::to_string(r));
    }
}

TEST(Cone, NormalAndUV) {
    Cone* cone = Make(1, {0, 0, 0}, 2, {0, 0, 2});
    ASSERT_NE(cone, nullptr);
    // At (1.5, 0, 1) the wall leans out by 1 in 2: the normal is (2, 0, -1)/sqrt 5.
    Vector n, g;
    EXPECT_EQ(ConeMethods()->normal(cone, {1.5, 0, 1}, n, g), 0);
    ExpectVecNear(n, Vector(2, 0, -1) / std::sqrt(5.0), 1e-12, "normal");
    EXPECT_EQ(g, n);
    struct UVCase {
        Vector p;
        double u, v;
    };
    for (const UVCase& c : {UVCase{{0, 1, 0}, 0.25, 0}, UVCase{{0, -2, 2}, 0.75, 1},
                            UVCase{{-1.5, 0, 1}, 0.5, 0.5}}) {
        UV uv;
        Vector du, dv;
        ConeMethods()->uv(cone, c.p, n, uv, &du, &dv);
        EXPECT_NEAR(uv.u, c.u, 1e-12);
        EXPECT_NEAR(uv.v, c.v, 1e-12);
        EXPECT_NEAR(Length(du), 1, 1e-12);
        EXPECT_NEAR(Length(dv), 1, 1e-12);
        EXPECT_NEAR(du.z, 0, 1e-12);  // around the axis
    }
    Bounds b;
    ConeMethods()->bounds(cone, b);
    ExpectVecNear(b.low, {-2, -2, 0}, 1e-12, "low");
    ExpectVecNear(b.high, {2, 2, 2}, 1e-12, "high");
}

TEST(Cone, MeetsThePrimitiveContract) {
    CheckPrimitiveContract({.what = "truncated cone",
                            .methods = ConeMethods(),
                            .data = Make(0.5, {0, -1, 0}, 1.5, {1, 2, 1})});
    CheckPrimitiveContract({.what = "pointed cone",
                            .methods = ConeMethods(),
                            .data = Make(0, {0, 0, 2}, 1, {0, 0, 0})});
}

}  // namespace
