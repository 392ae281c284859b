#include "geom/aggregates/list.h"

#include <cmath>
#include <cstdint>

#include "render/memory.h"

namespace {

const char* ListName() { return "list"; }

template <bool any>
int ListSearch(const List& list, const Ray& ray, HitPath& path, double nearLimit,
               double& farLimit, const BoxRay* given);

// The nearest-hit search over the bounded children, visiting them in the order
// in which the ray enters their boxes, so that the hits found early cut off the
// boxes behind them. The result is the list-order search's: the nearest hit,
// and between exactly equal hits the child first in the list, since a child
// standing before the one that gave the current hit may still take it at the
// same distance. An untransformed primitive is given that equal distance as a
// limit just above it; other children (lists and transformed objects, whose
// hits come back through other spaces or levels) are given the strict limit,
// so between them an exact tie goes to the one whose box the ray enters first.
// Children are taken in blocks of 64 in list order, each block sorted.
int NearestFirst(const List& list, const Ray& ray, HitPath& path, double nearLimit,
                 double& farLimit, const BoxRay& br, int hit) {
    struct Candidate {
        double entry;  // where the ray enters the child's box (or nearLimit)
        uint32_t index;
    };
    constexpr size_t BLOCK = 64;
    Candidate order[BLOCK];
    // The index of the child whose hit set farLimit; none (-1) while farLimit is
    // the caller's or an unbounded child's, which every bounded child must beat.
    int64_t winner = -1;
    const size_t n = list.children.size();
    const Vector &o = br.origin, &inv = br.inverse, &p = br.start;
    for (size_t base = 0; base < n; base += BLOCK) {
        const size_t end = n - base < BLOCK ? n : base + BLOCK;
        size_t count = 0;
        uint64_t counted = 0;
        for (size_t j = base; j < end; j++) {
            const ListChild& c = list.children[j];
            const Bounds& b = c.bounds;
            // As BoxRayMayHit, keeping the entry distance for the order.
            const double ax = (b.low.x - o.x) * inv.x, bx = (b.high.x - o.x) * inv.x;
            const double ay = (b.low.y - o.y) * inv.y, by = (b.high.y - o.y) * inv.y;
            const double az = (b.low.z - o.z) * inv.z, bz = (b.high.z - o.z) * inv.z;
            const double nx = ax < bx ? ax : bx, fx = ax < bx ? bx : ax;
            const double ny = ay < by ? ay : by, fy = ay < by ? by : ay;
            const double nz = az < bz ? az : bz, fz = az < bz ? bz : az;
            double tmin = nx > ny ? nx : ny;
            tmin = nz > tmin ? nz : tmin;
            tmin = nearLimit > tmin ? nearLimit : tmin;
            double tmax = fx < fy ? fx : fy;
            tmax = fz < tmax ? fz : tmax;
            tmax = farLimit < tmax ? farLimit : tmax;
            // The box test count of the driver: a box-first child the ray starts
            // outside of. The fast test keeps every box the ray starts in, so a
            // child it drops is one of those; only a kept one is compared.
            if (!(tmin <= tmax + (std::fabs(tmin) + std::fabs(tmax)) * 0x1p-40)) {
                counted += static_cast<uint64_t>(c.boxFirst);
                continue;
            }
            const bool outside = (p.x < b.low.x) | (p.x > b.high.x) | (p.y < b.low.y) |
                                 (p.y > b.high.y) | (p.z < b.low.z) | (p.z > b.high.z);
            counted += static_cast<uint64_t>(outside & c.boxFirst);
            // Insertion by entry, after equal entries (so list order among them).
            size_t k = count++;
            while (k > 0 && order[k - 1].entry > tmin) {
                order[k] = order[k - 1];
                k--;
            }
            order[k] = {tmin, static_cast<uint32_t>(j)};
        }
        gBVTests.Add(counted);
        for (size_t i = 0; i < count; i++) {
            const double entry = order[i].entry;
            // Boxes are in order of entry: once one lies beyond the current hit
            // (with the fast test's margin), so do all the rest.
            if (entry > farLimit + (std::fabs(entry) + std::fabs(farLimit)) * 0x1p-40) break;
            const size_t j = order[i].index;
            const ListChild& c = list.children[j];
            if (c.list != nullptr) {
                double dist = farLimit;
                if (ListSearch<false>(*c.list, ray, path, nearLimit, dist, &br)) {
                    HitPathAdd(path, ray, nearLimit, dist, c.obj, nullptr);
                    farLimit = dist;
                    winner = static_cast<int64_t>(j);
                    hit = 1;
                }
                continue;
            }
            const bool plainPrimitive = c.obj->trans == nullptr && c.obj->methods->normal != nullptr;
            const bool tieTaken = plainPrimitive && static_cast<int64_t>(j) < winner;
            double limit = tieTaken ? std::nextafter(farLimit, HUGE_VAL) : farLimit;
            if (IntersectObjectPastBox(c.obj, ray, path, nearLimit, limit)) {
                farLimit = limit;
                winner = static_cast<int64_t>(j);
                hit = 1;
            }
        }
    }
    return hit;
}

// The box tests a search counts, added to the thread's counter once, when the
// search leaves the scope, rather than once per child.
struct BoxTestTally {
    uint64_t count = 0;
    BoxTestTally() = default;
    BoxTestTally(const BoxTestTally&) = delete;
    BoxTestTally& operator=(const BoxTestTally&) = delete;
    ~BoxTestTally() { gBVTests.Add(count); }
};

// The child's box step as the driver would take it: the fast test, or the
// exact one for rays it cannot take; the box test is counted where the driver
// counts it (box-first children the ray starts outside of), without a branch.
inline bool ChildBoxPasses(const BoxRay& br, const Ray& ray, const ListChild& c, double nearLimit,
                           double farLimit, BoxTestTally& tally) {
    if (br.exact) return ChildMayHit(br, ray, c.bounds, c.boxFirst, nearLimit, farLimit);
    // The fast test keeps every box the ray starts in, so a child it drops is
    // counted (when box-first), and the start is compared with the box of a kept
    // one only for the count.
    const Bounds& b = c.bounds;
    if (!BoxRayMayHit(br, ray, b, nearLimit, farLimit)) {
        tally.count += static_cast<uint64_t>(c.boxFirst);
        return false;
    }
    const Vector& p = br.start;
    const bool outside = (p.x < b.low.x) | (p.x > b.high.x) | (p.y < b.low.y) |
                         (p.y > b.high.y) | (p.z < b.low.z) | (p.z > b.high.z);
    tally.count += static_cast<uint64_t>(outside & c.boxFirst);
    return true;
}

// The any-hit search: any blocker answers, so the cheap children are tried
// first. In each block of 64 children, those that are not untransformed lists
// are intersected as the loop meets them, and the child lists whose boxes the
// ray may meet are searched only when none of those blocks: a list's own
// primitives are its biggest blockers (a flake's sphere, its children's lists
// around it), and they are reached before the lists below them. For lists
// holding only lists or only other children (list.mixed false) the plain loop
// in ListSearch does the same without the deferral.
int AnyHit(const List& list, const Ray& ray, HitPath& path, double nearLimit, double& farLimit,
           const BoxRay& br) {
    constexpr size_t BLOCK = 64;
    uint32_t lists[BLOCK];
    BoxTestTally tally;
    const size_t n = list.children.size();
    for (size_t base = 0; base < n; base += BLOCK) {
        const size_t end = n - base < BLOCK ? n : base + BLOCK;
        size_t count = 0;
        for (size_t j = base; j < end; j++) {
            const ListChild& c = list.children[j];
            if (!ChildBoxPasses(br, ray, c, nearLimit, farLimit, tally)) continue;
            if (c.list != nullptr) {
                lists[count++] = static_cast<uint32_t>(j);
                continue;
            }
            if (IntersectObjectAnyPastBox(c.obj, ray, path, nearLimit, farLimit)) return 1;
        }
        for (size_t i = 0; i < count; i++) {
            const ListChild& c = list.children[lists[i]];
            double dist = farLimit;
            if (ListSearch<true>(*c.list, ray, path, nearLimit, dist, &br)) {
                HitPathAdd(path, ray, nearLimit, dist, c.obj, nullptr);
                farLimit = dist;
                return 1;
            }
        }
    }
    return 0;
}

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
    if (given != nullptr && list.children.size() == 1) {
        // One bounded child, and the parent has just tested the list's box: the
        // child's own box padded by EPSILON, so the child is intersected at once.
        const ListChild& c = list.children[0];
        if (c.list != nullptr) {
            double dist = farLimit;
            if (!ListSearch<any>(*c.list, ray, path, nearLimit, dist, &br)) return hit;
            HitPathAdd(path, ray, nearLimit, dist, c.obj, nullptr);
            farLimit = dist;
            return 1;
        }
        return (any ? IntersectObjectAnyPastBox(c.obj, ray, path, nearLimit, farLimit)
                    : IntersectObjectPastBox(c.obj, ray, path, nearLimit, farLimit)) != 0 ||
               hit;
    }
    if (any && list.mixed) return AnyHit(list, ray, path, nearLimit, farLimit, br);
    if (any) {
        BoxTestTally tally;
        for (const ListChild& c : list.children) {
            if (!ChildBoxPasses(br, ray, c, nearLimit, farLimit, tally)) continue;
            if (c.list != nullptr) {
                double dist = farLimit;
                if (ListSearch<true>(*c.list, ray, path, nearLimit, dist, &br)) {
                    HitPathAdd(path, ray, nearLimit, dist, c.obj, nullptr);
                    farLimit = dist;
                    return 1;
                }
                continue;
            }
            if (IntersectObjectAnyPastBox(c.obj, ray, path, nearLimit, farLimit)) return 1;
        }
        return 0;
    }
    if (!br.exact && !(list.fewPlain && given == nullptr))
        return NearestFirst(list, ray, path, nearLimit, farLimit, br, hit);
    // Rays the fast test cannot take keep the list order; so do a handful of
    // untransformed primitives, for which ordering costs more than it cuts off
    // (and the answer is the same: the nearest, the first in the list between
    // equal ones).
    BoxTestTally tally;
    for (const ListChild& c : list.children) {
        if (!ChildBoxPasses(br, ray, c, nearLimit, farLimit, tally)) continue;
        if (c.list != nullptr) {
            double dist = farLimit;
            if (ListSearch<false>(*c.list, ray, path, nearLimit, dist, &br)) {
                HitPathAdd(path, ray, nearLimit, dist, c.obj, nullptr);
                farLimit = dist;
                hit = 1;
            }
            continue;
        }
        if (IntersectObjectPastBox(c.obj, ray, path, nearLimit, farLimit)) hit = 1;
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
    bool lists = false, others = false;
    for (const ListChild& c : list.children) (c.list != nullptr ? lists : others) = true;
    list.mixed = lists && others;
    constexpr size_t FEW = 8;
    list.fewPlain = list.children.size() <= FEW;
    for (const ListChild& c : list.children)
        if (c.obj->trans != nullptr || c.obj->methods->normal == nullptr) list.fewPlain = false;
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
