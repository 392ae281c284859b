// The texture and mapping statements on scene text read in this process: which
// kind each form makes with which values, in what order textures attach, and
// what their transforms hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "geom/aggregates/list.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"
#include "scene/tests/parse_text.h"
#include "shade/surface.h"
#include "texture/noise.h"
#include "texture/procedural.h"
#include "texture/texture.h"

namespace {

// Parses short scene texts in-process and inspects the Texture records they leave behind, telling
// kinds apart by the address of their method table and casting the data pointer to the matching
// record. SetUp prepares settings, noise tables and scene state once per test, after which a test
// may call Parse several times. Most checks follow the texture chain of the newest object, since
// that object heads the World's children. The last test skips the parser and drives the
// pending-texture calls directly, in the order start, attach, take.
class TextureStatements : public ::testing::Test {
protected:
    void SetUp() override {
        SettingsDefaults();
        // Set after the defaults, so the name holds whatever they put there.
        gSettings.progName = "lumdraw";
        NoiseTablesInit();
        SceneInit();
    }

    // Parses text as the scene file "scene.ray" (no preprocessor) and returns
    // the textures of the first object of the World (the last one written).
    std::vector<Texture*> Parse(const std::string& text) {
        ParseSceneText(text);
        std::vector<Texture*> out;
        // Text that leaves the World without objects gives an empty vector.
        if (SceneWorldChildren() == nullptr) return out;
        // Following next keeps the chain's order, so index 0 is the first texture attached.
        for (Texture* t = SceneWorldChildren()->textures; t != nullptr; t = t->next) out.push_back(t);
        return out;
    }
};

TEST_F(TextureStatements, EachFormMakesItsKindWithTheValuesInOrder) {
    // Each form gets its own sphere, and the count of 1 concerns that newest sphere alone, however
    // many earlier forms this test has parsed.
    auto one = [&](const std::string& form) {
        std::vector<Texture*> t = Parse("surface b diffuse 0 0 1\nsphere 1 0 0 0 texture " + form + "\n");
        EXPECT_EQ(t.size(), 1u) << form;
        return t.empty() ? nullptr : t[0];
    };
    Texture* t = one("checker b");
    EXPECT_EQ(t->methods, CheckerMethods());
    // Compares addresses: the texture must refer to the named surface's own record, not to an
    // equal copy.
    EXPECT_EQ(static_cast<CheckerTexture*>(t->data)->surface, SurfaceFind("b"));
    t = one("blotch .3 b");
    EXPECT_EQ(static_cast<BlotchTexture*>(t->data)->mix, 0.3);
    t = one("bump .25");
    EXPECT_EQ(static_cast<BumpTexture*>(t->data)->scale, 0.25);
    t = one("marble");
    EXPECT_EQ(static_cast<MarbleTexture*>(t->data)->colormap, nullptr);
    t = one("fbm .1 .2 .5 3 4 .6");
    const FbmTexture& fbm = *static_cast<FbmTexture*>(t->data);
    EXPECT_EQ(t->methods, FbmMethods());
    EXPECT_EQ(fbm.offset, 0.1);
    EXPECT_EQ(fbm.scale, 0.2);
    // Neither beta nor omega is written in the scene. Here the third value, .5, leads to a beta of
    // 2, and omega comes to 1/3 with a lambda of 3.
    EXPECT_EQ(fbm.beta, 2);
    EXPECT_EQ(fbm.lambda, 3);
    EXPECT_DOUBLE_EQ(fbm.omega, 1.0 / 3);
    EXPECT_EQ(fbm.octaves, 4);
    EXPECT_EQ(fbm.threshold, 0.6);
    t = one("fbmbump .1 .2 .5 3 4");
    EXPECT_EQ(t->methods, FbmBumpMethods());
    // The bump form shares the FbmTexture record but takes no threshold, so the field must be 0.
    EXPECT_EQ(static_cast<FbmTexture*>(t->data)->threshold, 0);
    t = one("wood");
    EXPECT_EQ(t->methods, WoodMethods());
    EXPECT_EQ(t->data, nullptr);
    t = one("gloss .8");
    // The record holds one minus the written value: 1 - .8 is not exactly the double 0.2, hence
    // the tolerance.
    EXPECT_NEAR(static_cast<GlossTexture*>(t->data)->g, 0.2, 1e-15);
    t = one("cloud .1 .5 2 3 .4 .7 .9");
    const CloudTexture& cloud = *static_cast<CloudTexture*>(t->data);
    EXPECT_EQ(cloud.scale, 0.1);
    EXPECT_EQ(cloud.cthresh, 0.4);
    // The record keeps the distance between the two written thresholds, .7 - .4 = .3, again
    // subject to rounding.
    EXPECT_NEAR(cloud.lrange, 0.3, 1e-15);
    EXPECT_EQ(cloud.transcale, 0.9);
    EXPECT_EQ(cloud.m, -1);
    EXPECT_EQ(cloud.octaves, 3);
    t = one("sky .1 .5 2 3 .4 .7");
    const SkyTexture& sky = *static_cast<SkyTexture*>(t->data);
    EXPECT_EQ(sky.cthresh, 0.4);
    // Unlike cloud, sky stores the second threshold as written.
    EXPECT_EQ(sky.lthresh, 0.7);
    EXPECT_EQ(sky.omega, 0.5);
    t = one("windy .1 .2 .3 .4 5 .6 .7 .8");
    // All eight values differ, so two fields filled in the wrong order cannot pass unnoticed.
    const WindyTexture& w = *static_cast<WindyTexture*>(t->data);
    EXPECT_EQ(w.scale, 0.1);
    EXPECT_EQ(w.windscale, 0.2);
    EXPECT_EQ(w.windfactor, 0.3);
    EXPECT_EQ(w.bumpscale, 0.4);
    EXPECT_EQ(w.octaves, 5);
    EXPECT_EQ(w.lambda, 0.6);
    EXPECT_EQ(w.omega, 0.7);
    EXPECT_EQ(w.offset, 0.8);
}

TEST_F(TextureStatements, StripeMappings) {
    auto mapping = [&](const std::string& form) {
        std::vector<Texture*> t = Parse("surface b diffuse 0 0 1\nsphere 1 0 0 0 texture stripe b .1 .2 " + form + "\n");
        EXPECT_EQ(t.size(), 1u);
        const StripeTexture& s = *static_cast<StripeTexture*>(t[0]->data);
        EXPECT_EQ(s.width, 0.1);
        EXPECT_EQ(s.bump, 0.2);
        return s.mapping;
    };
    EXPECT_EQ(mapping("")->flags, MAP_UV);  // no mapping written: the object's own
    EXPECT_EQ(mapping("map uv")->flags, MAP_UV);
    EXPECT_EQ(std::string(mapping("map planar")->methods->name), "planar");
    // The first three numbers are the centre. The vector 0 2 0 comes back as (0, 1, 0), so axes
    // are stored with unit length.
    const Mapping* planar = mapping("map planar 1 2 3 0 2 0 1 0 0");
    EXPECT_EQ(planar->center, Vector(1, 2, 3));
    EXPECT_EQ(planar->uaxis, Vector(1, 0, 0));  // the third vector
    EXPECT_EQ(planar->vaxis, Vector(0, 1, 0));  // the second
    const Mapping* sph = mapping("map spherical 0 0 1 0 3 0 1 0 0");
    EXPECT_EQ(std::string(sph->methods->name), "spherical");
    EXPECT_EQ(sph->center, Vector(0, 0, 1));
    EXPECT_EQ(sph->axis, Vector(0, 1, 0));
    // With no vectors written, the axis defaults to z.
    const Mapping* cyl = mapping("map cylindrical");
    EXPECT_EQ(std::string(cyl->methods->name), "cylindrical");
    EXPECT_EQ(cyl->axis, Vector(0, 0, 1));
}

TEST_F(TextureStatements, TexturesAttachInOrderWithTheirOwnTransforms) {
    // A transform belongs to whatever precedes it: the first translate to the sphere, the later
    // ones to the texture named last before them.
    std::vector<Texture*> t =
        Parse("surface b diffuse 0 0 1\n"
              "sphere 1 0 0 0 translate 1 0 0 texture wood scale 2 2 2 translate 0 1 0 "
              "texture bump .1 texture checker b rotate 0 0 1 (time * 10)\n");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->methods, WoodMethods());
    EXPECT_EQ(t[1]->methods, BumpMethods());
    EXPECT_EQ(t[2]->methods, CheckerMethods());
    // The object's transform is its own, not the texture's.
    SceneObject* obj = SceneWorldChildren();
    ASSERT_NE(obj->trans, nullptr);
    EXPECT_EQ(obj->trans->forward.t[0], 1);
    // Two static transforms merged into one: scale then translate.
    ASSERT_NE(t[0]->trans, nullptr);
    EXPECT_EQ(t[0]->trans->next, nullptr);
    EXPECT_EQ(t[0]->isAnimated, 0);
    Vector p(1, 1, 1);
    MatrixApplyPoint(p, t[0]->trans->forward);
    // Scaling takes (1, 1, 1) to (2, 2, 2), then the translation adds 1 to y. The opposite order
    // would give (2, 4, 2).
    EXPECT_EQ(p, Vector(2, 3, 2));
    EXPECT_EQ(t[1]->trans, nullptr);
    EXPECT_EQ(t[1]->isAnimated, 0);
    // An expression that uses time marks the texture as animated.
    EXPECT_EQ(t[2]->isAnimated, 1);
}

