// The grammar and scene construction on scene text read in this process: what
// the World, the named objects, the transforms and the settings hold afterwards,
// and how the parser fails.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "geom/aggregates/list.h"
#include "geom/prims/sphere.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"
#include "scene/tests/parse_text.h"
#include "shade/light.h"
#include "shade/surface.h"

namespace {

::testing::Matcher<const std::string&> Says(const std::string& text) { return text; }

// Follows the next links from first and returns the objects in list order; a null first gives an
// empty vector. New objects are put at the head of their list, so index 0 is the object written
// last in the scene. The pointers still refer to the parser's own objects.
std::vector<SceneObject*> Chain(SceneObject* first) {
    std::vector<SceneObject*> out;
    for (SceneObject* o = first; o != nullptr; o = o->next) out.push_back(o);
    return out;
}

// A value-returning function cannot use the ASSERT macros, so a wrong type is recorded as a
// failure but the cast below still runs. Pass only objects that should be spheres, and check that
// the pointer is not null first.
double Radius(const SceneObject* obj) {
    EXPECT_EQ(obj->methods, SphereMethods());
    return static_cast<const Sphere*>(obj->data)->radius;
}

// Reads a whole list at once, so one comparison covers both the number of spheres and their order.
// Every object on the list has to be a sphere, because each goes through Radius.
std::vector<double> Radii(SceneObject* first) {
    std::vector<double> out;
    for (SceneObject* o : Chain(first)) out.push_back(Radius(o));
    return out;
}

// Returns the head of the list's own children, which Chain or Radii can then walk. As in Radius,
// the type check does not stop the cast, so the argument must really be a list.
SceneObject* ListChildren(const SceneObject* list) {
    EXPECT_EQ(list->methods, ListMethods());
    return static_cast<const List*>(list->data)->objects;
}

class ParserTest : public ::testing::Test {
protected:
    // Each test starts from default settings and a newly initialised scene. The program name is
    // set after the defaults and is the "lumdraw" that begins the expected messages, so a test
    // that calls SettingsDefaults again also sets the name again.
    void SetUp() override {
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        SceneInit();
    }

    // Parses text as the scene file "scene.ray" (no preprocessor).
    void Parse(const std::string& text) {
        // The helper restarts the symbol table, the scanner and the line count, so line numbers in
        // messages begin at 1 for each text. It calls neither SettingsDefaults nor SceneInit; a
        // test that parses several texts and needs a fresh start has to call those itself.
        ParseSceneText(text);
    }

    // Parses text and returns what it wrote on standard error.
    std::string ParseErr(const std::string& text) {
        ::testing::internal::CaptureStderr();
        // The output of print statements arrives on standard error too, so the returned string
        // holds printed values as well as warnings. A parse that exits the process never gets back
        // here; those cases use EXPECT_EXIT instead.
        Parse(text);
        return ::testing::internal::GetCapturedStderr();
    }

    // Because of the head insertion, World()[0] is the last top-level object of the text and the
    // highest index is the first one.
    std::vector<SceneObject*> World() { return Chain(SceneWorldChildren()); }
};

TEST_F(ParserTest, ObjectsGoToTheWorldInReverseOrder) {
    // The line break between the second and third sphere is there to show that it separates tokens
    // just as a space does.
    Parse("sphere 1 0 0 0 sphere 2 0 0 0\nsphere 3 0 0 0");
    EXPECT_EQ(Radii(SceneWorldChildren()), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(World()[0]->primCount, 1u);
    // After a complete text no list may still be open on the definition stack.
    EXPECT_FALSE(SceneDefStackUnbalanced());
    EXPECT_EQ(SceneWorld()->name, "World");
}

TEST_F(ParserTest, ListsNest) {
    // The outer list holds sphere 1, sphere 2 and an inner list with sphere 3; sphere 4 follows
    // outside. With the order reversed at each level, the World is {4, outer} and the outer list
    // is {inner, 2, 1}.
    Parse("list sphere 1 0 0 0 sphere 2 0 0 0 list sphere 3 0 0 0 end end sphere 4 0 0 0");
    std::vector<SceneObject*> world = World();
    ASSERT_EQ(world.size(), 2u);
    EXPECT_EQ(Radius(world[0]), 4);
    SceneObject* outer = world[1];
    // The count adds up the primitives below the list and not the list objects themselves: 1 + 1
    // for the direct spheres and 1 from the inner list make 3.
    EXPECT_EQ(outer->primCount, 3u);
    std::vector<SceneObject*> inside = Chain(ListChildren(outer));
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0]->primCount, 1u);
    EXPECT_EQ(Radii(ListChildren(inside[0])), std::vector<double>{3});
    EXPECT_EQ(Radius(inside[1]), 2);
    EXPECT_EQ(Radius(inside[2]), 1);
    EXPECT_FALSE(SceneDefStackUnbalanced());

