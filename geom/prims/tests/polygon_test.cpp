// The polygon: builder, winding count (concave, reversed, winding twice), the
// counting rule on rows and columns, limits, projection axis, uv and bounds.
#include "geom/prims/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

// Builds polygons from vertex lists and probes them mostly with rays parallel to an axis, so that
// one pair of coordinates decides between hit and miss. The probes pin down three rules: a nonzero
// winding count is inside whatever its sign, the outline belongs to the polygon on one side only,
// and both distance limits are inclusive. The later tests cover the projection axis, uv and
// bounds, and end with the shared contract check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The vector is gone when this returns, yet tests read p->points afterwards, so they rely on the
// polygon holding its own vertices. An empty vector arrives as a count of 0 with a pointer that
// may be null.
Polygon* Make(std::vector<Vector> v, bool flip = false) {
    return PolygonCreate(v.data(), static_cast<int>(v.size()), flip);
}

// Whether a ray straight down onto the plane z = 0 at (x, y) hits.
bool HitsAt(Polygon* poly, double x, double y) {
    // The ray starts at z = 5, so a hit on z = 0 lies at distance 5, well within the default
    // limits.
    return Intersect(PolygonMethods(), poly, MakeRay({x, y, 5}, {0, 0, -1})).hit;
}

TEST(Polygon, Table) {
    ExpectPrimitiveTable(PolygonMethods(), "polygon", true, false, false, true);
}

TEST(Polygon, BuilderKeepsTheOrderAndRefuses) {
    Polygon* p = Make({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->npoints, 4);
    EXPECT_EQ(p->points[1], Vector(1, 0, 1));
    // The order is counterclockwise seen from +z, which gives a normal along +z. The index names
    // the coordinate dropped for the inside test, here z.
    EXPECT_EQ(p->normal, Vector(0, 0, 1));
    EXPECT_EQ(p->d, 1);
    EXPECT_EQ(p->index, 2);
    Polygon* f = Make({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->normal, Vector(0, 0, -1));
    // Flipping negates normal and d together, so the plane equation still holds: -1 * z = -1 at z
    // = 1.
    EXPECT_EQ(f->d, -1);
    struct Case {
        std::vector<Vector> vertices;
        const char* message;
    };
    // The first two have fewer than three vertices. The last two have enough of them but span no
    // area, so no normal can be derived.
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, "Warning: Degenerate polygon.\n"},
        {{}, "Warning: Degenerate polygon.\n"},
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, "Warning: Degenerate polygon.\n"},
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, "Warning: Degenerate polygon.\n"},
    };
    for (const Case& c : cases) {
        Polygon* q = reinterpret_cast<Polygon*>(1);
        const std::string err = Captured([&] { q = Make(c.vertices); });
        EXPECT_EQ(q, nullptr) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Polygon, ConcaveInEitherWinding) {
    // An L: arms to the right and upward, the notch at the upper right.
    const std::vector<Vector> ell = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0},
                                     {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    // Reversing the outline changes the sign of the winding count, so an inside test that accepted
    // only positive counts would fail on this half.
    const std::vector<Vector> reversed(ell.rbegin(), ell.rend());
    for (const auto& vertices : {ell, reversed}) {
        Polygon* p = Make(vertices);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(HitsAt(p, 1.5, 0.5)) << "right arm";
        EXPECT_TRUE(HitsAt(p, 0.5, 1.5)) << "upper arm";
        EXPECT_TRUE(HitsAt(p, 0.5, 0.5)) << "corner";
        EXPECT_FALSE(HitsAt(p, 1.5, 1.5)) << "notch";
        EXPECT_FALSE(HitsAt(p, -0.5, 0.5)) << "outside";
        EXPECT_FALSE(HitsAt(p, 3, 3)) << "outside";
    }
    // The normal does depend on the vertex order, although the hits above do not.
    EXPECT_EQ(Make(ell)->normal, Vector(0, 0, 1));
    EXPECT_EQ(Make(reversed)->normal, Vector(0, 0, -1));
}

TEST(Polygon, OutlineWindingTwiceIsHitInTheMiddle) {
    // A five-pointed star drawn in one stroke: the pentagon in the middle is
    // wound twice, each point once.
    std::vector<Vector> star;
    for (int k = 0; k < 5; k++) {
        // Steps of 144 degrees from the top visit 90, 234, 18, 162 and 306 degrees, skipping a
        // neighbouring point each time, which makes the outline cross itself.
        const double a = M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({2 * std::cos(a), 2 * std::sin(a), 0});
    }
    Polygon* p = Make(star);
    ASSERT_NE(p, nullptr);
    // The count here is 2, so an even-odd rule would report a hole. The inner pentagon reaches
    // about 0.76 from the centre, which puts (0, 1.6) in the top point, wound once, and (0, -1.5)
    // in the gap below.
    EXPECT_TRUE(HitsAt(p, 0, 0)) << "centre, wound twice";
    EXPECT_TRUE(HitsAt(p, 0, 1.6)) << "top point";
    EXPECT_FALSE(HitsAt(p, 0, -1.5)) << "between the lower points";
    EXPECT_FALSE(HitsAt(p, 0, 2.5)) << "outside";
}

