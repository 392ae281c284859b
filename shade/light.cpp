// The generic light operations, the light list and the shadow test with its cache.
#include "shade/light.h"

#include <cmath>
#include <cstdlib>

#include "geom/aggregates/csg.h"
#include "render/memory.h"
#include "render/messages.h"
#include "render/settings.h"
#include "render/world.h"
#include "shade/prepare.h"
#include "shade/surface.h"

Light* LightList = nullptr;
unsigned ShadowFlags = 0;

namespace {

// The main thread's shadow state: the lights' own caches, and the counters the
// statistics report reads through ShadowStats.
ShadowThread mainShadow;

// Entries per light: one per ray depth.
size_t CacheEntries() {
    return gSettings.maxDepth < 0 ? 1 : static_cast<size_t>(gSettings.maxDepth) + 1;
}

int lightCount = 0;

// The distance at which a shadow ray starts: beyond the surface it leaves.
constexpr double SHADOW_START = 4e-5;

// The surface of a hit on a cached object: the innermost node of the cached
// test's path with a surface, else the one the cached object and the objects
// around it gave when it was stored, else the default.
const Surface* CachedSurface(const HitPath& path, const ShadowCacheEntry& entry) {
    for (int i = 0; i < path.count; ++i)
        if (path.nodes[i].obj->surface != nullptr) return path.nodes[i].obj->surface;
    return entry.outerSurface != nullptr ? entry.outerSurface : &DefaultSurface;
}

// Whether some primitive of the scene may show a transparent surface to a shadow
// ray: its own surface, else the nearest one above it, else the default surface
// (the surface the shadow walk reads for a hit, before textures). An aggregate
// whose children cannot be listed may hold anything. Worked out once per World
// and frame (see OpaqueWorld); meanwhile kept here.
struct OpacityWalk {
    const Surface* inherited;
    bool transparent;
};

void VisitForTransparency(SceneObject* obj, void* context);

bool MayShowTransparency(const SceneObject* obj, const Surface* inherited) {
    const Surface* s = obj->surface != nullptr ? obj->surface : inherited;
    const ObjectMethods* m = obj->methods;
    if (m->normal != nullptr) return (s != nullptr ? s : &DefaultSurface)->transp >= EPSILON;
    if (m->children == nullptr) return true;
    OpacityWalk walk{s, false};
    m->children(obj->data, VisitForTransparency, &walk);
    return walk.transparent;
}

void VisitForTransparency(SceneObject* obj, void* context) {
    OpacityWalk& walk = *static_cast<OpacityWalk*>(context);
    if (!walk.transparent && MayShowTransparency(obj, walk.inherited)) walk.transparent = true;
}

const SceneObject* opacityWorld = nullptr;  // the World the answer below is for
int opacityFrame = 0;
bool worldOpaque = false;

// True when no shadow ray can meet a transparent surface, so that the first
// blocker found ends the transparent-shadow walk exactly as the nearest would.
// The World's own surface is not one a hit reads (as for SurfaceOfHit).
bool OpaqueWorld() {
    if (gWorld == nullptr) return false;
    if (opacityWorld != gWorld || opacityFrame != clockFrame) {
        bool transparent = false;
        const ObjectMethods* m = gWorld->methods;
        if (m->children == nullptr) {
            transparent = true;
        } else {
            OpacityWalk walk{nullptr, false};
            m->children(gWorld->data, VisitForTransparency, &walk);
            transparent = walk.transparent;
        }
        worldOpaque = !transparent;
        opacityWorld = gWorld;
        opacityFrame = clockFrame;
    }
    return worldOpaque;
}

}  // namespace

Light* LightCreate(void* data, const LightMethods* methods, const Color& color) {
    if (data == nullptr || methods == nullptr) return nullptr;
    if (!ColorFinite(color)) {
        ReportError("Light with a colour that is not a finite number.\n");
        return nullptr;
    }
    Light* light = AllocObject<Light>();
    light->color = color;
    light->shadow = 1;
    light->data = data;
    light->methods = methods;
    return light;
}

void LightAdd(Light* light) {
    if (light == nullptr) return;
    light->next = LightList;
    LightList = light;
}

