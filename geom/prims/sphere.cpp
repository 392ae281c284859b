#include "geom/prims/sphere.h"

#include <cmath>
#include <cstdint>

#include "geom/counters.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* SphereName() { return "sphere"; }

// The nearest root of |origin + t direction - center| = radius strictly between
// the limits. The direction is a unit vector, so the quadratic is reduced.
int SphereIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Sphere& s = *static_cast<const Sphere*>(data);
    counters.Test();
    const Vector o = s.center - ray.origin;
    const double b = Dot(o, ray.direction);
    const double disc = b * b - Dot(o, o) + s.radius * s.radius;
    // The tests are written so that a NaN (from a NaN ray) is a miss.
    if (!(disc >= 0)) return 0;
    const double root = std::sqrt(disc);
    double t = b - root;
    if (t > nearLimit) {
        // The near root is in front of the segment's start; the far root cannot
        // be nearer, so it is not tried.
        if (!(t < farLimit)) return 0;
    } else {
        t = b + root;
        if (!(t > nearLimit && t < farLimit)) return 0;
    }
    farLimit = t;
    counters.Hit();
    return 1;
}

int SphereNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Sphere& s = *static_cast<const Sphere*>(data);
    normal = (position - s.center) / s.radius;
    geomNormal = normal;
    return 0;
}

// Decided by the start of the ray segment alone: a segment starting outside
// enters at its first hit.
int SphereEnters(void* data, const Ray& ray, double nearLimit, double /*dist*/) {
    const Sphere& s = *static_cast<const Sphere*>(data);
    const Vector p = ray.origin + nearLimit * ray.direction - s.center;
    return Dot(p, p) > s.radius * s.radius ? 1 : 0;
}

// u once around the z axis, counter-clockwise seen from +z, starting at +x;
// v from the -z pole (0) to the +z pole (1).
void SphereUV(void* data, const Vector& position, const Vector& /*normal*/, UV& uv,
              Vector* dpdu, Vector* dpdv) {
    const Sphere& s = *static_cast<const Sphere*>(data);
    Vector d = position - s.center;
    VecUnit(d);
    double phi;
    if (d.z > 1)
        phi = M_PI;
    else if (d.z < -1)
        phi = 0;
    else
        phi = std::acos(-d.z);
    uv.v = phi / M_PI;
    if (std::fabs(uv.v) < EPSILON || std::fabs(uv.v - 1) < EPSILON) {
        uv.u = 0;
    } else {
        const double x = d.x / std::sin(phi);
        double theta;
        if (x > 1)
            theta = 0;
        else if (x < -1)
            theta = 0.5;
        else
            theta = std::acos(x) / (2 * M_PI);
        uv.u = d.y > 0 ? theta : 1 - theta;
    }
    if (dpdu) {
        *dpdu = Vector(-d.y, d.x, 0);
        VecUnit(*dpdu);
        if (dpdv) VecUnitCross(d, *dpdu, *dpdv);
    }
}

void SphereBounds(void* data, Bounds& out) {
    const Sphere& s = *static_cast<const Sphere*>(data);
    const Vector r(s.radius, s.radius, s.radius);
    out.low = s.center - r;
    out.high = s.center + r;
}

}  // namespace

const ObjectMethods* SphereMethods() {
    static const ObjectMethods table{
        .name = SphereName,
        .intersect = SphereIntersect,
        .normal = SphereNormal,
        .entersAt = SphereEnters,
        .uv = SphereUV,
        .stats = CountersOf<counters>,
        .bounds = SphereBounds,
        .methods = SphereMethods,
        .boxFirst = true,
        .isSolid = true,
    };
    return &table;
}

Sphere* SphereCreate(double radius, const Vector& center) {
    if (!std::isfinite(radius) || !VecFinite(center)) {
        ReportError("Sphere with a radius or centre that is not a finite number.\n");
        return nullptr;
    }
    if (radius < EPSILON) {
        ReportMessage(MSG_WARNING, "Degenerate sphere.\n");
        return nullptr;
    }
    return AllocPermanentObject<Sphere>(Sphere{radius, center});
}
