// The box: builder, the box test as intersection, faces and edges, enter test.
#include "geom/prims/box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"

namespace {

// Exercises the box through BoxCreate and the method table that BoxMethods() returns. Most tests
// build a box, stop at ASSERT_NE if the builder gave null, and then compare results with values
// that follow by hand from the corners. The intersection and normal tests are tables of cases, so
// a new situation is a new row. The last test passes a box to CheckPrimitiveContract, which shoots
// generated rays at it and checks general rules instead of particular distances.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Box, Table) {
    ExpectPrimitiveTable(BoxMethods(), "box", false, true, true, false);
}

TEST(Box, CornersInAnyOrderMakeTheSameBox) {
    // The third pair mixes low and high values within each corner, so swapping whole corners is
    // not enough: x, y and z must be ordered separately. (-1, 4, 5) and (3, 2, 0) have to give low
    // (-1, 2, 0) and high (3, 4, 5).
    for (auto [a, b] : {std::pair{Vector(-1, 2, 0), Vector(3, 4, 5)},
                        std::pair{Vector(3, 4, 5), Vector(-1, 2, 0)},
                        std::pair{Vector(-1, 4, 5), Vector(3, 2, 0)}}) {
        Box* box = BoxCreate(a, b);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->bounds.low, Vector(-1, 2, 0));
        EXPECT_EQ(box->bounds.high, Vector(3, 4, 5));
        Bounds out;
        BoxMethods()->bounds(box, out);
        EXPECT_EQ(out.low, box->bounds.low);
        EXPECT_EQ(out.high, box->bounds.high);
    }
}

