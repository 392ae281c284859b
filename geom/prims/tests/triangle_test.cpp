// The triangle: builder in its three forms (flip, consistency, refusals), the
// barycentric inside test, interpolated normals, parameterisation and the uv
// basis.
#include "geom/prims/triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/prims/tests/contract.h"
#include "geom/prims/tests/prim_test_util.h"
#include "render/messages.h"

namespace {

// Tests the triangle mainly on one right triangle in the plane z = 0, where the barycentric
// weights can be read off the coordinates: x / 2 for p2, y / 2 for p3 and the rest for p1. Flat
// builds it without vertex normals, Smooth with them, and direct calls to TriangleCreate cover uv
// pairs and refusals. Two kinds of state need care: the builder writes normalised vertex normals
// back to its caller, and SetMessageQuiet is a global switch that each test using it turns off
// again.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Vector P1(0, 0, 0), P2(2, 0, 0), P3(0, 2, 0);

// The null pointers are the three vertex normals and the three uv pairs, none of which the flat
// form needs.
Triangle* Flat(bool flip = false) {
    return TriangleCreate(0, P1, P2, P3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          flip);
}

// The normals come in by value, so the builder's in-place normalising changes these copies and
// leaves the caller's vectors alone.
Triangle* Smooth(Vector n1, Vector n2, Vector n3, bool flip = false) {
    return TriangleCreate(1, P1, P2, P3, &n1, &n2, &n3, nullptr, nullptr, nullptr, flip);
}

bool HitsAt(Triangle* tri, double x, double y) {
    return Intersect(TriangleMethods(), tri, MakeRay({x, y, 5}, {0, 0, -1})).hit;
}

TEST(Triangle, Table) {
    ExpectPrimitiveTable(TriangleMethods(), "triangle", true, false, false, true);
}

TEST(Triangle, InsideEdgesAndVerticesCount) {
    Triangle* tri = Flat();
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->normal, Vector(0, 0, 1));
    EXPECT_TRUE(HitsAt(tri, 0.5, 0.5));
    // A weight of zero still counts as inside, so a point on an edge or a vertex is a hit. The
    // polygon differs: there only the upper and right side of the outline count.
    EXPECT_TRUE(HitsAt(tri, 1, 0)) << "edge p1 p2";
    EXPECT_TRUE(HitsAt(tri, 1, 1)) << "edge p2 p3";
    EXPECT_TRUE(HitsAt(tri, 2, 0)) << "vertex p2";
    EXPECT_TRUE(HitsAt(tri, 0, 0)) << "vertex p1";
    // The weights of p2 and p3 are 0.505 each, which leaves -0.01 for p1.
    EXPECT_FALSE(HitsAt(tri, 1.01, 1.01));
    EXPECT_FALSE(HitsAt(tri, -0.01, 1));
    EXPECT_FALSE(HitsAt(tri, 1, -0.01));
    const Ray down = MakeRay({0.5, 0.5, 5}, {0, 0, -1});
    // The plane is exactly 5 away, and both limits include that distance.
    EXPECT_TRUE(Intersect(TriangleMethods(), tri, down, 5, HUGE_DIST).hit) << "at nearLimit";
    EXPECT_TRUE(Intersect(TriangleMethods(), tri, down, EPSILON, 5).hit) << "at farLimit";
    EXPECT_FALSE(Intersect(TriangleMethods(), tri, down, EPSILON, 4.9).hit);
    EXPECT_FALSE(Intersect(TriangleMethods(), tri, MakeRay({-1, 0.5, 0}, {1, 0, 0})).hit)
        << "in the plane";
    Ray nan;
    nan.origin = Vector(0.5, 0.5, 5);
    nan.direction = Vector(kNaN, kNaN, kNaN);
    EXPECT_FALSE(Intersect(TriangleMethods(), tri, nan).hit);
    // The normal has no y component, but 0 times NaN is NaN, so this origin has to miss as well.
    nan.origin = Vector(0.5, kNaN, 5);
    nan.direction = Vector(0, 0, -1);
    EXPECT_FALSE(Intersect(TriangleMethods(), tri, nan).hit);
}

