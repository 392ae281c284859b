// The CSG and instance statements read in this process: what the World, the
// used types and the settings hold afterwards, and how the statements fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "geom/aggregates/csg.h"
#include "geom/aggregates/instance.h"
#include "geom/aggregates/list.h"
#include "geom/prims/sphere.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"
#include "scene/tests/parse_text.h"
#include "shade/surface.h"

namespace {

// Works for any list linked through next: the World's children as well as UsedTypes. The vector
// keeps the list's own order and holds borrowed pointers; a null head gives an empty vector.
std::vector<SceneObject*> Chain(SceneObject* first) {
    std::vector<SceneObject*> out;
    for (SceneObject* o = first; o != nullptr; o = o->next) out.push_back(o);
    return out;
}

// Uses EXPECT_EQ because the ASSERT macros of gtest need a void function. The method table is what
// tells an object's type, so it is compared before data is read as a Sphere.
double Radius(const SceneObject* obj) {
    EXPECT_EQ(obj->methods, SphereMethods());
    return static_cast<const Sphere*>(obj->data)->radius;
}

class CsgInstanceParseTest : public ::testing::Test {
protected:
    // The settings, the World and the surface list are globals that carry over from one Parse to
    // the next, so test bodies call this again between texts that must not see each other.
    // progName is the prefix that the expected messages start with.
    void SetUp() override {
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        SceneInit();
        SurfaceList = nullptr;
    }

    void Parse(const std::string& text) {
        ParseSceneText(text);
    }

