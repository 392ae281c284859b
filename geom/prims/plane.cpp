/*
 * Intersects rays with an infinite plane held as normal . p = d, and builds its record.
 * PlaneCreate checks and normalises the input once, so the callbacks reached through the method
 * table take the stored normal as unit length. Apart from the counters, they change no state of
 * their own.
 */
#include "geom/prims/plane.h"

#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* PlaneName() { return "plane"; }

// A ray within EPSILON of parallel misses; the hit must lie strictly between the
// limits (a NaN distance fails both tests).
int PlaneIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Plane& p = *static_cast<const Plane*>(data);
    counters.Test();
    const double s = Dot(p.normal, ray.direction);
    if (!(std::fabs(s) >= EPSILON)) return 0;
    // For the plane z = 2 (normal +z, d = 2), a ray from z = 5 along -z has s = -1 and t = (2 - 5)
    // / -1 = 3.
    const double t = (p.d - Dot(p.normal, ray.origin)) / s;
    if (!(t > nearLimit && t < farLimit)) return 0;
    // Written only on a hit, so a miss leaves the caller's limit as it was.
    farLimit = t;
    counters.Hit();
    return 1;
}

int PlaneNormal(void* data, const Vector& /*position*/, Vector& normal, Vector& geomNormal) {
    normal = geomNormal = static_cast<const Plane*>(data)->normal;
    return 0;
}

// Coordinates along two unit vectors of the plane chosen from the normal.
void PlaneUV(void* data, const Vector& position, const Vector& normal, UV& uv, Vector* dpdu,
             Vector* dpdv) {
    const Plane& p = *static_cast<const Plane*>(data);
    Vector a, b;
    VecCoordSys(normal, a, b);
    // Measured from the stored point, which therefore gets uv (0, 0); coordinates are unbounded
    // and may be negative.
    const Vector q = position - p.point;
    uv.u = Dot(q, a);
    uv.v = Dot(q, b);
    if (dpdu) *dpdu = a;
    if (dpdv) *dpdv = b;
}

void PlaneBounds(void* /*data*/, Bounds& out) { BoundsMakeEmpty(out); }

}  // namespace

const ObjectMethods* PlaneMethods() {
    static const ObjectMethods table{
        .name = PlaneName,
        .intersect = PlaneIntersect,
        .normal = PlaneNormal,
        .uv = PlaneUV,
        .stats = CountersOf<counters>,
        .bounds = PlaneBounds,
        .methods = PlaneMethods,
        .boxFirst = false,
        .isSolid = false,
    };
    return &table;
}

Plane* PlaneCreate(const Vector& point, const Vector& normal) {
    if (!AllFinite(point, normal)) {
        ReportError("Plane with a point or normal that is not a finite number.\n");
    }
    Vector n = normal;
    if (!UnitLength(n)) {
        ReportMessage(MSG_WARNING, "Degenerate plane normal.\n");
        return nullptr;
    }
    // d needs the normalised n: normal (0, 0, 2) through (0, 0, 3) gives 3, not 6.
    return AllocObject<Plane>(Plane{n, point, Dot(n, point)});
}