TEST(Triangle, UprightTrianglesOnEveryProjectionAxis) {
    // Unnormalised normals along -x, +y and -z: negative divisors included.
    struct Case {
        Vector a, b, c, inside, outside, direction;
    };
    // In each row the inside point has weights 0.5, 0.25 and 0.25. The outside point has 0.75 for
    // both b and c, which add up to more than 1.
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 2}, {1, 2, 0}, {-5, 0.5, 0.5}, {-5, 1.5, 1.5}, {1, 0, 0}},
        {{0, 1, 0}, {0, 1, 2}, {2, 1, 0}, {0.5, -5, 0.5}, {1.5, -5, 1.5}, {0, 1, 0}},
        {{0, 0, 1}, {0, 2, 1}, {2, 0, 1}, {0.5, 0.5, -5}, {1.5, 1.5, -5}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Triangle* tri = TriangleCreate(0, c.a, c.b, c.c, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, false);
        ASSERT_NE(tri, nullptr);
        const HitResult in = Intersect(TriangleMethods(), tri, MakeRay(c.inside, c.direction));
        EXPECT_TRUE(in.hit) << int(tri->index);
        // Each ray starts at -5 on its axis and the triangle lies at 1.
        EXPECT_NEAR(in.t, 6, 1e-12);
        EXPECT_FALSE(Intersect(TriangleMethods(), tri, MakeRay(c.outside, c.direction)).hit)
            << int(tri->index);
    }
}

TEST(Triangle, BuilderRefusals) {
    struct Case {
        const char* what;
        int smooth;
        Vector p3, n1;
        bool quiet;
        const char* message;  // null: nothing printed
    };
    // Quiet mutes the warning about a degenerate triangle but not the one about a vertex normal.
    // The result is null in all four rows.
    const Case cases[] = {
        {"collinear", 0, {4, 0, 0}, {0, 0, 1}, false, "Warning: Degenerate triangle.\n"},
        {"collinear, quiet", 0, {4, 0, 0}, {0, 0, 1}, true, nullptr},
        {"zero vertex normal",
         1,
         {0, 2, 0},
         {0, 0, 0},
         false,
         "Warning: Degenerate vertex normal.\n"},
        {"zero vertex normal, quiet",
         1,
         {0, 2, 0},
         {0, 0, 0},
         true,
         "Warning: Degenerate vertex normal.\n"},
    };
    for (const Case& c : cases) {
        SetMessageQuiet(c.quiet);
        // Fresh vectors for each row, since the builder may write to them.
        Vector n1 = c.n1, n2(0, 0, 1), n3(0, 0, 1);
        Triangle* tri = reinterpret_cast<Triangle*>(1);
        const std::string err = Captured([&] {
            tri = TriangleCreate(c.smooth, P1, P2, c.p3, &n1, &n2, &n3, nullptr, nullptr, nullptr,
                                 false);
        });
        // The switch outlives the call, so leaving it on would mute the warnings that later tests
        // look for.
        SetMessageQuiet(false);
        EXPECT_EQ(tri, nullptr) << c.what;
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        else
            EXPECT_EQ(err, "") << c.what;
    }
}

TEST(Triangle, SmoothNormalsAreInterpolatedFromThePosition) {
    Vector n1(0, 0, 3), n2(1, 0, 1), n3(0, 1, 1);
    Triangle* tri = TriangleCreate(1, P1, P2, P3, &n1, &n2, &n3, nullptr, nullptr, nullptr, false);
    ASSERT_NE(tri, nullptr);
    // The given length of 3 is gone after the call. Code that shares normals between triangles has
    // to expect this write.
    EXPECT_EQ(n1, Vector(0, 0, 1));  // normalised in the caller's vectors
    const double h = 1 / std::sqrt(2.0);
    ExpectVecNear(n2, {h, 0, h}, 1e-15, "n2 in place");
    Vector n, g;
    // The result 1 marks the smooth form, where n may differ from g. g stays the face normal.
    EXPECT_EQ(TriangleMethods()->normal(tri, P2, n, g), 1);
    ExpectVecNear(n, {h, 0, h}, 1e-12, "at p2");
    EXPECT_EQ(g, Vector(0, 0, 1));
    // Half-way between p2 and p3: (n2 + n3) / 2 normalised.
    // A hit elsewhere in between does not change the answer: the weights come
    // from the position asked about.
    EXPECT_TRUE(HitsAt(tri, 0.1, 0.1));
    TriangleMethods()->normal(tri, {1, 1, 0}, n, g);
    // The sum of the two normals is (h, h, 2h), whose length is h * sqrt(6) = sqrt(3).
    ExpectVecNear(n, Vector(h, h, 2 * h) / std::sqrt(3.0), 1e-12, "mid p2 p3");
    // Vertex normals that cancel half-way between p2 and p3: the face normal.
    Vector m1(0, 0, 1), m2(1, 0, 0), m3(-1, 0, 0);
    Triangle* opposed =
        TriangleCreate(1, P1, P2, P3, &m1, &m2, &m3, nullptr, nullptr, nullptr, false);
    ASSERT_NE(opposed, nullptr);
    // At this point p1 has weight 0 and m2 and m3 add up to zero, so there is nothing to normalise
    // and the face normal has to step in.
    TriangleMethods()->normal(opposed, {1, 1, 0}, n, g);
    ExpectVecNear(n, {0, 0, 1}, 1e-12, "cancelling normals");
    // The flat form reports no difference between the two normals.
    Triangle* flat = Flat();
    EXPECT_EQ(TriangleMethods()->normal(flat, {0.5, 0.5, 0}, n, g), 0);
    EXPECT_EQ(n, Vector(0, 0, 1));
}

