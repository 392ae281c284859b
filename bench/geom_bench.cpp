// Micro-benchmarks of the geometry core's ray paths. Each reports the allocations
// it saw per iteration ("allocs"), which must stay 0.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_count.h"
#include "geom/object.h"
#include "geom/prims/box.h"
#include "geom/prims/cone.h"
#include "geom/prims/cylinder.h"
#include "geom/prims/disc.h"
#include "geom/prims/plane.h"
#include "geom/prims/polygon.h"
#include "geom/prims/sphere.h"
#include "geom/prims/torus.h"
#include "geom/prims/triangle.h"
#include "geom/roots.h"
#include "geom/tests/fixture_types.h"
#include "scene/expr.h"

namespace {

// Callers store the result as both trans and chainTail, and DriverBench takes its forward matrix
// for the whole placement. Both hold only while the appended transforms merge into a single one.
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

// Before VecUnit the direction is (0.01, 1, 0.02), so the ray reaches y = 0 after ten steps, at x
// = 0.3, z = 0.3. That is about 0.42 from the origin, well inside a unit ball.
Ray TestRay() {
    Ray ray;
    ray.origin = Vector(0.2, -10, 0.1);
    ray.direction = Vector(0.01, 1, 0.02);
    VecUnit(ray.direction);
    return ray;
}

// Belongs right after the loop, because whatever is allocated since the watch was made counts. The
// right side of the assignment is evaluated first, so the map entry created for the counter is not
// in the sum. kAvgIterations divides by the iterations: 500 over 1000 iterations shows as 0.5.
void ReportAllocations(benchmark::State& state, const AllocationWatch& watch) {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(watch.Count()), benchmark::Counter::kAvgIterations);
}

