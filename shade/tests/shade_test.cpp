#include <gtest/gtest.h>

#include <cmath>

#include "render/stats.h"
#include "world_fixture.h"

namespace {

class ShadeTest : public ShadeFixture {
protected:
    // A surface with only the given ambient colour (plus what the caller sets).
    static Surface* Ambient(double a) {
        Surface* s = SurfaceCreate();
        s->ambient = {a, a, a};
        return s;
    }
    static uint64_t Reflected() { return gStats.reflectedRays; }
    static uint64_t Refracted() { return gStats.refractedRays; }
};

TEST_F(ShadeTest, MissGetsTheBackgroundAndHitsWithoutLightsTheAmbientTerm) {
    MakeWorld({MakeSphere(1, {0, 0, 0})});
    ExpectColorNear(Trace({0, -5, 0}, {0, 0, 1}, {0.2, 0.4, 0.6}), {0.2, 0.4, 0.6});
    gSettings.ambient = {0.5, 1, 2};
    uint64_t hits = gStats.hitRays;
    // DefaultSurface: ambient 0.1 times the global ambient colour.
    ExpectColorNear(Trace({0, -5, 0}, {0, 1, 0}), {0.05, 0.1, 0.2});
    EXPECT_EQ(gStats.hitRays, hits + 1);
}

TEST_F(ShadeTest, DiffuseAndHighlightFromOnePointLight) {
    // The eye looks straight down at the top of a unit sphere; the light is off
    // to the side, so the cosine and the mirror cosine are known.
    Surface* s = SurfaceCreate();
    s->diffuse = {0.8, 0.4, 0.2};
    s->specular = {0.5, 0.5, 0.5};
    s->specpow = 3;
    MakeWorld({MakeSphere(1, {0, 0, 0}, s)});
    LightAdd(LightCreate(PointLightCreate({3, 0, 5}), PointLightMethods(), {1, 1, 1}));
    LightsPrepare();
    // Hit (0, 0, 1), normal (0, 0, 1), L = (3, 0, 4)/5, R = (0, 0, 1).
    const double cos = 0.8, cosR = 0.8;
    Color want = Color(0.8, 0.4, 0.2) * cos + Color(0.5, 0.5, 0.5) * std::pow(cosR, 3);
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), want);

    // An exponent below EPSILON switches the highlight off.
    s->specpow = 0;
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), Color(0.8, 0.4, 0.2) * cos);
}

TEST_F(ShadeTest, TranslucentSurfaceLitFromBehind) {
    Surface* s = SurfaceCreate();
    s->diffuse = {1, 1, 1};
    s->translu = 0.5;
    s->translucentColor = {0.2, 0.4, 0.6};
    s->body = {1, 0.5, 0};
    s->translucentSpecpow = 2;
    s->noshadow = 1;  // the sphere would shadow its own far side
    MakeWorld({MakeSphere(1, {0, 0, 0}, s)});
    // The light is below the sphere, the eye above: the lit top sees it from behind.
    LightAdd(LightCreate(PointLightCreate({0, 0, -10}), PointLightMethods(), {1, 1, 1}));
    LightsPrepare();
    // At (0, 0, 1): L = (0, 0, -1), c = -1, R = (0, 0, 1), R.L = -1.
    Color t = Color(0.2, 0.4, 0.6) * 1.0 + Color(1, 0.5, 0) * 1.0;
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), 0.5 * t);

    // Only the light from behind is scaled by translu: not the ambient term, nor a
    // light in front (visited first, so its term is already in the sum).
    s->ambient = {0.1, 0.1, 0.1};
    LightAdd(LightCreate(PointLightCreate({0, 0, 10}), PointLightMethods(), {0.5, 0.5, 0.5}));
    LightsPrepare();
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), Color(0.6, 0.6, 0.6) + 0.5 * t);

    s->translu = 1e-6;  // below EPSILON: nothing from behind
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), {0.6, 0.6, 0.6});
}

TEST_F(ShadeTest, MirrorShowsTheBackgroundAndMaxDepthZeroStopsIt) {
    Surface* mirror = Ambient(0.1);
    mirror->specular = {1, 1, 1};
    mirror->reflect = 0.5;
    MakeWorld({MakeSphere(1, {0, 0, 0}, mirror)});
    const Color bg{0.2, 0.4, 0.8};
    uint32_t before = Reflected();
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}, bg), Color(0.1, 0.1, 0.1) + 0.5 * bg);
    EXPECT_EQ(Reflected(), before + 1);

    gSettings.maxDepth = 0;
    before = Reflected();
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}, bg), {0.1, 0.1, 0.1});
    EXPECT_EQ(Reflected(), before);
}

