// The statements of the primitives other than the sphere, read in this process:
// the builders they call with their arguments, the cone that is a cylinder, the
// polygon's vertices in the order written, the flip option, type registration.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "geom/prims/box.h"
#include "geom/prims/cone.h"
#include "geom/prims/cylinder.h"
#include "geom/prims/disc.h"
#include "geom/prims/plane.h"
#include "geom/prims/polygon.h"
#include "geom/prims/torus.h"
#include "geom/prims/triangle.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"
#include "scene/tests/parse_text.h"

namespace {

// Lists the objects from the head on. The head is the object written last, so world[0] in these
// tests is the last statement and the highest index the first.
std::vector<SceneObject*> Chain(SceneObject* first) {
    std::vector<SceneObject*> out;
    for (SceneObject* o = first; o != nullptr; o = o->next) out.push_back(o);
    return out;
}

class PrimitiveStatements : public ::testing::Test {
  protected:
    // The program name is set after the defaults, since the expected warnings start with it.
    void SetUp() override {
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        SceneInit();
    }

    // Parses text as the scene file "scene.ray" (no preprocessor) and returns
    // what it wrote on standard error.
    std::string Parse(const std::string& text) {
        ::testing::internal::CaptureStderr();
        // Parsing does not itself call SceneInit. A test that parses several texts calls it in
        // between, or objects of the earlier text could still be in the World.
        ParseSceneText(text);
        return ::testing::internal::GetCapturedStderr();
    }