TEST_F(TextureStatements, TexturesOnListsAndNestedObjects) {
    Parse("surface b diffuse 0 0 1\n"
          "list sphere 1 0 0 0 texture bump .1 sphere 1 3 0 0 end texture marble\n");
    SceneObject* list = SceneWorldChildren();
    // Must hold before the data pointer is cast to List below.
    ASSERT_EQ(list->methods, ListMethods());
    ASSERT_NE(list->textures, nullptr);
    EXPECT_EQ(list->textures->methods, MarbleMethods());
    EXPECT_EQ(list->textures->next, nullptr);
    // The children keep only their own.
    int withBump = 0, without = 0;
    // Counts children by what they carry, so the check does not depend on their order in the list.
    // A child with bump plus a further texture would fall into neither count.
    for (SceneObject* c = static_cast<List*>(list->data)->objects; c != nullptr; c = c->next) {
        if (c->textures == nullptr) ++without;
        else if (c->textures->methods == BumpMethods() && c->textures->next == nullptr) ++withBump;
    }
    EXPECT_EQ(withBump, 1);
    EXPECT_EQ(without, 1);
}

// An object that arrives with textures (as an instance copies a named object's)
// gets the new ones after its own, and the list it shared is left alone.
TEST_F(TextureStatements, AppendingLeavesASharedListAlone) {
    Texture* shared = TextureCreate(BumpCreate(0.1), BumpMethods());
    SceneObject named;
    named.textures = shared;
    SceneObject copy;
    copy.textures = shared;
    StartTextures();
    AttachTexture(TextureCreate(WoodCreate(), WoodMethods()));
    TakeTextures(&copy);
    ASSERT_NE(copy.textures, nullptr);
    EXPECT_EQ(copy.textures->methods, BumpMethods());
    ASSERT_NE(copy.textures->next, nullptr);
    EXPECT_EQ(copy.textures->next->methods, WoodMethods());
    EXPECT_EQ(named.textures, shared);
    // Since the copy's first texture has a successor and this one has none, the copy must own a
    // duplicate node.
    EXPECT_EQ(shared->next, nullptr);
    // Taking the textures empties the pending list, so they cannot reach the next object too.
    EXPECT_EQ(PendingTextures, nullptr);
}

}  // namespace