void LightsPrepare() {
    opacityWorld = nullptr;
    ShadowFlags = 0;
    if (gSettings.noShadows) ShadowFlags |= SHADOW_NONE;
    if (gSettings.shadowOpacity) ShadowFlags |= SHADOW_TRANSPARENT;
    if (gSettings.csgPresent) ShadowFlags |= SHADOW_CSG;
    if (gSettings.shadowCache) ShadowFlags |= SHADOW_CACHE;
    if (gSettings.shutter > 0) ShadowFlags |= SHADOW_MOTION;

    if (LightList == nullptr) {
        LightAdd(LightCreate(DirectionalLightCreate({1, -1, 1}), DirectionalLightMethods(),
                             {1, 1, 1}));
    }
    size_t entries = CacheEntries();
    lightCount = 0;
    for (Light* l = LightList; l != nullptr; l = l->next) {
        l->cache = static_cast<ShadowCacheEntry*>(AllocCleared(entries, sizeof(ShadowCacheEntry)));
        l->index = lightCount++;
    }
}

void ShadowCachesClear() {
    opacityWorld = nullptr;
    size_t entries = CacheEntries();
    for (Light* l = LightList; l != nullptr; l = l->next) {
        if (l->cache == nullptr) continue;
        for (size_t i = 0; i < entries; i++) l->cache[i] = ShadowCacheEntry{};
    }
}

thread_local constinit ShadowThread* tShadow = &mainShadow;

ShadowThread* ShadowThreadCreate() {
    ShadowThread* thread = new ShadowThread;
    const size_t lights = static_cast<size_t>(lightCount > 0 ? lightCount : 1);
    thread->caches = static_cast<ShadowCacheEntry*>(
        AllocCleared(lights * CacheEntries(), sizeof(ShadowCacheEntry)));
    return thread;
}

void ShadowThreadRelease(ShadowThread* thread) {
    if (thread == nullptr) return;
    std::free(thread->caches);
    delete thread;
}

void ShadowsPrepareFrame() {
    if (ShadowFlags & SHADOW_TRANSPARENT) OpaqueWorld();
}

void ShadowCountersCollect(ShadowThread& from) {
    if (&from == &mainShadow) return;
    ShadowCounters& to = mainShadow.counts;
    to.rays += from.counts.rays;
    to.hits += from.counts.hits;
    to.cacheHits += from.counts.cacheHits;
    to.cacheMisses += from.counts.cacheMisses;
    from.counts = ShadowCounters{};
}

int LightDirection(Light& light, const Vector& point, Vector& dir, double& dist) {
    if (light.methods->direction == nullptr) {
        ReportError("Cannot compute light direction!\n");
    }
    light.methods->direction(light.data, point, dir, dist);
    return 1;
}

int LightIntensity(Light& light, Ray& ray, double dist, int surfaceNoshadow, Color& out) {
    if (light.methods->intensity == nullptr) {
        ReportError("Cannot compute light intensity!\n");
    }
    int noshadow = (surfaceNoshadow || !light.shadow) ? 1 : 0;
    const ShadowThread& thread = *tShadow;
    ShadowCacheEntry* cache =
        thread.caches != nullptr && light.cache != nullptr
            ? thread.caches + static_cast<size_t>(light.index) * CacheEntries()
            : light.cache;
    return light.methods->intensity(light.data, light, cache, ray, dist, noshadow, out);
}

void ShadowCacheStore(const HitPath& path, ShadowCacheEntry& entry) {
    int level = 0;
    if (ShadowFlags & SHADOW_CSG) level = HitPathLastCsg(path);
    if (ShadowFlags & SHADOW_MOTION) {
        int animated = HitPathLastAnimated(path);
        if (animated > level) level = animated;
    }
    entry.obj = path.nodes[level].obj;
    entry.generation = tShadow->generation;
    entry.outerSurface = nullptr;
    for (int i = level; i <= path.count - 2 && entry.outerSurface == nullptr; ++i)
        entry.outerSurface = path.nodes[i].obj->surface;
    // An animated occluder resolves its own motion when the cache tests it, so only
    // the transforms of the objects around it are folded into the matrix.
    if (entry.obj->isAnimated) ++level;
    entry.hasTransform = 0;
    for (int i = level; i <= path.count - 2; ++i) {
        // The node's whole chain, as the hit met it, not only its first transform.
        const PathNode& node = path.nodes[i];
        if (!node.hasTransform) continue;
        const Matrix& m = node.trans.inverse;
        if (!entry.hasTransform) {
            MatrixAssign(m, entry.matrix);
            entry.hasTransform = 1;
        } else {
            MatrixProduct(m, entry.matrix, entry.matrix);
        }
    }
}

