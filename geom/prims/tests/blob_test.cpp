// The blob: builder and its checks, the surface against the field computed here,
// the stretches along a ray, the normal against the field's gradient, bounds.
#include "geom/prims/blob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/prims/tests/contract.h"
#include "geom/tests/helpers.h"

namespace {

// The summed field at p, written from the definition.
double Field(const std::vector<BlobBall>& balls, const Vector& p) {
    double sum = 0;
    for (const BlobBall& b : balls) {
        const Vector d = p - b.center;
        const double q = Dot(d, d) / (b.radius * b.radius);
        if (q < 1) sum += b.strength * (1 - q) * (1 - q);
    }
    return sum;
}

// The first crossing of the threshold along the ray beyond t0, found by fine
// steps and bisection on the field itself; -1 when there is none before tMax.
double FirstCrossing(const std::vector<BlobBall>& balls, double threshold, const Ray& ray,
                     double t0, double tMax) {
    const double step = 1e-3;
    double a = t0;
    double fa = Field(balls, ray.origin + a * ray.direction) - threshold;
    for (double b = t0 + step; b < tMax; b += step) {
        const double fb = Field(balls, ray.origin + b * ray.direction) - threshold;
        if ((fa < 0) != (fb < 0)) {
            double lo = a, hi = b;
            for (int i = 0; i < 60; i++) {
                const double mid = 0.5 * (lo + hi);
                const double fm = Field(balls, ray.origin + mid * ray.direction) - threshold;
                if ((fm < 0) == (fa < 0))
                    lo = mid;
                else
                    hi = mid;
            }
            return 0.5 * (lo + hi);
        }
        a = b;
        fa = fb;
    }
    return -1;
}

Blob* Make(double threshold, const std::vector<BlobBall>& balls) {
    return BlobCreate(threshold, balls.data(), static_cast<int>(balls.size()));
}

int Hit(Blob* blob, const Ray& ray, double nearLimit, double& far) {
    return BlobMethods()->intersect(blob, ray, nearLimit, far);
}

TEST(Blob, TableHasTheSlotsOfAPrimitive) {
    const ObjectMethods* m = BlobMethods();
    ASSERT_EQ(m, BlobMethods());
    EXPECT_STREQ(m->name(), "blob");
    EXPECT_TRUE(m->boxFirst);
    EXPECT_TRUE(m->isSolid);
    EXPECT_TRUE(m->intersect && m->normal && m->stats && m->bounds);
    EXPECT_EQ(m->uv, nullptr);
    EXPECT_EQ(m->entersAt, nullptr);
    EXPECT_EQ(m->methods, &BlobMethods);
}

TEST(Blob, OneElementIsTheSphereItsThresholdImplies) {
    const std::vector<BlobBall> balls{{1, 1, {0, 0, 0}}};
    Blob* blob = Make(0.25, balls);
    ASSERT_NE(blob, nullptr);
    const double r = std::sqrt(0.5);  // (1 - r^2)^2 = 0.25
    double far = HUGE_DIST;
    ASSERT_EQ(Hit(blob, MakeRay({0, 0, -5}, {0, 0, 1}), EPSILON, far), 1);
    EXPECT_NEAR(far, 5 - r, 1e-9);
    Vector n, g;
    EXPECT_EQ(BlobMethods()->normal(blob, {0, 0, -r}, n, g), 0);
    EXPECT_NEAR(n.z, -1, 1e-12);
    EXPECT_EQ(n, g);
    // From inside, the exit; a threshold at the strength or above, nothing.
    far = HUGE_DIST;
    ASSERT_EQ(Hit(blob, MakeRay({0.1, 0, 0}, {1, 0, 0}), EPSILON, far), 1);
    EXPECT_NEAR(far, r - 0.1, 1e-9);
    for (double threshold : {1.0, 1.5}) {
        Blob* none = Make(threshold, balls);
        far = HUGE_DIST;
        EXPECT_EQ(Hit(none, MakeRay({0, 0, -5}, {0, 0, 1}), EPSILON, far), 0) << threshold;
        EXPECT_EQ(far, HUGE_DIST);
    }
    // Oblique rays from all around meet the sphere of radius r.
    for (int i = 0; i < 50; i++) {
        const double a = i * 0.7, b = i * 0.31;
        const Vector o(4 * std::cos(a) * std::cos(b), 4 * std::sin(a) * std::cos(b),
                       4 * std::sin(b));
        const Vector aim(0.3 * std::sin(i), 0.2 * std::cos(3 * i), 0.1);
        const Ray ray = MakeRay(o, aim - o);
        const Vector oc = ray.origin;
        const double bb = Dot(oc, ray.direction), c = Dot(oc, oc) - r * r;
        const double want = -bb - std::sqrt(bb * bb - c);
        far = HUGE_DIST;
        ASSERT_EQ(Hit(blob, ray, EPSILON, far), 1) << i;
        EXPECT_NEAR(far, want, 1e-7) << i;
    }
}

// With a threshold far below the strength the surface lies just inside the
// sphere of influence, where the quartic has two pairs of close roots that the
// closed-form solver can lose to rounding; the surface is still found.
TEST(Blob, ThresholdsFarBelowTheStrengthStillMeetTheSphere) {
    struct Case {
        double strength, radius, threshold;
    };
    for (const Case& c : {Case{1, 1, 1e-4}, Case{1, 1, 3e-4}, Case{1000, 2, 0.5},
                          Case{1, 0.5, 1e-5}}) {
        Blob* blob = Make(c.threshold, {{c.strength, c.radius, {0, 0, 0}}});
        ASSERT_NE(blob, nullptr);
        const double r = c.radius * std::sqrt(1 - std::sqrt(c.threshold / c.strength));
        for (int i = 0; i < 200; i++) {
            const double a = i * 0.7, b = i * 0.31;
            const Vector o = 5 * c.radius *
                             Vector(std::cos(a) * std::cos(b), std::sin(a) * std::cos(b),
                                    std::sin(b));
            const Vector aim =
                c.radius * Vector(0.3 * std::sin(i), 0.2 * std::cos(3 * i), 0.1);
            const Ray ray = MakeRay(o, aim - o);
            const double bb = Dot(ray.origin, ray.direction),
                         cc = Dot(ray.origin, ray.origin) - r * r;
            const double want = -bb - std::sqrt(bb * bb - cc);
            double far = HUGE_DIST;
            ASSERT_EQ(Hit(blob, ray, EPSILON, far), 1) << c.threshold << " ray " << i;
            EXPECT_NEAR(far, want, 1e-6 * c.radius) << c.threshold << " ray " << i;
        }
    }
}

TEST(Blob, TwoElementsMergeAsTheirSummedField) {
    const std::vector<BlobBall> balls{{1, 1, {-0.5, 0, 0}}, {1, 1, {0.5, 0, 0}}};
    Blob* blob = Make(0.25, balls);
    ASSERT_NE(blob, nullptr);
    // Along the axis only the left element acts where the surface is.
    double far = HUGE_DIST;
    ASSERT_EQ(Hit(blob, MakeRay({-5, 0, 0}, {1, 0, 0}), EPSILON, far), 1);
    EXPECT_NEAR(far, 4.5 - std::sqrt(0.5), 1e-9);
    Vector n, g;
    BlobMethods()->normal(blob, {-0.5 - std::sqrt(0.5), 0, 0}, n, g);
    EXPECT_NEAR(n.x, -1, 1e-12);
    // Across the waist and elsewhere: the first crossing of the summed field.
    int checked = 0;
    for (int i = 0; i < 40; i++) {
        const Vector o(-1.2 + 0.06 * i, -3, 0.05 * (i % 7) - 0.15);
        const Ray ray = MakeRay(o, Vector(0.01 * (i % 5), 1, 0.02));
        const double want = FirstCrossing(balls, 0.25, ray, EPSILON, 10);
        far = HUGE_DIST;
        const int hit = Hit(blob, ray, EPSILON, far);
        ASSERT_EQ(hit, want > 0 ? 1 : 0) << i;
        if (hit) {
            EXPECT_NEAR(far, want, 1e-7) << i;
            checked++;
        }
    }
    EXPECT_GT(checked, 20);
    // The waist between the two is part of the body: at x = 0 the field is
    // 2 (1 - 0.25)^2 = 1.125 above the threshold, so a ray up through it hits.
    far = HUGE_DIST;
    ASSERT_EQ(Hit(blob, MakeRay({0, -3, 0}, {0, 1, 0}), EPSILON, far), 1);
    EXPECT_NEAR(Field(balls, Vector(0, -3 + far, 0)), 0.25, 1e-9);
}

TEST(Blob, NormalIsTheNegativeGradient) {
    const std::vector<BlobBall> balls{
        {1, 1, {-0.4, 0, 0}}, {2, 0.8, {0.3, 0.2, 0.1}}, {0.7, 1.3, {0, -0.5, 0.4}}};
    Blob* blob = Make(0.4, balls);
    ASSERT_NE(blob, nullptr);
    for (int i = 0; i < 20; i++) {
        const Vector p(0.05 * i - 0.5, 0.03 * i - 0.3, 0.2 - 0.01 * i);
        const double h = 1e-6;
        Vector grad(
            (Field(balls, p + Vector(h, 0, 0)) - Field(balls, p - Vector(h, 0, 0))) / (2 * h),
            (Field(balls, p + Vector(0, h, 0)) - Field(balls, p - Vector(0, h, 0))) / (2 * h),
            (Field(balls, p + Vector(0, 0, h)) - Field(balls, p - Vector(0, 0, h))) / (2 * h));
        grad = -grad / Length(grad);
        Vector n, g;
        BlobMethods()->normal(blob, p, n, g);
        EXPECT_NEAR(n.x, grad.x, 1e-6) << i;
        EXPECT_NEAR(n.y, grad.y, 1e-6) << i;
        EXPECT_NEAR(n.z, grad.z, 1e-6) << i;
    }
}

// A ray starting on the surface of a concave blob (a shadow or reflected ray)
// must find the surface farther along the same stretch.
TEST(Blob, RootAtTheNearLimitDoesNotHideALaterOne) {
    {
        // A refracted ray starting on the sphere of one element (rounding leaves it
        // a little before the surface): the root it starts on lies below nearLimit
        // but on the same stretch as the exit, which must be found.
        Blob* ball = Make(0.25, {{1, 1, {0, 0, 0}}});
        const double r = std::sqrt(0.5);
        double far = HUGE_DIST;
        ASSERT_EQ(Hit(ball, MakeRay({0, 0, -r - 5e-6}, {0, 0, 1}), EPSILON, far), 1);
        EXPECT_NEAR(far, 2 * r + 5e-6, 1e-9);
        far = HUGE_DIST;
        ASSERT_EQ(Hit(ball, MakeRay({0, 0, -5}, {0, 0, 1}), 5 - r + 5e-6, far), 1);
        EXPECT_NEAR(far, 5 + r, 1e-9);
    }
    const std::vector<BlobBall> balls{{1, 1, {-0.5, 0, 0}}, {1, 1, {0.5, 0, 0}}};
    Blob* blob = Make(0.6, balls);
    ASSERT_NE(blob, nullptr);
    // A chord across the waist's concave side: it leaves the left lobe and
    // enters the right one while both elements stay active.
    const Ray probe = MakeRay({-1.2, 0.45, 0}, {1, 0, 0});
    const double first = FirstCrossing(balls, 0.6, probe, 0, 5);
    ASSERT_GT(first, 0);
    // It starts a little before the surface, as rounding leaves a secondary ray:
    // the root it starts on lies below nearLimit but inside the stretch.
    const Vector start = probe.origin + (first - 5e-6) * probe.direction;
    const Ray ray = MakeRay(start, {1, 0, 0});
    const double want = FirstCrossing(balls, 0.6, ray, 1e-3, 5);
    ASSERT_GT(want, 1e-3);
    double far = HUGE_DIST;
    ASSERT_EQ(Hit(blob, ray, EPSILON, far), 1);
    EXPECT_NEAR(far, want, 1e-7);
    // The same through nearLimit on the first ray: beyond its first hit, the next.
    far = HUGE_DIST;
    ASSERT_EQ(Hit(blob, probe, first + 5e-6, far), 1);
    EXPECT_NEAR(far, first - 5e-6 + want, 1e-7);
}

TEST(Blob, MeetsThePrimitiveContract) {
    const std::vector<BlobBall> one{{1, 1, {0.2, -0.1, 0.3}}};
    const std::vector<BlobBall> three{
        {1, 1, {-0.5, 0, 0}}, {1.5, 0.7, {0.4, 0.3, 0}}, {0.8, 1.2, {0, -0.6, 0.5}}};
    CheckPrimitiveContract(
        {.what = "one element", .methods = BlobMethods(), .data = Make(0.25, one), .convex = true});
    CheckPrimitiveContract(
        {.what = "three elements", .methods = BlobMethods(), .data = Make(0.5, three)});
}

TEST(Blob, BoundsHoldEverySphereOfInfluence) {
    Blob* blob = Make(0.5, {{1, 1, {-0.5, 0, 0}}, {1, 2, {1, 1, 1}}});
    ASSERT_NE(blob, nullptr);
    Bounds b;
    BlobMethods()->bounds(blob, b);
    EXPECT_EQ(b.low, Vector(-1.5, -1, -1));
    EXPECT_EQ(b.high, Vector(3, 3, 3));
}

TEST(Blob, BuilderRefusesBadElements) {
    struct Case {
        const char* what;
        double threshold;
        std::vector<BlobBall> balls;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"no elements", 0.5, {}, "blob field not correct.\n"},
        {"radius 0",
         0.5,
         {{1, 1, {0, 0, 0}}, {1, 0, {1, 0, 0}}},
         "Degenerate metaball in blob (sr).\n"},
        {"strength below 1e-5", 0.5, {{9e-6, 1, {0, 0, 0}}}, "Degenerate metaball in blob (sr).\n"},
        {"negative radius", 0.5, {{1, -1, {0, 0, 0}}}, "Degenerate metaball in blob (sr).\n"},
        {"smallest accepted", 0.5, {{1e-5, 1e-5, {0, 0, 0}}}, ""},
        {"radius too large",
         0.5,
         {{1, 1e100, {0, 0, 0}}},
         "Metaball in blob with strength 1 and radius 1e+100 is out of range.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Blob* blob = Make(c.threshold, c.balls);
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.message == '\0') {
            EXPECT_NE(blob, nullptr) << c.what;
            EXPECT_EQ(err, "") << c.what;
        } else {
            EXPECT_EQ(blob, nullptr) << c.what;
            EXPECT_NE(err.find(std::string("Warning: ") + c.message), std::string::npos)
                << c.what << ": " << err;
        }
    }
}