    // Fits only texts whose parse returns, that is, those that give warnings. An error that ends
    // the run would take the test process with it, so such texts go through EXPECT_EXIT instead.
    std::string ParseErr(const std::string& text) {
        ::testing::internal::CaptureStderr();
        Parse(text);
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<SceneObject*> World() { return Chain(SceneWorldChildren()); }
};

TEST_F(CsgInstanceParseTest, CsgStatementsBuildTheirOperation) {
    struct Case {
        const char* keyword;
        int op;
    };
    for (const Case& k : {Case{"union", CSG_UNION}, Case{"intersect", CSG_INTERSECTION},
                          Case{"difference", CSG_DIFFERENCE}}) {
        // All three keywords run inside one test, so without this the csgPresent left true by
        // "union" would fail the next check, and the World would hold the earlier objects too.
        SetUp();
        EXPECT_FALSE(gSettings.csgPresent);
        Parse(std::string(k.keyword) + " sphere 2 0 0 0 list sphere 1 0 0 0 end end");
        EXPECT_TRUE(gSettings.csgPresent) << k.keyword;
        const std::vector<SceneObject*> world = World();
        ASSERT_EQ(world.size(), 1u);
        ASSERT_EQ(world[0]->methods, CsgMethods());
        const Csg& csg = *static_cast<const Csg*>(world[0]->data);
        EXPECT_EQ(csg.op, k.op);
        EXPECT_EQ(Radius(csg.left), 2);  // the operand written first
        EXPECT_EQ(csg.right->methods, ListMethods());
        // One for the left sphere and one for the sphere inside the list; the list and the CSG
        // object add nothing of their own.
        EXPECT_EQ(world[0]->primCount, 2u);
        const std::vector<SceneObject*> types = Chain(UsedTypes);
        // Csg, list and sphere: a type is entered once, although two spheres were read.
        ASSERT_EQ(types.size(), 3u);
        EXPECT_EQ(types[0]->methods, CsgMethods());
    }
}

TEST_F(CsgInstanceParseTest, CsgOfOneOrThreeOperandsIsDropped) {
    EXPECT_EQ(ParseErr("union sphere 1 0 0 0 end sphere 3 0 0 0"),
              "lumdraw: Warning: scene.ray, line 1: CSG needs at least two objects.\n");
    ASSERT_EQ(World().size(), 1u);
    EXPECT_EQ(Radius(World()[0]), 3);
    // The flag stays set although the object was dropped, so it does not prove that the World
    // holds a CSG object.
    EXPECT_TRUE(gSettings.csgPresent);
    SetUp();
    // Two warnings come from one mistake: dropping the three-operand difference leaves the
    // surrounding list empty, and the empty list is then reported as a null object.
    EXPECT_EQ(ParseErr("list difference sphere 1 0 0 0 sphere 2 0 0 0 sphere 3 0 0 0 end end"),
              "lumdraw: Warning: scene.ray, line 1: Currently, CSG only handles two objects.\n"
              "lumdraw: Warning: scene.ray, line 1: Null object defined.\n");
    EXPECT_TRUE(World().empty());
    SetUp();
    // With no operand at all only the null object is reported, not the "at least two objects"
    // warning.
    EXPECT_EQ(ParseErr("intersect end"), "lumdraw: Warning: scene.ray, line 1: Null object defined.\n");
}

TEST_F(CsgInstanceParseTest, InstancesOfNamedObjects) {
    // The two name statements put nothing in the World, so the four object statements and the
    // difference make five children. The first "object a" comes before applysurf and the last
    // after it, which shows where the current surface starts to apply.
    Parse("surface red diffuse 1 0 0\n"
          "name a sphere 1 0 0 0\n"
          "name b list sphere 1 0 0 0 sphere 1 3 0 0 end\n"
          "object a translate 2 0 0\n"
          "object red b\n"
          "object diffuse 0 1 0 a\n"
          "applysurf red\n"
          "object a\n"
          "difference object b object a end\n");
    const std::vector<SceneObject*> world = World();  // last written first
    ASSERT_EQ(world.size(), 5u);
    SceneObject* a = FindNamedObject("a");
    SceneObject* b = FindNamedObject("b");
    for (SceneObject* o : {world[1], world[2], world[3], world[4]})
        ASSERT_EQ(o->methods, InstanceMethods());
    // Comparing this pointer with FindNamedObject shows that an instance refers to the named
    // object itself and not to a copy.
    auto named = [](const SceneObject* o) { return static_cast<const Instance*>(o->data)->object; };
    EXPECT_EQ(named(world[4]), a);
    EXPECT_NE(world[4]->trans, nullptr);
    EXPECT_EQ(world[4]->surface, nullptr);  // no current surface at the top
    EXPECT_EQ(named(world[3]), b);
    EXPECT_EQ(world[3]->primCount, 2u);
    EXPECT_EQ(world[3]->surface, SurfaceFind("red"));
    EXPECT_EQ(named(world[2]), a);
    ASSERT_NE(world[2]->surface, nullptr);
    // The surface written inside the statement is a surface of its own, known here by its green
    // value of 1.
    EXPECT_EQ(world[2]->surface->diffuse.g, 1);
    EXPECT_EQ(world[1]->surface, SurfaceFind("red"));  // the current surface
    // Instances as CSG operands.
    ASSERT_EQ(world[0]->methods, CsgMethods());
    EXPECT_EQ(named(static_cast<const Csg*>(world[0]->data)->left), b);
    // Counts go through the instances: 2 for the list named b plus 1 for the sphere named a.
    EXPECT_EQ(world[0]->primCount, 3u);
    // Instances are no used type: sphere, list and csg only.
    std::vector<const ObjectMethods*> types;
    for (SceneObject* t : Chain(UsedTypes)) types.push_back(t->methods);
    EXPECT_EQ(types, (std::vector<const ObjectMethods*>{CsgMethods(), ListMethods(), SphereMethods()}));
}

TEST_F(CsgInstanceParseTest, InstanceOfAnUnknownNameIsFatal) {
    EXPECT_EXIT(Parse("name a sphere 1 0 0 0\nobject a\nobject b\n"),
                ::testing::ExitedWithCode(2),
                ::testing::Matcher<const std::string&>(
                    "lumdraw: Fatal error: scene.ray, line 4: There is no object named \"b\"."));
    // A name defined later is not known yet.
    EXPECT_EXIT(Parse("object a name a sphere 1 0 0 0"), ::testing::ExitedWithCode(2),
                "There is no object named \"a\"\\.");
}

}  // namespace