    // One copy per type, the most recent type first.
    std::vector<SceneObject*> types = Chain(UsedTypes);
    // Four spheres and two lists leave just two entries. The list type stands first because
    // spheres had been registered before it.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0]->methods, ListMethods());
    EXPECT_EQ(types[1]->methods, SphereMethods());
}

TEST_F(ParserTest, EmptyListIsDroppedWithAWarning) {
    std::string err = ParseErr("list\nend sphere 1 0 0 0 list list end end");
    EXPECT_EQ(err,
              "lumdraw: Warning: scene.ray, line 2: Null object defined.\n"
              "lumdraw: Warning: scene.ray, line 2: Null object defined.\n"
              "lumdraw: Warning: scene.ray, line 2: Null object defined.\n");
    EXPECT_EQ(Radii(SceneWorldChildren()), std::vector<double>{1});
    EXPECT_FALSE(SceneDefStackUnbalanced());
}

// A builder that rejects its arguments leaves no object behind, and nothing else
// changes.
TEST_F(ParserTest, RejectedObjectIsSkipped) {
    // The translate after the first sphere is still read although there is no object for it to act
    // on. The sphere of radius -1 is the only content of its list, so rejecting it leaves the list
    // empty and adds the third warning.
    std::string err = ParseErr("sphere 0 0 0 0 translate 1 0 0 list sphere -1 0 0 0 end");
    EXPECT_EQ(err,
              "lumdraw: Warning: scene.ray, line 1: Degenerate sphere.\n"
              "lumdraw: Warning: scene.ray, line 1: Degenerate sphere.\n"
              "lumdraw: Warning: scene.ray, line 1: Null object defined.\n");
    EXPECT_TRUE(World().empty());
}

TEST_F(ParserTest, NamedObjectsStayOutOfTheWorld) {
    // The name a is defined twice and the lookup has to return the later object, with radius 2. A
    // name that was never defined gives null.
    Parse("name a sphere 1 0 0 0 name b list sphere 5 0 0 0 end name a sphere 2 0 0 0");
    EXPECT_TRUE(World().empty());
    ASSERT_NE(FindNamedObject("a"), nullptr);
    EXPECT_EQ(Radius(FindNamedObject("a")), 2);
    ASSERT_NE(FindNamedObject("b"), nullptr);
    EXPECT_EQ(FindNamedObject("b")->primCount, 1u);
    EXPECT_EQ(FindNamedObject("c"), nullptr);
}

TEST_F(ParserTest, StaticTransformsMergeAnimatedOnesChain) {
    Parse("sphere 1 0 0 0 scale 2 2 2 scale 3 3 3 translate 1 0 0\n"
          "sphere 2 0 0 0 translate (time) 0 0 scale 2 2 2\n"
          "sphere 3 0 0 0\n"
          "sphere 4 0 0 0 transform 1 2 3 4 5 6 7 8 10\n"
          "sphere 5 0 0 0 transform 2 0 0 0 2 0 0 0 2 7 8 9 rotate 0 0 1 (dtor*0)\n");
    std::vector<SceneObject*> w = World();
    ASSERT_EQ(w.size(), 5u);

    SceneObject* merged = w[4];
    ASSERT_NE(merged->trans, nullptr);
    // The chain's head and tail are the same node, so the three static transforms were multiplied
    // into one. The scales give 2 * 3 = 6 on the diagonal, and the translation stays 1 because it
    // is applied after them.
    EXPECT_EQ(merged->trans, merged->chainTail);
    EXPECT_EQ(merged->isAnimated, 0);
    EXPECT_DOUBLE_EQ(merged->trans->forward.m[0][0], 6);
    EXPECT_DOUBLE_EQ(merged->trans->forward.t[0], 1);

    SceneObject* moving = w[3];
    ASSERT_NE(moving->trans, nullptr);
    // A transform that depends on time has no fixed matrix to merge with, so the translate and the
    // scale after it stay two nodes: the head's next is the tail.
    EXPECT_EQ(moving->trans->next, moving->chainTail);
    EXPECT_EQ(moving->isAnimated, 1);

    // An object without transforms has no chain at all, not an identity matrix.
    EXPECT_EQ(w[2]->trans, nullptr);

    const Matrix& general = w[1]->trans->forward;
    // The form with nine numbers fills the 3 by 3 part row by row and leaves the translation at
    // zero. EntryValue numbers the nine matrix entries 0 to 8 and the translation 9 to 11.
    const double written[12] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 0, 0, 0};
    for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(general.EntryValue(k), written[k]) << k;

    // With twelve numbers the last three are the translation, here 7 8 9. The rotation after it
    // has an angle of dtor*0 = 0, so merging it must leave the matrix as written.
    const Matrix& withRow = w[0]->trans->forward;
    EXPECT_DOUBLE_EQ(withRow.m[1][1], 2);
    EXPECT_DOUBLE_EQ(withRow.t[0], 7);
    EXPECT_DOUBLE_EQ(withRow.t[2], 9);
}

