/*
 * Collects counters kept by the shadow, intersection and object code, handing those functions
 * references to fill.
 */
#include "render/stats_sources.h"

#include "geom/object.h"
#include "scene/build.h"
#include "shade/light.h"

void GatherShadowStats(Stats& s) { ShadowStats(s.shadowRays, s.shadowHits, s.cacheHits, s.cacheMisses); }

void GatherBVTests(Stats& stats) { BVTestCount(stats.bvTests); }

std::vector<TypeTests> UsedTypeTests() {
    std::vector<TypeTests> types;
    for (const SceneObject* obj = UsedTypes; obj != nullptr; obj = obj->next) {
        uint64_t tests = 0, hits = 0;
        ObjectStats(obj, tests, hits);
        // The last field records whether the type has a normal method.
        types.push_back({ObjectTypeName(obj), tests, hits, obj->methods->normal != nullptr});
    }
    return types;
}
