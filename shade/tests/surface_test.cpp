/*
 * Checks surface records in three respects: their default values, the global list that finds them
 * by name, and the weighted mix of two of them. The list tests build records with Named, push them
 * on the front of SurfaceList through SurfaceAdd and search them again. SurfaceFind answers an
 * unknown name with null, whereas SurfaceLookup ends the program. SurfaceList and gSettings are
 * shared by the tests of one process, so the fixture resets what they rely on before each test.
 * The mixing test works on local records and leaves the list alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/messages.h"
#include "render/settings.h"
#include "shade/surface.h"

namespace {

class SurfaceTest : public ::testing::Test {
protected:
    // Only the head pointer is cleared; records of earlier tests are dropped, not freed. The
    // program name is set because the expected messages start with it.
    void SetUp() override {
        SurfaceList = nullptr;
        gSettings.progName = "lumdraw";
    }
    // The record holds the caller's pointer, not a copy of the text, so the string must outlive
    // the record.
    static Surface* Named(const char* name) {
        Surface* s = SurfaceCreate();
        s->name = name;
        return s;
    }
};

// EXPECT_DOUBLE_EQ tolerates 4 units in the last place, which absorbs the rounding of blended
// values.
void ExpectColor(const Color& c, double r, double g, double b) {
    EXPECT_DOUBLE_EQ(c.r, r);
    EXPECT_DOUBLE_EQ(c.g, g);
    EXPECT_DOUBLE_EQ(c.b, b);
}

TEST_F(SurfaceTest, DefaultAndCreatedSurfacesHaveTheirOwnDefaults) {
    const Surface& d = DefaultSurface;
    EXPECT_STREQ(d.name, "DeFault");
    ExpectColor(d.ambient, 0.1, 0.1, 0.1);
    ExpectColor(d.diffuse, 0.6, 0.6, 0.6);
    ExpectColor(d.specular, 0.5, 0.5, 0.5);
    ExpectColor(d.translucentColor, 0, 0, 0);
    ExpectColor(d.body, 1, 1, 1);
    EXPECT_EQ(d.specpow, 12);
    EXPECT_EQ(d.translucentSpecpow, 12);

    const Surface* c = SurfaceCreate();
    EXPECT_EQ(c->name, nullptr);
    ExpectColor(c->ambient, 0, 0, 0);
    ExpectColor(c->diffuse, 0, 0, 0);
    ExpectColor(c->specular, 0, 0, 0);
    ExpectColor(c->translucentColor, 0, 0, 0);
    ExpectColor(c->body, 1, 1, 1);
    EXPECT_EQ(c->specpow, 15);
    EXPECT_EQ(c->translucentSpecpow, 15);

    for (const Surface* s : {&d, c}) {
        EXPECT_EQ(s->extinct, 1);
        EXPECT_EQ(s->index, 1);
        EXPECT_EQ(s->reflect, 0);
        EXPECT_EQ(s->transp, 0);
        EXPECT_EQ(s->translu, 0);
        EXPECT_EQ(s->noshadow, 0);
        EXPECT_EQ(s->next, nullptr);
    }
    // The default surface is not a named surface that can be looked up.
    EXPECT_EQ(SurfaceFind("DeFault"), nullptr);
}

TEST_F(SurfaceTest, CopyKeepsCoefficientsAndDropsNameAndLink) {
    EXPECT_EQ(SurfaceCopy(nullptr), nullptr);
    Surface* a = Named("a");
    a->diffuse = {1, 0, 0};
    a->specpow = 30;
    a->noshadow = 1;
    SurfaceAdd(a);
    SurfaceAdd(Named("b"));  // b->next is a
    Surface* b = SurfaceFind("b");
    // The source is b because both its name and its link are set; a is the end of the list, so its
    // null link would prove nothing.
    Surface* copy = SurfaceCopy(b);
    EXPECT_EQ(copy->name, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    Surface* ca = SurfaceCopy(a);
    ExpectColor(ca->diffuse, 1, 0, 0);
    EXPECT_EQ(ca->specpow, 30);
    EXPECT_EQ(ca->noshadow, 1);
    // Changing the copy leaves the original alone.
    ca->reflect = 0.5;
    EXPECT_EQ(a->reflect, 0);
}

TEST_F(SurfaceTest, RedefinitionWarnsAndTheNewestNameWins) {
    Surface* first = Named("shiny");
    Surface* second = Named("shiny");
    SurfaceAdd(first);
    EXPECT_EQ(SurfaceLookup("shiny"), first);
    testing::internal::CaptureStderr();
    SurfaceAdd(second);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "lumdraw: Warning: Redefinition of \"shiny\" surface.");
    EXPECT_EQ(SurfaceLookup("shiny"), second);
    EXPECT_EQ(second->next, first);  // the old record stays for objects that use it

    // The warning is shown even in quiet mode.
    gSettings.quiet = true;
    SetMessageQuiet(true);
    testing::internal::CaptureStderr();
    SurfaceAdd(Named("shiny"));
    err = testing::internal::GetCapturedStderr();
    // SetUp does not reset the quiet state, so both halves are restored here, or later tests would
    // run quiet.
    gSettings.quiet = false;
    SetMessageQuiet(false);
    EXPECT_NE(err.find("Redefinition of \"shiny\" surface."), std::string::npos);
}

// Names are found through an index; it follows the list also when the list is
// replaced from outside.
TEST_F(SurfaceTest, LookupFollowsTheListWhateverItsLength) {
    std::vector<std::string> names;
    // All names are stored before the first c_str() is taken: a growing vector moves its strings,
    // which could leave records with dangling names.
    for (int i = 0; i < 2000; ++i) names.push_back("s" + std::to_string(i));
    std::vector<Surface*> made;
    for (const std::string& n : names) {
        made.push_back(Named(n.c_str()));
        SurfaceAdd(made.back());
    }
    // Captured only to keep the expected redefinition warning for s7 out of the test output.
    testing::internal::CaptureStderr();
    Surface* newer = Named(names[7].c_str());
    SurfaceAdd(newer);
    testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(SurfaceFind(names[i].c_str()), i == 7 ? newer : made[i]) << names[i];
    }
    EXPECT_EQ(SurfaceFind("s2000"), nullptr);
    // Links run from newer to older, so a list starting at made[3] holds s3, s2, s1 and s0.
    SurfaceList = made[3];  // s3 and the ones before it
    EXPECT_EQ(SurfaceFind("s3"), made[3]);
    EXPECT_EQ(SurfaceFind("s0"), made[0]);
    EXPECT_EQ(SurfaceFind("s4"), nullptr);
    // Both records named s7 were added after s3, so neither is reachable from the new head.
    EXPECT_EQ(SurfaceFind(names[7].c_str()), nullptr);
    SurfaceList = nullptr;
    EXPECT_EQ(SurfaceFind("s0"), nullptr);
}

// SurfaceAdd makes the index check: an index of 0 is accepted here, but ends the program once
// transp is above EPSILON, as FatalErrors shows with 0.5.
TEST_F(SurfaceTest, IndexMattersOnlyForTransparentSurfaces) {
    Surface* opaque = Named("opaque");
    opaque->index = 0;
    SurfaceAdd(opaque);
    EXPECT_EQ(SurfaceFind("opaque"), opaque);

    // transp exactly EPSILON does not count as transparent
    Surface* edge = Named("edge");
    edge->index = 0;
    edge->transp = 1e-5;
    SurfaceAdd(edge);
    EXPECT_EQ(SurfaceFind("edge"), edge);
}

using SurfaceDeathTest = SurfaceTest;

// EXPECT_EXIT runs its statement in a child process, so nothing added there reaches this process's
// list. GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(SurfaceDeathTest, FatalErrors) {
    EXPECT_EXIT(
        {
            Surface* glass = Named("glass");
            glass->transp = 0.5;
            glass->index = 0;
            SurfaceAdd(glass);
        },
        testing::ExitedWithCode(2),
        "^lumdraw: Fatal error: Index of refraction must be positive\\.\n$");
    EXPECT_EXIT(SurfaceAdd(SurfaceCreate()), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: Surface with NULL name defined\\.\n$");
    // An empty name is rejected just like a null one.
    EXPECT_EXIT(SurfaceAdd(Named("")), testing::ExitedWithCode(2),
                "Surface with NULL name defined");
    EXPECT_EXIT(SurfaceLookup("nowhere"), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: Undefined surface \"nowhere\"\\.$");
}

TEST_F(SurfaceTest, MixWeighsEveryCoefficient) {
    Surface s = *SurfaceCreate();
    s.name = "keep";
    Surface t = DefaultSurface;
    t.reflect = 1;
    t.transp = 0.5;
    t.translu = 0.25;
    t.extinct = 0.5;
    t.index = 2;
    t.translucentColor = {1, 1, 0};
    t.noshadow = 1;

    // A weight for t below EPSILON changes nothing, not even with ws 0.
    for (double wt : {0.0, 0.9e-5}) {
        // SurfaceMix writes its result into its first argument, so each weight needs a fresh copy
        // of s.
        Surface u = s;
        SurfaceMix(u, t, 0, wt);
        EXPECT_TRUE(u.ambient == s.ambient && u.diffuse == s.diffuse &&
                    u.specular == s.specular && u.body == s.body);
        EXPECT_EQ(u.specpow, 15);
        EXPECT_EQ(u.index, 1);
        EXPECT_EQ(u.noshadow, 0);
    }

    Surface half = s;
    SurfaceMix(half, t, 0.5, 0.5);
    ExpectColor(half.ambient, 0.05, 0.05, 0.05);
    ExpectColor(half.diffuse, 0.3, 0.3, 0.3);
    ExpectColor(half.specular, 0.25, 0.25, 0.25);
    ExpectColor(half.translucentColor, 0.5, 0.5, 0);
    ExpectColor(half.body, 1, 1, 1);
    // Each coefficient becomes ws * s + wt * t: here 0.5 * 15 + 0.5 * 12 = 13.5, and for extinct
    // below 0.5 * 1 + 0.5 * 0.5 = 0.75.
    EXPECT_DOUBLE_EQ(half.specpow, 13.5);
    EXPECT_DOUBLE_EQ(half.translucentSpecpow, 13.5);
    EXPECT_DOUBLE_EQ(half.reflect, 0.5);
    EXPECT_DOUBLE_EQ(half.transp, 0.25);
    EXPECT_DOUBLE_EQ(half.translu, 0.125);
    EXPECT_DOUBLE_EQ(half.extinct, 0.75);
    EXPECT_DOUBLE_EQ(half.index, 1.5);
    EXPECT_EQ(half.noshadow, 0);  // both must be set
    EXPECT_STREQ(half.name, "keep");

    // ws 0: t's coefficients and t's noshadow flag.
    Surface all = s;
    // With ws 0 the unset flag of s has no say, unlike in the half blend above, where it cleared
    // the result.
    SurfaceMix(all, t, 0, 1);
    ExpectColor(all.diffuse, 0.6, 0.6, 0.6);
    EXPECT_DOUBLE_EQ(all.index, 2);
    EXPECT_EQ(all.noshadow, 1);

    // Both flags set survive a real blend.
    Surface both = s;
    both.noshadow = 1;
    SurfaceMix(both, t, 0.5, 0.5);
    EXPECT_EQ(both.noshadow, 1);
}

}  // namespace
