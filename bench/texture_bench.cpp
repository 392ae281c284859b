// Micro-benchmarks of the noise and of one texture of each family: a pattern that
// swaps the surface (checker), one that scales its colours with octave noise
// (marble), a bump (the vector noise), a mapped texture (stripe through a planar
// mapping) and the whole textured walk of a hit path. Each reports the
// allocations it saw per iteration ("allocs"), which must stay 0.
#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "geom/aggregates/list.h"
#include "geom/clock.h"
#include "geom/prims/sphere.h"
#include "shade/surface.h"
#include "texture/noise.h"
#include "texture/procedural.h"
#include "texture/texture.h"

namespace {

void ReportAllocations(benchmark::State& state, const AllocationWatch& watch) {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(watch.Count()), benchmark::Counter::kAvgIterations);
}

// Points spread over a few units, so that lookups do not repeat one cell.
Vector Point(int i) { return Vector(0.37 * (i & 63), 0.21 * ((i >> 2) & 63), 0.13 * ((i >> 4) & 63)); }

void BM_LatticeNoise(benchmark::State& state) {
    NoiseTablesInit();
    int i = 0;
    AllocationWatch watch;
    for (auto _ : state) benchmark::DoNotOptimize(LatticeNoise(Point(i++)));
    ReportAllocations(state, watch);
}
BENCHMARK(BM_LatticeNoise);

void BM_LatticeNoiseVec(benchmark::State& state) {
    NoiseTablesInit();
    int i = 0;
    AllocationWatch watch;
    for (auto _ : state) {
        Vector out;
        LatticeNoiseVec(Point(i++), out);
        benchmark::DoNotOptimize(out);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_LatticeNoiseVec);

void BM_NoiseOctaves6(benchmark::State& state) {
    NoiseTablesInit();
    int i = 0;
    AllocationWatch watch;
    for (auto _ : state) benchmark::DoNotOptimize(NoiseOctaves(Point(i++), 6));
    ReportAllocations(state, watch);
}
BENCHMARK(BM_NoiseOctaves6);

TextureFrame IdentityFrame() {
    TextureFrame f{};
    TfIdentity(&f.PrimToOwner);
    TfIdentity(&f.TexInverse);
    TfIdentity(&f.TexComposite);
    return f;
}

void RunKind(benchmark::State& state, const TextureMethods* kind, const void* data) {
    NoiseTablesInit();
    const TextureFrame frame = IdentityFrame();
    const Ray ray{};
    Surface base;
    base.diffuse = Color(0.8, 0.7, 0.6);
    int i = 0;
    AllocationWatch watch;
    for (auto _ : state) {
        Surface s = base;
        Vector normal(0, 0, 1);
        kind->apply(data, frame, nullptr, ray, Point(i++), normal, Vector(0, 0, 1), s);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(normal);
    }
    ReportAllocations(state, watch);
}

void BM_Checker(benchmark::State& state) {
    static Surface other;
    RunKind(state, CheckerMethods(), CheckerCreate(&other));
}
BENCHMARK(BM_Checker);

void BM_Marble(benchmark::State& state) { RunKind(state, MarbleMethods(), MarbleCreate(nullptr)); }
BENCHMARK(BM_Marble);

void BM_Wood(benchmark::State& state) { RunKind(state, WoodMethods(), WoodCreate()); }
BENCHMARK(BM_Wood);

void BM_Bump(benchmark::State& state) { RunKind(state, BumpMethods(), BumpCreate(0.5)); }
BENCHMARK(BM_Bump);

void BM_StripePlanar(benchmark::State& state) {
    static Surface line;
    RunKind(state, StripeMethods(),
            StripeCreate(&line, 0.1, 0.3, PlanarMappingCreate(nullptr, nullptr, nullptr)));
}
BENCHMARK(BM_StripePlanar);

// The textured walk of a scaled sphere in a translated list, with a texture on
// each (a scaled checker on the sphere, marble on the list).
void BM_ApplyPathTextures(benchmark::State& state) {
    NoiseTablesInit();
    FrameClock(0, 0, 0);
    SceneObject* sphere = ObjectCreate(SphereCreate(1, Vector(0, 0, 0)), SphereMethods());
    sphere->primCount = 1;
    auto* scale = static_cast<TfScaleParams*>(TfScale()->createParams());
    scale->factors = Vector(2, 2, 2);
    sphere->trans = sphere->chainTail = TfNew(scale, TfScale());
    TfUpdate(sphere->trans);
    static Surface other;
    sphere->textures = TextureCreate(CheckerCreate(&other), CheckerMethods());
    auto* texScale = static_cast<TfScaleParams*>(TfScale()->createParams());
    texScale->factors = Vector(0.5, 0.5, 0.5);
    sphere->textures->trans = TfNew(texScale, TfScale());
    TfUpdate(sphere->textures->trans);
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, sphere));
    list->textures = TextureCreate(MarbleCreate(nullptr), MarbleMethods());
    SceneObject* world = ObjectCreate(ListCreate(), ListMethods());
    world->primCount = static_cast<uint32_t>(AggregateAdopt(world, list));
    ObjectUpdateBounds(world);
    Ray ray;
    ray.origin = Vector(0.3, -10, 0.2);
    ray.direction = Vector(0, 1, 0);
    HitPath path;
    double far = HUGE_DIST;
    IntersectObject(world, ray, path, EPSILON, far);
    const PathNode& node0 = path.nodes[0];
    PreparedHit start;
    start.point = node0.ray.origin + node0.dist * node0.ray.direction;
    ObjectNormal(node0.obj, start.point, start.normal, start.geomNormal);
    AllocationWatch watch;
    for (auto _ : state) {
        PreparedHit hit = start;
        ApplyPathTextures(path, ray, hit);
        benchmark::DoNotOptimize(hit);
    }
    ReportAllocations(state, watch);
}
BENCHMARK(BM_ApplyPathTextures);

}  // namespace

BENCHMARK_MAIN();
