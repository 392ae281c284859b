// Helpers shared by the primitive tests: one intersection call with its
// counters, a builder call with what it printed, the table's slots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "geom/object.h"
#include "geom/tests/helpers.h"

// One call of the type's intersect. Checks that it counted one test and one hit
// exactly when it reports a hit, and that a miss leaves farLimit as it was.
struct HitResult {
    bool hit;
    double t;  // the distance of a hit, else the untouched farLimit
};

inline HitResult Intersect(const ObjectMethods* m, void* data, const Ray& ray,
                           double nearLimit = EPSILON, double farLimit = HUGE_DIST) {
    uint64_t tests0, hits0, tests1, hits1;
    m->stats(tests0, hits0);
    double far = farLimit;
    const int r = m->intersect(data, ray, nearLimit, far);
    m->stats(tests1, hits1);
    EXPECT_EQ(tests1, tests0 + 1);
    EXPECT_EQ(hits1, hits0 + (r ? 1 : 0));
    if (!r) {
        EXPECT_EQ(far, farLimit) << "a miss changed farLimit";
    }
    return {r == 1, far};
}

// Runs a builder and returns what it wrote on standard error.
template <class F>
std::string Captured(F&& build) {
    testing::internal::CaptureStderr();
    build();
    return testing::internal::GetCapturedStderr();
}

// The table slots every primitive has, and the aggregate slots it lacks.
inline void ExpectPrimitiveTable(const ObjectMethods* m, const char* name, bool boxFirst,
                                 bool isSolid, bool hasEnters, bool hasUV) {
    EXPECT_STREQ(m->name(), name);
    EXPECT_EQ(m->boxFirst, boxFirst) << name;
    EXPECT_EQ(m->isSolid, isSolid) << name;
    EXPECT_TRUE(m->intersect && m->normal && m->stats && m->bounds) << name;
    EXPECT_EQ(m->entersAt != nullptr, hasEnters) << name;
    EXPECT_EQ(m->uv != nullptr, hasUV) << name;
    EXPECT_EQ(m->methods(), m) << name;
    EXPECT_EQ(m->intersectAggregate, nullptr) << name;
    EXPECT_EQ(m->adopt, nullptr) << name;
}

inline void ExpectVecNear(const Vector& a, const Vector& b, double tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}