// The library may call a benchmark function several times while it settles on an iteration count,
// and a filter can run it alone, so the setup is repeated inside each function.
void BM_IntersectObjectStaticTransform(benchmark::State& state) {
    SymbolTableInit();
    FrameClock(0, 0, 0);
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    ball->trans = ball->chainTail = StaticChain();
    ObjectUpdateBounds(ball);
    const Ray ray = TestRay();
    // Made only now, so that what the setup above allocates stays out of the count.
    AllocationWatch watch;
    for (auto _ : state) {
        HitPath path;
        // A hit lowers far to its own distance, and a hit must lie strictly below the limit passed
        // in. With far kept from the previous pass the same ball would be missed, so it starts at
        // HUGE_DIST each time.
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
    // The x offset is the time multiplied by 0.1, so at the latest ray time, 0.6, the ball has
    // moved by 0.06. The ray crosses y = 0 at x = 0.3, z = 0.3 and therefore hits at all seven
    // times.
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
        // The transform changes the ray in place, so each pass starts from a fresh copy; otherwise
        // the matrix would be applied again and again to its own result.
        Ray copy = ray;
        benchmark::DoNotOptimize(MatrixApplyRay(copy, t->inverse));
        benchmark::DoNotOptimize(copy);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_MatrixApplyRay);

void BM_BoundsRayTest(benchmark::State& state) {
    // The ray enters this box: at y = -2 it is at x = 0.28, z = 0.26, within both other ranges.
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
    // No real root in whichever order the coefficients are read: x^4 + 3x^2 + 5 is at least 5, and
    // 5x^4 + 3x^2 + 1 at least 1.
    const double none[5] = {5, 0, 3, 0, 1};
    // Argument 1 takes the first set, which read from the constant term up is
    // (x-1)(x-2)(x-3)(x-4); argument 0 takes the second.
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

// ---- The primitives ----

// One primitive of each type, about unit size at the origin, and two rays from
// the -y side: one that hits it, one that passes it by (but crosses its box, so
// that the miss is decided by the shape and not by bounds).
struct PrimCase {
    // The methods and the data belong together: data is untyped and must be passed only to the
    // methods stored beside it.
    const ObjectMethods* methods;
    void* data;
    Ray hit, miss;
};

Ray RayFrom(Vector origin, Vector direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    VecUnit(ray.direction);
    return ray;
}

// The common hit ray crosses y = 0 at x = 0.2, z = 0.25, and the shapes are laid out around that
// point. A name that matches none of the tests falls through to the smooth triangle at the end.
PrimCase MakePrim(const char* name) {
    const Ray hit = RayFrom({0.1, -10, 0.05}, {0.01, 1, 0.02});
    const std::string n = name;
    // The miss at x = 0.9, z = 0.9 is 1.27 from the axis through the centre, outside the radius
    // but within the box.
    if (n == "sphere")
        return {SphereMethods(), SphereCreate(1, {0, 0, 0}), hit,
                RayFrom({0.9, -10, 0.9}, {0, 1, 0})};
    // This shape fills its own bounds, so its miss has to pass beside them, at x = 1.5.
    if (n == "box")
        return {BoxMethods(), BoxCreate({-1, -1, -1}, {1, 1, 1}), hit,
                RayFrom({1.5, -10, 0}, {0, 1, 0})};
    // The miss starts on the same side as the hit but travels along -y, away from the plane.
    if (n == "plane")
        return {PlaneMethods(), PlaneCreate({0, 0, 0}, {0, -1, 0.2}), hit,
                RayFrom({0, -10, 0}, {0, -1, 0})};
    if (n == "disc") {
        Vector normal(0, -1, 0.2);
        return {DiscMethods(), DiscCreate(1, {0, 0, 0}, normal), hit,
                RayFrom({0.9, -10, 0.9}, {0, 1, 0})};
    }
    // The miss runs at x = 1.2, beyond the radius of 1.
    if (n == "cylinder")
        return {CylinderMethods(), CylinderCreate(1, {0, 0, -1}, {0, 0, 1}), hit,
                RayFrom({1.2, -10, 0}, {0, 1, 0})};
    // The radius grows from 0.5 at z = -1 to 1 at z = 1. At z = -0.9 it is 0.525, so a ray at x =
    // 0.9 misses although the box reaches to x = 1.
    if (n == "cone") {
        double rb = 0.5, ra = 1;
        Vector base(0, 0, -1), apex(0, 0, 1);
        return {ConeMethods(), ConeCreate(rb, base, ra, apex), hit,
                RayFrom({0.9, -10, -0.9}, {0, 1, 0})};
    }
    // The common ray would go through the hole, about 0.32 from the centre where the inner radius
    // is 0.5, so here it serves as the miss. The hit is aimed at the tube, at x = 0.75.
    if (n == "torus")
        return {TorusMethods(), TorusCreate(0.75, 0.25, {0, 0, 0}, {0, -1, 0.3}),
                RayFrom({0.75, -10, 0}, {0, 1, 0}), RayFrom({0.1, -10, 0.05}, {0.01, 1, 0.02})};
    // The fourth vertex cuts a notch into the upper edge, down to z = 0.2 at x = 0. The miss at z
    // = 0.6 goes through the notch; the hit at x = 0.2, z = 0.25 stays below the notch's edge,
    // which is at z = 0.36 there.
    if (n == "polygon") {
        const Vector v[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {0, 0, 0.2}, {-1, 0, 1}};
        return {PolygonMethods(), PolygonCreate(v, 5, false), hit,
                RayFrom({0, -10, 0.6}, {0, 1, 0})};
    }
    // At z = 0.25 the triangle is 0.375 wide to each side, so the hit at x = 0.2 is inside; at z =
    // 0.8 it is only 0.1, so x = 0.8 misses.
    if (n == "triangle")
        return {TriangleMethods(),
                TriangleCreate(0, {-1, 0, -1}, {1, 0, -1}, {0, 0, 1}, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, false),
                hit, RayFrom({0.8, -10, 0.8}, {0, 1, 0})};
    Vector n1(0, -1, 0.1), n2(0.1, -1, 0), n3(0, -1, -0.1);
    return {TriangleMethods(),
            TriangleCreate(1, {-1, 0, -1}, {1, 0, -1}, {0, 0, 1}, &n1, &n2, &n3, nullptr, nullptr,
                           nullptr, false),
            hit, RayFrom({0.8, -10, 0.8}, {0, 1, 0})};
}

// The type's own intersect, as a list or grid calls it for an untransformed
// object. Argument 1 traces the hitting ray, 0 the missing one.
void BM_Primitive(benchmark::State& state, const char* name) {
    const PrimCase c = MakePrim(name);
    const Ray& ray = state.range(0) ? c.hit : c.miss;
    double check = HUGE_DIST;
    // Compared with the argument itself, so intersect must return exactly 1 for a hit and 0 for a
    // miss. After SkipWithError the loop below does not run, and a wrongly aimed ray yields an
    // error instead of a time.
    if (c.methods->intersect(c.data, ray, EPSILON, check) != state.range(0))
        state.SkipWithError("the ray does not do what its name says");
    AllocationWatch watch;
    for (auto _ : state) {
        double far = HUGE_DIST;
        benchmark::DoNotOptimize(c.methods->intersect(c.data, ray, EPSILON, far));
        benchmark::DoNotOptimize(far);
    }
    ReportAllocations(state, watch);
}
BENCHMARK_CAPTURE(BM_Primitive, sphere, "sphere")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, triangle, "triangle")->Arg(1)->Arg(0);
// The second argument becomes part of an identifier and cannot hold a space; the string is what
// MakePrim compares.
BENCHMARK_CAPTURE(BM_Primitive, smooth_triangle, "smooth triangle")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, polygon, "polygon")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, box, "box")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, plane, "plane")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, disc, "disc")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, cylinder, "cylinder")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, cone, "cone")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_Primitive, torus, "torus")->Arg(1)->Arg(0);

