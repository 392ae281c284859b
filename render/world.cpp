/*
 * Keeps the scene in one shared list object, filled by the first conversion and then queried by
 * rays; until WorldConvert has run, both queries report a miss.
 */
#include "render/world.h"

#include "geom/aggregates/list.h"
#include "render/messages.h"

SceneObject* gWorld = nullptr;

SceneObject* WorldCreate() {
    SceneObject* world = ObjectCreate(ListCreate(), ListMethods());
    world->name = "World";
    return world;
}

void WorldConvert(SceneObject* world, SceneObject* children) {
    if (!gWorld) {
        gWorld = world;
        gWorld->primCount = static_cast<uint32_t>(AggregateAdopt(gWorld, children));
    }
    ObjectUpdateBounds(gWorld);
    if (gWorld->primCount == 0) ReportFatal("Nothing to be rendered.\n");
}

int WorldHit(const Ray& ray, HitPath& path, double nearLimit, double& farLimit) {
    // Nothing is hit before the World exists.
    return gWorld ? IntersectObject(gWorld, ray, path, nearLimit, farLimit) : 0;
}

int WorldHitAny(const Ray& ray, HitPath& path, double nearLimit, double& farLimit) {
    // Without a World, path and farLimit stay untouched and the 0 means that nothing blocks the
    // shadow ray.
    return gWorld ? IntersectObjectAny(gWorld, ray, path, nearLimit, farLimit) : 0;
}