TEST(Polygon, PointsOnTheOutlineCountOnTheUpperAndRightSide) {
    Polygon* p = Make({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    ASSERT_NE(p, nullptr);
    // With one side of the outline counted and the other not, two such squares placed side by side
    // share an edge that belongs to just one of them: x = 2 is the right edge of this square and
    // would be the left edge of its neighbour.
    EXPECT_TRUE(HitsAt(p, 2, 1)) << "right edge";
    EXPECT_TRUE(HitsAt(p, 1, 2)) << "top edge";
    EXPECT_FALSE(HitsAt(p, 0, 1)) << "left edge";
    EXPECT_FALSE(HitsAt(p, 1, 0)) << "bottom edge";
    EXPECT_TRUE(HitsAt(p, 1, 1));
}

TEST(Polygon, LimitsParallelRaysAndNaN) {
    Polygon* p = Make({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    ASSERT_NE(p, nullptr);
    const Ray down = MakeRay({1, 1, 5}, {0, 0, -1});
    // The plane is exactly 5 away, so this call and the next one have t equal to a limit. Both are
    // hits, unlike for the plane type, which rejects t at its limits.
    EXPECT_TRUE(Intersect(PolygonMethods(), p, down, 5, HUGE_DIST).hit) << "at nearLimit";
    const HitResult atFar = Intersect(PolygonMethods(), p, down, EPSILON, 5);
    EXPECT_TRUE(atFar.hit) << "at farLimit";
    EXPECT_EQ(atFar.t, 5);
    EXPECT_FALSE(Intersect(PolygonMethods(), p, down, EPSILON, 4.9).hit);
    EXPECT_FALSE(Intersect(PolygonMethods(), p, MakeRay({-1, 1, 0}, {1, 0, 0})).hit)
        << "in the plane";
    Ray nan;
    nan.origin = Vector(1, 1, 5);
    // The fields are set directly, so the NaN direction reaches intersect without being normalised
    // first.
    nan.direction = Vector(kNaN, kNaN, kNaN);
    EXPECT_FALSE(Intersect(PolygonMethods(), p, nan).hit);
    // A NaN in x alone is enough, even though the normal has no x component: 0 times NaN is still
    // NaN.
    nan.origin = Vector(kNaN, 1, 5);
    nan.direction = Vector(0, 0, -1);
    EXPECT_FALSE(Intersect(PolygonMethods(), p, nan).hit);
}

TEST(Polygon, VerticalPolygonProjectsOntoTheOtherAxes) {
    // In the plane x = 0: index 0, tested in (y, z).
    Polygon* p = Make({{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->index, 0);
    EXPECT_TRUE(Intersect(PolygonMethods(), p, MakeRay({-5, 1, 1}, {1, 0, 0})).hit);
    EXPECT_FALSE(Intersect(PolygonMethods(), p, MakeRay({-5, 3, 1}, {1, 0, 0})).hit);
    Polygon* q = Make({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}});
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->index, 1);
    // In (x, z) the triangle covers z from 0 up to x, so (1.5, 0.5) is inside and its mirror image
    // (0.5, 1.5) is not. Mixing up the two axes between point and vertices would show here.
    EXPECT_TRUE(Intersect(PolygonMethods(), q, MakeRay({1.5, 5, 0.5}, {0, -1, 0})).hit);
    EXPECT_FALSE(Intersect(PolygonMethods(), q, MakeRay({0.5, 5, 1.5}, {0, -1, 0})).hit);
}

TEST(Polygon, NormalUVAndBounds) {
    Polygon* p = Make({{0, 0, 1}, {2, 0, 1}, {2, 3, 2}});
    ASSERT_NE(p, nullptr);
    Vector n, g;
    // The point is slightly off the plane, which does not matter: the normal is the same over the
    // whole polygon.
    EXPECT_EQ(PolygonMethods()->normal(p, {1, 1, 1.3}, n, g), 0);
    EXPECT_EQ(n, p->normal);
    EXPECT_EQ(g, p->normal);
    UV uv;
    Vector du, dv;
    PolygonMethods()->uv(p, {1.5, 0.5, 1.2}, n, uv, &du, &dv);
    // u and v are simply the x and y of the position, the two coordinates kept for index 2. The
    // derivatives are those axes themselves, although this polygon is tilted and (0, 1, 0) does
    // not lie in its plane.
    EXPECT_EQ(uv.u, 1.5);
    EXPECT_EQ(uv.v, 0.5);
    EXPECT_EQ(du, Vector(1, 0, 0));
    EXPECT_EQ(dv, Vector(0, 1, 0));
    Bounds b;
    PolygonMethods()->bounds(p, b);
    EXPECT_EQ(b.low, Vector(0, 0, 1));
    EXPECT_EQ(b.high, Vector(2, 3, 2));
}

TEST(Polygon, MeetsThePrimitiveContract) {
    // closedLimits matches the inclusive limits tested above. uvUnbounded is set because uv is a
    // raw coordinate pair, which for the L shape below reaches 2.
    CheckPrimitiveContract({.what = "square",
                            .methods = PolygonMethods(),
                            .data = Make({{0, 0, 0.5}, {1, 0, 0.5}, {1, 1, 0.6}, {0, 1, 0.6}}),
                            .convex = true,
                            .closedLimits = true,
                            .uvUnbounded = true});
    CheckPrimitiveContract(
        {.what = "L shape",
         .methods = PolygonMethods(),
         .data = Make({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}),
         .convex = true,  // flat: a ray leaving the plane cannot come back
         .closedLimits = true,
         .uvUnbounded = true});
    // Vertices out of one plane: the hits lie on the fitted plane, which here
    // passes a whole unit below the lowest vertex at (1, 0), and the bounds must
    // still hold them.
    CheckPrimitiveContract(
        {.what = "quad out of plane",
         .methods = PolygonMethods(),
         .data = Make({{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, 1}}),
         .convex = true,
         .closedLimits = true,
         .uvUnbounded = true});
}

}  // namespace