TEST_F(ShadeTest, DeepRayTreeBetweenTwoMirrors) {
    // Two facing mirrors keep the weight at 1, so only maxDepth ends the tree:
    // every level adds its ambient term. A tree this deep must fit on the stack.
    Surface* mirror = Ambient(0.001);
    mirror->specular = {1, 1, 1};
    mirror->reflect = 1;
    MakeWorld({MakeSphere(1, {0, 0, 0}, mirror), MakeSphere(1, {0, 0, 5}, mirror)});
    gSettings.maxDepth = 3000;
    uint32_t before = Reflected();
    Color c = Trace({0, 0, 2.5}, {0, 0, -1}, {1, 1, 1});
    EXPECT_EQ(Reflected() - before, 3000u);
    ExpectColorNear(c, {3.001, 3.001, 3.001}, 1e-9);
}

TEST_F(ShadeTest, CutoffAndTransparencyTestsAreStrict) {
    Surface* s = Ambient(0);
    s->specular = {1, 1, 1};
    s->reflect = 0.5;
    MakeWorld({MakeSphere(1, {0, 0, 0}, s)});
    struct Case {
        Color cutoff;
        uint32_t traced;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, 0},        // equal in every channel: not traced
        {{0.5, 0.4999, 0.5}, 1},     // one channel above: traced
        {{0.6, 0.6, 0.6}, 0},
    };
    for (const Case& k : cases) {
        gSettings.cutoff = k.cutoff;
        uint32_t before = Reflected();
        Trace({0, 0, 10}, {0, 0, -1});
        EXPECT_EQ(Reflected() - before, k.traced);
    }

    gSettings.cutoff = {0.002, 0.002, 0.002};
    s->reflect = 0;
    s->transp = EPSILON;  // exactly EPSILON does not transmit
    uint32_t before = Refracted();
    Trace({0, 0, 10}, {0, 0, -1});
    EXPECT_EQ(Refracted(), before);
    s->transp = 2 * EPSILON;  // weight 2e-5 is below the cutoff: still nothing
    Trace({0, 0, 10}, {0, 0, -1});
    EXPECT_EQ(Refracted(), before);
    s->transp = 0.5;
    Trace({0, 0, 10}, {0, 0, -1});
    EXPECT_EQ(Refracted(), before + 2);  // in and out again
}

TEST_F(ShadeTest, IndexOneTransmissionGoesStraightThrough) {
    Surface* clear = Ambient(0.1);
    clear->transp = 1;
    // A red sphere behind the clear one, on the same line; a blue one off to the
    // side, which a bent ray would find instead.
    Surface* red = Ambient(0);
    red->ambient = {1, 0, 0};
    Surface* blue = Ambient(0);
    blue->ambient = {0, 0, 1};
    MakeWorld({MakeSphere(1, {0, 0, 0}, clear), MakeSphere(1, {0, 0, -5}, red),
               MakeSphere(1, {1.5, 0, -5}, blue)});
    // Front face 0.1, back face 0.1, then the red sphere through both.
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), {1.2, 0.2, 0.2});
}

TEST_F(ShadeTest, ExtinctionInsideASolid) {
    Surface* s = Ambient(0);
    s->transp = 1;
    s->extinct = 0.5;
    MakeWorld({MakeSphere(1, {0, 0, 0}, s)});
    // Through the centre: a chord of 2 inside, 0.5^2 of the background.
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}, {1, 1, 1}), {0.25, 0.25, 0.25}, 1e-9);
    s->extinct = 1;
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}, {1, 1, 1}), {1, 1, 1}, 1e-12);

    // A ray in an absorbing world that hits nothing ends black.
    worldExtinct = 0.5;
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}, {1, 1, 1}), {0, 0, 0});
}

