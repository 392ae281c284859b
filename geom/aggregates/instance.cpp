/*
 * Forwards ray and bounds requests to one shared object, so several placements can reuse its
 * geometry; the table's functions get the record as their untyped data pointer.
 */
#include "geom/aggregates/instance.h"

#include "render/memory.h"
#include "render/messages.h"

namespace {

const char* InstanceName() { return "instance"; }

// The named object through the driver, in the instance's space: its own
// transforms and bounds apply inside the instance's.
int InstanceIntersect(void* data, const Ray& ray, HitPath& path, double nearLimit,
                      double& farLimit) {
    const Instance& instance = *static_cast<const Instance*>(data);
    // farLimit goes through by reference, so a distance written by the named object's search
    // reaches the caller directly.
    return IntersectObject(instance.object, ray, path, nearLimit, farLimit);
}

void InstanceBounds(void* data, Bounds& out) {
    Instance& instance = *static_cast<Instance*>(data);
    // Must come before the copy below, or the instance would report the box of an earlier update.
    ObjectUpdateBounds(instance.object);
    instance.bounds = instance.object->bounds;
    out = instance.bounds;
}

}  // namespace

const ObjectMethods* InstanceMethods() {
    static const ObjectMethods table{
        .name = InstanceName,
        .intersectAggregate = InstanceIntersect,
        .bounds = InstanceBounds,
        .methods = InstanceMethods,
        .boxFirst = false,
        .isSolid = true,
    };
    return &table;
}

Instance* InstanceCreate(SceneObject* object) {
    // Tested before allocating, since copying the bounds below dereferences object.
    if (object == nullptr) {
        ReportMessage(MSG_WARNING, "Instance of NULL?\n");
        return nullptr;
    }
    Instance* instance = AllocObject<Instance>();
    instance->object = object;
    // A starting value only: InstanceBounds overwrites it each time it runs.
    instance->bounds = object->bounds;
    return instance;
}
