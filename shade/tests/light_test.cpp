#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "world_fixture.h"

namespace {

struct Counts {
    uint64_t rays, hits, cacheHits, cacheMisses;
};

Counts Now() {
    Counts c;
    ShadowStats(c.rays, c.hits, c.cacheHits, c.cacheMisses);
    return c;
}

Counts Since(const Counts& before) {
    Counts now = Now();
    return {now.rays - before.rays, now.hits - before.hits, now.cacheHits - before.cacheHits,
            now.cacheMisses - before.cacheMisses};
}

class LightTest : public ShadeFixture {
protected:
    // A point light of colour (1, 1, 1) at position, prepared.
    Light* PointAt(const Vector& position) {
        Light* l = LightCreate(PointLightCreate(position), PointLightMethods(), {1, 1, 1});
        LightAdd(l);
        LightsPrepare();
        return l;
    }

    // Whether light reaches point, and the colour that arrives.
    static bool Lit(Light& light, const Vector& point, Color& arrived, int depth = 0) {
        Ray shadow;
        double dist;
        LightDirection(light, point, shadow.direction, dist);
        shadow.origin = point;
        shadow.depth = depth;
        return LightIntensity(light, shadow, dist, 0, arrived) != 0;
    }
};

TEST_F(LightTest, ShadowCacheAnswersForTheLastOccluder) {
    Surface* opaque = SurfaceCreate();
    MakeWorld({MakeSphere(1, {0, 0, 5}, opaque)});
    Light& light = *PointAt({0, 0, 10});
    Color c;

    Counts before = Now();
    EXPECT_FALSE(Lit(light, {0, 0, 0}, c));  // traced, blocked, cached
    EXPECT_FALSE(Lit(light, {0.1, 0, 0}, c));  // answered by the cache
    Counts d = Since(before);
    EXPECT_EQ(d.rays, 2u);
    EXPECT_EQ(d.hits, 1u);
    EXPECT_EQ(d.cacheHits, 1u);
    EXPECT_EQ(d.cacheMisses, 0u);

    // Out in the open: the cached sphere misses, the entry is emptied, the ray is
    // traced and the light arrives.
    before = Now();
    EXPECT_TRUE(Lit(light, {5, 0, 0}, c));
    ExpectColorNear(c, {1, 1, 1});
    EXPECT_TRUE(Lit(light, {5, 0, 0}, c));
    d = Since(before);
    EXPECT_EQ(d.rays, 2u);
    EXPECT_EQ(d.cacheMisses, 1u);  // only the first: the entry was empty for the second
    EXPECT_EQ(d.hits, 0u);

    // Entries are per ray depth: depth 1 has its own, still empty.
    before = Now();
    EXPECT_FALSE(Lit(light, {0, 0, 0}, c, 1));
    EXPECT_FALSE(Lit(light, {0, 0, 0}, c, 0));
    d = Since(before);
    EXPECT_EQ(d.hits, 2u);
    EXPECT_EQ(d.cacheHits, 0u);

    // With the cache off nothing is remembered.
    gSettings.shadowCache = false;
    LightsPrepare();
    before = Now();
    EXPECT_FALSE(Lit(light, {0, 0, 0}, c));
    EXPECT_FALSE(Lit(light, {0.1, 0, 0}, c));
    d = Since(before);
    EXPECT_EQ(d.hits, 2u);
    EXPECT_EQ(d.cacheHits, 0u);
}

TEST_F(LightTest, CachedOccluderIsTestedInItsOwnSpace) {
    // A unit sphere scaled by 2 and moved up to z = 5, inside a list moved by
    // (1, 0, 0): the cache must carry shadow rays through both inverses.
    SceneObject* sphere = MakeSphere(1, {0, 0, 0}, SurfaceCreate());
    ScaleThenTranslate(sphere, 2, {0, 0, 5});
    SceneObject* group = MakeList({sphere});
    ScaleThenTranslate(group, 1, {1, 0, 0});
    MakeWorld({group});
    Light& light = *PointAt({1, 0, 20});
    Color c;

    Counts before = Now();
    EXPECT_FALSE(Lit(light, {1, 0, 0}, c));
    EXPECT_FALSE(Lit(light, {2.5, 0, 0}, c));   // 1.5 off the axis: still under the sphere
    EXPECT_TRUE(Lit(light, {4, 0, 0}, c));      // 3 off the axis: clear of radius 2
    Counts d = Since(before);
    EXPECT_EQ(d.hits, 1u);
    EXPECT_EQ(d.cacheHits, 1u);
    EXPECT_EQ(d.cacheMisses, 1u);
}

TEST_F(LightTest, TransparentShadowsAttenuate) {
    struct Case {
        const char* what;
        double transp, extinct;
        Color body;
        bool opacityOn;
        Color want;  // nothing arrives when all zero
    };
    const double inside = 2 - EPSILON;  // the chord, less the restart past the entry
    const Case cases[] = {
        {"clear glass", 0.9, 1, {1, 1, 1}, true, {0.81, 0.81, 0.81}},
        {"absorbing glass", 0.9, 0.5, {1, 1, 1}, true,
         Color(1, 1, 1) * (0.81 * std::pow(0.5, inside))},
        {"tinted glass", 1, 1, {1, 0.5, 0.2}, true, {1, 0.25, 0.04}},
        {"opacity effect off", 0.9, 1, {1, 1, 1}, false, {0, 0, 0}},
        {"nearly opaque", 1e-3, 1, {1, 1, 1}, true, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        gSettings.shadowOpacity = k.opacityOn;
        Surface* glass = SurfaceCreate();
        glass->transp = k.transp;
        glass->extinct = k.extinct;
        glass->body = k.body;
        MakeWorld({MakeSphere(1, {0, 0, 5}, glass)});
        Light& light = *PointAt({0, 0, 10});
        Color c;
        bool lit = Lit(light, {0, 0, 0}, c);
        bool wantLit = !(k.want == Color(0, 0, 0));
        EXPECT_EQ(lit, wantLit);
        if (wantLit) ExpectColorNear(c, k.want, 1e-12);
    }
}

TEST_F(LightTest, BlockedByTransparencyIsNotCachedButOpaqueBehindGlassIs) {
    // 1e-3 squared falls below EPSILON: blocked, nothing cached.
    Surface* dim = SurfaceCreate();
    dim->transp = 1e-3;
    MakeWorld({MakeSphere(1, {0, 0, 5}, dim)});
    Light& light = *PointAt({0, 0, 10});
    Color c;
    Counts before = Now();
    EXPECT_FALSE(Lit(light, {0, 0, 0}, c));
    EXPECT_FALSE(Lit(light, {0, 0, 0}, c));
    Counts d = Since(before);
    EXPECT_EQ(d.hits, 2u);
    EXPECT_EQ(d.cacheHits, 0u);

    // Glass in front of an opaque sphere: the opaque one is cached.
    SetUp();
    Surface* glass = SurfaceCreate();
    glass->transp = 0.9;
    MakeWorld({MakeSphere(1, {0, 0, 3}, glass), MakeSphere(1, {0, 0, 7}, SurfaceCreate())});
    Light& light2 = *PointAt({0, 0, 10});
    before = Now();
    EXPECT_FALSE(Lit(light2, {0, 0, 0}, c));
    EXPECT_FALSE(Lit(light2, {0, 0, 0}, c));
    d = Since(before);
    EXPECT_EQ(d.hits, 1u);
    EXPECT_EQ(d.cacheHits, 1u);
}

TEST_F(LightTest, NoShadowSettingsAndFlags) {
    MakeWorld({MakeSphere(1, {0, 0, 5}, SurfaceCreate())});
    Light& light = *PointAt({0, 0, 10});
    Color c;
    Ray shadow;
    double dist;
    LightDirection(light, {0, 0, 0}, shadow.direction, dist);
    shadow.origin = {0, 0, 0};

    Counts before = Now();
    // A noshadow surface.
    EXPECT_EQ(LightIntensity(light, shadow, dist, 1, c), 1);
    // A noshadow light.
    light.shadow = 0;
    EXPECT_EQ(LightIntensity(light, shadow, dist, 0, c), 1);
    light.shadow = 1;
    // No shadows at all (-n).
    gSettings.noShadows = true;
    LightsPrepare();
    EXPECT_EQ(LightIntensity(light, shadow, dist, 0, c), 1);
    ExpectColorNear(c, {1, 1, 1});
    EXPECT_EQ(Since(before).rays, 0u);  // no shadow ray was counted
}

TEST_F(LightTest, PrepareAddsTheDefaultLightOnlyToAnUnlitScene) {
    gSettings.maxDepth = 2;
    gSettings.shutter = 0.5;
    gSettings.csgPresent = true;
    LightsPrepare();
    ASSERT_NE(LightList, nullptr);
    EXPECT_EQ(LightList->next, nullptr);
    EXPECT_EQ(LightList->methods, DirectionalLightMethods());
    ExpectColorNear(LightList->color, {1, 1, 1});
    Vector dir;
    double dist;
    LightDirection(*LightList, {3, 4, 5}, dir, dist);
    const double k = 1 / std::sqrt(3.0);
    EXPECT_NEAR(dir.x, k, 1e-15);
    EXPECT_NEAR(dir.y, -k, 1e-15);
    EXPECT_NEAR(dir.z, k, 1e-15);
    EXPECT_EQ(dist, HUGE_DIST);
    EXPECT_EQ(ShadowFlags, unsigned{SHADOW_TRANSPARENT | SHADOW_CSG | SHADOW_CACHE | SHADOW_MOTION});
    // maxDepth + 1 zero-filled cache entries.
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(LightList->cache[i].obj, nullptr);

    SetUp();
    PointAt({0, 0, 1});
    EXPECT_EQ(LightList->next, nullptr);
    EXPECT_EQ(LightList->methods, PointLightMethods());
    EXPECT_EQ(LightCreate(nullptr, PointLightMethods(), {1, 1, 1}), nullptr);
    LightAdd(nullptr);
    EXPECT_EQ(LightList->next, nullptr);
}

TEST_F(LightTest, SpotLightCones) {
    const double deg = 3.141592653589793 / 180;
    auto attenuation = [&](SpotLight* spot, double angle) {
        // The direction from a point at angle off the axis (axis -z) back to the light.
        Vector fromPoint{-std::sin(angle * deg), 0, std::cos(angle * deg)};
        return SpotAttenuation(*spot, fromPoint);
    };
    SpotLight* cone = SpotLightCreate({0, 0, 10}, {0, 0, 0}, 0, 10, 20);
    ASSERT_NE(cone, nullptr);
    double lo = std::cos(20 * deg), hi = std::cos(10 * deg), c = std::cos(15 * deg);
    double t = (c - lo) / (hi - lo);
    const std::tuple<double, double> table[] = {
        {0, 1}, {9.9, 1}, {15, t * t * (3 - 2 * t)}, {20.1, 0}, {90, 0}, {120, 0}};
    for (auto [angle, want] : table) {
        SCOPED_TRACE(angle);
        EXPECT_NEAR(attenuation(cone, angle), want, 1e-12);
    }
    // Without angles: c^coef alone, nothing behind the light.
    SpotLight* bare = SpotLightCreate({0, 0, 10}, {0, 0, 0}, 2, 0, 0);
    EXPECT_NEAR(attenuation(bare, 60), 0.25, 1e-12);
    EXPECT_NEAR(attenuation(bare, 85), std::pow(std::cos(85 * deg), 2), 1e-12);
    EXPECT_EQ(attenuation(bare, 100), 0);

    EXPECT_EQ(SmoothStep(0.5, 0.5, 0.5), 0);
    EXPECT_EQ(SmoothStep(0.2, 0.4, 0.1), 0);
    EXPECT_EQ(SmoothStep(0.2, 0.4, 0.5), 1);
    EXPECT_DOUBLE_EQ(SmoothStep(0.2, 0.4, 0.3), 0.5);
}

TEST_F(LightTest, SpotOutsideItsConeTracesNoShadowRay) {
    MakeWorld({MakeSphere(1, {20, 0, 5}, SurfaceCreate())});
    Light* spot = LightCreate(SpotLightCreate({0, 0, 10}, {0, 0, 0}, 1, 10, 20),
                              SpotLightMethods(), {2, 2, 2});
    LightAdd(spot);
    LightsPrepare();
    Color c;
    Counts before = Now();
    EXPECT_FALSE(Lit(*spot, {10, 0, 0}, c));  // 45 degrees off the axis
    EXPECT_EQ(Since(before).rays, 0u);
    EXPECT_TRUE(Lit(*spot, {0, 0, 0}, c));     // on the axis: full light
    ExpectColorNear(c, {2, 2, 2});
}

TEST_F(LightTest, ExtendedLightAimsEachSampleAtItsOwnCell) {
    // A light of radius 1 almost straight above the point, 4 x 4 cells. The frame
    // across the light comes from d = light - point, (2e-5, 0, 10): its x and y
    // components are just long enough to give the axes x' = (0, 1, 0) and
    // y' = (-1, 0, 0), so sample 0 (offsets px, py in [-1, -0.5]) aims at the
    // cell at x in [0.5, 1], y in [-1, -0.5]. An occluder over the mirror cell at
    // negative x must not block it; one over its own cell must.
    struct Case {
        double x;
        bool lit;
    };
    for (const Case& k : {Case{-0.7425, true}, Case{0.7425, false}}) {
        SCOPED_TRACE(k.x);
        SetUp();
        gSettings.samples = 4;
        MakeWorld({MakeSphere(0.4, {k.x, -0.7425, 9.9}, SurfaceCreate())});
        Light* light = LightCreate(ExtendedLightCreate(1, {2e-5, 0, 10}),
                                   ExtendedLightMethods(), {1, 1, 1});
        LightAdd(light);
        LightsPrepare();
        for (int i = 0; i < 8; ++i) {  // whatever the jitter inside the cell
            Color c;
            EXPECT_EQ(Lit(*light, {0, 0, 0}, c), k.lit);
        }
    }
}

TEST_F(LightTest, AreaLightCellsShareItsColour) {
    AreaLightCreate({6, 6, 6}, {0, 0, 10}, {2, 0, 10}, 2, {0, 3, 10}, 3, 1);
    std::set<std::pair<double, double>> corners;
    int count = 0;
    for (Light* l = LightList; l != nullptr; l = l->next, ++count) {
        ExpectColorNear(l->color, {1, 1, 1});
        EXPECT_EQ(l->shadow, 1);
        EXPECT_EQ(l->methods, JitteredLightMethods());
        auto* cell = static_cast<JitteredLight*>(l->data);
        corners.insert({cell->corner.x, cell->corner.y});
        EXPECT_EQ(cell->u, Vector(1, 0, 0));
        EXPECT_EQ(cell->v, Vector(0, 1, 0));
        // Every direction call aims at a fresh point inside the cell.
        Vector dir;
        double dist;
        LightDirection(*l, {0, 0, 0}, dir, dist);
        // The point drawn, seen from the origin.
        Vector s = dist * dir;
        EXPECT_NEAR(dist, Length(s), 1e-12);
        EXPECT_TRUE(s.x >= cell->corner.x && s.x <= cell->corner.x + 1);
        EXPECT_TRUE(s.y >= cell->corner.y && s.y <= cell->corner.y + 1);
        EXPECT_EQ(s.z, 10);
    }
    EXPECT_EQ(count, 6);
    const std::set<std::pair<double, double>> want{{0, 0}, {1, 0}, {0, 1},
                                                   {1, 1}, {0, 2}, {1, 2}};
    EXPECT_EQ(corners, want);

    SetUp();
    AreaLightCreate({1, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1, {0, 1, 0}, 1, 0);
    EXPECT_EQ(LightList->shadow, 0);
}

using LightDeathTest = LightTest;

TEST_F(LightDeathTest, BuilderErrorsEndTheRun) {
    struct Case {
        void (*build)();
        const char* message;
    };
    const Case cases[] = {
        {[] { DirectionalLightCreate({0, 0, 0}); }, "Invalid directional light\\."},
        {[] { SpotLightCreate({1, 2, 3}, {1, 2, 3}, 1, 0, 0); },
         "Invalid spotlight specification\\."},
        {[] { SpotLightCreate({0, 0, 0}, {0, 0, 1}, 1, 30, 20); },
         "Invalid spotlight specification\\."},
        {[] { AreaLightCreate({1, 1, 1}, {0, 0, 0}, {1, 0, 0}, 0, {0, 1, 0}, 1, 1); },
         "Invalid area light specification\\."},
        {[] { AreaLightCreate({1, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1, {0, 0, 1e-6}, 1, 1); },
         "Degenerate area light source\\."},
        {[] {
             static const LightMethods none{};
             int data;
             Light* l = LightCreate(&data, &none, {1, 1, 1});
             Vector d;
             double dist;
             LightDirection(*l, {0, 0, 0}, d, dist);
         },
         "Cannot compute light direction!"},
        {[] {
             static const LightMethods none{};
             int data;
             Light* l = LightCreate(&data, &none, {1, 1, 1});
             Ray r;
             Color c;
             LightIntensity(*l, r, 1, 0, c);
         },
         "Cannot compute light intensity!"},
    };
    for (const Case& k : cases) {
        EXPECT_EXIT(k.build(), testing::ExitedWithCode(1),
                    std::string("^lumdraw: Error: ") + k.message + "\n$");
    }
}

}  // namespace
