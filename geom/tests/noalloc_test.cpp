// The ray paths of the geometry code allocate nothing.
#include <gtest/gtest.h>

#include "bench/alloc_count.h"
#include "geom/object.h"
#include "geom/roots.h"
#include "geom/tests/fixture_types.h"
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
    FrameClock(0, 0, 1);
    // A statically transformed ball and an animated one in a group.
    SceneObject* still = MakeBall(Vector(0, 0, 0), 1);
    TfChain chain;
    auto* s = static_cast<TfScaleParams*>(TfScale()->createParams());
    s->factors = Vector(2, 2, 2);
    Transform* scale = TfNew(s, TfScale());
    TfUpdate(scale);
    TfChainAppend(chain, scale);
    still->trans = still->chainTail = chain.first;

    SceneObject* moving = MakeBall(Vector(0, 0, 0), 0.5);
    auto* t = static_cast<TfTranslateParams*>(TfTranslate()->createParams());
    Transform* move = TfNew(t, TfTranslate());
    TfBindParam(move, &t->offset.x, ExprCall({SymbolFloat("time"), ExprConstant(3)}, ExprMultiply, 0));
    moving->trans = moving->chainTail = move;
    moving->isAnimated = 1;
    SceneObject* group = MakeGroup({still, moving, MakePlane()});
    ObjectUpdateBounds(group);

    Ray ray;
    ray.origin = Vector(0.3, 0.2, 10);
    ray.direction = Vector(0, 0, -1);
    const double quartic[5] = {24, -50, 35, -10, 1};
    double roots[4];
    int hits = 0, found = 0;

    AllocationWatch watch;
    for (int i = 0; i < 1000; i++) {
        ray.time = (i % 7) * 0.1;  // a new time every ray: the chain is re-resolved
        SetTime(ray.time);
        HitPath path;
        double far = HUGE_DIST;
        hits += IntersectObject(group, ray, path, EPSILON, far);
        Ray copy = ray;
        MatrixApplyRay(copy, scale->inverse);
        double limit = HUGE_DIST;
        hits += BoundsRayTest(ray, still->bounds, 0, limit);
        found += QuarticRoots(quartic, roots);
    }
    EXPECT_EQ(watch.Count(), 0u);
    EXPECT_EQ(hits, 2000);
    EXPECT_EQ(found, 4000);
}

}  // namespace
