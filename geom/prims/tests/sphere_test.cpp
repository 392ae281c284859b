// The sphere: builder, roots and limits, normal, enter test, parameterisation, bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "geom/prims/sphere.h"
#include "geom/prims/tests/contract.h"
#include "geom/tests/helpers.h"

namespace {

// Tests the sphere by calling the slots of its method table directly, with its own counter checks
// around intersect. SphereCreate has three outcomes covered here: a sphere, null with a warning
// for a radius that is too small, and the end of the process for numbers that are not finite. Rays
// then probe which of the two roots is reported between strict limits, and the remaining tests
// check normal, segment start, uv and bounds against values worked out by hand.
TEST(Sphere, TableHasTheSlotsOfAPrimitive) {
    const ObjectMethods* m = SphereMethods();
    ASSERT_EQ(m, SphereMethods());  // one shared table
    EXPECT_STREQ(m->name(), "sphere");
    EXPECT_TRUE(m->boxFirst);
    EXPECT_TRUE(m->isSolid);
    EXPECT_TRUE(m->intersect && m->normal && m->entersAt && m->uv && m->stats && m->bounds);
    EXPECT_EQ(m->methods, &SphereMethods);
    EXPECT_EQ(m->intersectAggregate, nullptr);
    EXPECT_EQ(m->adopt, nullptr);
}

TEST(Sphere, MeetsThePrimitiveContract) {
    struct Case {
        const char* what;
        double radius;
        Vector center;
    };
    // The small sphere is a hard case for rounding: its squared distance from the origin is 1749
    // while its squared radius is 1e-6.
    for (const Case& c : {Case{"unit sphere at the origin", 1, {0, 0, 0}},
                          Case{"off-centre sphere", 2.5, {1, -2, 3}},
                          Case{"small sphere far out", 1e-3, {40, 10, -7}},
                          Case{"ground-sized sphere", 1000, {0, 0, -1000}}}) {
        // The extra ray starts one radius to the side and five radii below the centre, so it
        // touches the sphere at distance 5 * radius at any size. For the ground-sized sphere it
        // runs from (1000, 0, -6000) to (1000, 0, -1000).
        CheckPrimitiveContract(
            {.what = c.what, .methods = SphereMethods(), .data = SphereCreate(c.radius, c.center),
             .convex = true},
            {MakeRay(c.center + Vector(c.radius, 0, -5 * c.radius), {0, 0, 1})});  // tangent
    }
}

TEST(Sphere, BuilderRejectsRadiiBelowTolerance) {
    struct Case {
        double radius;
        bool accepted;
    };
    // 1e-5 itself is accepted and 9.9e-6 is not, so the smallest allowed radius is inclusive. A
    // negative radius is refused rather than taken by its absolute value.
    for (const Case c : {Case{1e-5, true}, Case{2.5, true}, Case{0, false}, Case{-1, false},
                         Case{9.9e-6, false}}) {
        testing::internal::CaptureStderr();
        Sphere* s = SphereCreate(c.radius, {1, 2, 3});
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            ASSERT_NE(s, nullptr) << c.radius;
            EXPECT_EQ(s->radius, c.radius);
            EXPECT_EQ(s->center, Vector(1, 2, 3));
            // A successful build has to be silent, so the whole output is compared here, not
            // searched.
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(s, nullptr) << c.radius;
            EXPECT_NE(err.find("Warning: Degenerate sphere.\n"), std::string::npos) << err;
        }
    }
}

// The DeathTest ending makes the test framework run this suite ahead of the ordinary ones.
TEST(SphereDeathTest, BuilderRefusesNumbersThatAreNotFinite) {
    struct Case {
        double radius;
        Vector center;
    };
    for (const Case c : {Case{NAN, {0, 0, 0}}, Case{INFINITY, {0, 0, 0}}, Case{1, {NAN, 0, 0}},
                         Case{1, {0, -INFINITY, 0}}, Case{1, {0, 0, NAN}}}) {
        // The builder ends the process with code 1 here instead of returning null, so the call
        // runs in a child process and the loop can go on. The last argument is a regular
        // expression, hence the escaped full stop.
        EXPECT_EXIT(SphereCreate(c.radius, c.center), testing::ExitedWithCode(1),
                    "Error: Sphere with a radius or centre that is not a finite number\\.\n");
    }
}

