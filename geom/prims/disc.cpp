#include "geom/prims/disc.h"

#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* DiscName() { return "disc"; }

// The plane of the disc between the limits (both accepted), then within the rim
// (the rim itself counts). A NaN distance fails the limit test.
int DiscIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Disc& disc = *static_cast<const Disc*>(data);
    counters.Test();
    const double s = Dot(disc.normal, ray.direction);
    if (!(std::fabs(s) >= EPSILON)) return 0;
    const double t = (disc.d - Dot(disc.normal, ray.origin)) / s;
    if (!(t >= nearLimit && t <= farLimit)) return 0;
    const Vector q = ray.origin + t * ray.direction - disc.center;
    if (!(Dot(q, q) <= disc.radiusSq)) return 0;
    farLimit = t;
    counters.Hit();
    return 1;
}

int DiscNormal(void* data, const Vector& /*position*/, Vector& normal, Vector& geomNormal) {
    normal = geomNormal = static_cast<const Disc*>(data)->normal;
    return 0;
}

// u around the centre (0 toward +x, 0.25 toward +y), v from the centre (0) to
// the rim (1).
void DiscUV(void* data, const Vector& position, const Vector& normal, UV& uv, Vector* dpdu,
            Vector* dpdv) {
    const Disc& disc = *static_cast<const Disc*>(data);
    const Vector q = position - disc.center;
    if (Dot(q, q) < EPSILON) {
        uv.u = uv.v = 0;
        return;
    }
    const double rho = Length(q);
    uv.v = rho / std::sqrt(disc.radiusSq);
    const double x = q.x / rho;
    // Rounding may take the cosine a little past +-1.
    if (x > 1)
        uv.u = 0;
    else if (x < -1)
        uv.u = 0.5;
    else
        uv.u = std::acos(x) / (2 * M_PI);
    if (q.y < 0) uv.u = 1 - uv.u;
    if (dpdu) {
        *dpdu = Cross(q, normal);
        if (dpdv) *dpdv = q;
    }
}

// The tight box of the disc: along each axis the rim reaches r sqrt(1 - n_i^2).
void DiscBounds(void* data, Bounds& out) {
    const Disc& disc = *static_cast<const Disc*>(data);
    const double r = std::sqrt(disc.radiusSq);
    for (int i = 0; i < 3; i++) {
        const double n = disc.normal[i];
        const double e = r * std::sqrt(std::fmax(0.0, 1 - n * n));
        out.low[i] = disc.center[i] - e;
        out.high[i] = disc.center[i] + e;
    }
}

}  // namespace

const ObjectMethods* DiscMethods() {
    static const ObjectMethods table{
        .name = DiscName,
        .intersect = DiscIntersect,
        .normal = DiscNormal,
        .uv = DiscUV,
        .stats = CountersOf<counters>,
        .bounds = DiscBounds,
        .methods = DiscMethods,
        .boxFirst = false,
        .isSolid = false,
    };
    return &table;
}

Disc* DiscCreate(double radius, const Vector& center, Vector& normal) {
    if (!AllFinite(radius, center, normal)) {
        ReportError("Disc with a radius, centre or normal that is not a finite number.\n");
    }
    // A radius whose square overflows makes no disc either.
    if (radius < EPSILON || !std::isfinite(radius * radius)) {
        ReportMessage(MSG_WARNING, "Degenerate disc.\n");
        return nullptr;
    }
    if (!UnitLength(normal)) {
        ReportMessage(MSG_WARNING, "Degenerate disc normal.\n");
        return nullptr;
    }
    return AllocObject<Disc>(Disc{radius * radius, Dot(center, normal), normal, center});
}
