#include "geom/aggregates/csg.h"

#include <algorithm>
#include <new>
#include <utility>

#include "render/memory.h"
#include "render/messages.h"

namespace {

// The non-closed warning is given once per run.
bool nonClosedWarned = false;

const char* CsgName() { return "csg"; }

// Moves an operand on to its next hit beyond `beyond`: the operand is the object
// of the last node of its path. The new hit is made in the spare path, which then
// takes the place of the old one (whose storage becomes the spare). Returns false
// when the operand has no further hit.
bool Advance(const Ray& ray, HitPath*& path, double beyond, double& dist, HitPath*& spare) {
    SceneObject* operand = path->nodes[path->count - 1].obj;
    const double start = beyond + EPSILON;
    if (!(start < HUGE_DIST)) return false;
    double d = HUGE_DIST;
    spare->count = 0;
    if (!IntersectObject(operand, ray, *spare, start, d)) return false;
    std::swap(path, spare);
    dist = d;
    return true;
}

// Marks the path's primitive with whether the ray enters (2) or leaves (1) the
// combined solid there.
HitPath* Result(HitPath* path, int enterState, double at, double& dist) {
    path->nodes[0].enterState = static_cast<int16_t>(enterState);
    dist = at;
    return path;
}

int CsgIntersect(void* data, const Ray& ray, HitPath& path, double nearLimit,
                 double& farLimit) {
    const Csg& csg = *static_cast<const Csg*>(data);
    // Each operand's nearest hit, unlimited by the caller's farLimit: the
    // combiners may need to look past it.
    HitPath left, right, spare;
    double leftDist = HUGE_DIST, rightDist = HUGE_DIST;
    const int hitLeft = IntersectObject(csg.left, ray, left, nearLimit, leftDist);
    if (!hitLeft && csg.op != CSG_UNION) return 0;
    const int hitRight = IntersectObject(csg.right, ray, right, nearLimit, rightDist);
    if (!hitRight && (csg.op == CSG_INTERSECTION || !hitLeft)) return 0;

    HitPath* first = &left;
    HitPath* second = &right;
    double firstDist = leftDist, secondDist = rightDist;
    // Union and intersection are symmetric: the nearer hit goes first.
    if (csg.op != CSG_DIFFERENCE && rightDist < leftDist) {
        std::swap(first, second);
        std::swap(firstDist, secondDist);
    }
    double dist;
    HitPath* result = csg.combine(ray, first, firstDist, second, secondDist, &spare, dist);
    // Strictly inside the limits, as every type's hit is.
    if (result == nullptr || !(dist > nearLimit && dist < farLimit)) return 0;
    // Operands that are not closed can put a hit outside the combination's box;
    // such a hit is a miss, or whether it is found would depend on how the
    // enclosing aggregate tests boxes (a list and a grid would disagree).
    if (!BoundsIsEmpty(csg.bounds) && BoundsOutside(csg.bounds, ray.origin + dist * ray.direction))
        return 0;
    HitPathCopy(*result, path);
    farLimit = dist;
    return 1;
}

int CsgAdopt(void* data, SceneObject* children) {
    Csg& csg = *static_cast<Csg*>(data);
    int count = 0;
    for (const SceneObject* c = children; c != nullptr; c = c->next) ++count;
    if (count < 2) {
        ReportMessage(MSG_WARNING, "CSG needs at least two objects.\n");
        return 0;
    }
    if (count > 2) {
        ReportMessage(MSG_WARNING, "Currently, CSG only handles two objects.\n");
        return 0;
    }
    // The children arrive last written first.
    csg.left = children->next;
    csg.right = children;
    if ((!csg.left->methods->isSolid || !csg.right->methods->isSolid) && !nonClosedWarned) {
        ReportMessage(MSG_QUIET_WARNING, "Performing CSG with non-closed object(s).\n");
        nonClosedWarned = true;
    }
    return static_cast<int>(csg.left->primCount + csg.right->primCount);
}

void CsgBounds(void* data, Bounds& out) {
    Csg& csg = *static_cast<Csg*>(data);
    CsgBox(csg);
    out = csg.bounds;
}

}  // namespace

const ObjectMethods* CsgMethods() {
    static const ObjectMethods table{
        .name = CsgName,
        .intersectAggregate = CsgIntersect,
        .adopt = CsgAdopt,
        .bounds = CsgBounds,
        .methods = CsgMethods,
        .boxFirst = false,
        .isSolid = true,
    };
    return &table;
}

