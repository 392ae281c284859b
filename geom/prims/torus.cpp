#include "geom/prims/torus.h"

#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "geom/roots.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* TorusName() { return "torus"; }

// In canonical space, P(t) = O + tD lies on the torus when
// (|P|^2 + R^2 - r^2)^2 = 4 R^2 (P.x^2 + P.y^2), a monic quartic in t. The hit is
// its smallest root beyond the canonical nearLimit.
int TorusIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Torus& tor = *static_cast<const Torus*>(data);
    counters.Test();
    Ray local = ray;
    const double s = MatrixApplyRay(local, tor.trans.inverse);
    const Vector& d = local.direction;
    const double m = nearLimit * s;
    // The quartic is solved from the point of the ray nearest the centre (or from
    // the origin, when that point lies behind it): from far away its
    // coefficients grow with the fourth power of the distance and the roots
    // drown in rounding. The shift is added back to the roots.
    const double shift = std::fmax(0.0, -Dot(local.origin, d));
    const Vector o = local.origin + shift * d;
    const double k = Dot(o, o) + tor.RSq - tor.rSq;
    const double e = Dot(o, d);
    const double fourRSq = 4 * tor.RSq;
    const double c[5] = {
        k * k - fourRSq * (o.x * o.x + o.y * o.y),
        4 * e * k - 2 * fourRSq * (o.x * d.x + o.y * d.y),
        4 * e * e + 2 * k - fourRSq * (d.x * d.x + d.y * d.y),
        4 * e,
        1,
    };
    double roots[4];
    const int n = QuarticRoots(c, roots);
    if (n == 0) return 0;
    // A NaN root is never beyond m, so it is never taken.
    double t = 0;
    bool found = false;
    for (int i = 0; i < n; i++) {
        const double root = roots[i] + shift;
        if (root > m && (!found || root < t)) {
            t = root;
            found = true;
        }
    }
    const double dist = t / s;
    if (!(dist > nearLimit && dist < farLimit)) return 0;
    farLimit = dist;
    counters.Hit();
    return 1;
}

// Away from the nearest point of the tube's centre circle.
int TorusNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Torus& tor = *static_cast<const Torus*>(data);
    Vector p = position;
    MatrixApplyPoint(p, tor.trans.inverse);
    const double rho = std::sqrt(p.x * p.x + p.y * p.y);
    double qx = 0, qy = 0;
    if (rho > EPSILON) {
        qx = tor.R * p.x / rho;
        qy = tor.R * p.y / rho;
    }
    normal = Vector(p.x - qx, p.y - qy, p.z);
    normal = UnitNormalThrough(normal, tor.trans.inverse);
    geomNormal = normal;
    return 0;
}

// u once around the axis (0 at the canonical +x side, 0.25 at +y); v once around
// the tube (0 on the inner equator, 0.5 on the outer one, below the equator
// first).
void TorusUV(void* data, const Vector& position, const Vector& normal, UV& uv, Vector* dpdu,
             Vector* dpdv) {
    const Torus& tor = *static_cast<const Torus*>(data);
    Vector p = position;
    MatrixApplyPoint(p, tor.trans.inverse);
    const double rho = std::sqrt(p.x * p.x + p.y * p.y);
    // On the axis (only a spindle torus reaches it) every u is the same point.
    if (rho < EPSILON) {
        uv.u = 0;
    } else {
        const double c = p.x / rho;
        if (c > 1)
            uv.u = 0;
        else if (c < -1)
            uv.u = 0.5;
        else
            uv.u = std::acos(c) / (2 * M_PI);
        if (p.y < 0) uv.u = 1 - uv.u;
    }
    Vector du(-p.y, p.x, 0);
    MatrixApplyDir(du, tor.trans.forward);
    VecUnit(du);
    if (dpdu) *dpdu = du;
    const double w = (tor.R - rho) / tor.r;
    if (w > 1)
        uv.v = 0;
    else if (w < -1)
        uv.v = 0.5;
    else
        uv.v = std::acos(w) / (2 * M_PI);
    if (p.z > 0) uv.v = 1 - uv.v;
    // The normal and dpdu are both in object space already, so their cross
    // product needs no further transform.
    if (dpdv) {
        *dpdv = Cross(normal, du);
        VecUnit(*dpdv);
    }
}

void TorusBounds(void* data, Bounds& out) {
    const Torus& tor = *static_cast<const Torus*>(data);
    const double outer = tor.R + tor.r;
    out.low = Vector(-outer, -outer, -tor.r);
    out.high = Vector(outer, outer, tor.r);
    BoundsThroughMatrix(tor.trans.forward, out);
}

}  // namespace

const ObjectMethods* TorusMethods() {
    static const ObjectMethods table{
        .name = TorusName,
        .intersect = TorusIntersect,
        .normal = TorusNormal,
        .uv = TorusUV,
        .stats = CountersOf<counters>,
        .bounds = TorusBounds,
        .methods = TorusMethods,
        .boxFirst = true,
        .isSolid = true,
    };
    return &table;
}

Torus* TorusCreate(double R, double r, const Vector& center, const Vector& axis) {
    if (!AllFinite(R, r, center, axis)) {
        ReportError("Torus with a radius, centre or axis that is not a finite number.\n");
    }
    // The quartic's constant term holds the fourth powers of the radii, which
    // must not overflow.
    const double big = R + r;
    if (R < EPSILON || r < EPSILON || !std::isfinite(big * big * big * big)) {
        ReportMessage(MSG_WARNING, "Degenerate torus.\n");
        return nullptr;
    }
    Vector a = axis;
    if (!UnitLength(a)) {
        ReportMessage(MSG_WARNING, "Degenerate torus normal.\n");
        return nullptr;
    }
    Torus* tor = AllocObject<Torus>();
    tor->R = R;
    tor->r = r;
    tor->RSq = R * R;
    tor->rSq = r * r;
    tor->trans = Transform{};
    AxisFrameTransform(center, a, 1, 1, &tor->trans);
    return tor;
}