// A ray with a NaN anywhere (origin, direction, limits) is a miss.
TEST(Sphere, NaNRaysMiss) {
    Sphere* s = SphereCreate(2, {0, 0, 1});
    ASSERT_NE(s, nullptr);
    const ObjectMethods* m = SphereMethods();
    struct Case {
        Vector origin, direction;
        double nearLimit, farLimit;
    };
    // Comparisons with NaN are false, so a limit test written as "reject if t is too small" would
    // let a NaN limit through. The NaN nearLimit is tried from outside, with roots 3 and 7, and
    // from the centre, with roots -2 and 2.
    for (const Case c : {Case{{NAN, 0, 1}, {1, 0, 0}, 0, HUGE_DIST},
                         Case{{0, 0, NAN}, {0, 0, 1}, 0, HUGE_DIST},
                         Case{{-5, 0, 1}, {NAN, 0, 0}, 0, HUGE_DIST},
                         Case{{0, 0, 1}, {NAN, NAN, NAN}, 0, HUGE_DIST},
                         Case{{-5, 0, 1}, {1, 0, 0}, NAN, HUGE_DIST},
                         Case{{0, 0, 1}, {1, 0, 0}, NAN, HUGE_DIST},
                         Case{{-5, 0, 1}, {1, 0, 0}, 0, NAN}}) {
        Ray ray = MakeRay(c.origin, c.direction);
        double far = c.farLimit;
        EXPECT_EQ(m->intersect(s, ray, c.nearLimit, far), 0);
        // NaN is not equal to itself, so an untouched NaN farLimit needs the second half of this
        // condition.
        EXPECT_TRUE(far == c.farLimit || (std::isnan(far) && std::isnan(c.farLimit)));
    }
}

TEST(Sphere, IntersectionTakesTheRightRootWithinTheLimits) {
    // Radius 2 at (0, 0, 1).
    Sphere* s = SphereCreate(2, {0, 0, 1});
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* what;
        Vector origin, direction;
        double nearLimit, farLimit;
        bool hit;
        double t;
    };
    // From (0, 0, -5) the centre is 6 away, so the roots are 4 and 8. With nearLimit 4 the near
    // root is excluded and 8 is reported; with nearLimit 9 neither is left. The oblique start
    // inside solves 1 + t * t = 4, and the diagonal ray has its centre at sqrt(75), less the
    // radius 2.
    const Case cases[] = {
        {"outside: near root", {0, 0, -5}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 4},
        {"start at the centre: far root", {0, 0, 1}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 2},
        {"start inside, oblique", {1, 0, 1}, {0, 1, 0}, EPSILON, HUGE_DIST, true, std::sqrt(3.0)},
        {"near root equal to nearLimit: far root", {0, 0, -5}, {0, 0, 1}, 4, HUGE_DIST, true, 8},
        {"near root beyond farLimit: miss", {0, 0, -5}, {0, 0, 1}, EPSILON, 3.5, false, 0},
        {"near root equal to farLimit: miss", {0, 0, -5}, {0, 0, 1}, EPSILON, 4, false, 0},
        {"far root equal to farLimit: miss", {0, 0, 1}, {0, 0, 1}, EPSILON, 2, false, 0},
        {"tangent ray", {2, 0, -5}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 6},
        {"passes beside", {2.001, 0, -5}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
        {"sphere behind the ray", {0, 0, 5}, {0, 0, 1}, EPSILON, HUGE_DIST, false, 0},
        {"both roots behind nearLimit", {0, 0, -5}, {0, 0, 1}, 9, HUGE_DIST, false, 0},
        {"diagonal from outside", {-5, -5, -4}, {1, 1, 1}, EPSILON, HUGE_DIST, true,
         std::sqrt(75.0) - 2},
    };
    const ObjectMethods* m = SphereMethods();
    for (const Case& c : cases) {
        const Ray ray = MakeRay(c.origin, c.direction);
        double far = c.farLimit;
        unsigned long tests0, hits0, tests1, hits1;
        // The counters are running totals, so only the difference across the call says anything
        // about this ray.
        m->stats(tests0, hits0);
        // far goes in as the upper limit and comes back as the hit distance, which is why each
        // case starts from a fresh copy.
        const int r = m->intersect(s, ray, c.nearLimit, far);
        m->stats(tests1, hits1);
        EXPECT_EQ(r, c.hit ? 1 : 0) << c.what;
        EXPECT_EQ(tests1, tests0 + 1) << c.what;
        EXPECT_EQ(hits1, hits0 + (c.hit ? 1 : 0)) << c.what;
        if (c.hit)
            EXPECT_NEAR(far, c.t, 1e-12) << c.what;
        else
            EXPECT_EQ(far, c.farLimit) << c.what;  // untouched on a miss
    }
}