// Through the driver, placed with a static transform (scale and rotation, as a
// scene writes one), with the box test first where the type asks for it. The
// rays are carried into the object's space first, so that they hit or miss as
// their names say.
void DriverBench(benchmark::State& state, const char* name, bool placed) {
    SymbolTableInit();
    FrameClock(0, 0, 0);
    const PrimCase c = MakePrim(name);
    SceneObject* obj = ObjectCreate(c.data, c.methods);
    obj->primCount = 1;
    if (placed) obj->trans = obj->chainTail = StaticChain();
    // Comes after the transform is set, so that the bounds are those of the placed object.
    ObjectUpdateBounds(obj);
    Ray ray = state.range(0) ? c.hit : c.miss;
    if (placed) {
        MatrixApplyPoint(ray.origin, obj->trans->forward);
        MatrixApplyDir(ray.direction, obj->trans->forward);
        // The scale changes the length of the direction: alone it would stretch a unit vector
        // along y to 1.5.
        VecUnit(ray.direction);
    }
    {
        HitPath path;
        double far = HUGE_DIST;
        // A trial with its own path and limit, ahead of the watch, so that it enters neither the
        // time nor the count.
        if (IntersectObject(obj, ray, path, EPSILON, far) != state.range(0))
            state.SkipWithError("the ray does not do what its name says");
    }
    AllocationWatch watch;
    for (auto _ : state) {
        HitPath path;
        double far = HUGE_DIST;
        benchmark::DoNotOptimize(IntersectObject(obj, ray, path, EPSILON, far));
        benchmark::DoNotOptimize(far);
    }
    ReportAllocations(state, watch);
}
void BM_PrimitivePlaced(benchmark::State& state, const char* name) {
    DriverBench(state, name, true);
}
// Through the driver without a transform, as the triangles of a mesh are.
void BM_PrimitiveInDriver(benchmark::State& state, const char* name) {
    DriverBench(state, name, false);
}
BENCHMARK_CAPTURE(BM_PrimitiveInDriver, sphere, "sphere")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitiveInDriver, triangle, "triangle")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitiveInDriver, polygon, "polygon")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitivePlaced, sphere, "sphere")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitivePlaced, box, "box")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitivePlaced, disc, "disc")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitivePlaced, cylinder, "cylinder")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitivePlaced, cone, "cone")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_PrimitivePlaced, torus, "torus")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
