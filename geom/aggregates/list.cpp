#include "geom/aggregates/list.h"

#include "render/memory.h"

namespace {

const char* ListName() { return "list"; }

int ListIntersect(void* data, const Ray& ray, HitPath& path, double nearLimit,
                  double& farLimit) {
    const List& list = *static_cast<const List*>(data);
    int hit = 0;
    // Unbounded children lie outside any box, so they are tried first.
    for (SceneObject* child = list.unbounded; child; child = child->next)
        if (IntersectObject(child, ray, path, nearLimit, farLimit)) hit = 1;

    const Vector start = ray.origin + nearLimit * ray.direction;
    if (BoundsOutside(list.bounds, start)) {
        double boxDist = farLimit;
        if (!BoundsRayTest(ray, list.bounds, nearLimit, boxDist)) return hit;
    }
    for (SceneObject* child = list.objects; child; child = child->next)
        if (IntersectObject(child, ray, path, nearLimit, farLimit)) hit = 1;
    return hit;
}

int ListAdopt(void* data, SceneObject* children) {
    List& list = *static_cast<List*>(data);
    list.objects = children;
    int count = 0;
    for (const SceneObject* child = children; child; child = child->next)
        count += static_cast<int>(child->primCount);
    return count;
}

// Brings the children's bounds up to date, moving those without bounds to the
// unbounded list for good, and stores the union of the rest. A list holding an
// unbounded child is itself unbounded: its own box guards only the bounded
// children, so an enclosing list or grid must not clip the list to that box.
void ListBounds(void* data, Bounds& out) {
    List& list = *static_cast<List*>(data);
    BoundsMakeEmpty(list.bounds);
    list.unbounded = ObjectListBounds(&list.objects, list.unbounded, list.bounds);
    if (list.unbounded)
        BoundsMakeEmpty(out);
    else
        out = list.bounds;
}

}  // namespace

const ObjectMethods* ListMethods() {
    static const ObjectMethods table{
        .name = ListName,
        .intersectAggregate = ListIntersect,
        .adopt = ListAdopt,
        .bounds = ListBounds,
        .methods = ListMethods,
        .boxFirst = false,
        .isSolid = true,
    };
    return &table;
}

List* ListCreate() { return AllocObject<List>(); }