TEST_F(ShadeTest, TotalInternalReflectionFeedsTheReflection) {
    Surface* glass = Ambient(0);
    glass->transp = 1;
    glass->index = 1.5;
    glass->specular = {0, 0, 0};  // reflect 0: no reflection of its own
    MakeWorld({MakeSphere(1, {0, 0, 0}, glass)});
    // From inside, near the rim: sin of the incidence 0.9 > 1/1.5.
    uint32_t refl = Reflected(), refr = Refracted();
    Trace({0.9, 0, 0}, {0, 1, 0});
    EXPECT_GT(Reflected(), refl);
    // The first hit reflects only; deeper hits may pass out of the sphere.
    Ray ray;
    ray.origin = {0.9, 0, 0};
    ray.direction = {0, 1, 0};
    HitPath path;
    double dist = HUGE_DIST;
    ASSERT_TRUE(WorldHit(ray, path, EPSILON, dist));
    PreparedHit hit;
    hit.s = *glass;
    hit.s.extinct = 1;
    int enter = PrepareHit(path, ray, hit);
    EXPECT_EQ(enter, 0);
    EXPECT_EQ(hit.enter, 0);
    Color out;
    double cosI = -Dot(ray.direction, hit.normal);
    EXPECT_EQ(TraceTransmission(ray, hit, cosI, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, out), 1);
    // Through the centre there is no total internal reflection.
    refr = Refracted();
    Trace({0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Refracted(), refr + 1);
}

// A primitive whose normals are set by the test, for the side decision.
struct FakeNormals {
    Vector normal, geomNormal;
    int smooth;
};

int FakeNormal(void* data, const Vector&, Vector& n, Vector& gn) {
    auto* f = static_cast<FakeNormals*>(data);
    n = f->normal;
    gn = f->geomNormal;
    return f->smooth;
}

const char* FakeName() { return "fake"; }

TEST_F(ShadeTest, PrepareHitDecidesTheSide) {
    static const ObjectMethods fakeMethods{.name = FakeName, .normal = FakeNormal};
    struct Case {
        const char* what;
        Vector normal, geomNormal;
        int smooth;
        int enterState;
        bool flipped;
        int enter;
    };
    const Vector up{0, 0, 1}, down{0, 0, -1}, tilted{0.6, 0, 0.8}, tiltedDown{0.6, 0, -0.8};
    // The ray travels along -z, so a normal with positive z faces it.
    const Case cases[] = {
        {"front", up, up, 0, 0, false, 1},
        {"back", down, down, 0, 0, true, 0},
        {"front, csg says leaving", up, up, 0, 1, false, 0},
        {"back, csg says entering", down, down, 0, 2, true, 1},
        {"smooth normal behind, true face in front", tiltedDown, up, 1, 0, false, 1},
        {"smooth normal in front, true face behind", tilted, down, 1, 0, true, 0},
        {"not smooth: the shading normal decides", tiltedDown, up, 0, 0, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FakeNormals data{k.normal, k.geomNormal, k.smooth};
        SceneObject* obj = ObjectCreate(&data, &fakeMethods);
        HitPath path;
        Ray ray;
        ray.origin = {0, 0, 5};
        ray.direction = {0, 0, -1};
        HitPathAdd(path, ray, EPSILON, 5, obj);
        path.nodes[0].enterState = static_cast<int16_t>(k.enterState);
        HitPathAdd(path, ray, EPSILON, 5, obj);
        PreparedHit hit;
        hit.s = DefaultSurface;
        int enter = PrepareHit(path, ray, hit);
        EXPECT_EQ(enter, k.enter);
        EXPECT_EQ(hit.enter, k.enter);
        EXPECT_EQ(hit.smooth, k.smooth);
        EXPECT_EQ(hit.normal, k.flipped ? -k.normal : k.normal);
        EXPECT_EQ(hit.geomNormal, k.flipped ? -k.geomNormal : k.geomNormal);
        EXPECT_EQ(hit.point, Vector(0, 0, 0));
    }
}

TEST_F(ShadeTest, PrepareHitCarriesPointAndNormalsToWorldSpace) {
    // A unit sphere squashed to half height, inside a list moved to x = 10. A ray
    // down onto the sphere from above its top-right slope.
    SceneObject* sphere = MakeSphere(1, {0, 0, 0});
    TfChain chain;
    auto* sp = static_cast<TfScaleParams*>(TfScale()->createParams());
    sp->factors = {1, 1, 0.5};
    Transform* t = TfNew(sp, TfScale());
    TfUpdate(t);
    TfChainAppend(chain, t);
    sphere->trans = chain.first;
    sphere->chainTail = chain.last;
    SceneObject* group = MakeList({sphere});
    ScaleThenTranslate(group, 1, {10, 0, 0});
    MakeWorld({group});

    const double x = 0.6;  // object space: hit (0.6, 0, 0.8), world (10.6, 0, 0.4)
    Ray ray;
    ray.origin = {10 + x, 0, 5};
    ray.direction = {0, 0, -1};
    HitPath path;
    double dist = HUGE_DIST;
    ASSERT_TRUE(WorldHit(ray, path, EPSILON, dist));
    EXPECT_NEAR(dist, 4.6, 1e-12);
    PreparedHit hit;
    hit.s = DefaultSurface;
    EXPECT_EQ(PrepareHit(path, ray, hit), 1);
    const Vector& p = hit.point;
    const Vector& n = hit.normal;
    const Vector& gn = hit.geomNormal;
    EXPECT_NEAR(p.x, 10.6, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
    EXPECT_NEAR(p.z, 0.4, 1e-12);
    // The squashed surface's normal: (0.6, 0, 0.8 * 2), normalised.
    Vector want{0.6, 0, 1.6};
    VecUnit(want);
    EXPECT_NEAR(n.x, want.x, 1e-12);
    EXPECT_NEAR(n.z, want.z, 1e-12);
    EXPECT_NEAR(gn.x, want.x, 1e-12);
    EXPECT_NEAR(gn.z, want.z, 1e-12);
}

TEST_F(ShadeTest, SurfaceComesFromTheInnermostObjectThatHasOne) {
    Surface* inner = Ambient(0.3);
    Surface* outer = Ambient(0.7);
    SceneObject* bare = MakeSphere(1, {0, 0, 0});
    SceneObject* group = MakeList({bare});
    group->surface = outer;
    MakeWorld({group, MakeSphere(1, {5, 0, 0}, inner)});
    gWorld->surface = Ambient(0.9);  // the World's own surface never counts
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), {0.7, 0.7, 0.7});
    ExpectColorNear(Trace({5, 0, 10}, {0, 0, -1}), {0.3, 0.3, 0.3});
    group->surface = nullptr;
    ExpectColorNear(Trace({0, 0, 10}, {0, 0, -1}), {0.1, 0.1, 0.1});  // DefaultSurface
}

TEST_F(ShadeTest, SmoothNormalFacingAwayUsesTheGeometricCosine) {
    gSettings.noShadows = true;
    LightAdd(LightCreate(PointLightCreate({0, 0, 10}), PointLightMethods(), {1, 1, 1}));
    LightsPrepare();
    PreparedHit hit;
    hit.s = *SurfaceCreate();
    hit.s.diffuse = {1, 1, 1};
    hit.s.specpow = 0;
    hit.point = {0, 0, 0};
    const Vector R{0, 0, 1};
    // Interpolated normal leaning away from the light, true face toward it.
    hit.normal = {1, 0, -0.1};
    VecUnit(hit.normal);
    hit.geomNormal = {0.6, 0, 0.8};
    const Ray ray;  // depth, sample and time 0
    Color out;
    hit.smooth = 1;
    LightContribution(*LightList, hit, R, ray, out);
    ExpectColorNear(out, {0.8, 0.8, 0.8});
    out = {};
    hit.smooth = 0;
    LightContribution(*LightList, hit, R, ray, out);
    ExpectColorNear(out, {0, 0, 0});
}

}  // namespace

namespace {

TEST_F(ShadeTest, MirrorDirectionIsUnitEvenForANormalOffUnitLength) {
    // Grazing hits on small objects leave the normal slightly off unit length. A
    // mirror direction built from it must still be a unit vector: a sharp
    // highlight straight along it may not exceed the light.
    gSettings.noShadows = true;
    gSettings.maxDepth = 0;
    LightAdd(LightCreate(DirectionalLightCreate({0, 0, 1}), DirectionalLightMethods(),
                         {1, 1, 1}));
    LightsPrepare();
    PreparedHit hit;
    hit.s = *SurfaceCreate();
    hit.s.specular = {1, 1, 1};
    hit.s.specpow = 1000;
    hit.point = {0, 0, 0};
    hit.normal = hit.geomNormal = {0, 0, 1.001};
    hit.smooth = 0;
    hit.enter = 1;
    Ray ray;
    ray.direction = {0, 0, -1};
    Color out;
    ShadePoint(hit, ray, {0, 0, 0}, out, {1, 1, 1});
    ExpectColorNear(out, {1, 1, 1}, 1e-9);
}

}  // namespace
