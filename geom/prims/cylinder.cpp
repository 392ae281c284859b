#include "geom/prims/cylinder.h"

#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* CylinderName() { return "cylinder"; }

// In canonical space: the roots of x^2 + y^2 = 1 along the ray, the nearer one
// whose z lies on the cylinder (0..1) and whose distance lies beyond nearLimit.
int CylinderIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Cylinder& cyl = *static_cast<const Cylinder*>(data);
    counters.Test();
    Ray local = ray;
    const double s = MatrixApplyRay(local, cyl.trans.inverse);
    const Vector& o = local.origin;
    const Vector& d = local.direction;
    const double a = d.x * d.x + d.y * d.y;
    if (!(a >= 1e-10)) return 0;  // along the axis (or not a number): no wall to meet
    const double b = d.x * o.x + d.y * o.y;
    const double c = o.x * o.x + o.y * o.y - 1;
    const double disc = b * b - a * c;
    if (!(disc >= 0)) return 0;
    const double root = std::sqrt(disc);
    // A root counts when it lies on the wall and, as a distance of the caller's
    // ray, strictly beyond nearLimit: comparing there rather than in canonical
    // units keeps a ray restarted at a hit from finding that hit again.
    double t = (-b - root) / a;
    double z = o.z + t * d.z;
    double dist = t / s;
    if (!(dist > nearLimit && z >= 0 && z <= 1)) {
        t = (-b + root) / a;
        z = o.z + t * d.z;
        dist = t / s;
        if (!(dist > nearLimit && z >= 0 && z <= 1)) return 0;
    }
    if (!(dist < farLimit)) return 0;
    farLimit = dist;
    counters.Hit();
    return 1;
}

int CylinderNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Cylinder& cyl = *static_cast<const Cylinder*>(data);
    Vector p = position;
    MatrixApplyPoint(p, cyl.trans.inverse);
    normal = Vector(p.x, p.y, 0);
    normal = UnitNormalThrough(normal, cyl.trans.inverse);
    geomNormal = normal;
    return 0;
}

// u once around the axis (0 at the canonical +x side, 0.25 at +y), v from the base
// (0) to the apex (1).
void CylinderUV(void* data, const Vector& position, const Vector& /*normal*/, UV& uv,
                Vector* dpdu, Vector* dpdv) {
    const Cylinder& cyl = *static_cast<const Cylinder*>(data);
    Vector p = position;
    MatrixApplyPoint(p, cyl.trans.inverse);
    uv.v = p.z;
    if (p.x > 1)
        uv.u = 0;
    else if (p.x < -1)
        uv.u = 0.5;
    else
        uv.u = std::acos(p.x) / (2 * M_PI);
    if (p.y < 0) uv.u = 1 - uv.u;
    if (dpdu) {
        *dpdu = Vector(-p.y, p.x, 0);
        MatrixApplyDir(*dpdu, cyl.trans.forward);
        VecUnit(*dpdu);
        if (dpdv) {
            *dpdv = Vector(0, 0, 1);
            MatrixApplyDir(*dpdv, cyl.trans.forward);
            VecUnit(*dpdv);
        }
    }
}

void CylinderBounds(void* data, Bounds& out) {
    out.low = Vector(-1, -1, 0);
    out.high = Vector(1, 1, 1);
    BoundsThroughMatrix(static_cast<const Cylinder*>(data)->trans.forward, out);
}

}  // namespace

const ObjectMethods* CylinderMethods() {
    static const ObjectMethods table{
        .name = CylinderName,
        .intersect = CylinderIntersect,
        .normal = CylinderNormal,
        .uv = CylinderUV,
        .stats = CountersOf<counters>,
        .bounds = CylinderBounds,
        .methods = CylinderMethods,
        .boxFirst = true,
        .isSolid = false,
    };
    return &table;
}

Cylinder* CylinderCreate(double radius, const Vector& base, const Vector& apex) {
    if (!AllFinite(radius, base, apex)) {
        ReportError("Cylinder with a radius, base or apex that is not a finite number.\n");
    }
    if (radius <= 0) {
        ReportMessage(MSG_WARNING, "Invalid cylinder radius.\n");
        return nullptr;
    }
    Vector axis = apex - base;
    const double length = VecUnit(axis);
    // The transform scales by radius, radius and length; below a determinant of
    // 1e-10 it cannot be inverted, and beyond the double range it is not finite.
    const double volume = radius * radius * length;
    if (length < EPSILON || !std::isfinite(length) || !(volume >= 1e-10) ||
        !std::isfinite(volume)) {
        ReportMessage(MSG_WARNING, "Degenerate cylinder.\n");
        return nullptr;
    }
    Cylinder* cyl = AllocObject<Cylinder>();
    cyl->trans = Transform{};
    AxisFrameTransform(base, axis, radius, length, &cyl->trans);
    if (!AllFinite(cyl->trans.forward, cyl->trans.inverse)) {
        ReportMessage(MSG_WARNING, "Degenerate cylinder.\n");
        return nullptr;
    }
    return cyl;
}
