// The torus: builder, the quartic's roots through the hole, the tube and from
// inside, a tilted torus, normal and parameterisation.
#include "geom/prims/torus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

// Checks the torus against surface points that can be worked out by hand. R is the radius of the
// ring and r that of the tube around it, so a ray can cross the surface up to four times and the
// tests ask which crossing is reported. Most tables run through RunCases, which normalises
// directions and tolerates 1e-7; the rays from far away have a loop of their own with a wider
// tolerance. The last tests cover tilted axes, uv and the shared contract.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Torus, Table) {
    // The torus is solid and still has no entersAt slot, so isSolid alone does not promise one.
    ExpectPrimitiveTable(TorusMethods(), "torus", true, true, false, true);
}

TEST(Torus, BuilderRefusals) {
    struct Case {
        double R, r;
        Vector axis;
        const char* message;
    };
    // Both radii have a lower limit, and a zero axis has its own message. The huge R is refused as
    // well: its fourth power, 1e400, is beyond the double range.
    const Case cases[] = {
        {9e-6, 0.5, {0, 0, 1}, "Warning: Degenerate torus.\n"},
        {2, 0, {0, 0, 1}, "Warning: Degenerate torus.\n"},
        {2, -0.5, {0, 0, 1}, "Warning: Degenerate torus.\n"},
        {2, 0.5, {0, 0, 0}, "Warning: Degenerate torus normal.\n"},
        {1e100, 0.5, {0, 0, 1}, "Warning: Degenerate torus.\n"},
    };
    for (const Case& c : cases) {
        Torus* t = reinterpret_cast<Torus*>(1);
        const std::string err = Captured([&] { t = TorusCreate(c.R, c.r, {0, 0, 0}, c.axis); });
        EXPECT_EQ(t, nullptr) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Shared by RunCases and several tests, so it stands outside them. t is a distance along the
// normalised direction and is compared only for hits, so rows that miss just carry 0.
struct Case {
    const char* what;
    Vector origin, direction;
    double nearLimit, farLimit;
    bool hit;
    double t;
};

void RunCases(Torus* tor, const Case* cases, int n) {
    for (int i = 0; i < n; i++) {
        const Case& c = cases[i];
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // Looking at x alone is enough for these tables, whose NaN direction has NaN in x. The row
        // with a NaN origin still gets a unit direction.
        if (!std::isnan(c.direction.x)) VecUnit(ray.direction);
        const HitResult r = Intersect(TorusMethods(), tor, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-7) << c.what;
        }
    }
}

TEST(Torus, RootsThroughTheHoleTheTubeAndFromInside) {
    Torus* tor = TorusCreate(2, 0.5, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(tor, nullptr);
    // The ring spans 1.5 to 2.5 from the axis. Along x from -10 the crossings are at 7.5, 8.5,
    // 11.5 and 12.5, so nearLimit 9 skips the first tube and gives 11.5. The oblique ray passes z
    // = 0 at x = 1, inside the hole. The farLimit of 7.5 equals the first root and must give a
    // miss.
    const Case cases[] = {
        {"down the axis through the hole", {0, 0, 10}, {0, 0, -1}, EPSILON, HUGE_DIST, false, 0},
        {"obliquely through the hole", {0, 0, 10}, {0.1, 0, -1}, EPSILON, HUGE_DIST, false, 0},
        {"edge-on through both sides: the nearer entry",
         {-10, 0, 0},
         {1, 0, 0},
         EPSILON,
         HUGE_DIST,
         true,
         7.5},
        {"edge-on along y", {0, -10, 0}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 7.5},
        {"edge-on just above the tube", {-10, 0, 0.501}, {1, 0, 0}, EPSILON, HUGE_DIST, false, 0},
        {"straight down onto the top of the tube",
         {2, 0, 10},
         {0, 0, -1},
         EPSILON,
         HUGE_DIST,
         true,
         9.5},
        {"from inside the tube: its exit", {2, 0, 0}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 0.5},
        {"past the first tube: the far side's entry",
         {-10, 0, 0},
         {1, 0, 0},
         9,
         HUGE_DIST,
         true,
         11.5},
        {"beyond farLimit", {-10, 0, 0}, {1, 0, 0}, EPSILON, 7.5, false, 0},
        {"NaN direction", {-10, 0, 0}, {kNaN, kNaN, kNaN}, EPSILON, HUGE_DIST, false, 0},
        {"NaN origin", {-10, kNaN, 0}, {1, 0, 0}, EPSILON, HUGE_DIST, false, 0},
    };
    // The division yields the number of rows only while cases is still an array; inside RunCases
    // it is a pointer.
    RunCases(tor, cases, sizeof cases / sizeof cases[0]);
}

TEST(Torus, RaysFromFarAway) {
    // From 1e5 away the quartic from the ray's origin would lose the roots in
    // rounding; the hits must still be where the shape is.
    Torus* tor = TorusCreate(2, 0.5, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(tor, nullptr);
    // With the origin 1e5 away, terms of the fourth power reach 1e20, where a double is off by
    // about 1e4, far more than the size of the tube. In the last row the ray passes through the
    // tube's centre at (-2, 0, 0) after sqrt(2) * 1e5 and enters 0.5 before that.
    const Case cases[] = {
        {"edge-on", {-1e5, 0, 0}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 1e5 - 2.5},
        {"down onto the tube", {2, 0, 1e5}, {0, 0, -1}, EPSILON, HUGE_DIST, true, 1e5 - 0.5},
        {"down the axis", {0, 0, 1e5}, {0, 0, -1}, EPSILON, HUGE_DIST, false, 0},
        {"obliquely through the middle of the tube", {-2 - 1e5, 0, 1e5}, {1, 0, -1}, EPSILON,
         HUGE_DIST, true, std::sqrt(2.0) * 1e5 - 0.5},
    };
    // Not RunCases, because distances of this size are held to 1e-6 instead of 1e-7.
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        VecUnit(ray.direction);
        const HitResult r = Intersect(TorusMethods(), tor, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-6) << c.what;
        }
    }
}

TEST(Torus, RayTowardTheTubeTopFromAbove) {
    // From (0, 0, 10) toward (2, 0, 0): the hit is on the top of the tube, close
    // to (2, 0, 0.5), where the normal is close to +z.
    Torus* tor = TorusCreate(2, 0.5, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(tor, nullptr);
    const Ray ray = MakeRay({0, 0, 10}, {2, 0, -10});
    const HitResult r = Intersect(TorusMethods(), tor, ray);
    ASSERT_TRUE(r.hit);
    const Vector p = ray.origin + r.t * ray.direction;
    const double rho = std::hypot(p.x, p.y);
    // rho - 2 and z are the offsets from the ring's centre line, so their length has to be the
    // tube radius.
    EXPECT_NEAR(std::hypot(rho - 2, p.z), 0.5, 1e-9) << "on the surface";
    EXPECT_NEAR(p.x, 2, 0.15);
    EXPECT_NEAR(p.z, 0.5, 0.05);
    Vector n, g;
    TorusMethods()->normal(tor, p, n, g);
    // The hit has y = 0, so the nearest point of the centre line is (2, 0, 0), and the offset from
    // it divided by r is the unit normal. The hit is near (1.90, 0, 0.49), which makes n.z about
    // 0.98.
    ExpectVecNear(n, Vector(p.x - 2, 0, p.z) / 0.5, 1e-9, "normal from the tube centre");
    EXPECT_GT(n.z, 0.9);
}

TEST(Torus, SpindleTorusIsAccepted) {
    // R = 0.5, r = 1: the tube crosses the axis at z = +-sqrt(0.75). At rho = 0.2
    // the top of the surface is at z^2 = 0.71 + 0.2.
    Torus* tor = TorusCreate(0.5, 1, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(tor, nullptr);
    // At rho = 0.2 the offset from the centre line is 0.2 - 0.5 = -0.3, leaving z * z = 1 - 0.09 =
    // 0.91. From the side the surface starts at R + r = 1.5, hence 8.5.
    const Case cases[] = {
        {"down next to the axis",
         {0.2, 0, 10},
         {0, 0, -1},
         EPSILON,
         HUGE_DIST,
         true,
         10 - std::sqrt(0.91)},
        {"from the side", {-10, 0, 0}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 8.5},
    };
    RunCases(tor, cases, sizeof cases / sizeof cases[0]);
    // On the axis the position has no direction around it: u is 0, not NaN.
    UV uv;
    Vector du, dv;
    TorusMethods()->uv(tor, {0, 0, std::sqrt(0.75)}, {0, 0, 1}, uv, &du, &dv);
    EXPECT_EQ(uv.u, 0);
    EXPECT_FALSE(std::isnan(uv.v));
    EXPECT_FALSE(std::isnan(du.x) || std::isnan(dv.x));
}

TEST(Torus, TiltedAndMovedTorus) {
    // Axis along x, centre (1, 2, 3): the ring lies in the plane x = 1.
    Torus* tor = TorusCreate(2, 0.5, {1, 2, 3}, {3, 0, 0});
    ASSERT_NE(tor, nullptr);
    // The second ray meets the ring at y = 2 + 2 and enters the tube at x = 0.5. The third meets
    // the outer edge at z = 3 - 2.5 = 0.5. Both therefore travel 10.5.
    const Case cases[] = {
        {"along the axis through the hole", {-10, 2, 3}, {1, 0, 0}, EPSILON, HUGE_DIST, false, 0},
        {"along the axis through the tube", {-10, 4, 3}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 10.5},
        {"in the ring's plane", {1, 2, -10}, {0, 0, 1}, EPSILON, HUGE_DIST, true, 10.5},
    };
    RunCases(tor, cases, sizeof cases / sizeof cases[0]);
    Vector n, g;
    TorusMethods()->normal(tor, {1, 2, 5.5}, n, g);
    ExpectVecNear(n, {0, 0, 1}, 1e-12, "outer equator normal");
    EXPECT_EQ(g, n);
    Bounds b;
    TorusMethods()->bounds(tor, b);
    // The box fits the tilt: along the axis it reaches only r = 0.5 from the centre, across it R +
    // r = 2.5.
    ExpectVecNear(b.low, {0.5, -0.5, 0.5}, 1e-12, "low");
    ExpectVecNear(b.high, {1.5, 4.5, 5.5}, 1e-12, "high");
}

TEST(Torus, UVAroundTheRingAndAroundTheTube) {
    Torus* tor = TorusCreate(2, 0.5, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(tor, nullptr);
    struct UVCase {
        const char* what;
        Vector p, n;
        double u, v;
    };
    // u is the angle about the axis as a fraction of a turn, starting at +x. v runs around the
    // tube from the inner equator: 0.25 at the bottom, 0.5 at the outer equator, 0.75 at the top.
    const UVCase cases[] = {
        {"+y side, outer equator", {0, 2.5, 0}, {0, 1, 0}, 0.25, 0.5},
        {"+x side, inner equator", {1.5, 0, 0}, {-1, 0, 0}, 0, 0},
        {"-x side, top of the tube", {-2, 0, 0.5}, {0, 0, 1}, 0.5, 0.75},
        {"-y side, bottom of the tube", {0, -2, -0.5}, {0, 0, -1}, 0.75, 0.25},
    };
    for (const UVCase& c : cases) {
        UV uv;
        Vector du, dv;
        TorusMethods()->uv(tor, c.p, c.n, uv, &du, &dv);
        EXPECT_NEAR(uv.u, c.u, 1e-12) << c.what;
        EXPECT_NEAR(uv.v, c.v, 1e-12) << c.what;
        EXPECT_NEAR(Length(du), 1, 1e-12) << c.what;
        EXPECT_NEAR(Dot(du, c.n), 0, 1e-12) << c.what;
        // This fixes the handedness of the basis. At the +y side n is +y; with du toward growing
        // u, which is -x, the product is +z, the way v grows from the outer equator to the top.
        ExpectVecNear(dv, Cross(c.n, du), 1e-12, c.what);
    }
}

TEST(Torus, MeetsThePrimitiveContract) {
    // convex stays unset because a ray can leave the tube and enter it again on the far side.
    // closedLimits stays unset too, in line with the miss at farLimit above.
    CheckPrimitiveContract({.what = "torus",
                            .methods = TorusMethods(),
                            .data = TorusCreate(2, 0.5, {1, 0, 0}, {1, 1, 0})});
    CheckPrimitiveContract({.what = "spindle torus",
                            .methods = TorusMethods(),
                            .data = TorusCreate(0.5, 1, {0, 0, 0}, {0, 0, 1})});
}

}  // namespace
