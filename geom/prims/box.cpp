#include "geom/prims/box.h"

#include <algorithm>
#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* BoxName() { return "box"; }

// The driver's box test over the segment: the entry face, or the exit face for a
// ray that starts inside. A distance that is not beyond nearLimit (NaN included)
// is no hit.
int BoxIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Box& box = *static_cast<const Box*>(data);
    counters.Test();
    // The slab test passes a coordinate that is not a number on an axis the
    // direction does not move along.
    if (!AllFinite(ray.origin, ray.direction)) return 0;
    double t = farLimit;
    if (!BoundsRayTest(ray, box.bounds, nearLimit, t)) return 0;
    if (!(t > nearLimit)) return 0;
    farLimit = t;
    counters.Hit();
    return 1;
}

// The outward normal of the first face the point lies on, in the order +x, -x,
// +y, -y, +z, -z; an edge or corner takes the first of its faces.
int BoxNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Box& box = *static_cast<const Box*>(data);
    const Vector& lo = box.bounds.low;
    const Vector& hi = box.bounds.high;
    if (std::fabs(position.x - hi.x) < EPSILON)
        normal = Vector(1, 0, 0);
    else if (std::fabs(position.x - lo.x) < EPSILON)
        normal = Vector(-1, 0, 0);
    else if (std::fabs(position.y - hi.y) < EPSILON)
        normal = Vector(0, 1, 0);
    else if (std::fabs(position.y - lo.y) < EPSILON)
        normal = Vector(0, -1, 0);
    else if (std::fabs(position.z - hi.z) < EPSILON)
        normal = Vector(0, 0, 1);
    else if (std::fabs(position.z - lo.z) < EPSILON)
        normal = Vector(0, 0, -1);
    else {
        ReportMessage(MSG_WARNING, "Confusion in nrmbox!\n");
        normal = Vector(0, 0, 0);
    }
    geomNormal = normal;
    return 0;
}

// A segment that starts outside the box enters it at its first hit.
int BoxEnters(void* data, const Ray& ray, double nearLimit, double /*dist*/) {
    const Box& box = *static_cast<const Box*>(data);
    return BoundsOutside(box.bounds, ray.origin + nearLimit * ray.direction) ? 1 : 0;
}

void BoxBounds(void* data, Bounds& out) { out = static_cast<const Box*>(data)->bounds; }

}  // namespace

const ObjectMethods* BoxMethods() {
    static const ObjectMethods table{
        .name = BoxName,
        .intersect = BoxIntersect,
        .normal = BoxNormal,
        .entersAt = BoxEnters,
        .stats = CountersOf<counters>,
        .bounds = BoxBounds,
        .methods = BoxMethods,
        .boxFirst = false,
        .isSolid = true,
    };
    return &table;
}

Box* BoxCreate(const Vector& corner, const Vector& opposite) {
    if (!AllFinite(corner, opposite)) {
        ReportError("Box with a corner that is not a finite number.\n");
    }
    if (std::fabs(corner.x - opposite.x) < EPSILON || std::fabs(corner.y - opposite.y) < EPSILON ||
        std::fabs(corner.z - opposite.z) < EPSILON) {
        ReportMessage(MSG_WARNING, "Degenerate box.\n");
        return nullptr;
    }
    Box* box = AllocObject<Box>();
    box->bounds.low = Vector(std::min(corner.x, opposite.x), std::min(corner.y, opposite.y),
                             std::min(corner.z, opposite.z));
    box->bounds.high = Vector(std::max(corner.x, opposite.x), std::max(corner.y, opposite.y),
                              std::max(corner.z, opposite.z));
    return box;
}