int InShadow(Color& result, const Color& lightColor, ShadowCacheEntry* cache, Ray& ray,
             double dist, int noshadow) {
    if (noshadow || (ShadowFlags & SHADOW_NONE)) {
        result = lightColor;
        return 0;
    }
    ShadowThread& thread = *tShadow;
    ShadowCounters& counts = thread.counts;
    ++counts.rays;
    // Without caches (LightsPrepare not run) there is simply nothing to remember.
    ShadowCacheEntry* entry = cache != nullptr ? &cache[ray.depth] : nullptr;
    double d = dist;

    if (entry != nullptr && entry->obj != nullptr && entry->generation == thread.generation) {
        SceneObject* obj = entry->obj;
        Ray r = ray;
        if (entry->hasTransform) d *= MatrixApplyRay(r, entry->matrix);
        HitPath scratch;
        int hit;
        if (obj->isAnimated) {
            hit = IntersectObject(obj, r, scratch, SHADOW_START, d);
        } else if (obj->methods->normal == nullptr) {
            hit = obj->methods->intersectAggregate(obj->data, r, scratch, SHADOW_START, d);
        } else {
            hit = obj->methods->intersect(obj->data, r, SHADOW_START, d);
        }
        // A cached aggregate (a CSG or moving object) blocks only where the surface
        // hit is opaque, as the walk below decides for transparent shadows.
        if (hit && (ShadowFlags & SHADOW_TRANSPARENT) && obj->methods->normal == nullptr &&
            CachedSurface(scratch, *entry)->transp >= EPSILON)
            hit = 0;
        if (hit) {
            ++counts.cacheHits;
            return 1;
        }
        ++counts.cacheMisses;
        entry->obj = nullptr;
        entry->hasTransform = 0;
        d = dist;
    }

    bool caching = entry != nullptr && (ShadowFlags & SHADOW_CACHE);
    HitPath path;
    // Opaque shadows, or transparent ones in a scene without a transparent
    // surface: any blocker answers, so the search stops at the first one found.
    // Its path is what the cache keeps (any full blocker serves the next ray).
    if (!(ShadowFlags & SHADOW_TRANSPARENT) || OpaqueWorld()) {
        if (!WorldHitAny(ray, path, SHADOW_START, d)) {
            result = lightColor;
            return 0;
        }
        ++counts.hits;
        if (caching) ShadowCacheStore(path, *entry);
        return 1;
    }

    // Transparent surfaces may be met: the nearest hit first.
    if (!WorldHit(ray, path, SHADOW_START, d)) {
        result = lightColor;
        return 0;
    }
    ++counts.hits;

    // Transparent shadows: walk the hits along the ray, letting each transparent
    // surface scale the light, and the inside of each solid absorb it.
    Color c = lightColor;
    bool insideSolid = false;  // the previous hit entered a solid
    double insideExtinct = 1;
    double prevDist = 0;
    for (;;) {
        const Surface* s = SurfaceOfHit(path);
        if (s->transp < EPSILON) {
            if (caching) ShadowCacheStore(path, *entry);
            return 1;
        }
        if (insideSolid && insideExtinct != 1) c *= std::pow(insideExtinct, d - prevDist);
        PreparedHit hit;
        hit.s = *s;
        insideSolid = PrepareHit(path, ray, hit) != 0;
        const Surface& q = hit.s;
        insideExtinct = q.extinct;
        c *= q.transp;
        c *= q.body;
        if (c.r < EPSILON && c.g < EPSILON && c.b < EPSILON) return 1;
        prevDist = d + EPSILON;
        d = dist;
        path.count = 0;
        if (!WorldHit(ray, path, prevDist, d)) break;
    }
    result = c;
    return 0;
}

void ShadowStats(uint64_t& rays, uint64_t& hits, uint64_t& hitsFromCache,
                 uint64_t& missesFromCache) {
    const ShadowCounters& c = mainShadow.counts;
    rays = c.rays;
    hits = c.hits;
    hitsFromCache = c.cacheHits;
    missesFromCache = c.cacheMisses;
}