TEST_F(ParserTest, NumbersAndExpressions) {
    // A signed number may stand alone, while an expression needs parentheses; that is how "1 -2"
    // can be two coordinates and not a subtraction. The radii are 2*3 = 6, 1.5 and sqrt(16) = 4,
    // listed in reverse.
    Parse("sphere (2*3) 0 0 0 sphere +1.5 0 0 0 sphere (sqrt(16)) 1 -2 (1/4)");
    EXPECT_EQ(Radii(SceneWorldChildren()), (std::vector<double>{4, 1.5, 6}));
    EXPECT_EQ(static_cast<const Sphere*>(World()[0]->data)->center, Vector(1, -2, 0.25));
}

TEST_F(ParserTest, PrintWritesValues) {
    // Power groups from the right, 2^(3^2) = 2^9 = 512, and binds tighter than the minus sign, so
    // -2^2 is -4. Subtraction groups from the left: (8-2)-1 = 5. The % operator drops fractions
    // first, 7.9 % 3 being 7 % 3 = 1, and keeps the sign of the left side. A hyphen without spaces
    // belongs to the name: a-b is 3, so a-b * 2 is 6. The constant pi prints as 3.141592, where a
    // full-precision value would round to 3.141593.
    struct Case {
        const char* scene;
        const char* out;
    } cases[] = {
        {"print (2^3^2)", "512.000000\n"},
        {"print -1", "-1.000000\n"},
        {"print +2.5", "2.500000\n"},
        {"print (-2^2)", "-4.000000\n"},
        {"print (1 + 2 * 3 - 4 / 8)", "6.500000\n"},
        {"print ((1 + 2) * 3)", "9.000000\n"},
        {"print (7.9 % 3) print (-7 % 3)", "1.000000\n-1.000000\n"},
        {"print (8 - 2 - 1)", "5.000000\n"},
        {"print (hypot(3, 4)) print (sqrt(2.25))", "5.000000\n1.500000\n"},
        {"define a-b 3 define c (a-b * 2) print (c) print (a-b - 1)", "6.000000\n2.000000\n"},
        {"print (-pi)", "-3.141592\n"},
    };
    for (const Case& c : cases) {
        SymbolTableInit();
        EXPECT_EQ(ParseErr(c.scene), c.out) << c.scene;
    }
}

TEST_F(ParserTest, ParseErrors) {
    struct Case {
        std::string scene;
        int status;
        std::string err;
    } cases[] = {
        {"sphere 1 0 0 x", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"sphere 1\n0\n0 (1", 1, "lumdraw: Error: scene.ray: line 3: syntax error\n"},
        {"list sphere 1 0 0 0\n", 1, "lumdraw: Error: scene.ray: line 2: syntax error\n"},
        {"end", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"list fov 30 end", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"define x 2 + 3", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"print -(2)", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"print (hypot(1, 2, 3, 4, 5, 6))", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"  # 1 \"x.ray\"\n", 1, "lumdraw: Error: scene.ray: line 1: syntax error\n"},
        {"print " + std::string(600, '(') + "1" + std::string(600, ')'), 1,
         "lumdraw: Error: scene.ray: line 1: yacc stack overflow\n"},
        {"\nsphere (time) 0 0 0", 2, "lumdraw: Fatal error: scene.ray, line 2: Illegal expression use.\n"},
        {"define t (time * 2) print (t)", 2,
         "lumdraw: Fatal error: scene.ray, line 1: Illegal expression use.\n"},
        {"print (nosuch)", 2, "lumdraw: Fatal error: scene.ray, line 1: Symbol nosuch not defined!\n"},
        // A name alone is a value, a name before "(" a function.
        {"print (sin)", 2,
         "lumdraw: Fatal error: scene.ray, line 1: Symbol sin is not a float expression!\n"},
        {"print (pi(2))", 2,
         "lumdraw: Fatal error: scene.ray, line 1: Symbol pi is not a built in function!\n"},
        {"print (hypot(3))", 2,
         "lumdraw: Fatal error: scene.ray, line 1: Function hypot takes 2 argument(s).\n"},
        {"define pi 3", 1, "lumdraw: Error: scene.ray, line 1: Symbol pi redefined.\n"},
        {"sphere 1 0 0 0 scale 0 1 1", 2,
         "lumdraw: Fatal error: scene.ray, line 1: Degenerate scale 0 1 1\n"},
    };
    for (const Case& c : cases) {
        // The parse ends the process, so EXPECT_EXIT runs it in a child and no case can change the
        // state the next one starts from. Says wraps the text in a matcher for the whole string; a
        // plain string would be taken as a regular expression, in which the parentheses of these
        // messages have a meaning of their own.
        EXPECT_EXIT(Parse(c.scene), ::testing::ExitedWithCode(c.status), Says(c.err)) << c.scene;
    }
}

