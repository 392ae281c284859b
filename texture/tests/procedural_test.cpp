// The procedural textures: their values at chosen points, worked out here from
// their formulas and the noise, and the limits their builders put on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "geom/prims/sphere.h"
#include "render/random.h"
#include "render/sampling.h"
#include "shade/surface.h"
#include "tests/support/run_program.h"
#include "texture/noise.h"
#include "texture/procedural.h"

namespace {

// Applies procedural textures to a known surface and normal and compares the outcome with formulas
// written out again in the tests. Apply is the common path: it takes a fresh Base surface, runs
// the texture's apply method at a point, and returns the changed surface and normal. The noise
// functions themselves are taken as given, so their tables must be built before a test uses them,
// which the Procedural fixture does. The tests named ProceduralDeath cover builders that must end
// the program when handed unusable parameters.
void ExpectVec(const Vector& a, const Vector& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
void ExpectColor(const Color& a, const Color& b, double tol = 1e-12) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

// With identity transforms the primitive, its owner and the texture share one space, so a point
// means the same in each.
TextureFrame IdentityFrame() {
    TextureFrame f{};
    TfIdentity(&f.PrimToOwner);
    TfIdentity(&f.TexInverse);
    TfIdentity(&f.TexComposite);
    return f;
}

// A surface with every colour distinct, so that products show per channel.
Surface Base() {
    Surface s;
    s.ambient = Color(0.2, 0.3, 0.4);
    s.diffuse = Color(0.9, 0.8, 0.7);
    s.specular = Color(0.5, 0.6, 0.65);
    s.transp = 0.25;
    return s;
}

struct Applied {
    Surface s = Base();
    Vector normal{0, 0, 1};
};

// The geometric normal stays +z whatever shading normal is passed. The primitive is null by
// default and is given only where the texture's mapping needs one.
Applied Apply(const TextureMethods* m, const void* data, const Vector& q, Ray ray = Ray{},
              const TextureFrame& frame = IdentityFrame(), Vector normal = Vector(0, 0, 1),
              const SceneObject* prim = nullptr) {
    Applied a;
    a.normal = normal;
    m->apply(data, frame, prim, ray, q, a.normal, Vector(0, 0, 1), a.s);
    return a;
}

const Vector kPoints[] = {{0.3, 0.7, 0.2}, {-1.25, 3.5, 0.8}, {12.1, -7.3, 2.2}, {0.05, 0.05, -0.9}};

class Procedural : public testing::Test {
protected:
    static void SetUpTestSuite() { NoiseTablesInit(); }
};

TEST_F(Procedural, CheckerCells) {
    Surface other;
    other.diffuse = Color(0, 1, 0);
    CheckerTexture* t = CheckerCreate(&other);
    // A point is odd when its three cell indices add up to an odd number. A whole coordinate
    // belongs to the cell below it, so -1 lies in cell -2 and is even. The points near 1e12 have
    // cell indices too large for a 32-bit integer.
    struct Case {
        Vector q;
        bool odd;
    } cases[] = {
        {{0.5, 0.5, 0.5}, false},  {{1.5, 0.5, 0.5}, true},   {{0, 0.5, 0.5}, true},  // 0 is cell -1
        {{-1, 0.5, 0.5}, false},   {{-0.5, 0.5, 0.5}, true},  {{1.5, 1.5, 0.5}, false},
        {{2.5, 1.5, -0.5}, false}, {{1e12 + 0.5, 0.5, 0.5}, false}, {{1e12 + 1.5, 0.5, 0.5}, true},
    };
    for (const Case& c : cases) {
        const Applied a = Apply(CheckerMethods(), t, c.q);
        EXPECT_EQ(a.s.diffuse, c.odd ? other.diffuse : Base().diffuse) << c.q.x << " " << c.q.y << " " << c.q.z;
        EXPECT_EQ(a.s.ambient, c.odd ? other.ambient : Base().ambient);
    }
}

TEST_F(Procedural, BlotchBlendsAboveMix) {
    Surface spot;
    spot.diffuse = Color(0, 0, 1);
    spot.ambient = Color(1, 1, 1);
    for (double mix : {-0.6, -0.2, 0.0, 0.2}) {
        BlotchTexture* t = BlotchCreate(mix, &spot);
        for (const Vector& q : kPoints) {
            const double n = LatticeNoise(q);
            Surface expected = Base();
            if (n > mix) {
                // The spot's weight rises from 0 at the threshold to 1 at noise 1. With mix 0.2
                // and noise 0.6 it is 0.5.
                const double w = (n - mix) / (1 - mix);
                SurfaceMix(expected, spot, 1 - w, w);
            }
            ExpectColor(Apply(BlotchMethods(), t, q).s.diffuse, expected.diffuse);
        }
    }
    // mix 1 (and above) never changes the surface, whatever the noise.
    for (double mix : {1.0, 1.5}) {
        // With mix 1 the divisor 1 - mix would be zero, so the surface must be left alone before
        // the weight is needed.
        BlotchTexture* t = BlotchCreate(mix, &spot);
        for (int i = 0; i < 200; ++i) {
            const Vector q(i * 0.37, i * 0.11, -i * 0.23);
            EXPECT_EQ(Apply(BlotchMethods(), t, q).s.diffuse, Base().diffuse);
        }
    }
}

TEST_F(Procedural, BumpTiltsByTheVectorNoise) {
    const Vector q = kPoints[1];
    Vector d;
    LatticeNoiseVec(q, d);
    // The scaled noise vector is added to the normal, which is then brought back to unit length.
    Vector expected = Vector(0, 0, 1) + 0.4 * d;
    VecUnit(expected);
    ExpectVec(Apply(BumpMethods(), BumpCreate(0.4), q).normal, expected);
    // Scale 0: unchanged but normalised.
    ExpectVec(Apply(BumpMethods(), BumpCreate(0), q, Ray{}, IdentityFrame(), Vector(0, 3, 4)).normal,
              Vector(0, 0.6, 0.8));
}

// Red rises and green falls with the index while blue stays at 51, so a colour tells which entry
// was read. One entry too far moves a channel by 1/255, well above the tolerances used.
std::string WriteColormap(const TempDir& dir, const std::string& name) {
    std::string text;
    for (int i = 0; i < 256; ++i)
        text += std::to_string(i) + " " + std::to_string(255 - i) + " 51\n";
    return dir.Write(name, text);
}
// What the loader should make of line i: bytes divided by 255, with 51 becoming 0.2.
Color Entry(int i) { return Color(i / 255.0, (255 - i) / 255.0, 0.2); }

TEST_F(Procedural, MarbleBandsAlongZ) {
    for (const Vector& q : kPoints) {
        // The sine is moved into 0..1 before the power, so the base is never negative. A sine of 0
        // gives 0.5^0.77, about 0.586.
        const double v = std::pow(0.5 * (1 + std::sin(7 * q.z + 8 * NoiseOctaves(q, 6))), 0.77);
        EXPECT_NEAR(MarbleValue(q), v, 1e-12);
        const Applied a = Apply(MarbleMethods(), MarbleCreate(nullptr), q);
        ExpectColor(a.s.diffuse, v * Base().diffuse);
        ExpectColor(a.s.ambient, v * Base().ambient);
        EXPECT_EQ(a.s.specular, Base().specular);
    }
    TempDir dir;
    MarbleTexture* mapped = MarbleCreate(WriteColormap(dir, "ramp.map").c_str());
    const Vector q = kPoints[2];
    // The index is truncated, not rounded: a value of 0.999 gives 254.7 and so entry 254. Entry
    // 255 needs the full value 1.
    const Color c = Entry(static_cast<int>(255 * MarbleValue(q)));
    ExpectColor(Apply(MarbleMethods(), mapped, q).s.diffuse, c * Base().diffuse, 1e-9);
}

TEST_F(Procedural, FbmOffsetAboveThreshold) {
    // The arguments are offset 0.2, scale 1.5, h 0.5, lambda 2, five octaves and threshold -0.1.
    // The builder derives beta = 1 + 2h = 2 and omega = lambda^(-beta/2) = 0.5.
    FbmTexture* t = FbmCreate(0.2, 1.5, 0.5, 2.0, 5, -0.1, nullptr);
    EXPECT_EQ(t->beta, 2.0);
    EXPECT_DOUBLE_EQ(t->omega, std::pow(2.0, -1.0));
    for (const Vector& q : kPoints) {
        const double v = FractalSum(q, t->omega, 2.0, 5);
        // Flat at the offset below the threshold, then rising from that same offset, so there is
        // no jump. A sum of 0.3 gives 0.2 + 1.5 * 0.4 = 0.8.
        const double val = v < -0.1 ? 0.2 : 0.2 + 1.5 * (v + 0.1);
        ExpectColor(Apply(FbmMethods(), t, q).s.diffuse, val * Base().diffuse);
    }
    // A threshold above every value gives the offset everywhere.
    FbmTexture* flat = FbmCreate(0.35, 1.5, 0.5, 2.0, 5, 100, nullptr);
    for (const Vector& q : kPoints) ExpectColor(Apply(FbmMethods(), flat, q).s.ambient, 0.35 * Base().ambient);
    // Through a colormap the index is held to the table.
    TempDir dir;
    const std::string map = WriteColormap(dir, "ramp.map");
    // Scale 0 and a threshold of 100 leave just the offset as the value. So 3 is held to entry
    // 255, -3 to entry 0, and 0.5 gives 127.5, truncated to 127.
    ExpectColor(Apply(FbmMethods(), FbmCreate(3, 0, 0.5, 2, 3, 100, map.c_str()), kPoints[0]).s.diffuse,
                Entry(255) * Base().diffuse, 1e-9);
    ExpectColor(Apply(FbmMethods(), FbmCreate(-3, 0, 0.5, 2, 3, 100, map.c_str()), kPoints[0]).s.diffuse,
                Entry(0) * Base().diffuse, 1e-9);
    ExpectColor(Apply(FbmMethods(), FbmCreate(0.5, 0, 0.5, 2, 3, 100, map.c_str()), kPoints[0]).s.diffuse,
                Entry(127) * Base().diffuse, 1e-9);
}

TEST_F(Procedural, FbmBumpAddsTheFractalVector) {
    FbmTexture* t = FbmBumpCreate(0.05, 0.8, 0.25, 2.5, 4);
    for (const Vector& q : kPoints) {
        Vector d;
        // With h 0.25 beta is 1.5, hence the exponent -0.75.
        FractalSumVec(q, std::pow(2.5, -0.75), 2.5, 4, d);
        // The offset is added to each component after scaling, so it tilts the normal even where
        // the noise is zero.
        Vector expected(0.8 * d.x + 0.05, 0.8 * d.y + 0.05, 1 + 0.8 * d.z + 0.05);
        VecUnit(expected);
        ExpectVec(Apply(FbmBumpMethods(), t, q).normal, expected);
    }
}

TEST_F(Procedural, WoodRings) {
    for (const Vector& q : kPoints) {
        const double t = NoiseOctaves(q, 7);
        // A gives the broad grain across x and y, B the fine one along z, and the noise sum t
        // bends both. The absolute values keep the bases of the powers below from going negative.
        const double A = std::fabs(std::sin(std::sin(8 * t + 7 * q.x + 3 * q.y)));
        const double B = std::fabs(std::sin(40 * t + 50 * q.z));
        const double P = std::pow(A, 0.3), Q = std::pow(0.5 + 0.5 * A, 0.6);
        // B lies in 0..1, where 0.3 + 0.6B stays below 0.8 + 0.2B. The larger of R and G is
        // therefore G throughout.
        const double R = (0.3 + 0.6 * B) * Q, G = (0.8 + 0.2 * B) * Q;
        const Color f(P * (0.5 * R + 0.35 * G), 0.5 * P * (0.85 + 0.15 * B) * std::max(R, G),
                      P * (0.25 * R + 0.35 * G));
        const Applied a = Apply(WoodMethods(), WoodCreate(), q);
        ExpectColor(a.s.diffuse, f * Base().diffuse);
        ExpectColor(a.s.ambient, f * Base().ambient);
    }
}

TEST_F(Procedural, GlossTiltsWithinItsStratum) {
    // The sampling settings are global, so the last line of this test puts n back to 1 for the
    // tests that follow.
    gSampling.n = 3;
    Ray ray;
    ray.sample = 4;
    // The same draws as the texture makes.
    rng::srandom(9);
    const Vector p = StratumPoint(4);
    // Seeding again replays the draws just made for p. This holds only while the texture takes its
    // stratum point before drawing anything else.
    rng::srandom(9);
    const Applied a = Apply(GlossMethods(), GlossCreate(0.8), kPoints[0], ray);
    Vector x, y;
    VecCoordSys(Vector(0, 0, 1), x, y);
    // The tilt lies in the plane across the normal and is scaled by 1 - glossiness, here 0.2.
    Vector expected = Vector(0, 0, 1) + 0.2 * (p.x * x + p.y * y);
    VecUnit(expected);
    ExpectVec(a.normal, expected);
    EXPECT_NE(a.normal, Vector(0, 0, 1));
    // Glossiness 1 leaves the normal alone.
    ExpectVec(Apply(GlossMethods(), GlossCreate(1), kPoints[0], ray).normal, Vector(0, 0, 1));
    gSampling.n = 1;
}

// Maps the sum from -m..m to 0..1, ramps it between lthresh and cthresh, and bends the ramp by the
// power scale. For v = 0, m = 2 and thresholds 0.7 and 0.3 the density is 0.5 and so is the ramp;
// scale 1.5 lowers it to about 0.354. Scale 0 means no bending, since a power of 0 would turn
// every cover into 1.
double SkyCover(double v, double m, double cthresh, double lthresh, double scale) {
    const double t = (v + m) / (2 * m);
    double a = std::clamp((t - lthresh) / (cthresh - lthresh), 0.0, 1.0);
    if (scale != 0) a = std::pow(a, scale);
    return a;
}

TEST_F(Procedural, SkyCoverAndTransparency) {
    // lambda 2, h 0.5: omega 0.5 and m = 2.
    for (double scale : {0.0, 1.5}) {
        SkyTexture* t = SkyCreate(scale, 0.5, 2, 6, 0.7, 0.3);
        EXPECT_DOUBLE_EQ(t->omega, 0.5);
        for (const Vector& q : kPoints) {
            const double a = SkyCover(FractalSum(q, 0.5, 2, 6), 2, 0.7, 0.3, scale);
            const Applied r = Apply(SkyMethods(), t, q);
            // The cover replaces the surface's own transparency of 0.25 instead of combining with
            // it.
            EXPECT_NEAR(r.s.transp, 1 - a, 1e-12);
            ExpectColor(r.s.diffuse, a * Base().diffuse);
        }
    }
    // Equal thresholds: a step at the threshold instead of a division by zero.
    SkyTexture* step = SkyCreate(1, 0.5, 2, 6, 0.5, 0.5);
    for (const Vector& q : kPoints) {
        // The same density as in SkyCover with m = 2, where m is the limit of the amplitude sum, 1
        // / (1 - 0.5). A density equal to the threshold counts as covered.
        const double t = (FractalSum(q, 0.5, 2, 6) + 2) / 4;
        EXPECT_EQ(Apply(SkyMethods(), step, q).s.transp, t >= 0.5 ? 0.0 : 1.0);
    }
    // A negative scale raises every cover above 1 (and a cover of 0 to an
    // infinity): it is held to full cover, never a negative transparency.
    SkyTexture* negative = SkyCreate(-1.2, 0.5, 2, 6, 0.7, 0.3);
    for (const Vector& q : kPoints) {
        // A ramp value of 0.5, for example, becomes 0.5^-1.2, about 2.3, before it is held to 1.
        const Applied r = Apply(SkyMethods(), negative, q);
        EXPECT_EQ(r.s.transp, 0.0);
        ExpectColor(r.s.diffuse, Base().diffuse);
    }
    // lambda 1 makes omega 1: the density is 1/2 everywhere.
    SkyTexture* flat = SkyCreate(0, 0.5, 1, 6, 0.6, 0.4);
    // Density 0.5 lies halfway between the thresholds 0.4 and 0.6, so half the cover remains.
    EXPECT_NEAR(Apply(SkyMethods(), flat, kPoints[1]).s.transp, 0.5, 1e-12);
}

// Unit length matters: the cloud test uses the dot product with the direction as a cosine once it
// is divided by the distance.
Ray RayAt(Vector origin, Vector direction) {
    Ray r;
    r.origin = origin;
    r.direction = direction;
    VecUnit(r.direction);
    return r;
}

TEST_F(Procedural, CloudDensityOverItsSphere) {
    const double scale = 0.6, cthresh = 0.3, lthresh = 0.5, transcale = 0.4;
    CloudTexture* t = CloudCreate(scale, 0.5, 2, 5, cthresh, lthresh, transcale);
    EXPECT_EQ(t->m, -1.0);  // h 0.5: beta 2, m = 1/(1 - 2)
    // Seen from inside: clear and black.
    const Applied inside = Apply(CloudMethods(), t, kPoints[0], RayAt(Vector(0, 0, 0.5), Vector(1, 0, 0)));
    // The origin is 0.5 from the centre of the unit sphere, so the result must not depend on the
    // noise at all.
    EXPECT_EQ(inside.s.transp, 1);
    EXPECT_EQ(inside.s.diffuse, Color(0, 0, 0));
    EXPECT_EQ(inside.s.ambient, Color(0, 0, 0));
    // From outside, aimed off the centre.
    for (const Vector& q : kPoints) {
        const Ray ray = RayAt(Vector(0, -4, 0), Vector(0.1, 1, 0.05));
        const double v = FractalSum(q, t->omega, 2, 5);
        // This is (v + m) / (2m) with m = -1. The sum of five octaves can leave -1..1, so the
        // density is clamped.
        const double density = std::clamp((1 - v) / 2, 0.0, 1.0);
        // From distance D = 4 the tangent to the unit sphere has length k = sqrt(D*D - 1), so k /
        // D, about 0.968, is the cosine at which a ray just grazes it.
        const double d2 = 16, D = 4, k = std::sqrt(15.0);
        // The cosine between the ray and the direction to the centre.
        const double c = -Dot(ray.origin, ray.direction) / D;
        // Zero for a ray through the centre, where c is 1, and one at the outline, where c equals
        // k / D.
        const double e = 1 - (c - k / D) / (1 - k / D);
        // The threshold slides from cthresh at the centre to lthresh at the outline. Halfway, at e
        // = 0.5, it is 0.4.
        const double u = density - cthresh - e * (lthresh - cthresh);
        // Transparency falls from 1 to 0 as u goes from 0 to transcale, so u = 0.1 gives 0.75.
        const double transp = std::clamp(1 - u / transcale, 0.0, 1.0);
        // The colour follows the opacity times a shade between 1 - scale and 1. With scale 0.6 and
        // density 0.5 the shade is 0.7.
        const double f = (1 - transp) * (1 - scale + scale * density);
        (void)d2;
        const Applied a = Apply(CloudMethods(), t, q, ray);
        EXPECT_NEAR(a.s.transp, transp, 1e-12);
        ExpectColor(a.s.diffuse, f * Base().diffuse);
    }
    // A ray through the centre has e = 0; a grazing one e close to 1.
    // transcale 0: opaque where u > 0, clear elsewhere.
    CloudTexture* hard = CloudCreate(scale, 0.5, 2, 5, -5, -5, 0);
    // The density is within 0..1, so thresholds of -5 make u at least 5; the thresholds of 5 below
    // make it at most -4. Both results are therefore independent of the noise.
    EXPECT_EQ(Apply(CloudMethods(), hard, kPoints[0], RayAt(Vector(0, -4, 0), Vector(0, 1, 0))).s.transp, 0);
    CloudTexture* clear = CloudCreate(scale, 0.5, 2, 5, 5, 5, 0);
    EXPECT_EQ(Apply(CloudMethods(), clear, kPoints[0], RayAt(Vector(0, -4, 0), Vector(0, 1, 0))).s.transp, 1);
    // h 0 makes beta 1 and m unbounded: the density is 1/2.
    CloudTexture* half = CloudCreate(0, 0, 2, 5, 0.25, 0.25, 0.5);
    EXPECT_NEAR(Apply(CloudMethods(), half, kPoints[2], RayAt(Vector(0, -4, 0), Vector(0, 1, 0))).s.transp,
                1 - (0.5 - 0.25) / 0.5, 1e-12);
}

// The ray reaches the cloud in the primitive's space: a cloud sphere scaled by 10
// is entered from 5 units out, but not from 20.
TEST_F(Procedural, CloudSeesTheRayInThePrimitivesSpace) {
    CloudTexture* t = CloudCreate(0, 0.5, 2, 5, -5, -5, 1);  // opaque wherever it is seen
    TextureFrame frame = IdentityFrame();
    // Forward and inverse are filled in by hand and must stay each other's inverse.
    MatrixForScale(10, 10, 10, frame.PrimToOwner.forward);
    MatrixForScale(0.1, 0.1, 0.1, frame.PrimToOwner.inverse);
    // In the primitive's space the origin is 0.5 from the centre, inside the unit sphere. The 20
    // units below become 2, which is outside.
    EXPECT_EQ(Apply(CloudMethods(), t, kPoints[0], RayAt(Vector(0, -5, 0), Vector(0, 1, 0)), frame).s.transp, 1);
    EXPECT_EQ(Apply(CloudMethods(), t, kPoints[0], RayAt(Vector(0, -5, 0), Vector(0, 1, 0)), frame).s.diffuse,
              Color(0, 0, 0));
    EXPECT_EQ(Apply(CloudMethods(), t, kPoints[0], RayAt(Vector(0, -20, 0), Vector(0, 1, 0)), frame).s.transp, 0);
    EXPECT_EQ(Apply(CloudMethods(), t, kPoints[0], RayAt(Vector(0, -20, 0), Vector(0, 1, 0)), frame).s.diffuse,
              Base().diffuse);
}

TEST_F(Procedural, StripeLinesAndBevels) {
    Surface line;
    line.diffuse = Color(1, 0, 1);
    const double k = 0.3;
    // The planar mapping of x and y: u = x, v = y, tangents +x and +y.
    StripeTexture* t = StripeCreate(&line, 0.1, k, PlanarMappingCreate(nullptr, nullptr, nullptr));
    // Cell fractions below 0.1 in u or v lie on the line. Outside it, with a and b as the
    // fractions of u and v, the two diagonals of the cell decide which side a bevel belongs to,
    // and that gives the direction and sign of the tilt by k.
    struct Case {
        double u, v;
        int kind;  // 0 unchanged, 1 line, 2 bevel
        double fu, fv;
    } cases[] = {
        {0.05, 0.5, 1, 0, 0},  {3.5, 7.02, 1, 0, 0},  {-0.95, 0.5, 1, 0, 0},  // fraction 0.05
        {0.5, 0.5, 0, 0, 0},   {0.75, 0.4, 0, 0, 0},
        {0.15, 0.5, 2, -k, 0},  // left bevel: b >= a, a + b <= 1
        {0.5, 0.15, 2, 0, -k},  // bottom: b < a, a + b <= 1
        {0.95, 0.5, 2, k, 0},   // right: b < a, a + b > 1
        {0.5, 0.95, 2, 0, k},   // top: b >= a, a + b > 1
    };
    for (const Case& c : cases) {
        const Applied a = Apply(StripeMethods(), t, Vector(c.u, c.v, 0));
        if (c.kind == 1) {
            EXPECT_EQ(a.s.diffuse, line.diffuse) << c.u << " " << c.v;
            // On the line only the surface is compared; the normal is not looked at.
            continue;
        }
        EXPECT_EQ(a.s.diffuse, Base().diffuse) << c.u << " " << c.v;
        Vector expected(0, 0, 1);
        // The expected normal comes from the shared NormalPerturb with the mapping's tangents, so
        // what is tested is the choice of side and sign. The check for inequality below rules out
        // that both normals were left as they were.
        if (c.kind == 2) NormalPerturb(expected, Vector(1, 0, 0), Vector(0, 1, 0), c.fu, c.fv);
        ExpectVec(a.normal, expected);
        if (c.kind == 2) {
            EXPECT_NE(a.normal, Vector(0, 0, 1));
        }
    }
}

// Stripe through the uv mapping of a sphere: lines where the sphere's u or v has a
// fraction below the width.
TEST_F(Procedural, StripeOnASpheresOwnUV) {
    SceneObject* sphere = ObjectCreate(SphereCreate(1, Vector(0, 0, 0)), SphereMethods());
    Surface line;
    line.diffuse = Color(1, 0, 1);
    // Bevel height 0 leaves only the choice between line and base surface to test.
    StripeTexture* t = StripeCreate(&line, 0.1, 0, UVMappingCreate());
    for (double angle = 0.01; angle < 6.28; angle += 0.2) {
        // A circle at height 0.5: the radius squared 0.75 plus 0.25 is 1, so the points lie on the
        // unit sphere.
        const Vector p(std::cos(angle) * std::sqrt(0.75), std::sin(angle) * std::sqrt(0.75), 0.5);
        UV uv;
        ObjectUV(sphere, p, p, &uv, nullptr, nullptr);
        const double fu = uv.u - std::floor(uv.u), fv = uv.v - std::floor(uv.v);
        const bool onLine = fu < 0.1 || fv < 0.1;
        // The primitive is passed here, unlike in the other tests, because the uv mapping takes
        // its coordinates from the object.
        const Applied a = Apply(StripeMethods(), t, p, Ray{}, IdentityFrame(), p, sphere);
        EXPECT_EQ(a.s.diffuse == line.diffuse, onLine) << angle;
    }
}

TEST_F(Procedural, WindyRipples) {
    const double windscale = 0.5, bumpscale = 0.3, lambda = 2, omega = 0.5, offset = 0.1;
    for (double windfactor : {0.0, 0.7}) {
        WindyTexture* t = WindyCreate(0.25, windscale, windfactor, bumpscale, 3, lambda, omega, offset);
        for (const Vector& q : kPoints) {
            // A wind factor of 0 means a steady factor of 1, not stillness. Otherwise slow noise
            // over the scaled point varies the strength.
            const double wf = windfactor == 0 ? 1 : windfactor * NoiseOctaves(windscale * q, 7);
            Vector d, n;
            LatticeNoiseVec(q, n);
            // The base octave is weighted by bumpscale alone and is not part of the count of 3.
            // The loop adds three more at frequencies 2, 4 and 8, with weights wf, wf/2 and wf/4.
            d = bumpscale * n;
            double a = wf, f = 1;
            for (int i = 0; i < 3; ++i) {
                f *= lambda;
                LatticeNoiseVec(f * q, n);
                d += a * n;
                a *= omega;
            }
            // The wind strength is applied a second time, now with the offset and to the whole
            // sum, the base octave included.
            d = (wf + offset) * d;
            Vector out;
            // The vector is checked on its own first, then through the texture, which scales it by
            // 0.25 and normalises.
            WindyValue(q, windscale, windfactor, bumpscale, 3, lambda, omega, offset, out);
            ExpectVec(out, d);
            Vector expected = Vector(0, 0, 1) + 0.25 * d;
            VecUnit(expected);
            ExpectVec(Apply(WindyMethods(), t, q).normal, expected);
        }
    }
}

TEST_F(Procedural, MountColoursByHeightAndSlope) {
    TempDir dir;
    const std::string map = WriteColormap(dir, "ramp.map");
    // With noise amplitude and slope factor 0 the height alone picks the entry.
    MountTexture* flat = MountCreate(map.c_str(), 0, 0);
    // The entry is 256 * z truncated and held to 0..255. So 0.25 gives 64, 255/256 is the first
    // height to give 255, and heights outside 0..1 take the end entries.
    struct Case {
        double z;
        int entry;
    } cases[] = {{-0.5, 0}, {0, 0}, {0.5, 128}, {0.25, 64}, {255.0 / 256, 255}, {3, 255}};
    for (const Case& c : cases) {
        const Applied a = Apply(MountMethods(), flat, Vector(0.3, 0.4, c.z));
        ExpectColor(a.s.ambient, Entry(c.entry) * Base().ambient, 1e-9);
        ExpectColor(a.s.diffuse, Entry(c.entry) * Base().diffuse, 1e-9);
        ExpectColor(a.s.specular, Entry(c.entry) * Base().specular, 1e-9);
    }
    MountTexture* t = MountCreate(map.c_str(), 0.2, 0.5);
    const Vector q(0.3, 0.4, 0.6), normal(0, 0.6, 0.8);
    // The slope term uses the z of the normal: 0.8 takes off 0.5 * 0.2 = 0.1, which leaves 0.5
    // plus the noise part. A level surface loses nothing.
    const double val = 0.6 + 0.2 * NoiseOctaves(q, 7) - 0.5 * (1 - 0.8);
    const int entry = std::clamp(static_cast<int>(256 * val), 0, 255);
    ExpectColor(Apply(MountMethods(), t, q, Ray{}, IdentityFrame(), normal).s.diffuse,
                Entry(entry) * Base().diffuse, 1e-9);
}

// Each builder runs in a child process, so its exit with status 1 does not end the test program.
// The text is a pattern sought in the child's error output.
TEST(ProceduralDeath, BuildersRefuseValuesThatAreNotFinite) {
    Surface s;
    EXPECT_EXIT(BlotchCreate(NAN, &s), testing::ExitedWithCode(1),
                "Error: The blotch texture needs finite values.");
    EXPECT_EXIT(BumpCreate(INFINITY), testing::ExitedWithCode(1), "The bump texture needs finite values.");
    // lambda 0 makes the octave amplitude infinite.
    EXPECT_EXIT(FbmCreate(0, 1, 0.5, 0, 4, 0, nullptr), testing::ExitedWithCode(1),
                "The fbm texture needs finite values.");
    // A negative lambda raised to the fractional power -0.75 is NaN, so omega is not finite
    // although every argument is.
    EXPECT_EXIT(FbmBumpCreate(0, 1, 0.25, -2, 4), testing::ExitedWithCode(1),
                "The fbmbump texture needs finite values.");
    EXPECT_EXIT(GlossCreate(NAN), testing::ExitedWithCode(1), "The gloss texture needs finite values.");
    EXPECT_EXIT(CloudCreate(0, 0.5, 2, 4, NAN, 0, 1), testing::ExitedWithCode(1),
                "The cloud texture needs finite values.");
    EXPECT_EXIT(SkyCreate(0, 0.5, 2, 4, 0, INFINITY), testing::ExitedWithCode(1),
                "The sky texture needs finite values.");
    EXPECT_EXIT(StripeCreate(&s, NAN, 0, UVMappingCreate()), testing::ExitedWithCode(1),
                "The stripe texture needs finite values.");
    EXPECT_EXIT(WindyCreate(1, 1, 1, 1, 2, 2, NAN, 0), testing::ExitedWithCode(1),
                "The windy texture needs finite values.");
    // The file does not exist either, yet the message is about the values: they must be checked
    // before the colormap is opened.
    EXPECT_EXIT(MountCreate("/nonexistent", NAN, 0), testing::ExitedWithCode(1),
                "The mount texture needs finite values.");
    EXPECT_EXIT(MarbleCreate("/nonexistent/none.map"), testing::ExitedWithCode(1),
                "Cannot open colormap file \"/nonexistent/none.map\".");
}

// An amplitude ratio of 1 (lambda 1) never lets the octave sum end early, so a
// huge count would stall the render: counts are limited to 1024. A ratio above 1
// whose amplitude overflows over the octaves written would sum to an infinity.
TEST(ProceduralDeath, BuildersRefuseOctaveCountsBeyondTheLimit) {
    const char* limit = "texture takes at most 1024 octaves.";
    // The largest 32-bit int as the count, with omega 1, which would never bring the sum to an end
    // early.
    EXPECT_EXIT(FbmCreate(0, 1, 0.5, 1, 2147483647, 0, nullptr), testing::ExitedWithCode(1),
                std::string("Error: The fbm ") + limit);
    EXPECT_EXIT(FbmBumpCreate(0, 1, 0.5, 1, 1025), testing::ExitedWithCode(1),
                std::string("The fbmbump ") + limit);
    EXPECT_EXIT(CloudCreate(1, 0.5, 1, 1025, 0.5, 0.5, 1), testing::ExitedWithCode(1),
                std::string("The cloud ") + limit);
    EXPECT_EXIT(SkyCreate(1, 0.5, 1, 1025, 0.5, 0.5), testing::ExitedWithCode(1),
                std::string("The sky ") + limit);
    EXPECT_EXIT(WindyCreate(1, 1, 1, 1, 1025, 2, 1, 0), testing::ExitedWithCode(1),
                std::string("The windy ") + limit);
    // lambda 0.01 with h 0.5: omega 100, whose 400th power overflows.
    EXPECT_EXIT(FbmCreate(0, 1, 0.5, 0.01, 400, 0, nullptr), testing::ExitedWithCode(1),
                "The fbm texture needs finite values.");
    // Here omega is given directly: -100 to the 400th has magnitude 1e800, beyond the range of a
    // double.
    EXPECT_EXIT(WindyCreate(1, 1, 1, 1, 400, 2, -100, 0), testing::ExitedWithCode(1),
                "The windy texture needs finite values.");
    // The limit itself, and a growing amplitude that stays finite, are accepted.
    EXPECT_NE(FbmCreate(0, 1, 0.5, 1, 1024, 0, nullptr), nullptr);
    // Omega is 100 again, but over 100 octaves the amplitude reaches about 1e200, which a double
    // still holds.
    EXPECT_NE(FbmCreate(0, 1, 0.5, 0.01, 100, 0, nullptr), nullptr);
}

}  // namespace
