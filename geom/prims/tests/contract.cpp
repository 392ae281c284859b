#include "geom/prims/tests/contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "geom/tests/helpers.h"

namespace {

// A small generator of its own, so the table of rays is the same on every run
// and independent of the program's random sequence.
struct TableRandom {
    uint64_t state = 0x9e3779b97f4a7c15u;
    double Next() {  // in [0, 1)
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double Between(double lo, double hi) { return lo + (hi - lo) * Next(); }
    Vector InBox(const Vector& low, const Vector& high) {
        return Vector(Between(low.x, high.x), Between(low.y, high.y), Between(low.z, high.z));
    }
    Vector UnitVector() {
        for (;;) {
            Vector v(Between(-1, 1), Between(-1, 1), Between(-1, 1));
            double len = Length(v);
            if (len > 0.1 && len <= 1) return v / len;
        }
    }
};

std::string Describe(const Ray& ray) {
    char text[200];
    std::snprintf(text, sizeof text, "ray from (%.17g, %.17g, %.17g) along (%.17g, %.17g, %.17g)",
                  ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y,
                  ray.direction.z);
    return text;
}

std::vector<Ray> RayTable(const Bounds& box, std::initializer_list<Ray> extra) {
    TableRandom random;
    const Vector center = 0.5 * (box.low + box.high);
    const Vector half = 0.5 * (box.high - box.low);
    const double reach = 3 * Length(half) + 1;
    // Aim a little beyond the box too, so that some rays pass beside the shape.
    const Vector aimLow = center - 1.25 * half, aimHigh = center + 1.25 * half;
    std::vector<Ray> rays;
    for (int i = 0; i < 200; i++) {  // from all around, into the box
        Vector origin = center + reach * random.UnitVector();
        rays.push_back(MakeRay(origin, random.InBox(aimLow, aimHigh) - origin));
    }
    for (int i = 0; i < 60; i++) {  // from inside the box, any way
        rays.push_back(MakeRay(random.InBox(box.low, box.high), random.UnitVector()));
    }
    for (int i = 0; i < 20; i++) {  // from outside, away from the box
        Vector away = random.UnitVector();
        rays.push_back(MakeRay(center + reach * away, away));
    }
    for (int axis = 0; axis < 3; axis++) {  // along the axes through the centre
        for (double sign : {-1.0, 1.0}) {
            Vector d(0, 0, 0);
            d[axis] = sign;
            rays.push_back(MakeRay(center - reach * d, d));
        }
    }
    rays.insert(rays.end(), extra.begin(), extra.end());
    return rays;
}

void Counters(const ObjectMethods* m, uint64_t& tests, uint64_t& hits) {
    tests = hits = 0;
    if (m->stats != nullptr) m->stats(tests, hits);
}

}  // namespace

ContractTally CheckPrimitiveContract(const PrimitiveUnderTest& prim,
                                     std::initializer_list<Ray> extra) {
    SCOPED_TRACE(prim.what);
    ContractTally tally;
    const ObjectMethods* m = prim.methods;
    if (m == nullptr || m->intersect == nullptr || m->normal == nullptr || m->bounds == nullptr) {
        ADD_FAILURE() << "a primitive's table needs intersect, normal and bounds";
        return tally;
    }
    if (prim.data == nullptr) {
        ADD_FAILURE() << "no record to test (the builder refused its arguments)";
        return tally;
    }
    Bounds bounds;
    m->bounds(prim.data, bounds);
    const bool bounded = !BoundsIsEmpty(bounds);
    Bounds aim = bounded ? bounds : prim.region != nullptr ? *prim.region : Bounds{};
    if (BoundsIsEmpty(aim)) {
        ADD_FAILURE() << "an unbounded primitive needs a region to aim the rays at";
        return tally;
    }
    const double size = Length(aim.high - aim.low);
    const double slack = 1e-7 * (1 + size);  // for "the hit point lies inside the bounds"
    TableRandom random;

    for (const Ray& ray : RayTable(aim, extra)) {
        SCOPED_TRACE(Describe(ray));
        tally.rays++;
        uint64_t tests0, hits0, tests1, hits1;
        Counters(m, tests0, hits0);
        double t = HUGE_DIST;
        const int hit = m->intersect(prim.data, ray, EPSILON, t);
        Counters(m, tests1, hits1);
        if (m->stats != nullptr) {
            EXPECT_EQ(tests1, tests0 + 1) << "one test counted per call";
            EXPECT_EQ(hits1, hits0 + (hit ? 1 : 0)) << "one hit counted per hit";
        }
        EXPECT_TRUE(hit == 0 || hit == 1) << "intersect returns 0 or 1, not " << hit;
        if (!hit) {
            EXPECT_EQ(t, HUGE_DIST) << "a miss leaves the far limit untouched";
            continue;
        }
        tally.hits++;
        EXPECT_TRUE(t > EPSILON && t < HUGE_DIST) << "hit at " << t << " outside the limits";
        if (!(t > EPSILON && t < HUGE_DIST)) continue;

        // The nearest hit: nothing below it, only farther hits beyond it. A type
        // with closed limits finds the hit itself at either limit, so the limit
        // is moved by one step of the doubles.
        const double limit = prim.closedLimits ? std::nextafter(t, 0.0) : t;
        double below = limit;
        EXPECT_EQ(m->intersect(prim.data, ray, EPSILON, below), 0)
            << "a nearer hit than " << t << " at " << below;
        EXPECT_EQ(below, limit) << "a miss leaves the far limit untouched";
        double beyond = HUGE_DIST;
        const double start = prim.closedLimits ? std::nextafter(t, HUGE_DIST) : t;
        if (m->intersect(prim.data, ray, start, beyond)) {
            EXPECT_GT(beyond, t) << "a hit at the near limit itself";
        }

        const Vector point = ray.origin + t * ray.direction;
        Vector n, gn;
        m->normal(prim.data, point, n, gn);
        EXPECT_NEAR(Length(n), 1, 1e-9) << "shading normal not unit length";
        EXPECT_NEAR(Length(gn), 1, 1e-9) << "geometric normal not unit length";
        if (bounded) {
            for (int i = 0; i < 3; i++) {
                EXPECT_GE(point[i], bounds.low[i] - slack) << "hit point outside the bounds";
                EXPECT_LE(point[i], bounds.high[i] + slack) << "hit point outside the bounds";
            }
        }
        if (m->uv != nullptr && !prim.uvUnbounded) {
            UV uv;
            Vector dpdu, dpdv;
            m->uv(prim.data, point, n, uv, &dpdu, &dpdv);
            EXPECT_TRUE(uv.u >= 0 && uv.u <= 1) << "u = " << uv.u;
            EXPECT_TRUE(uv.v >= 0 && uv.v <= 1) << "v = " << uv.v;
        }
        if (prim.convex) {
            // Leaving a convex shape to the side its normal faces, nothing more is met.
            for (int k = 0; k < 3; k++) {
                Vector d = random.UnitVector();
                double c = Dot(d, gn);
                if (std::fabs(c) < 0.05) continue;  // too grazing to say on which side
                if (c < 0) d = -d;
                const Ray out = MakeRay(point, d);
                double far = HUGE_DIST;
                EXPECT_EQ(m->intersect(prim.data, out, EPSILON, far), 0)
                    << "restarted from the hit along (" << d.x << ", " << d.y << ", " << d.z
                    << ") it meets the shape again at " << far;
            }
        }
    }
    // NaN rays, made from rays that hit: never a hit at a NaN distance, and a ray
    // that is NaN throughout (or a NaN near limit) is a miss.
    int nanRays = 0;
    for (const Ray& ray : RayTable(aim, extra)) {
        double t = HUGE_DIST;
        if (!m->intersect(prim.data, ray, EPSILON, t)) continue;
        if (++nanRays > 20) break;
        for (int k = 0; k < 8; k++) {
            Ray bad = ray;
            double nearLimit = EPSILON, far = HUGE_DIST;
            if (k < 3) bad.origin[k] = NAN;
            else if (k < 6) bad.direction[k - 3] = NAN;
            else if (k == 6) bad.origin = bad.direction = Vector(NAN, NAN, NAN);
            else nearLimit = NAN;
            SCOPED_TRACE(Describe(bad) + " near " + std::to_string(nearLimit));
            const int hit = m->intersect(prim.data, bad, nearLimit, far);
            if (k >= 6) {
                EXPECT_EQ(hit, 0) << "a NaN ray is a miss";
                EXPECT_EQ(far, HUGE_DIST) << "a miss leaves the far limit untouched";
            } else if (hit) {
                EXPECT_FALSE(std::isnan(far)) << "a hit at a NaN distance";
            } else {
                EXPECT_EQ(far, HUGE_DIST) << "a miss leaves the far limit untouched";
            }
        }
    }

    EXPECT_GT(tally.hits, tally.rays / 10) << "the rays hardly ever hit: nothing was checked";
    EXPECT_LT(tally.hits, tally.rays - tally.rays / 20) << "the rays never miss";
    return tally;
}