TEST(Box, BuilderRefusals) {
    struct Case {
        Vector a, b;
        const char* message;
    };
    // One side that is too thin is enough for a refusal, even when the other two have length 1.
    const Case cases[] = {
        {{0, 0, 0}, {1, 1e-6, 1}, "Warning: Degenerate box.\n"},
        {{0, 0, 0}, {0, 1, 1}, "Warning: Degenerate box.\n"},
    };
    for (const Case& c : cases) {
        // Starts as a non-null dummy, never dereferenced, so that the null check below proves the
        // builder's result was assigned.
        Box* box = reinterpret_cast<Box*>(1);
        const std::string err = Captured([&] { box = BoxCreate(c.a, c.b); });
        EXPECT_EQ(box, nullptr);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Just above the tolerance is a box.
    EXPECT_NE(BoxCreate({0, 0, 0}, {1, 2e-5, 1}), nullptr);
}

TEST(Box, IntersectionIsTheEntryOrTheExitFace) {
    Box* box = BoxCreate({-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* what;
        Vector origin, direction;
        double nearLimit, farLimit;
        bool hit;
        double t;
    };
    const double s3 = std::sqrt(3.0);
    // Both limits matter to the choice of face. From y = -5 the box is entered at t = 4 and left
    // at t = 6: a near limit of 4.5 rules out the entry and yields 6, while a far limit of exactly
    // 4 yields a miss, since a hit must lie strictly below it.
    const Case cases[] = {
        {"front face", {0, -5, 0}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 4},
        {"from inside: the exit face", {0, 0, 0}, {1, 0, 0}, EPSILON, HUGE_DIST, true, 1},
        {"grazing the edge x = 1, z = 1", {1, -5, 1}, {0, 1, 0}, EPSILON, HUGE_DIST, true, 4},
        {"beside the edge", {1.001, -5, 1}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"through the corner", {-3, -3, -3}, {1, 1, 1}, EPSILON, HUGE_DIST, true, 2 * s3},
        {"touching only the edge x = 1, y = -1",
         {2, 0, 0},
         {-1, -1, 0},
         EPSILON,
         HUGE_DIST,
         true,
         std::sqrt(2.0)},
        {"passing the edge outside", {2.001, 0, 0}, {-1, -1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"beyond farLimit", {0, -5, 0}, {0, 1, 0}, EPSILON, 3.9, false, 0},
        {"entry equal to farLimit", {0, -5, 0}, {0, 1, 0}, EPSILON, 4, false, 0},
        {"box behind", {0, 5, 0}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
        {"past the entry: the exit", {0, -5, 0}, {0, 1, 0}, 4.5, HUGE_DIST, true, 6},
        {"NaN direction", {0, -5, 0}, {kNaN, kNaN, kNaN}, EPSILON, HUGE_DIST, false, 0},
        {"NaN origin", {kNaN, 0, 0}, {0, 1, 0}, EPSILON, HUGE_DIST, false, 0},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // The expected t values are distances, so the direction must have unit length: (1, 1, 1)
        // from (-3, -3, -3) reaches the corner at 2 * sqrt(3), not at 2. A NaN direction is passed
        // on as it is.
        if (!std::isnan(c.direction.x)) VecUnit(ray.direction);
        const HitResult r = Intersect(BoxMethods(), box, ray, c.nearLimit, c.farLimit);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit && r.hit) {
            EXPECT_NEAR(r.t, c.t, 1e-12) << c.what;
        }
    }
}

TEST(Box, NormalOfTheFirstMatchingFace) {
    Box* box = BoxCreate({-1, -2, -3}, {1, 2, 3});
    ASSERT_NE(box, nullptr);
    struct Case {
        Vector position, normal;
    };
    // A point on an edge or corner matches several faces, and the expected normal is that of one
    // face, not an average. These rows fix the order in which faces win, so reordering the face
    // tests in the box code would break them.
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}},
        {{-1, 0, 0}, {-1, 0, 0}},
        {{0, 2, 0}, {0, 1, 0}},
        {{0, -2, 0}, {0, -1, 0}},
        {{0, 0, 3}, {0, 0, 1}},
        {{0, 0, -3}, {0, 0, -1}},
        {{1, 2, 3}, {1, 0, 0}},             // corner: +x comes first
        {{0, -2, 3}, {0, -1, 0}},           // edge: -y before +z
        {{0.5, 1, -3 + 5e-6}, {0, 0, -1}},  // within EPSILON of a face
    };
    for (const Case& c : cases) {
        Vector n, g;
        EXPECT_EQ(BoxMethods()->normal(box, c.position, n, g), 0);
        EXPECT_EQ(n, c.normal);
        EXPECT_EQ(g, c.normal);
    }
    // The nines make sure that the zero vector expected below was really written. The centre lies
    // on no face, which gives a warning and a zero normal, so a caller cannot count on unit length
    // there.
    Vector n(9, 9, 9), g;
    const std::string err = Captured([&] { BoxMethods()->normal(box, {0, 0, 0}, n, g); });
    EXPECT_NE(err.find("Warning: Confusion in nrmbox!\n"), std::string::npos) << err;
    EXPECT_EQ(n, Vector(0, 0, 0));
}

TEST(Box, EntersLooksAtTheSegmentStart) {
    Box* box = BoxCreate({-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(box, nullptr);
    const Ray ray = MakeRay({0, -5, 0}, {0, 1, 0});
    // The third argument sets the point that is examined: just past the origin, near y = -5, is
    // outside and gives 1, while 5 along the same ray is (0, 0, 0), inside, and gives 0.
    EXPECT_EQ(BoxMethods()->entersAt(box, ray, EPSILON, 4), 1);
    EXPECT_EQ(BoxMethods()->entersAt(box, ray, 5, 6), 0);  // starts at the centre
    const Ray inside = MakeRay({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(BoxMethods()->entersAt(box, inside, EPSILON, 1), 0);
}

TEST(Box, MeetsThePrimitiveContract) {
    // Setting convex adds the check that rays leaving a hit on the normal's side meet nothing
    // more. closedLimits stays false because the box rejects a hit exactly at a limit.
    CheckPrimitiveContract({.what = "box",
                            .methods = BoxMethods(),
                            .data = BoxCreate({-1, -2, -0.5}, {1, 2, 0.5}),
                            .convex = true});
}

}  // namespace