    // The single object the scene placed in the World.
    SceneObject* Only() {
        // A count other than one is recorded as a failure, but the test goes on with the first
        // object. For an empty World the result is null, so callers must not expect a valid
        // pointer after a failure.
        std::vector<SceneObject*> world = Chain(SceneWorldChildren());
        EXPECT_EQ(world.size(), 1u);
        return world.empty() ? nullptr : world.front();
    }
};

TEST_F(PrimitiveStatements, EachStatementCallsItsBuilderWithTheArgumentsInOrder) {
    // The corners are written with the larger one first; the builder sorts them, so low is (-1,
    // -2, -3).
    Parse("box 3 2 1 -1 -2 -3\n");
    SceneObject* o = Only();
    ASSERT_EQ(o->methods, BoxMethods());
    EXPECT_EQ(static_cast<Box*>(o->data)->bounds.low, Vector(-1, -2, -3));
    EXPECT_EQ(o->primCount, 1u);

    SceneInit();
    Parse("plane 0 0 2 0 0 -3\n");
    ASSERT_EQ(Only()->methods, PlaneMethods());
    const Plane* p = static_cast<Plane*>(Only()->data);
    EXPECT_EQ(p->point, Vector(0, 0, 2));
    // The normal is stored with unit length: (0, 0, -3) becomes (0, 0, -1).
    EXPECT_EQ(p->normal, Vector(0, 0, -1));

    SceneInit();
    Parse("disc 2 1 1 1 0 3 0\n");
    ASSERT_EQ(Only()->methods, DiscMethods());
    const Disc* d = static_cast<Disc*>(Only()->data);
    // The disc keeps the square of its radius, 2 * 2 = 4. The statement gives the radius first,
    // then the centre, then the normal.
    EXPECT_EQ(d->radiusSq, 4);
    EXPECT_EQ(d->center, Vector(1, 1, 1));
    EXPECT_EQ(d->normal, Vector(0, 1, 0));

    SceneInit();
    Parse("torus 3 (1/2) 1 2 3 0 0 1\n");
    ASSERT_EQ(Only()->methods, TorusMethods());
    const Torus* t = static_cast<Torus*>(Only()->data);
    EXPECT_EQ(t->R, 3);
    // Division in expressions is not integer division, so (1/2) is 0.5 and not 0.
    EXPECT_EQ(t->r, 0.5);

    SceneInit();
    Parse("cylinder 2 0 0 0 0 0 5\n");
    ASSERT_EQ(Only()->methods, CylinderMethods());
    Bounds b;
    // The cylinder is checked through its bounds: radius 2 around the z axis from 0 to 5 reaches x
    // = 2 and z = 5, up to rounding.
    CylinderMethods()->bounds(Only()->data, b);
    EXPECT_NEAR(b.high.x, 2, 1e-12);
    EXPECT_NEAR(b.high.z, 5, 1e-12);
}

TEST_F(PrimitiveStatements, AConeWithNearlyEqualRadiiIsACylinder) {
    struct Case {
        const char* scene;
        const ObjectMethods* type;
    };
    // The limit is tested from both sides: differences of 0.000001 and 0.000009 still give a
    // cylinder, 0.00002 gives a cone. The last case, with a second radius of 0, comes to a point
    // and must stay a cone.
    for (const Case& c : {Case{"cone 1 0 0 0 1.000001 0 0 1\n", CylinderMethods()},
                          Case{"cone 1 0 0 0 0.999991 0 0 1\n", CylinderMethods()},
                          Case{"cone 1 0 0 0 1.00002 0 0 1\n", ConeMethods()},
                          Case{"cone 2 0 0 0 0 0 0 1\n", ConeMethods()}}) {
        SceneInit();
        EXPECT_EQ(Parse(c.scene), "") << c.scene;
        EXPECT_EQ(Only()->methods, c.type) << c.scene;
    }
    // The cylinder takes the first radius.
    SceneInit();
    // The tolerance of 1e-12 is far smaller than the difference between the radii, so a cylinder
    // built with 1.000001 would fail.
    Parse("cone 1 0 0 0 1.000001 0 0 1\n");
    Bounds b;
    CylinderMethods()->bounds(Only()->data, b);
    EXPECT_NEAR(b.high.x, 1, 1e-12);
}

TEST_F(PrimitiveStatements, PolygonVerticesInTheOrderWritten) {
    // The first outline is an L shape, which is not convex, so the order of its vertices matters.
    // Its statement has no end mark; the word polygon on the next line closes it.
    Parse(
        "poly 0 0 0 2 0 0 2 1 0 1 1 0 1 2 0 0 2 0\n"
        "polygon 0 0 5 1 0 5 0 1 5\n");
    std::vector<SceneObject*> world = Chain(SceneWorldChildren());
    ASSERT_EQ(world.size(), 2u);
    const Polygon* ell = static_cast<Polygon*>(world[1]->data);
    ASSERT_EQ(world[1]->methods, PolygonMethods());
    ASSERT_EQ(ell->npoints, 6);
    const Vector expected[] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    for (int i = 0; i < 6; i++) EXPECT_EQ(ell->points[i], expected[i]) << i;
    // The second statement starts with no vertices left over.
    EXPECT_EQ(static_cast<Polygon*>(world[0]->data)->npoints, 3);
    // The vertices are collected in a global list while a statement is read. It must be empty
    // afterwards, or the next polygon would begin with the old points.
    EXPECT_TRUE(PendingVertices.empty());
    // Too few vertices: the builder refuses, nothing is placed.
    SceneInit();
    EXPECT_NE(Parse("poly 0 0 0 1 1 1\n")
                  .find("lumdraw: Warning: scene.ray, line 2: Degenerate polygon.\n"),
              std::string::npos);
    EXPECT_TRUE(Chain(SceneWorldChildren()).empty());
}

TEST_F(PrimitiveStatements, TriangleForms) {
    // Nine numbers are three corners; eighteen are a corner and a normal in turn; triangleuv adds
    // two texture coordinates after each normal. In reverse order the textured triangle is
    // world[0].
    Parse(
        "triangle 0 0 0 1 0 0 0 1 0\n"
        "triangle 0 0 0 0 0 2 1 0 0 0 0 2 0 1 0 0 0 2\n"
        "triangleuv 0 0 0 0 0 1 0 0  1 0 0 0 0 1 1 0  0 1 0 0 0 1 0 1\n");
    std::vector<SceneObject*> world = Chain(SceneWorldChildren());
    ASSERT_EQ(world.size(), 3u);
    for (SceneObject* o : world) ASSERT_EQ(o->methods, TriangleMethods());
    const Triangle* flat = static_cast<Triangle*>(world[2]->data);
    const Triangle* smooth = static_cast<Triangle*>(world[1]->data);
    const Triangle* textured = static_cast<Triangle*>(world[0]->data);
    EXPECT_EQ(flat->smooth, 0);
    // Data that a form does not supply stays null: the flat triangle has no vertex normals, the
    // smooth one no texture coordinates.
    EXPECT_EQ(flat->vnorm, nullptr);
    EXPECT_EQ(smooth->smooth, 1);
    ASSERT_NE(smooth->vnorm, nullptr);
    EXPECT_EQ(smooth->vnorm[1], Vector(0, 0, 1));  // written as 0 0 2, normalised
    EXPECT_EQ(smooth->uvs, nullptr);
    ASSERT_NE(textured->uvs, nullptr);
    EXPECT_EQ(textured->uvs[1].u, 1);
    EXPECT_EQ(textured->uvs[2].v, 1);
}

TEST_F(PrimitiveStatements, FlipOptionTurnsTrianglesAndPolygons) {
    const char* scene =
        "triangle 0 0 0 1 0 0 0 1 0\n"
        "triangle 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1\n"
        "poly 0 0 0 1 0 0 0 1 0\n"
        "disc 1 0 0 0 0 0 1\n";
    for (bool flip : {false, true}) {
        SceneInit();
        // The option has to be set before the parse, because the builders apply it while the
        // objects are made.
        gSettings.flipTriangles = flip;
        EXPECT_EQ(Parse(scene), "");
        std::vector<SceneObject*> world = Chain(SceneWorldChildren());
        ASSERT_EQ(world.size(), 4u);
        // The corners run counterclockwise seen from +z, so the normal is +z, and -z when flipped.
        // For the smooth triangle the vertex normals have to turn along with the face normal.
        const double z = flip ? -1 : 1;
        EXPECT_EQ(static_cast<Disc*>(world[0]->data)->normal, Vector(0, 0, 1)) << "not a triangle";
        EXPECT_EQ(static_cast<Polygon*>(world[1]->data)->normal, Vector(0, 0, z));
        const Triangle* smooth = static_cast<Triangle*>(world[2]->data);
        EXPECT_EQ(smooth->normal, Vector(0, 0, z));
        EXPECT_EQ(smooth->vnorm[0], Vector(0, 0, z));
        EXPECT_EQ(static_cast<Triangle*>(world[3]->data)->normal, Vector(0, 0, z));
    }
}

TEST_F(PrimitiveStatements, TypesAreRegisteredOnce) {
    // The first cone has equal radii and so registers as a cylinder, ahead of the cylinder
    // statement itself. The cone type appears only with the last line. Ten statements thus leave
    // eight types, the newest first.
    Parse(
        "box 0 0 0 1 1 1\nbox 2 2 2 3 3 3\nplane 0 0 0 0 0 1\n"
        "cone 1 0 0 0 1 0 0 1\ncylinder 1 0 0 0 0 0 1\ntorus 1 0.2 0 0 0 0 0 1\n"
        "disc 1 0 0 0 0 0 1\npoly 0 0 0 1 0 0 0 1 0\ntriangle 0 0 0 1 0 0 0 1 0\n"
        "cone 1 0 0 0 2 0 0 1\n");
    std::vector<const char*> names;
    for (SceneObject* o : Chain(UsedTypes)) names.push_back(o->methods->name());
    const std::vector<std::string> expected = {"cone",  "triangle", "polygon", "disc",
                                               "torus", "cylinder", "plane",   "box"};
    ASSERT_EQ(names.size(), expected.size());
    // The expected side is a std::string, so this compares the characters and not the pointers.
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(names[i], expected[i]) << i;
}

TEST_F(PrimitiveStatements, RefusedObjectsArePlacedNowhereAndReadingGoesOn) {
    // The box has no depth in z, the torus normal has length zero, and the corners of the triangle
    // lie on one line. The sphere shows that reading continues after all three.
    const std::string err = Parse(
        "box 0 0 0 1 1 0\n"
        "torus 1 2 0 0 0 0 0 0\n"
        "triangle 0 0 0 1 1 1 2 2 2\n"
        "sphere 1 0 0 0\n");
    // A statement that may go on (a triangle may have three more vectors) is
    // complete only once the next token is read, so its message carries that
    // token's line.
    EXPECT_NE(err.find("Warning: scene.ray, line 1: Degenerate box.\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Warning: scene.ray, line 2: Degenerate torus normal.\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Warning: scene.ray, line 4: Degenerate triangle.\n"), std::string::npos)
        << err;
    // Only the sphere reached the World.
    EXPECT_EQ(Chain(SceneWorldChildren()).size(), 1u);
}

}  // namespace
