// The disc: builder, limits and rim, tight bounds, parameterisation.
#include "geom/prims/disc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

// Tests the disc through DiscCreate and the table from DiscMethods(). DiscCreate writes to the
// normal it is given, so each test keeps that normal in a variable of its own instead of passing a
// temporary. Hits, bounds and surface parameters are compared with hand-worked values, including
// the rim, the centre and the exact limits, where the disc has rules of its own. The contract
// check at the end must be told about the closed limits.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Disc, Table) {
    ExpectPrimitiveTable(DiscMethods(), "disc", false, false, false, true);
}

TEST(Disc, BuilderNormalisesInPlaceAndRefuses) {
    // Length 4 on purpose, so that normalising is visible. The plane offset d is the dot product
    // of the unit normal and the centre, 1 * 1 = 1; with the original vector it would be 4.
    Vector n(0, 0, 4);
    Disc* d = DiscCreate(2, {1, 1, 1}, n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(n, Vector(0, 0, 1));  // the caller's vector
    EXPECT_EQ(d->normal, n);
    EXPECT_EQ(d->radiusSq, 4);
    EXPECT_EQ(d->d, 1);
    struct Case {
        double radius;
        Vector normal;
        const char* message;
    };
    for (const Case& c : {Case{9e-6, {0, 0, 1}, "Warning: Degenerate disc.\n"},
                          Case{-1, {0, 0, 1}, "Warning: Degenerate disc.\n"},
                          Case{1, {0, 0, 0}, "Warning: Degenerate disc normal.\n"}}) {
        // The builder takes a vector it can modify, and the case is const, so it gets a copy.
        Vector normal = c.normal;
        Disc* q = reinterpret_cast<Disc*>(1);
        const std::string err = Captured([&] { q = DiscCreate(c.radius, {0, 0, 0}, normal); });
        EXPECT_EQ(q, nullptr);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Disc, HitsWithinTheRimAndTheLimits) {
    Vector n(0, 0, 1);
    Disc* d = DiscCreate(1, {0, 0, 2}, n);
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        Vector origin, direction;
        double nearLimit, farLimit;
        bool hit;
        double t;
    };
    // The rim and both limits are inclusive: x = 1 hits, and t = 2 is accepted with either limit
    // equal to 2. The box and cylinder tests expect a miss at the far limit. Both sides of the
    // disc can be hit, but a ray running within its plane is a miss.
    const Case cases[] = {
        {"centre", {0, 0, 0}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 2},
        {"on the rim", {1, 0, 0}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 2},
        {"just outside the rim", {1.0001, 0, 0}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
        {"back side", {0.5, 0.5, 4}, {0, 0, -1}, EPSILON, HUGE_DIST, true, 2},
        {"at nearLimit: accepted", {0, 0, 0}, {0, 0, 1}, 2, HUGE_DIST, true, 2},
        {"at farLimit: accepted", {0, 0, 0}, {0, 0, 1}, EPSILON, 2, true, 2},
        {"beyond farLimit", {0, 0, 0}, {0, 0, 1}, EPSILON, 1.5, false, 0},
        {"in the disc's plane", {-3, 0, 2}, {1, 0, 0}, EPSILON, HUGE_DIST, false, 0},
        {"NaN direction", {0, 0, 0}, {kNaN, kNaN, kNaN}, EPSILON, HUGE_DIST, false, 0},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        if (!std::isnan(c.direction.x)) VecUnit(ray.direction);
        const HitResult r = Intersect(DiscMethods(), d, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-12) << c.what;
        }
    }
}

TEST(Disc, TightBounds) {
    Vector n(0, 0, 1);
    Disc* flat = DiscCreate(2, {1, 2, 3}, n);
    ASSERT_NE(flat, nullptr);
    Bounds b;
    // Along coordinate i a disc reaches radius * sqrt(1 - n_i * n_i) from its centre. With normal
    // z and radius 2 that is 2, 2 and 0, giving x from -1 to 3, y from 0 to 4 and z fixed at 3.
    DiscMethods()->bounds(flat, b);
    EXPECT_EQ(b.low, Vector(-1, 0, 3));
    EXPECT_EQ(b.high, Vector(3, 4, 3));  // no thickness along the normal
    Vector tilted(1, 0, 1);
    Disc* t = DiscCreate(1, {0, 0, 0}, tilted);
    ASSERT_NE(t, nullptr);
    DiscMethods()->bounds(t, b);
    // The normal becomes (1, 0, 1) / sqrt(2), so x and z reach sqrt(1 - 0.5) and y the full
    // radius.
    const double e = std::sqrt(0.5);
    ExpectVecNear(b.low, {-e, -1, -e}, 1e-12, "tilted low");
    ExpectVecNear(b.high, {e, 1, e}, 1e-12, "tilted high");
}

TEST(Disc, UVAroundAndOutward) {
    Vector n(0, 0, 1);
    Disc* d = DiscCreate(1, {5, 0, 0}, n);
    ASSERT_NE(d, nullptr);
    struct Case {
        Vector position;
        double u, v;
    };
    // u is the angle from +x towards +y as a fraction of a turn, and v goes from 0 at the centre
    // to 1 at the rim. (5, -0.5, 0) is three quarters round and half-way out: 0.75 and 0.5.
    for (const Case& c : {Case{{5, 1, 0}, 0.25, 1}, Case{{5.5, 0, 0}, 0, 0.5},
                          Case{{4.5, 0, 0}, 0.5, 0.5}, Case{{5, -0.5, 0}, 0.75, 0.5}}) {
        UV uv;
        DiscMethods()->uv(d, c.position, n, uv, nullptr, nullptr);
        EXPECT_NEAR(uv.u, c.u, 1e-12);
        EXPECT_NEAR(uv.v, c.v, 1e-12);
    }
    // Preset values reveal which outputs are written. The centre has no outward direction, so uv
    // is set to zero but the tangents keep what the caller had in them.
    UV uv{9, 9};
    Vector du(7, 7, 7), dv(7, 7, 7);
    DiscMethods()->uv(d, {5, 0, 0}, n, uv, &du, &dv);  // the centre
    EXPECT_EQ(uv.u, 0);
    EXPECT_EQ(uv.v, 0);
    EXPECT_EQ(du, Vector(7, 7, 7));  // not written
    EXPECT_EQ(dv, Vector(7, 7, 7));
    DiscMethods()->uv(d, {5, 1, 0}, n, uv, &du, &dv);
    EXPECT_EQ(dv, Vector(0, 1, 0));
    // With dv = (0, 1, 0) and the normal along z, this product is (1, 0, 0).
    EXPECT_EQ(du, Cross(Vector(0, 1, 0), n));
}

TEST(Disc, MeetsThePrimitiveContract) {
    Vector n(1, 2, 2);
    // closedLimits makes the contract move its limits by one double step; otherwise the rerun
    // limited to t would find the same hit again and report it as a nearer one.
    CheckPrimitiveContract({.what = "disc",
                            .methods = DiscMethods(),
                            .data = DiscCreate(1.5, {0, 1, 0}, n),
                            .convex = true,
                            .closedLimits = true});
}

}  // namespace