// Deep nesting within the stack limit parses.
TEST_F(ParserTest, DeepButBoundedNesting) {
    // One hundred nested lists and 200 parentheses fit, while the 600 parentheses in ParseErrors
    // overflow. Raising these counts can reach the parser's stack limit.
    std::string scene;
    for (int i = 0; i < 100; ++i) scene += "list ";
    scene += "sphere 1 0 0 0";
    for (int i = 0; i < 100; ++i) scene += " end";
    scene += " print " + std::string(200, '(') + "1" + std::string(200, ')');
    // The printed number is the entire output, so none of the hundred lists was dropped with a
    // warning.
    EXPECT_EQ(ParseErr(scene), "1.000000\n");
    ASSERT_EQ(World().size(), 1u);
    // Each list has a single child, so the count stays 1 through every level.
    EXPECT_EQ(World()[0]->primCount, 1u);
}

// The view and render statements against the options that override them.
TEST_F(ParserTest, ViewAndRenderStatements) {
    // Each case runs in three steps: options changes the settings as the command line would, the
    // scene is parsed, and check looks at the result. A given flag set by options makes the
    // statement leave that setting alone. One number after cutoff fills all three channels. The
    // shadowtransp statement toggles, so writing it twice restores the start value. The lambdas
    // must not capture, or they would not convert to function pointers.
    struct Case {
        const char* scene;
        void (*options)(Settings&);  // what the command line set, or null
        void (*check)(const Settings&);
    } cases[] = {
        {"eyep 1 2 3 rotate 0 0 1 90 translate 5 5 5 lookp 4 5 6 up 0 1 0", nullptr,
         [](const Settings& s) {
             // The transforms written after the eye point do not change it: the setting holds the
             // numbers as written.
             EXPECT_EQ(s.eyep, Vector(1, 2, 3));
             EXPECT_EQ(s.lookp, Vector(4, 5, 6));
             EXPECT_EQ(s.up, Vector(0, 1, 0));
         }},
        {"fov 40 30", nullptr, [](const Settings& s) {
             EXPECT_EQ(s.hfov, 40);
             EXPECT_EQ(s.vfov, 30);
         }},
        {"fov 40 30 fov 50", nullptr, [](const Settings& s) {
             // The later fov replaces both angles. With a single number the vertical one goes back
             // to NO_VALUE, so the earlier 30 does not linger.
             EXPECT_EQ(s.hfov, 50);
             EXPECT_EQ(s.vfov, NO_VALUE);
         }},
        {"aperture 0.5 focaldist 12 eyesep 0.25", nullptr, [](const Settings& s) {
             EXPECT_EQ(s.aperture, 0.5);
             EXPECT_EQ(s.focalDist, 12);
             EXPECT_EQ(s.eyeSep, 0.25);
         }},
        {"eyesep 0.25", [](Settings& s) { s.given.eyeSep = true; s.eyeSep = 1; },
         [](const Settings& s) { EXPECT_EQ(s.eyeSep, 1); }},
        {"screen 320.5 240.5", nullptr, [](const Settings& s) {
             // Sizes are cut to whole numbers, not rounded: 320.5 becomes 320, and 2.9 in the
             // resolution case becomes 2.
             EXPECT_EQ(s.xres, 320);
             EXPECT_EQ(s.yres, 240);
         }},
        {"resolution 64 (2.9)", nullptr, [](const Settings& s) {
             EXPECT_EQ(s.xres, 64);
             EXPECT_EQ(s.yres, 2);
         }},
        {"screen 1e300 1e300", nullptr, [](const Settings& s) {
             // Converting a double beyond the range of int is undefined in C++, so such sizes have
             // to be limited to INT_MAX.
             EXPECT_EQ(s.xres, INT_MAX);
             EXPECT_EQ(s.yres, INT_MAX);
         }},
        {"screen 320 240", [](Settings& s) { s.given.resolution = true; s.xres = s.yres = 8; },
         [](const Settings& s) { EXPECT_EQ(s.xres, 8); }},
        {"window 1 2 3 4 window 5 6 7 8", nullptr, [](const Settings& s) {
             // The first window wins: the statement sets given.window itself, so the second one is
             // treated as if an option had already chosen the window. The numbers are in the order
             // x min, x max, y min, y max.
             EXPECT_EQ(s.winXMin, 1);
             EXPECT_EQ(s.winXMax, 2);
             EXPECT_EQ(s.winYMin, 3);
             EXPECT_EQ(s.winYMax, 4);
             EXPECT_TRUE(s.given.window);
         }},
        {"window 1 2 3 4", [](Settings& s) { s.given.window = true; s.winXMin = 10; },
         [](const Settings& s) { EXPECT_EQ(s.winXMin, 10); }},
        {"crop 0 1 0 1 crop .1 .2 .3 .4", nullptr, [](const Settings& s) {
             // Unlike window, a second crop replaces the first. The order is left, right, bottom,
             // top.
             EXPECT_EQ(s.cropLeft, .1);
             EXPECT_EQ(s.cropRight, .2);
             EXPECT_EQ(s.cropBottom, .3);
             EXPECT_EQ(s.cropTop, .4);
         }},
        {"crop .1 .2 .3 .4", [](Settings& s) { s.given.crop = true; },
         [](const Settings& s) { EXPECT_EQ(s.cropLeft, 0); }},
        {"sample 3 nojitter", nullptr, [](const Settings& s) {
             EXPECT_EQ(s.samples, 3);
             EXPECT_FALSE(s.jitter);
         }},
        {"sample 3 nojitter", [](Settings& s) { s.given.samples = true; s.samples = 2; },
         [](const Settings& s) {
             // The given flag for the sample count protects only the count; nojitter in the same
             // statement still takes effect. The next case sets the jitter flag too, and then both
             // parts are ignored.
             EXPECT_EQ(s.samples, 2);
             EXPECT_FALSE(s.jitter);
         }},
        {"sample 3 nojitter",
         [](Settings& s) { s.given.samples = s.given.jitter = true; s.samples = 2; },
         [](const Settings& s) {
             EXPECT_EQ(s.samples, 2);
             EXPECT_TRUE(s.jitter);
         }},
        {"sample 4 nojitter sample 2 jitter sample 5", nullptr, [](const Settings& s) {
             // The last count wins, and the nojitter of the first statement does not survive to
             // the end.
             EXPECT_EQ(s.samples, 5);
             EXPECT_TRUE(s.jitter);
         }},
        {"filter gauss 2.5", nullptr, [](const Settings& s) {
             EXPECT_TRUE(s.gaussian);
             EXPECT_EQ(s.filterWidth, 2.5);
         }},
        {"filter box", [](Settings& s) { s.gaussian = true; }, [](const Settings& s) {
             // The box filter switches the Gaussian off even when it was set beforehand, and
             // without a number the width is NO_VALUE.
             EXPECT_FALSE(s.gaussian);
             EXPECT_EQ(s.filterWidth, NO_VALUE);
         }},
        {"contrast .1 .2 .3", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.contrast, Color(.1, .2, .3)); }},
        {"contrast .1 .2 .3", [](Settings& s) { s.given.contrast = true; },
         [](const Settings& s) { EXPECT_EQ(s.contrast.r, NO_VALUE); }},
        {"cutoff 0.01", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.cutoff, Color(.01, .01, .01)); }},
        {"cutoff .1 .2 .3", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.cutoff, Color(.1, .2, .3)); }},
        {"cutoff 0.01", [](Settings& s) { s.given.cutoff = true; },
         [](const Settings& s) { EXPECT_EQ(s.cutoff.r, NO_VALUE); }},
        {"maxdepth 2.7", nullptr, [](const Settings& s) { EXPECT_EQ(s.maxDepth, 2); }},
        {"maxdepth 2", [](Settings& s) { s.given.depth = true; s.maxDepth = 0; },
         [](const Settings& s) { EXPECT_EQ(s.maxDepth, 0); }},
        {"background .5 .25 1", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.background, Color(.5, .25, 1)); }},
        {"shadowtransp", nullptr, [](const Settings& s) { EXPECT_FALSE(s.shadowOpacity); }},
        {"shadowtransp shadowtransp", nullptr,
         [](const Settings& s) { EXPECT_TRUE(s.shadowOpacity); }},
        {"report verbose 5 stats.out", nullptr, [](const Settings& s) {
             EXPECT_TRUE(s.verbose);
             EXPECT_FALSE(s.quiet);
             EXPECT_EQ(s.reportFreq, 5);
             EXPECT_EQ(s.statsFile, "stats.out");
         }},
        {"report quiet dir/stats.out report", nullptr, [](const Settings& s) {
             // The second, bare report clears neither the quiet flag nor the file name set by the
             // first. A word that is neither verbose nor quiet is taken as the file name, and it
             // may contain a slash.
             EXPECT_FALSE(s.verbose);
             EXPECT_TRUE(s.quiet);
             EXPECT_EQ(s.reportFreq, 10);
             EXPECT_EQ(s.statsFile, "dir/stats.out");
         }},
        {"report verbose 5 stats.out",
         [](Settings& s) { s.given.reportFreq = true; s.reportFreq = 1; s.statsFile = "v.txt"; },
         [](const Settings& s) {
             // Each part is decided separately: verbose is applied, the frequency is held by its
             // given flag, and the statistics file is kept because it already has a name.
             EXPECT_TRUE(s.verbose);
             EXPECT_EQ(s.reportFreq, 1);
             EXPECT_EQ(s.statsFile, "v.txt");
         }},
        {"outfile a.rle", nullptr, [](const Settings& s) { EXPECT_EQ(s.outputFile, "a.rle"); }},
        {"frames 3.9 starttime 1.5 shutter .25 framelength 2", nullptr, [](const Settings& s) {
             // Frames are a whole number, so 3.9 is cut to 3, while the times keep their
             // fractions.
             EXPECT_EQ(s.frames, 3);
             EXPECT_EQ(s.startTime, 1.5);
             EXPECT_EQ(s.shutter, .25);
             EXPECT_EQ(s.frameLength, 2);
         }},
        {"frames 3", [](Settings& s) { s.given.frames = true; },
         [](const Settings& s) { EXPECT_EQ(s.frames, 1); }},
    };
    for (const Case& c : cases) {
        // The checks sit in lambdas that do not know their case, so the trace adds the scene text
        // to any failure.
        SCOPED_TRACE(c.scene);
        // The reset has to come before options, or it would wipe out what they set. Without it, a
        // given flag or a window from one case would carry over and decide the next.
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        SceneInit();
        if (c.options) c.options(gSettings);
        Parse(c.scene);
        c.check(gSettings);
    }
}

