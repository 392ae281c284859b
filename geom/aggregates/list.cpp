#include "geom/aggregates/list.h"

#include "render/memory.h"

namespace {

const char* ListName() { return "list"; }

// The children's boxes are tested here, from the contiguous array, with the
// ray's reciprocal direction computed once for the whole loop; the driver is then
// called past its own box step. `any` stops at the first hit found. An
// untransformed child list sees the ray in this same space, so it is searched
// directly with the same box ray, doing what the driver would do for it; `given`
// is that box ray, null at the top.
template <bool any>
int ListSearch(const List& list, const Ray& ray, HitPath& path, double nearLimit,
               double& farLimit, const BoxRay* given) {
    int hit = 0;
    // Unbounded children lie outside any box, so they are tried first.
    for (SceneObject* child = list.unbounded; child; child = child->next) {
        if (any ? IntersectObjectAny(child, ray, path, nearLimit, farLimit)
                : IntersectObject(child, ray, path, nearLimit, farLimit)) {
            if (any) return 1;
            hit = 1;
        }
    }
    if (list.children.empty()) return hit;

    BoxRay own;
    if (given == nullptr) BoxRayInit(own, ray, nearLimit);
    const BoxRay& br = given != nullptr ? *given : own;
    // The list's own box; a list searched directly was just culled by its parent
    // with nearly the same box.
    if (given == nullptr && BoundsOutside(list.bounds, br.start) &&
        !BoxRayMayHit(br, ray, list.bounds, nearLimit, farLimit))
        return hit;
    for (const ListChild& c : list.children) {
        if (br.exact) {
            if (!ChildMayHit(br, ray, c.bounds, c.boxFirst, nearLimit, farLimit)) continue;
        } else {
            // The fast test keeps every box the ray starts in, so the start is
            // compared with the box only for the count, without a branch.
            const Vector& p = br.start;
            const Bounds& b = c.bounds;
            const bool outside = (p.x < b.low.x) | (p.x > b.high.x) | (p.y < b.low.y) |
                                 (p.y > b.high.y) | (p.z < b.low.z) | (p.z > b.high.z);
            gBVTests += static_cast<uint64_t>(outside & c.boxFirst);
            if (!BoxRayMayHit(br, ray, b, nearLimit, farLimit)) continue;
        }
        if (c.list != nullptr) {
            double dist = farLimit;
            if (ListSearch<any>(*c.list, ray, path, nearLimit, dist, &br)) {
                HitPathAdd(path, ray, nearLimit, dist, c.obj, nullptr);
                farLimit = dist;
                if (any) return 1;
                hit = 1;
            }
            continue;
        }
        if (any ? IntersectObjectAnyPastBox(c.obj, ray, path, nearLimit, farLimit)
                : IntersectObjectPastBox(c.obj, ray, path, nearLimit, farLimit)) {
            if (any) return 1;
            hit = 1;
        }
    }
    return hit;
}

int ListIntersect(void* data, const Ray& ray, HitPath& path, double nearLimit,
                  double& farLimit) {
    return ListSearch<false>(*static_cast<const List*>(data), ray, path, nearLimit, farLimit,
                             nullptr);
}

int ListIntersectAny(void* data, const Ray& ray, HitPath& path, double nearLimit,
                     double& farLimit) {
    return ListSearch<true>(*static_cast<const List*>(data), ray, path, nearLimit, farLimit,
                            nullptr);
}

void ListChildren(void* data, void (*visit)(SceneObject* child, void* context), void* context) {
    const List& list = *static_cast<const List*>(data);
    for (SceneObject* child = list.unbounded; child; child = child->next) visit(child, context);
    for (SceneObject* child = list.objects; child; child = child->next) visit(child, context);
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
    list.children.clear();
    for (SceneObject* child = list.objects; child; child = child->next)
        list.children.push_back({child->bounds, child,
                                 child->methods == ListMethods() && child->trans == nullptr
                                     ? static_cast<const List*>(child->data)
                                     : nullptr,
                                 child->methods->boxFirst});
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
        .intersectAny = ListIntersectAny,
        .children = ListChildren,
        .adopt = ListAdopt,
        .bounds = ListBounds,
        .methods = ListMethods,
        .boxFirst = false,
        .isSolid = true,
    };
    return &table;
}

List* ListCreate() { return AllocObject<List>(); }
