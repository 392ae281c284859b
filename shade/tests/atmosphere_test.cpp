// Fog, mist and fog decks: the colour of rays of known length worked out here
// from the definitions of the effects.
#include <gtest/gtest.h>

#include <cmath>

#include "shade/atmosphere.h"
#include "texture/noise.h"

namespace {

void ExpectColor(const Color& a, const Color& b, double tol = 1e-12) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

Ray RayFrom(const Vector& origin, Vector direction) {
    Ray r;
    r.origin = origin;
    VecUnit(direction);
    r.direction = direction;
    return r;
}

// The colour after one effect over the ray's first dist units.
Color Through(const void* data, const AtmosMethods* m, const Ray& ray, double dist, Color c) {
    m->apply(data, ray, ray.origin + dist * ray.direction, dist, c);
    return c;
}

TEST(Atmosphere, ExpFalloffHalvesPerHalfDistance) {
    EXPECT_NEAR(ExpFalloff(1, 1), 0.5, 1e-8);
    EXPECT_NEAR(ExpFalloff(2, 1), 0.25, 1e-8);
    EXPECT_NEAR(ExpFalloff(3, 2), std::pow(2, -1.5), 1e-8);
    EXPECT_EQ(ExpFalloff(0, 1), 1);
    EXPECT_EQ(ExpFalloff(1, 0.9e-5), 0);     // a half-distance below EPSILON: full fog
    EXPECT_GT(ExpFalloff(14.4, 1), 0);       // t = -9.98
    EXPECT_EQ(ExpFalloff(14.5, 1), 0);       // beyond t = -10
    EXPECT_EQ(ExpFalloff(HUGE_DIST, 1e12), 0);
}

TEST(Atmosphere, Fog) {
    const Ray ray = RayFrom(Vector(0, 0, 0), Vector(0, 1, 0));
    const Color fogColour(0.2, 0.4, 0.6), c(1, 0.5, 0);
    FogEffect* fog = FogCreate(fogColour, Color(1, 1, 1));
    const double a1 = std::exp(-0.69314718), a2 = std::exp(-2 * 0.69314718);
    ExpectColor(Through(fog, FogMethods(), ray, 1, c), a1 * c + (1 - a1) * fogColour);
    ExpectColor(Through(fog, FogMethods(), ray, 2, c), a2 * c + (1 - a2) * fogColour);
    // Nothing hit: HUGE_DIST leaves the fog colour alone.
    ExpectColor(Through(fog, FogMethods(), ray, HUGE_DIST, c), fogColour, 0);
    // One half-distance per channel.
    FogEffect* tinted = FogCreate(fogColour, Color(1, 2, 0));
    const double g = std::exp(-0.69314718 / 2);
    ExpectColor(Through(tinted, FogMethods(), ray, 1, c),
                Color(a1 * 1 + (1 - a1) * 0.2, g * 0.5 + (1 - g) * 0.4, 0.6));
}

TEST(Atmosphere, MistMeanDensityAlongTheRay) {
    const Color mistColour(0.9, 0.9, 0.9), trans(3, 4, 5), c(0.1, 0.2, 0.3);
    const double zero = 0.5, scale = 2, k = 1 / scale;
    MistEffect* mist = MistCreate(mistColour, trans, zero, scale);
    auto expected = [&](double d) {
        Color out;
        for (int ch = 0; ch < 3; ++ch) {
            const double half = ch == 0 ? trans.r : ch == 1 ? trans.g : trans.b;
            const double a = std::exp(-0.69314718 * d / half);
            const double in = ch == 0 ? c.r : ch == 1 ? c.g : c.b;
            const double m = ch == 0 ? mistColour.r : ch == 1 ? mistColour.g : mistColour.b;
            (ch == 0 ? out.r : ch == 1 ? out.g : out.b) = a * in + (1 - a) * m;
        }
        return out;
    };
    // Horizontal at z = 1.5: the density at the end point's height.
    const Ray flat = RayFrom(Vector(0, 0, 1.5), Vector(1, 0, 0));
    ExpectColor(Through(mist, MistMethods(), flat, 3, c), expected(3 * std::exp(zero - 1.5 * k)));
    // From z = 4 down to z = 0 over 5 units: the mean density of the segment.
    const Ray down = RayFrom(Vector(0, 0, 4), Vector(3, 0, -4));
    const double mean = (std::exp(zero - 4 * k) - std::exp(zero - 0 * k)) / ((0 - 4) * k);
    ExpectColor(Through(mist, MistMethods(), down, 5, c), expected(5 * mean), 1e-12);
    // A scale of 0: opaque below z = 0, clear above.
    MistEffect* layer = MistCreate(mistColour, trans, zero, 0);
    ExpectColor(Through(layer, MistMethods(), flat, 3, c), c, 0);
    ExpectColor(Through(layer, MistMethods(), RayFrom(Vector(0, 0, 1), Vector(0, 0, -1)), 2, c), mistColour, 0);
    EXPECT_EXIT(MistCreate(mistColour, trans, NAN, 1), testing::ExitedWithCode(1),
                "The mist effect needs finite values\\.");
}

TEST(Atmosphere, FogDeckBelowItsPlane) {
    NoiseTablesInit();
    const Color deckColour(0, 0.5, 1), c(1, 1, 1);
    // chaoscale 0: the density is the offset, 2, so the half-distance 4 becomes 2.
    FogDeckEffect* deck = FogDeckCreate(0, 2, Vector(1, 1, 1), 0, 3, deckColour, Color(4, 4, 4));
    const Ray down = RayFrom(Vector(0, 0, 10), Vector(0, 0, -1));
    const double a = std::exp(-0.69314718 * 5 / 2);
    // From z = 10 to z = -5: fogged over the last 5 units only.
    ExpectColor(Through(deck, FogDeckMethods(), down, 15, c), a * c + (1 - a) * deckColour);
    // Ending above the plane, parallel to it, or with the plane behind: untouched.
    ExpectColor(Through(deck, FogDeckMethods(), down, 9, c), c, 0);
    ExpectColor(Through(deck, FogDeckMethods(), RayFrom(Vector(0, 0, -1), Vector(1, 0, 0)), 50, c), c, 0);
    ExpectColor(Through(deck, FogDeckMethods(), RayFrom(Vector(0, 0, -1), Vector(0, 0, -1)), 50, c), c, 0);
    // The density varies over the plane with the noise where it meets the ray.
    FogDeckEffect* chaos = FogDeckCreate(0, 0.1, Vector(0.5, 2, 1), 3, 4, deckColour, Color(4, 2, 1));
    const Ray slant = RayFrom(Vector(1, 2, 10), Vector(0.3, 0.4, -1));
    const double t = 10 / -slant.direction.z;
    const Vector X = slant.origin + t * slant.direction;
    const double density = 0.1 + 3 * AbsOctaveSum(Vector(X.x * 0.5, X.y * 2, X.z), 4);
    const double d = 20 - t;
    Color want;
    const double ar = std::exp(-0.69314718 * d * density / 4), ag = std::exp(-0.69314718 * d * density / 2),
                 ab = std::exp(-0.69314718 * d * density / 1);
    want = Color(ar + (1 - ar) * 0, ag + (1 - ag) * 0.5, ab + (1 - ab) * 1);
    ExpectColor(Through(chaos, FogDeckMethods(), slant, 20, c), want, 1e-12);
    // No density, no fog.
    FogDeckEffect* clear = FogDeckCreate(0, 0, Vector(1, 1, 1), 0, 3, deckColour, Color(4, 4, 4));
    ExpectColor(Through(clear, FogDeckMethods(), down, 15, c), c, 0);
}

TEST(Atmosphere, ListOrder) {
    // Fog to black over one half-distance, then a white fog over one: the order shows.
    FogEffect* black = FogCreate(Color(0, 0, 0), Color(1, 1, 1));
    FogEffect* white = FogCreate(Color(1, 1, 1), Color(1, 1, 1));
    AtmosEffect* first = AtmosEffectCreate(black, FogMethods());
    first->next = AtmosEffectCreate(white, FogMethods());
    const Ray ray = RayFrom(Vector(0, 0, 0), Vector(0, 1, 0));
    Color c(1, 1, 1);
    AtmosApply(first, ray, 1, Vector(0, 1, 0), c);
    const double a = std::exp(-0.69314718);
    ExpectColor(c, Color(1, 1, 1) * (a * a + (1 - a)));
}

}  // namespace
