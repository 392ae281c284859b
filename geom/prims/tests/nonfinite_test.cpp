// A number that is not finite (NaN or an infinity) among a primitive's arguments
// makes no shape: every builder ends the run with an error naming the type, as
// the sphere's does.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "geom/prims/box.h"
#include "geom/prims/cone.h"
#include "geom/prims/cylinder.h"
#include "geom/prims/disc.h"
#include "geom/prims/plane.h"
#include "geom/prims/polygon.h"
#include "geom/prims/torus.h"
#include "geom/prims/triangle.h"

namespace {

// Runs a table of builder calls, each with a single NaN or infinity among finite arguments, and
// expects the call to end its process with status 1 and a set error line. The cases hold their
// calls as closures, so nothing is built until the loop at the end starts each one in a child
// process. Both kinds of value are needed: NaN makes every ordered comparison false, so a test
// such as r <= 0 lets it through, while infinity passes r > 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* what;
    // Deferred because the call is expected to end the process; made while the table is being
    // filled, it would take the whole test program down.
    std::function<void()> build;
    // Searched for within the child's error output, so full stops and brackets meant literally are
    // escaped: \\( in the source reaches the matcher as \( and matches one bracket.
    const char* message;  // a regular expression for the error line
};

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the forking
// ahead of tests that may start threads.
TEST(NonFiniteArgumentsDeathTest, EveryBuilderRefusesThemWithAnError) {
    const Case cases[] = {
        {"box corner",
         [] {
             BoxCreate({0, 0, 0}, {1, 1, kNaN});
         },
         "Error: Box with a corner that is not a finite number\\.\n"},
        {"box corner, infinite",
         [] {
             // Negative and in the first corner, where the case above has NaN in the second: a
             // check of one corner, or only against an upper limit, would fail here.
             BoxCreate({-kInf, 0, 0}, {1, 1, 1});
         },
         "Error: Box with a corner that is not a finite number\\.\n"},
        {"plane point",
         [] {
             PlaneCreate({0, kNaN, 0}, {0, 0, 1});
         },
         "Error: Plane with a point or normal that is not a finite number\\.\n"},
        {"plane normal",
         [] {
             PlaneCreate({0, 0, 0}, {0, 0, kInf});
         },
         "Error: Plane with a point or normal that is not a finite number\\.\n"},
        {"disc radius",
         [] {
             Vector n(0, 0, 1);
             DiscCreate(kNaN, {0, 0, 0}, n);
         },
         "Error: Disc with a radius, centre or normal that is not a finite number\\.\n"},
        {"disc normal",
         [] {
             Vector n(0, kInf, 1);
             DiscCreate(1, {0, 0, 0}, n);
         },
         "Error: Disc with a radius, centre or normal that is not a finite number\\.\n"},
        {"cylinder radius",
         [] {
             CylinderCreate(kNaN, {0, 0, 0}, {0, 0, 1});
         },
         "Error: Cylinder with a radius, base or apex that is not a finite number\\.\n"},
        {"cylinder apex",
         [] {
             CylinderCreate(1, {0, 0, 0}, {0, -kInf, 1});
         },
         "Error: Cylinder with a radius, base or apex that is not a finite number\\.\n"},
        {"cone radius",
         [] {
             double rb = 1, ra = kNaN;
             Vector b(0, 0, 0), a(0, 0, 1);
             ConeCreate(rb, b, ra, a);
         },
         "Error: Cone with a radius, base or apex that is not a finite number\\.\n"},
        {"cone base",
         [] {
             double rb = 1, ra = 2;
             Vector b(0, 0, kInf), a(0, 0, 1);
             ConeCreate(rb, b, ra, a);
         },
         "Error: Cone with a radius, base or apex that is not a finite number\\.\n"},
        {"torus radius",
         [] {
             TorusCreate(kNaN, 0.5, {0, 0, 0}, {0, 0, 1});
         },
         "Error: Torus with a radius, centre or axis that is not a finite number\\.\n"},
        {"torus axis",
         [] {
             TorusCreate(2, 0.5, {0, 0, 0}, {0, kInf, 1});
         },
         "Error: Torus with a radius, centre or axis that is not a finite number\\.\n"},
        {"polygon vertex",
         [] {
             // The bad coordinate sits in the middle vertex, so looking at just the first or last
             // is not enough.
             const Vector v[] = {{0, 0, 0}, {1, kNaN, 0}, {0, 1, 0}};
             PolygonCreate(v, 3, false);
         },
         "Error: Polygon with a vertex that is not a finite number\\.\n"},
        {"triangle vertex",
         [] {
             // With no normals or pairs given, the vertices alone must trigger the error.
             TriangleCreate(0, {0, 0, 0}, {1, 0, 0}, {0, kNaN, 0}, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, false);
         },
         "Error: Triangle with a vertex, normal or \\(u, v\\) pair that is not a finite "
         "number\\.\n"},
        {"triangle normal",
         [] {
             // Vertices are finite here, so the error has to come from the normals; the pairs stay
             // null.
             Vector n1(kNaN, 0, 1), n2(0, 0, 1), n3(0, 0, 1);
             TriangleCreate(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, &n1, &n2, &n3, nullptr, nullptr,
                            nullptr, false);
         },
         "Error: Triangle with a vertex, normal or \\(u, v\\) pair that is not a finite "
         "number\\.\n"},
        {"triangle pair",
         [] {
             Vector n1(0, 0, 1), n2(0, 0, 1), n3(0, 0, 1);
             // Only the last pair is bad, so the check must reach all three. The three triangle
             // cases share one message and are told apart by their labels.
             const UV a{0, 0}, b{1, 0}, c{kInf, 1};
             TriangleCreate(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, &n1, &n2, &n3, &a, &b, &c, false);
         },
         "Error: Triangle with a vertex, normal or \\(u, v\\) pair that is not a finite "
         "number\\.\n"},
    };
    for (const Case& c : cases) {
        // A builder that returns normally fails the expectation, as does a different status or
        // text; the parent survives either way and goes on to the next case.
        EXPECT_EXIT(c.build(), testing::ExitedWithCode(1), c.message) << c.what;
    }
}

}  // namespace