TEST(Sphere, NormalIsTheUnitRadiusDirection) {
    Sphere* s = SphereCreate(3, {1, 1, 1});
    ASSERT_NE(s, nullptr);
    Vector n, g;
    // The point is 3 below the centre along y, so dividing by the radius gives exactly -1 and the
    // comparison needs no tolerance.
    EXPECT_EQ(SphereMethods()->normal(s, {1, -2, 1}, n, g), 0);
    EXPECT_EQ(n, Vector(0, -1, 0));
    EXPECT_EQ(g, n);
    SphereMethods()->normal(s, {1 + 3 / std::sqrt(2.0), 1, 1 + 3 / std::sqrt(2.0)}, n, g);
    EXPECT_NEAR(n.x, 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(n.z, 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(Length(n), 1, 1e-12);
}

TEST(Sphere, EntersLooksOnlyAtTheSegmentStart) {
    Sphere* s = SphereCreate(1, {0, 0, 0});
    ASSERT_NE(s, nullptr);
    const ObjectMethods* m = SphereMethods();
    // The surface is crossed at distances 4 and 6. Only the third argument decides: EPSILON and
    // 6.5 are positions outside, 4.5 is z = -0.5 and inside. The end of the segment makes no
    // difference.
    const Ray ray = MakeRay({0, 0, -5}, {0, 0, 1});
    EXPECT_EQ(m->entersAt(s, ray, EPSILON, 4), 1);  // entering hit
    EXPECT_EQ(m->entersAt(s, ray, EPSILON, 6), 1);  // the exit, but the start is outside
    EXPECT_EQ(m->entersAt(s, ray, 4.5, 6), 0);      // segment starts inside
    EXPECT_EQ(m->entersAt(s, ray, 6.5, 7), 1);      // starts past the sphere
}

TEST(Sphere, UVAroundTheAxisAndFromPoleToPole) {
    const double r = 2;
    const Vector c(1, -1, 3);
    Sphere* s = SphereCreate(r, c);
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* what;
        Vector d;  // direction from the centre
        double u, v;
    };
    // u is the angle about the z axis from +x toward +y, as a fraction of a full turn; v is the
    // angle from the -z pole, as a fraction of a half turn. 45 degrees above the equator is 135 /
    // 180 = 0.75. The seam lies at +x: y = 0 gives u = 1, while a slightly positive y gives about
    // 0.00016.
    const Case cases[] = {
        {"-z pole", {0, 0, -1}, 0, 0},
        {"+z pole", {0, 0, 1}, 0, 1},
        {"+y", {0, 1, 0}, 0.25, 0.5},
        {"-x", {-1, 0, 0}, 0.5, 0.5},
        {"-y", {0, -1, 0}, 0.75, 0.5},
        {"+x (d.y = 0)", {1, 0, 0}, 1, 0.5},
        {"+x, a little above +y side", {1, 1e-3, 0}, 1e-3 / (2 * M_PI), 0.5},
        {"45 degrees up over +y", {0, 1, 1}, 0.25, 0.75},
    };
    for (const Case& k : cases) {
        Vector d = k.d;
        VecUnit(d);
        UV uv;
        // Null for both derivatives is allowed: a caller may want the coordinates alone.
        SphereMethods()->uv(s, c + r * d, d, uv, nullptr, nullptr);
        EXPECT_NEAR(uv.u, k.u, 1e-7) << k.what;
        EXPECT_NEAR(uv.v, k.v, 1e-7) << k.what;
    }
}

TEST(Sphere, UVDerivativesFollowUAndV) {
    Sphere* s = SphereCreate(2, {0, 0, 0});
    ASSERT_NE(s, nullptr);
    UV uv;
    Vector dpdu, dpdv;
    SphereMethods()->uv(s, {0, 2, 0}, {0, 1, 0}, uv, &dpdu, &dpdv);
    // At +y, u grows toward -x and v toward +z.
    EXPECT_NEAR(dpdu.x, -1, 1e-12);
    EXPECT_NEAR(dpdu.y, 0, 1e-12);
    EXPECT_NEAR(dpdv.z, 1, 1e-12);
    // The vectors give directions, not rates: along v the true derivative would have length pi *
    // 2, about 6.28, for this radius.
    EXPECT_NEAR(Length(dpdv), 1, 1e-12);
}

TEST(Sphere, BoundsAreTheEnclosingCube) {
    Sphere* s = SphereCreate(0.5, {1, 2, -3});
    ASSERT_NE(s, nullptr);
    Bounds b;
    SphereMethods()->bounds(s, b);
    // Centre plus or minus radius involves only multiples of 0.5, which doubles hold exactly, so
    // the corners can be compared for equality.
    EXPECT_EQ(b.low, Vector(0.5, 1.5, -3.5));
    EXPECT_EQ(b.high, Vector(1.5, 2.5, -2.5));
}

}  // namespace
