// The ray paths of the geometry code allocate nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "bench/alloc_count.h"
#include "geom/object.h"
#include "geom/roots.h"
#include "geom/tests/fixture_types.h"
#include "geom/tests/helpers.h"
#include "render/memory.h"
#include "scene/expr.h"

namespace {

TEST(NoAllocation, TheWatchSeesAllocations) {
    AllocationWatch watch;
    // A direct call: the compiler may drop a new-expression, never this.
    ::operator delete(::operator new(8));
    EXPECT_EQ(watch.Count(), 1u);
    AllocationWatch counted;
    AllocBytes(16);
    EXPECT_EQ(counted.Count(), 16u);
}

TEST(NoAllocation, RayPathsAllocateNothing) {
    SymbolTableInit();
    // The shutter is open for the whole unit of time, so the moving ball's bounds
    // cover its path and rays at any time of the frame reach it.
    FrameClock(0, 1, 1);
    // A statically transformed ball, and beside it an animated one in a group.
    SceneObject* still = MakeBall(Vector(0, 0, 0), 1);
    Transform* scale = Scale(2);
    Attach(still, {scale});

    SceneObject* moving = MakeBall(Vector(0, 0, 0), 0.5);
    auto* t = static_cast<TfTranslateParams*>(TfTranslate()->createParams());
    Transform* move = TfNew(t, TfTranslate());
    // x = 5 + 3 time: from 5 to 8 over the frame, well clear of the still ball.
    Expr* x = ExprCall({ExprCall({SymbolFloat("time"), ExprConstant(3)}, ExprMultiply, 0),
                        ExprConstant(5)},
                       ExprAdd, 0);
    TfBindParam(move, &t->offset.x, x);
    Attach(moving, {move});
    ASSERT_EQ(moving->isAnimated, 1);
    SceneObject* group = MakeGroup({still, moving, MakePlane()});
    ObjectUpdateBounds(group);
    ASSERT_LE(moving->bounds.low.x, 4.5);
    ASSERT_GE(moving->bounds.high.x, 8.5);

    Ray ray;
    ray.direction = Vector(0, 0, -1);
    const double quartic[5] = {24, -50, 35, -10, 1};
    double roots[4];
    int hits = 0, found = 0, stillHits = 0, movingHits = 0;

    AllocationWatch watch;
    for (int i = 0; i < 1000; i++) {
        // A new time every ray, given by the ray alone: the moving ball's chain is
        // evaluated at each ray's time.
        ray.time = (i % 7) * 0.1;
        const bool atMoving = i % 2 == 1;
        ray.origin = atMoving ? Vector(5 + 3 * ray.time, 0.1, 10) : Vector(0.3, 0.2, 10);
        HitPath path;
        double far = HUGE_DIST;
        hits += IntersectObject(group, ray, path, EPSILON, far);
        // Over the moving ball's centre at the ray's time: its top, 0.5 above the
        // plane, and not the plane behind it.
        if (atMoving && std::fabs(far - (10 - std::sqrt(0.25 - 0.01))) < 1e-9) movingHits++;
        if (!atMoving && std::fabs(far - (10 - std::sqrt(4 - 0.13))) < 1e-9) stillHits++;
        Ray copy = ray;
        MatrixApplyRay(copy, scale->inverse);
        double limit = HUGE_DIST;
        hits += BoundsRayTest(ray, still->bounds, 0, limit);
        found += QuarticRoots(quartic, roots);
    }
    EXPECT_EQ(watch.Count(), 0u);
    EXPECT_EQ(movingHits, 500);
    EXPECT_EQ(stillHits, 500);
    EXPECT_EQ(hits, 1500);  // every ray hits the group; half of them the still ball's box
    EXPECT_EQ(found, 4000);
}

}  // namespace