Csg* CsgCreate(int op) {
    CsgCombine combine;
    switch (op) {
        case CSG_UNION: combine = CombineUnion; break;
        case CSG_INTERSECTION: combine = CombineIntersection; break;
        case CSG_DIFFERENCE: combine = CombineDifference; break;
        default: ReportError("Unknown csg op type %d?\n", op);
    }
    Csg* csg = AllocObject<Csg>();
    csg->op = static_cast<int8_t>(op);
    csg->combine = combine;
    return csg;
}

void CsgBox(Csg& csg) {
    ObjectUpdateBounds(csg.left);
    ObjectUpdateBounds(csg.right);
    const Bounds& l = csg.left->bounds;
    const Bounds& r = csg.right->bounds;
    Bounds& b = csg.bounds;
    switch (csg.op) {
        case CSG_UNION:
            // An infinite operand (empty bounds) makes the union infinite.
            if (BoundsIsEmpty(l) || BoundsIsEmpty(r)) {
                BoundsMakeEmpty(b);
            } else {
                b = l;
                BoundsGrow(b, r);
            }
            break;
        case CSG_INTERSECTION:
            if (BoundsIsEmpty(l)) {
                b = r;
            } else if (BoundsIsEmpty(r)) {
                b = l;
            } else {
                b.low = Vector(std::max(l.low.x, r.low.x), std::max(l.low.y, r.low.y),
                               std::max(l.low.z, r.low.z));
                b.high = Vector(std::min(l.high.x, r.high.x), std::min(l.high.y, r.high.y),
                                std::min(l.high.z, r.high.z));
                // Apart on any axis: nothing is left.
                if (b.high.x < b.low.x || b.high.y < b.low.y || b.high.z < b.low.z)
                    BoundsMakeEmpty(b);
            }
            break;
        case CSG_DIFFERENCE:
            b = l;
            break;
        default:
            ReportError("Unknown csg operator type %d?\n", csg.op);
    }
}

HitPath* CombineUnion(const Ray& ray, HitPath* near, double nearDist, HitPath* far,
                      double farDist, HitPath* spare, double& dist) {
    for (;;) {
        // Outside the far solid at the near hit: the near hit is on the boundary.
        if (far->count == 0 || HitPathEnters(*far) == 1)
            return Result(near, HitPathEnters(*near) + 1, nearDist, dist);
        // Inside the far solid: the near operand's surfaces up to the far hit are
        // inside the union.
        double next;
        if (!Advance(ray, near, farDist, next, spare)) return Result(far, 1, farDist, dist);
        std::swap(near, far);
        nearDist = farDist;
        farDist = next;
    }
}

HitPath* CombineIntersection(const Ray& ray, HitPath* near, double nearDist, HitPath* far,
                             double farDist, HitPath* spare, double& dist) {
    for (;;) {
        // Inside the far solid at the near hit: the near hit is on the boundary.
        if (HitPathEnters(*far) == 0)
            return Result(near, HitPathEnters(*near) + 1, nearDist, dist);
        double next;
        if (!Advance(ray, near, farDist, next, spare)) return nullptr;
        std::swap(near, far);
        nearDist = farDist;
        farDist = next;
    }
}

HitPath* CombineDifference(const Ray& ray, HitPath* a, double aDist, HitPath* b, double bDist,
                           HitPath* spare, double& dist) {
    for (;;) {
        if (aDist < bDist) {
            // Outside B at A's hit: A's surface bounds the difference there.
            if (b->count == 0 || HitPathEnters(*b) == 1)
                return Result(a, HitPathEnters(*a) + 1, aDist, dist);
            if (!Advance(ray, a, bDist, aDist, spare)) return nullptr;
        } else {
            if (a->count == 0) return nullptr;
            // Inside A at B's hit: B's surface, turned inside out, bounds the
            // difference: entering B leaves the difference and leaving B enters it.
            if (HitPathEnters(*a) == 0)
                return Result(b, HitPathEnters(*b) == 1 ? 1 : 2, bDist, dist);
            if (!Advance(ray, b, aDist, bDist, spare)) return Result(a, 2, aDist, dist);
        }
    }
}

void HitPathCopy(const HitPath& from, HitPath& into) {
    into.count = from.count;
    for (int i = 0; i < from.count; ++i) new (&into.nodes[i]) PathNode(from.nodes[i]);
}

int HitPathEnters(const HitPath& path) {
    const PathNode& node = path.nodes[0];
    if (node.enterState != 0) return node.enterState - 1;
    return ObjectEnters(node.obj, node.ray, node.nearLimit, node.dist);
}

int HitPathLastCsg(const HitPath& path) {
    const ObjectMethods* csg = CsgMethods();
    for (int i = path.count - 1; i >= 1; --i) {
        if (path.nodes[i].obj->methods == csg) return i;
    }
    return 0;
}

void CsgResetNonClosedWarning() { nonClosedWarned = false; }