TEST(Triangle, FlipAndConsistency) {
    // Flip turns face and vertex normals over together, without a warning.
    Vector n1(0, 0, 1), n2(0, 0, 1), n3(0, 0, 1);
    Triangle* tri = nullptr;
    std::string err = Captured([&] {
        tri = TriangleCreate(1, P1, P2, P3, &n1, &n2, &n3, nullptr, nullptr, nullptr, true);
    });
    ASSERT_NE(tri, nullptr);
    // Had only the face been turned, it would disagree with the vertex normals and bring up the
    // consistency warning.
    EXPECT_EQ(err, "");
    EXPECT_EQ(tri->normal, Vector(0, 0, -1));
    Vector n, g;
    TriangleMethods()->normal(tri, {0.5, 0.5, 0}, n, g);
    ExpectVecNear(n, {0, 0, -1}, 1e-12, "flipped shading normal");
    EXPECT_EQ(g, Vector(0, 0, -1));
    EXPECT_EQ(Flat(true)->normal, Vector(0, 0, -1));
    // Vertex normals behind the face: the face turns to agree, with a warning
    // (quiet suppresses it); the inside test is unchanged.
    for (bool quiet : {false, true}) {
        SetMessageQuiet(quiet);
        err = Captured([&] { tri = Smooth({0, 0, -1}, {0, 0, -1}, {0, 0, -1}); });
        SetMessageQuiet(false);
        ASSERT_NE(tri, nullptr);
        if (quiet)
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find("Warning: Inconsistant triangle normals.\n"), std::string::npos)
                << err;
        EXPECT_EQ(tri->normal, Vector(0, 0, -1));
        // Negating a d of 0 may give -0, which compares equal to 0.
        EXPECT_EQ(tri->d, 0);
        // Turning the normal must not reverse the inside test: the same points hit as for the
        // unturned triangle, edges included.
        EXPECT_TRUE(HitsAt(tri, 0.5, 0.5));
        EXPECT_TRUE(HitsAt(tri, 1, 1));
        EXPECT_FALSE(HitsAt(tri, 1.01, 1.01));
    }
}

TEST(Triangle, UVWithoutPairs) {
    Triangle* tri = Flat();
    ASSERT_NE(tri, nullptr);
    struct Case {
        Vector p;
        double u, v;
    };
    // v is the weight of p3, and u is the share of p2 in what remains. At (0.5, 1, 0) the weights
    // are 0.25, 0.25 and 0.5, so u = 0.25 / (0.25 + 0.25) = 0.5. At p3 nothing remains, and u is
    // expected to be 0 rather than the result of dividing zero by zero.
    for (const Case& c : {Case{P1, 0, 0}, Case{P2, 1, 0}, Case{P3, 0, 1}, Case{{1, 0, 0}, 0.5, 0},
                          Case{{0.5, 1, 0}, 0.5, 0.5}}) {
        UV uv;
        Vector du, dv;
        TriangleMethods()->uv(tri, c.p, tri->normal, uv, &du, &dv);
        EXPECT_NEAR(uv.u, c.u, 1e-12);
        EXPECT_NEAR(uv.v, c.v, 1e-12);
        EXPECT_EQ(du, Vector(1, 0, 0));  // from p1 toward p2
    }
}