TEST_F(ParserTest, OutfileKeepsTheFirstName) {
    // The first name is kept and the second only causes a warning, which carries the line of the
    // ignored statement.
    EXPECT_EQ(ParseErr("outfile a.rle\noutfile b.rle"),
              "lumdraw: Warning: scene.ray, line 2: Ignoring output file name \"b.rle\".\n");
    EXPECT_EQ(gSettings.outputFile, "a.rle");

    SettingsDefaults();
    gSettings.progName = "lumdraw";
    // No given flag is involved here: a name that is already present is enough for the statement
    // to be ignored, with the same warning.
    gSettings.outputFile = "b.rle";
    EXPECT_EQ(ParseErr("outfile a.rle"),
              "lumdraw: Warning: scene.ray, line 1: Ignoring output file name \"a.rle\".\n");
    EXPECT_EQ(gSettings.outputFile, "b.rle");
}

// Surface specifications: a name or cursurf alone is the record itself, shared; with
// properties it is copied first; properties alone start from the creation defaults.
// applysurf sets the current surface of its own level only.
TEST_F(ParserTest, SurfaceSpecificationsAndTheCurrentSurface) {
    // The surface list is global, so it is emptied first to keep surfaces of earlier tests apart
    // from the ones defined here.
    SurfaceList = nullptr;
    Parse("sphere 1 0 0 0 sphere cursurf 2 0 0 0 sphere cursurf reflect 0.5 3 0 0 0\n"
          "surface shiny diffuse 1 0 0 specular .5 .5 .5\n"
          "surface red2 shiny specpow 30\n"
          "surface alias shiny\n"
          "surface plain\n"
          "surface all ambient .1 .2 .3 diffuse .4 .5 .6 specular .7 .8 .9 body .3 .2 .1\n"
          "  specpow 7 reflective .25 transparent .75 index 1.5 extinct .5\n"
          "  translucency .125 .6 .5 .4 9 noshadow\n"
          "sphere shiny 4 0 0 0\n"
          "applysurf red2\n"
          "list sphere 5 0 0 0 applysurf shiny sphere 6 0 0 0 sphere cursurf 7 0 0 0 end\n"
          "sphere 8 0 0 0\n");
    std::vector<SceneObject*> w = World();
    // The spheres of radius 1, 2, 3 and 4 are w[5] down to w[2], the list is w[1] and the sphere
    // of radius 8 is w[0]. The surface statements place no objects.
    ASSERT_EQ(w.size(), 6u);
    Surface* shiny = SurfaceFind("shiny");
    Surface* red2 = SurfaceFind("red2");
    ASSERT_NE(shiny, nullptr);
    ASSERT_NE(red2, nullptr);

    // Nothing applied yet: no surface, cursurf the default one, its copy changed.
    EXPECT_EQ(w[5]->surface, nullptr);
    EXPECT_EQ(w[4]->surface, &DefaultSurface);
    Surface* reflecting = w[3]->surface;
    ASSERT_NE(reflecting, nullptr);
    EXPECT_NE(reflecting, &DefaultSurface);
    EXPECT_EQ(reflecting->reflect, 0.5);
    // A field that the specification does not mention comes from the copied record, and the change
    // to reflect must not reach the shared default.
    EXPECT_EQ(reflecting->diffuse, DefaultSurface.diffuse);
    EXPECT_EQ(DefaultSurface.reflect, 0);

    // A copy of a named base keeps the base's fields and leaves the base alone.
    EXPECT_EQ(red2->diffuse, Color(1, 0, 0));
    EXPECT_EQ(red2->specular, Color(.5, .5, .5));
    EXPECT_EQ(red2->specpow, 30);
    // shiny writes no specpow, so it holds the creation default of 15, the same value as in plain
    // below. The 30 went only into the copy, red2.
    EXPECT_EQ(shiny->specpow, 15);
    EXPECT_STREQ(red2->name, "red2");

    // A surface defined from a name alone is a copy under its own name: the
    // shared record keeps its name and stays the one that name finds.
    Surface* alias = SurfaceFind("alias");
    ASSERT_NE(alias, nullptr);
    EXPECT_NE(alias, shiny);
    EXPECT_EQ(alias->diffuse, Color(1, 0, 0));
    EXPECT_STREQ(alias->name, "alias");
    EXPECT_STREQ(shiny->name, "shiny");

    Surface* plain = SurfaceFind("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->diffuse, Color(0, 0, 0));
    EXPECT_EQ(plain->body, Color(1, 1, 1));
    EXPECT_EQ(plain->specpow, 15);

    Surface* all = SurfaceFind("all");
    ASSERT_NE(all, nullptr);
    // Nearly every number in this definition is different, so a value stored in the wrong field or
    // channel would show.
    EXPECT_EQ(all->ambient, Color(.1, .2, .3));
    EXPECT_EQ(all->diffuse, Color(.4, .5, .6));
    EXPECT_EQ(all->specular, Color(.7, .8, .9));
    EXPECT_EQ(all->body, Color(.3, .2, .1));
    EXPECT_EQ(all->specpow, 7);
    EXPECT_EQ(all->reflect, .25);
    EXPECT_EQ(all->transp, .75);
    EXPECT_EQ(all->index, 1.5);
    EXPECT_EQ(all->extinct, .5);
    // translucency takes a factor, three colour numbers and a specular power, five numbers in this
    // order.
    EXPECT_EQ(all->translu, .125);
    EXPECT_EQ(all->translucentColor, Color(.6, .5, .4));
    EXPECT_EQ(all->translucentSpecpow, 9);
    EXPECT_EQ(all->noshadow, 1);

    // A named surface alone is shared.
    EXPECT_EQ(w[2]->surface, shiny);

    // Inside the list the current surface starts as none; applysurf there reaches
    // the later objects of the list only, and cursurf reads it. The list takes the
    // surface current outside, as does the object after it.
    SceneObject* list = w[1];
    // The applysurf shiny inside the list does not leak out: the list and the sphere after it both
    // have red2, which was applied before the list.
    EXPECT_EQ(list->surface, red2);
    std::vector<SceneObject*> inside = Chain(ListChildren(list));
    ASSERT_EQ(inside.size(), 3u);
    // In reverse order these are the spheres of radius 7, 6 and 5. The last was written before the
    // inner applysurf and so has no surface, not the red2 of the level outside.
    EXPECT_EQ(inside[0]->surface, shiny);
    EXPECT_EQ(inside[1]->surface, shiny);
    EXPECT_EQ(inside[2]->surface, nullptr);
    EXPECT_EQ(w[0]->surface, red2);
}

// The light statements: one number is a grey colour; the spot's angles default to
// 0; noshadow clears the light's shadow flag; the ambient form sets the setting.
TEST_F(ParserTest, LightStatements) {
    // The light list is global as well, and the count and indices below hold only if it starts
    // empty.
    LightList = nullptr;
    Parse("light 0.5 point 0 0 10\n"
          "light 1 .5 .25 directional 0 0 1 noshadow\n"
          "light 1 extended 2 1 2 3\n"
          "light 1 1 1 spot 0 0 10 0 0 0 3\n"
          "light 1 spot 0 0 10 0 0 0 3 20 30 noshadow\n"
          "light .2 .3 .4 ambient\n"
          "light 6 area 0 0 0 1 0 0 2 0 1 0 3 noshadow\n");
    std::vector<Light*> lights;
    for (Light* l = LightList; l != nullptr; l = l->next) lights.push_back(l);
    // The five single lights give one entry each, ambient gives none, and the area light becomes a
    // grid of 2 * 3 = 6 point samples, 11 in all. New lights go to the head, so the six samples
    // are at 0 to 5 and the first light of the text is at 10.
    ASSERT_EQ(lights.size(), 11u);
    for (int i = 0; i < 6; ++i) {
        // The samples share the light's colour: 6 divided by 6 samples is 1 in each channel. The
        // noshadow at the end applies to every sample.
        EXPECT_EQ(lights[i]->color, Color(1, 1, 1)) << i;
        EXPECT_EQ(lights[i]->shadow, 0) << i;
    }

    Light* cone = lights[6];
    ASSERT_EQ(cone->methods, SpotLightMethods());
    EXPECT_EQ(cone->shadow, 0);
    // Writing the two angles, 20 and 30, is what gives the spot a cone; the spot at index 7 leaves
    // them out and has none.
    EXPECT_TRUE(static_cast<SpotLight*>(cone->data)->hasCone);

    Light* spot = lights[7];
    ASSERT_EQ(spot->methods, SpotLightMethods());
    EXPECT_EQ(spot->shadow, 1);
    EXPECT_EQ(static_cast<SpotLight*>(spot->data)->coef, 3);
    EXPECT_FALSE(static_cast<SpotLight*>(spot->data)->hasCone);

    ASSERT_EQ(lights[8]->methods, ExtendedLightMethods());
    EXPECT_EQ(static_cast<ExtendedLight*>(lights[8]->data)->radius, 2);
    EXPECT_EQ(static_cast<ExtendedLight*>(lights[8]->data)->position, Vector(1, 2, 3));

    ASSERT_EQ(lights[9]->methods, DirectionalLightMethods());
    EXPECT_EQ(lights[9]->color, Color(1, .5, .25));
    EXPECT_EQ(lights[9]->shadow, 0);

    ASSERT_EQ(lights[10]->methods, PointLightMethods());
    EXPECT_EQ(lights[10]->color, Color(.5, .5, .5));
    EXPECT_EQ(lights[10]->shadow, 1);
    EXPECT_EQ(static_cast<PointLight*>(lights[10]->data)->position, Vector(0, 0, 10));

    // The ambient form stores its colour in the settings and adds nothing to the light list.
    EXPECT_EQ(gSettings.ambient, Color(.2, .3, .4));
}

// A degenerate transformation after the eye point is still built, so it is still
// reported.
TEST_F(ParserTest, EyeTransformsAreBuilt) {
    // The zero factor flattens y, so the scale cannot be inverted. The parse ends with status 2,
    // which is why it runs in a child process.
    EXPECT_EXIT(Parse("eyep 0 -10 0 scale 1 0 1"), ::testing::ExitedWithCode(2),
                Says("lumdraw: Fatal error: scene.ray, line 1: Degenerate scale 1 0 1\n"));
}

}  // namespace

