// Micro-benchmarks of the geometry core's ray paths. Each reports the allocations
// it saw per iteration ("allocs"), which must stay 0.
#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "geom/object.h"
#include "geom/roots.h"
#include "geom/tests/fixture_types.h"
#include "scene/expr.h"

namespace {

Transform* StaticChain() {
    auto* s = static_cast<TfScaleParams*>(TfScale()->createParams());
    s->factors = Vector(2, 1.5, 3);
    Transform* scale = TfNew(s, TfScale());
    TfUpdate(scale);
    auto* r = static_cast<TfRotateParams*>(TfRotate()->createParams());
    r->axis = Vector(1, 1, 0);
    r->angle = 30;
    Transform* rot = TfNew(r, TfRotate());
    TfUpdate(rot);
    TfChain chain;
    TfChainAppend(chain, scale);
    TfChainAppend(chain, rot);  // merged: one transform
    return chain.first;
}

Ray TestRay() {
    Ray ray;
    ray.origin = Vector(0.2, -10, 0.1);
    ray.direction = Vector(0.01, 1, 0.02);
    VecUnit(ray.direction);
    return ray;
}

void ReportAllocations(benchmark::State& state, const AllocationWatch& watch) {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(watch.Count()), benchmark::Counter::kAvgIterations);
}

void BM_IntersectObjectStaticTransform(benchmark::State& state) {
    SymbolTableInit();
    FrameClock(0, 0, 0);
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    ball->trans = ball->chainTail = StaticChain();
    ObjectUpdateBounds(ball);
    const Ray ray = TestRay();
    AllocationWatch watch;
    for (auto _ : state) {
        HitPath path;
        double far = HUGE_DIST;
        benchmark::DoNotOptimize(IntersectObject(ball, ray, path, EPSILON, far));
        benchmark::DoNotOptimize(far);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_IntersectObjectStaticTransform);

// A ball moving with the time, hit by rays at seven different times in turn: the
// chain is evaluated at each ray's own time.
void BM_IntersectObjectAnimatedTransform(benchmark::State& state) {
    SymbolTableInit();
    FrameClock(0, 1, 0);
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    auto* t = static_cast<TfTranslateParams*>(TfTranslate()->createParams());
    Transform* move = TfNew(t, TfTranslate());
    TfBindParam(move, &t->offset.x,
                ExprCall({SymbolFloat("time"), ExprConstant(0.1)}, ExprMultiply, 0));
    ball->trans = ball->chainTail = move;
    ball->isAnimated = 1;
    ObjectUpdateBounds(ball);
    Ray ray = TestRay();
    AllocationWatch watch;
    int i = 0;
    for (auto _ : state) {
        ray.time = (i++ % 7) * 0.1;
        HitPath path;
        double far = HUGE_DIST;
        benchmark::DoNotOptimize(IntersectObject(ball, ray, path, EPSILON, far));
        benchmark::DoNotOptimize(far);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_IntersectObjectAnimatedTransform);

void BM_MatrixApplyRay(benchmark::State& state) {
    const Transform* t = StaticChain();
    const Ray ray = TestRay();
    AllocationWatch watch;
    for (auto _ : state) {
        Ray copy = ray;
        benchmark::DoNotOptimize(MatrixApplyRay(copy, t->inverse));
        benchmark::DoNotOptimize(copy);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_MatrixApplyRay);

void BM_BoundsRayTest(benchmark::State& state) {
    Bounds box;
    box.low = Vector(-1, -2, -3);
    box.high = Vector(1, 2, 3);
    const Ray ray = TestRay();
    AllocationWatch watch;
    for (auto _ : state) {
        double far = HUGE_DIST;
        benchmark::DoNotOptimize(BoundsRayTest(ray, box, EPSILON, far));
        benchmark::DoNotOptimize(far);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_BoundsRayTest);

void BM_QuarticRoots(benchmark::State& state) {
    // A torus-like quartic with four real roots, and one with none.
    const double four[5] = {24, -50, 35, -10, 1};
    const double none[5] = {5, 0, 3, 0, 1};
    const double* c = state.range(0) ? four : none;
    double roots[4];
    AllocationWatch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarticRoots(c, roots));
        benchmark::DoNotOptimize(roots);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_QuarticRoots)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
