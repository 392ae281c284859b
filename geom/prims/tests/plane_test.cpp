// The plane: builder, strict limits, parameterisation, no bounds.
#include "geom/prims/plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

// Drives the plane through its method table: PlaneCreate builds it, Intersect sends rays at it,
// then the normal, uv and bounds slots are asked directly. Intersect compares the type's running
// counters before and after a call, so results do not depend on which tests ran earlier. Expected
// distances hold for unit directions, and a hit exactly at either limit counts as a miss.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Plane, Table) {
    // The flags stand for boxFirst, isSolid, an entersAt slot and a uv slot, in that order.
    ExpectPrimitiveTable(PlaneMethods(), "plane", false, false, false, true);
}

TEST(Plane, BuilderNormalisesAndRefuses) {
    Plane* p = PlaneCreate({0, 0, 2}, {0, 0, 5});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->normal, Vector(0, 0, 1));
    // d is taken with the unit normal: 2 * 1 = 2, where the given normal of length 5 would yield
    // 10.
    EXPECT_EQ(p->d, 2);
    struct Case {
        Vector point, normal;
        const char* message;
    };
    // Too short, zero and overflowing: the square of 1e300 is beyond the double range, so a length
    // taken from squares becomes infinite.
    for (const Case& c :
         {Case{{0, 0, 0}, {0, 0, 1e-6}, "Warning: Degenerate plane normal.\n"},
          Case{{0, 0, 0}, {0, 0, 0}, "Warning: Degenerate plane normal.\n"},
          Case{{0, 0, 0}, {1e300, 1e300, 0}, "Warning: Degenerate plane normal.\n"}}) {
        // Starts non-null, so the null check below proves that the builder's result arrived. The
        // value is not dereferenced.
        Plane* q = reinterpret_cast<Plane*>(1);
        const std::string err = Captured([&] { q = PlaneCreate(c.point, c.normal); });
        EXPECT_EQ(q, nullptr);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Plane, HitsStrictlyBetweenTheLimits) {
    Plane* p = PlaneCreate({0, 0, 2}, {0, 0, 1});
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* what;
        Vector origin, direction;
        double nearLimit, farLimit;
        bool hit;
        double t;
    };
    const Case cases[] = {
        {"from below", {0, 0, 0}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 2},
        {"from above (back side)", {1, 1, 5}, {0, 0, -1}, EPSILON, HUGE_DIST, true, 3},
        {"oblique", {0, 0, 0}, {1, 0, 1}, EPSILON, HUGE_DIST, true, 2 * std::sqrt(2.0)},
        {"at nearLimit: rejected", {0, 0, 0}, {0, 0, 1}, 2, HUGE_DIST, false, 0},
        {"at farLimit: rejected", {0, 0, 0}, {0, 0, 1}, EPSILON, 2, false, 0},
        {"away from the plane", {0, 0, 0}, {0, 0, -1}, EPSILON, HUGE_DIST, false, 0},
        {"parallel", {0, 0, 0}, {1, 0, 0}, EPSILON, HUGE_DIST, false, 0},
        {"in the plane", {0, 0, 2}, {1, 0, 0}, EPSILON, HUGE_DIST, false, 0},
        {"NaN direction", {0, 0, 0}, {kNaN, 0, kNaN}, EPSILON, HUGE_DIST, false, 0},
        {"NaN origin", {0, 0, kNaN}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // The table's distances need a unit direction: (1, 0, 1) becomes (0.707, 0, 0.707) and
        // reaches z = 2 at 2 * sqrt(2). The row with a NaN direction has it in x and is passed on
        // unchanged.
        if (!std::isnan(c.direction.x)) VecUnit(ray.direction);
        const HitResult r = Intersect(PlaneMethods(), p, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-12) << c.what;
        }
    }
}

TEST(Plane, NormalUVAndNoBounds) {
    Plane* p = PlaneCreate({1, 2, 3}, {0, 0, -2});
    ASSERT_NE(p, nullptr);
    Vector n, g;
    // The result 0 goes with equal shading and geometric normals.
    EXPECT_EQ(PlaneMethods()->normal(p, {7, 7, 3}, n, g), 0);
    EXPECT_EQ(n, Vector(0, 0, -1));
    EXPECT_EQ(g, n);
    // Coordinates along two unit vectors of the plane, measured from its point.
    UV uv;
    Vector du, dv;
    const Vector q(4, -1, 3);
    PlaneMethods()->uv(p, q, n, uv, &du, &dv);
    EXPECT_NEAR(Length(du), 1, 1e-12);
    EXPECT_NEAR(Length(dv), 1, 1e-12);
    EXPECT_NEAR(Dot(du, n), 0, 1e-12);
    EXPECT_NEAR(Dot(dv, n), 0, 1e-12);
    EXPECT_NEAR(Dot(du, dv), 0, 1e-12);
    // The choice of axes within the plane is left open, so the test rebuilds the point instead of
    // fixing u and v. The offset here is (3, -3, 0), so u * u + v * v is 18 for whichever pair is
    // chosen.
    const Vector back = Vector(1, 2, 3) + uv.u * du + uv.v * dv;
    ExpectVecNear(back, q, 1e-12, "point rebuilt from uv");
    Bounds b;
    PlaneMethods()->bounds(p, b);
    EXPECT_TRUE(BoundsIsEmpty(b));
}

TEST(Plane, MeetsThePrimitiveContract) {
    // The plane's own bounds are empty, so the check is handed this cube. The plane y + 2z = 0.5
    // cuts through it, for example at (0, 0, 0.25).
    Bounds region;
    region.low = Vector(-1, -1, -1);
    region.high = Vector(1, 1, 1);
    CheckPrimitiveContract({.what = "plane",
                            .methods = PlaneMethods(),
                            .data = PlaneCreate({0, 0, 0.25}, {0, 1, 2}),
                            .convex = true,
                            .region = &region,
                            .uvUnbounded = true});
}

}  // namespace