// A number that is not finite makes no blob: the run ends with an error.
TEST(BlobDeathTest, NumbersThatAreNotFiniteAreErrors) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    const char* element =
        "Error: Blob with a strength, radius or centre that is not a finite number\\.\n";
    EXPECT_EXIT(Make(nan, {{1, 1, {0, 0, 0}}}), testing::ExitedWithCode(1),
                "Error: Blob with a threshold that is not a finite number\\.\n");
    EXPECT_EXIT(Make(inf, {}), testing::ExitedWithCode(1), "threshold that is not a finite");
    EXPECT_EXIT(Make(0.5, {{1, 1, {0, 0, 0}}, {nan, 1, {0, 0, 0}}}), testing::ExitedWithCode(1),
                element);
    EXPECT_EXIT(Make(0.5, {{1, inf, {0, 0, 0}}}), testing::ExitedWithCode(1), element);
    EXPECT_EXIT(Make(0.5, {{1, 1, {0, -inf, 0}}}), testing::ExitedWithCode(1), element);
}

TEST(Blob, RaysThatAreNotFiniteNeverHit) {
    Blob* blob = Make(0.25, {{1, 1, {0, 0, 0}}});
    ASSERT_NE(blob, nullptr);
    const double nan = std::nan("");
    for (const Ray& ray : {MakeRay({nan, 0, -5}, {0, 0, 1}), MakeRay({0, 0, -5}, {0, nan, 1}),
                           MakeRay({0, 0, -HUGE_VAL}, {0, 0, 1})}) {
        double far = HUGE_DIST;
        EXPECT_EQ(Hit(blob, ray, EPSILON, far), 0);
        EXPECT_EQ(far, HUGE_DIST);
    }
}

}  // namespace
