#include "geom/prims/cone.h"

#include <cmath>
#include <utility>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* ConeName() { return "cone"; }

// A root counts when it lies on the cone and, as a distance of the caller's ray
// (canonical t over s), strictly beyond nearLimit: comparing there rather than in
// canonical units keeps a ray restarted at a hit from finding that hit again.
bool OnCone(const Cone& cone, const Vector& o, const Vector& d, double t, double s,
            double nearLimit) {
    const double z = o.z + t * d.z;
    return t / s > nearLimit && z >= cone.start && z <= 1;
}

// In canonical space: the roots of x^2 + y^2 = z^2 along the ray, the smallest
// whose z lies on the cone (r0..1) and whose distance lies beyond nearLimit. A ray
// parallel to the cone's surface (a = 0) meets it once.
int ConeIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Cone& cone = *static_cast<const Cone*>(data);
    counters.Test();
    Ray local = ray;
    const double s = MatrixApplyRay(local, cone.trans.inverse);
    const Vector& o = local.origin;
    const Vector& d = local.direction;
    const double a = d.x * d.x + d.y * d.y - d.z * d.z;
    const double b = d.x * o.x + d.y * o.y - d.z * o.z;
    const double c = o.x * o.x + o.y * o.y - o.z * o.z;
    double t;
    if (std::fabs(a) < EPSILON) {
        t = -c / (2 * b);
        if (!OnCone(cone, o, d, t, s, nearLimit)) return 0;
    } else {
        const double disc = b * b - a * c;
        if (!(disc >= 0)) return 0;
        const double root = std::sqrt(disc);
        double t1 = (-b - root) / a, t2 = (-b + root) / a;
        if (t2 < t1) std::swap(t1, t2);
        if (OnCone(cone, o, d, t1, s, nearLimit))
            t = t1;
        else if (OnCone(cone, o, d, t2, s, nearLimit))
            t = t2;
        else
            return 0;
    }
    const double dist = t / s;
    if (!(dist < farLimit)) return 0;
    farLimit = dist;
    counters.Hit();
    return 1;
}

int ConeNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Cone& cone = *static_cast<const Cone*>(data);
    Vector p = position;
    MatrixApplyPoint(p, cone.trans.inverse);
    normal = Vector(p.x * p.z, p.y * p.z, -(p.x * p.x + p.y * p.y));
    // At the tip of a pointed cone the surface has no normal; the axis, pointing
    // out of the tip, stands in for it.
    if (normal == Vector(0, 0, 0)) normal = Vector(0, 0, -1);
    normal = UnitNormalThrough(normal, cone.trans.inverse);
    geomNormal = normal;
    return 0;
}

// u once around the axis (0 at the canonical +x side, 0.25 at +y), v from the
// small end (0) to the large end (1).
void ConeUV(void* data, const Vector& position, const Vector& /*normal*/, UV& uv, Vector* dpdu,
            Vector* dpdv) {
    const Cone& cone = *static_cast<const Cone*>(data);
    Vector p = position;
    MatrixApplyPoint(p, cone.trans.inverse);
    uv.v = (p.z - cone.start) / (1 - cone.start);
    if (p.z < EPSILON) {
        uv.u = 0;
    } else {
        const double x = p.x / p.z;
        if (x > 1)
            uv.u = 0;
        else if (x < -1)
            uv.u = 0.5;
        else
            uv.u = std::acos(x) / (2 * M_PI);
        if (p.y < 0) uv.u = 1 - uv.u;
    }
    if (dpdu) {
        *dpdu = Vector(-p.y, p.x, 0);
        MatrixApplyDir(*dpdu, cone.trans.forward);
        VecUnit(*dpdu);
        if (dpdv) {
            *dpdv = p;
            MatrixApplyDir(*dpdv, cone.trans.forward);
            VecUnit(*dpdv);
        }
    }
}

void ConeBounds(void* data, Bounds& out) {
    const Cone& cone = *static_cast<const Cone*>(data);
    out.low = Vector(-1, -1, cone.start);
    out.high = Vector(1, 1, 1);
    BoundsThroughMatrix(cone.trans.forward, out);
}

}  // namespace

const ObjectMethods* ConeMethods() {
    static const ObjectMethods table{
        .name = ConeName,
        .intersect = ConeIntersect,
        .normal = ConeNormal,
        .uv = ConeUV,
        .stats = CountersOf<counters>,
        .bounds = ConeBounds,
        .methods = ConeMethods,
        .boxFirst = true,
        .isSolid = false,
    };
    return &table;
}

Cone* ConeCreate(double& baseRadius, Vector& base, double& apexRadius, Vector& apex) {
    if (!AllFinite(baseRadius, base, apexRadius, apex)) {
        ReportError("Cone with a radius, base or apex that is not a finite number.\n");
    }
    if (baseRadius < 0 || apexRadius < 0) {
        ReportMessage(MSG_WARNING, "Invalid cone radius.\n");
        return nullptr;
    }
    if (apexRadius < baseRadius) {
        std::swap(baseRadius, apexRadius);
        std::swap(base, apex);
    }
    // Checked after the exchange as well: nearly equal radii in either order would
    // put the tip almost infinitely far away.
    const double rb = baseRadius, ra = apexRadius;
    if (std::fabs(ra - rb) < EPSILON) {
        ReportMessage(MSG_WARNING, "Cone is a cylinder -- discarding.\n");
        return nullptr;
    }
    Vector axis = apex - base;
    const double length = VecUnit(axis);
    if (length < EPSILON || !std::isfinite(length)) {
        ReportMessage(MSG_WARNING, "Degenerate cone.\n");
        return nullptr;
    }
    const double k = (ra - rb) / length;  // radius gained per unit of length
    const double d0 = rb / k;             // from the base back to the tip
    const Vector tip = base - d0 * axis;
    const double full = length + d0;
    // The transform scales by ra, ra and the tip-to-apex length; below a
    // determinant of 1e-10 it cannot be inverted.
    const double volume = ra * ra * full;
    if (!(volume >= 1e-10) || !std::isfinite(volume)) {
        ReportMessage(MSG_WARNING, "Degenerate cone.\n");
        return nullptr;
    }
    Cone* cone = AllocObject<Cone>();
    cone->start = d0 / full;
    cone->trans = Transform{};
    AxisFrameTransform(tip, axis, ra, full, &cone->trans);
    if (!AllFinite(cone->trans.forward, cone->trans.inverse)) {
        ReportMessage(MSG_WARNING, "Degenerate cone.\n");
        return nullptr;
    }
    return cone;
}