TEST(Triangle, UVFromVertexPairs) {
    Vector n1(0, 0, 1), n2(0, 0, 1), n3(0, 0, 1);
    // A pair may lie outside 0 to 1, as b does with u = 1.5; the expected result is the plain
    // weighted sum, u = 1 and v = 0.5.
    const UV a{0.5, 0}, b{1.5, 0}, c{0.5, 2};
    Triangle* tri = TriangleCreate(1, P1, P2, P3, &n1, &n2, &n3, &a, &b, &c, false);
    ASSERT_NE(tri, nullptr);
    UV uv;
    Vector du, dv;
    TriangleMethods()->uv(tri, {1, 0.5, 0}, n1, uv, &du, &dv);
    // Weights 0.25, 0.5, 0.25.
    EXPECT_NEAR(uv.u, 0.25 * 0.5 + 0.5 * 1.5 + 0.25 * 0.5, 1e-12);
    EXPECT_NEAR(uv.v, 0.25 * 2, 1e-12);
    // u grows by 1 and v by 2 over the same length of 2, yet both vectors come back with length 1.
    ExpectVecNear(du, {1, 0, 0}, 1e-12, "dpdu");
    ExpectVecNear(dv, {0, 1, 0}, 1e-12, "dpdv");
}

TEST(Triangle, UVBasis) {
    const Vector p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    Vector du, dv;
    // u grows along x, v along y.
    const UV plain[3] = {{0, 0}, {1, 0}, {0, 1}};
    TriangleUVBasis(p, plain, du, dv);
    ExpectVecNear(du, {1, 0, 0}, 1e-12, "plain dpdu");
    ExpectVecNear(dv, {0, 1, 0}, 1e-12, "plain dpdv");
    // Turned: u grows along y and v against x.
    const UV turned[3] = {{0, 0}, {0, -1}, {1, 0}};
    // Here u = y / 2 and v = -x / 2, so the basis has to follow the pairs and not the order of the
    // vertices.
    TriangleUVBasis(p, turned, du, dv);
    ExpectVecNear(du, {0, 1, 0}, 1e-12, "turned dpdu");
    ExpectVecNear(dv, {-1, 0, 0}, 1e-12, "turned dpdv");
    // Equal u everywhere: no direction keeps u constant while v grows... all do;
    // dpdv is zero.
    const UV sameU[3] = {{0.3, 0}, {0.3, 1}, {0.3, 2}};
    // The pairs lie on one line, so the determinant of their differences is 0 and cannot be
    // divided by. The expected dpdv is a zero vector, not NaN.
    TriangleUVBasis(p, sameU, du, dv);
    EXPECT_EQ(dv, Vector(0, 0, 0));
}

TEST(Triangle, Bounds) {
    Triangle* tri = TriangleCreate(0, {1, -2, 3}, {0, 5, 1}, {4, 0, 2}, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, false);
    ASSERT_NE(tri, nullptr);
    Bounds b;
    TriangleMethods()->bounds(tri, b);
    // Each axis is taken separately: the low corner has its y from the first vertex and its x and
    // z from the second, so it is not a vertex itself.
    EXPECT_EQ(b.low, Vector(0, -2, 1));
    EXPECT_EQ(b.high, Vector(4, 5, 3));
}

TEST(Triangle, MeetsThePrimitiveContract) {
    // uvUnbounded is not set, unlike for plane and polygon: without pairs, u and v are shares
    // between 0 and 1.
    CheckPrimitiveContract(
        {.what = "flat triangle",
         .methods = TriangleMethods(),
         .data = TriangleCreate(0, {0, 0, 0}, {2, 0, 1}, {0, 2, 1}, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, false),
         .convex = true,
         .closedLimits = true});
    Vector n1(0, 0, 1), n2(1, 0, 1), n3(0, 1, 1);
    // Weights inside the triangle are at least 0 and add up to 1, so pairs within 0 to 1 keep the
    // interpolated uv in that range too.
    const UV a{0, 0}, b{1, 0.5}, c{0.25, 1};
    CheckPrimitiveContract({.what = "triangle with vertex pairs",
                            .methods = TriangleMethods(),
                            .data = TriangleCreate(1, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, &n1, &n2,
                                                   &n3, &a, &b, &c, false),
                            .convex = true,
                            .closedLimits = true});
}

}  // namespace