namespace {

// The scene name always reaches the preprocessor as a file to read, never as an
// option, and the -P words that pass are preprocessing options only.
TEST(PreprocessorArguments, SceneNameIsAFileAndOnlyPreprocessingOptionsPass) {
    // The option text is split into words at spaces, so "-I inc" arrives as two arguments. The
    // scene name is always last.
    std::vector<std::string> args = PreprocessorArguments(std::string("-I inc -DX=1"),
                                                          std::string("-o.ray"));
    ASSERT_GE(args.size(), 4u);
    // The "./" in front keeps a name that begins with a hyphen from being read as an option; it
    // still names the same file. An ordinary name such as s.ray is passed unchanged.
    EXPECT_EQ(args.back(), "./-o.ray");
    EXPECT_EQ(args[args.size() - 2], "-DX=1");
    EXPECT_EQ(args[args.size() - 3], "inc");
    EXPECT_EQ(args[args.size() - 4], "-I");
    EXPECT_EQ(PreprocessorArguments(std::nullopt, std::string("s.ray")).back(), "s.ray");
    // In this style the child starts the test program afresh and runs this test up to the
    // statement, instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A bare word among the options would be a second input file, so the whole text is refused
    // with status 2. Here the expected message is a regular expression that may match anywhere in
    // the output, hence the escaped full stop.
    EXPECT_EXIT(PreprocessorArguments(std::string("-DX=1 other.ray"), std::string("s.ray")),
                testing::ExitedWithCode(2),
                "Cannot use the preprocessor arguments \"-DX=1 other.ray\"\\.\n");
}

}  // namespace
