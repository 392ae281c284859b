#include "geom/prims/triangle.h"

#include <algorithm>
#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* TriangleName() { return "triangle"; }

// The row of the cross-product matrix of e that gives component k of e x P.
Vector CrossRow(const Vector& e, int k) {
    switch (k) {
        case 0: return {0, -e.z, e.y};
        case 1: return {e.z, 0, -e.x};
        default: return {-e.y, e.x, 0};
    }
}

double Weight(const Triangle& tri, int k, const Vector& p) {
    return Dot(tri.weightPlane[k], p) - tri.weightOffset[k];
}

struct Weights {
    double b1, b2, b3;  // of p1, p2, p3
};

Weights WeightsAt(const Triangle& tri, const Vector& p) {
    return {Weight(tri, 0, p), Weight(tri, 1, p), Weight(tri, 2, p)};
}


// The plane between the limits (both accepted), then the three barycentric
// weights each in [0, 1]: edges and vertices belong to the triangle. A NaN
// distance or weight fails its test.
int TriangleIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Triangle& tri = *static_cast<const Triangle*>(data);
    counters.Test();
    const double s = Dot(tri.normal, ray.direction);
    if (!(std::fabs(s) >= EPSILON)) return 0;
    const double t = (tri.d - Dot(tri.normal, ray.origin)) / s;
    if (!(t >= nearLimit && t <= farLimit)) return 0;
    // The three weights add up to 1, so when none is negative none exceeds 1
    // either, and the third is what the other two leave.
    const Vector p = ray.origin + t * ray.direction;
    const double b1 = Weight(tri, 0, p);
    if (!(b1 >= 0)) return 0;
    const double b2 = Weight(tri, 1, p);
    if (!(b2 >= 0 && b1 + b2 <= 1)) return 0;
    farLimit = t;
    counters.Hit();
    return 1;
}

// The weights come from the position itself, so the answer does not depend on
// which ray met the triangle last.
int TriangleNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Triangle& tri = *static_cast<const Triangle*>(data);
    geomNormal = tri.normal;
    if (!tri.smooth) {
        normal = tri.normal;
        return 0;
    }
    const Weights w = WeightsAt(tri, position);
    normal = w.b1 * tri.vnorm[0] + w.b2 * tri.vnorm[1] + w.b3 * tri.vnorm[2];
    // Vertex normals that cancel out leave no direction: the face stands in.
    if (VecUnit(normal) == 0) normal = tri.normal;
    return 1;
}

// With vertex pairs, the pairs interpolated; without, p1 maps to (0, 0), p2 to
// (1, 0) and p3 to (0, 1).
void TriangleUV(void* data, const Vector& position, const Vector& /*normal*/, UV& uv,
                Vector* dpdu, Vector* dpdv) {
    const Triangle& tri = *static_cast<const Triangle*>(data);
    Weights w = WeightsAt(tri, position);
    const double sum = w.b1 + w.b2 + w.b3;
    if (sum > 0) {
        w.b1 /= sum;
        w.b2 /= sum;
        w.b3 /= sum;
    }
    if (dpdu) {
        if (tri.uvs) {
            *dpdu = *tri.dpdu;
            if (dpdv) *dpdv = *tri.dpdv;
        } else {
            // Along the edge from p1 (u = 0) to p2 (u = 1).
            *dpdu = tri.p2 - tri.p1;
            VecUnit(*dpdu);
            if (dpdv) {
                *dpdv = tri.p1 - position;
                VecUnit(*dpdv);
            }
        }
    }
    if (tri.uvs) {
        uv.u = w.b1 * tri.uvs[0].u + w.b2 * tri.uvs[1].u + w.b3 * tri.uvs[2].u;
        uv.v = w.b1 * tri.uvs[0].v + w.b2 * tri.uvs[1].v + w.b3 * tri.uvs[2].v;
    } else {
        uv.v = w.b3;
        uv.u = std::fabs(1 - uv.v) < EPSILON ? 0 : w.b2 / (w.b1 + w.b2);
    }
}

void TriangleBounds(void* data, Bounds& out) {
    const Triangle& tri = *static_cast<const Triangle*>(data);
    for (int i = 0; i < 3; i++) {
        out.low[i] = std::fmin(tri.p1[i], std::fmin(tri.p2[i], tri.p3[i]));
        out.high[i] = std::fmax(tri.p1[i], std::fmax(tri.p2[i], tri.p3[i]));
    }
}

// One half of TriangleUVBasis: the direction along which coordinate `a` of the
// pairs stays constant and coordinate `b` grows.
Vector ConstantDirection(const Vector p[3], const double a[3], const double b[3]) {
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int i, int j) { return a[i] < a[j]; });
    const int lo = order[0], mid = order[1], hi = order[2];
    if (std::fabs(a[hi] - a[lo]) < EPSILON) return Vector(0, 0, 0);
    // The point of the lo-hi edge where `a` equals the mid vertex's.
    const double w = (a[mid] - a[lo]) / (a[hi] - a[lo]);
    const Vector q = w * p[hi] + (1 - w) * p[lo];
    const double bq = (1 - w) * b[lo] + w * b[hi];
    Vector dir = bq > b[mid] ? q - p[mid] : p[mid] - q;
    VecUnit(dir);
    return dir;
}

}  // namespace

void TriangleUVBasis(const Vector vertices[3], const UV uvs[3], Vector& dpdu, Vector& dpdv) {
    const double u[3] = {uvs[0].u, uvs[1].u, uvs[2].u};
    const double v[3] = {uvs[0].v, uvs[1].v, uvs[2].v};
    dpdv = ConstantDirection(vertices, u, v);
    dpdu = ConstantDirection(vertices, v, u);
}

const ObjectMethods* TriangleMethods() {
    static const ObjectMethods table{
        .name = TriangleName,
        .intersect = TriangleIntersect,
        .normal = TriangleNormal,
        .uv = TriangleUV,
        .stats = CountersOf<counters>,
        .bounds = TriangleBounds,
        .methods = TriangleMethods,
        .boxFirst = true,
        .isSolid = false,
    };
    return &table;
}

Triangle* TriangleCreate(int smooth, const Vector& p1, const Vector& p2, const Vector& p3,
                         Vector* nrm1, Vector* nrm2, Vector* nrm3, const UV* uv1, const UV* uv2,
                         const UV* uv3, bool flip) {
    const bool withUV = smooth && uv1 && uv2 && uv3;
    bool finite = AllFinite(p1, p2, p3);
    if (smooth) finite = finite && nrm1 && nrm2 && nrm3 && AllFinite(*nrm1, *nrm2, *nrm3);
    if (withUV)
        finite = finite && AllFinite(uv1->u, uv1->v, uv2->u, uv2->v, uv3->u, uv3->v);
    if (!finite) {
        ReportError("Triangle with a vertex, normal or (u, v) pair that is not a finite number.\n");
    }
    Vector e0 = p2 - p1, e1 = p3 - p2, e2 = p1 - p3;
    Vector c = Cross(e0, e1);
    Vector normal = c;
    if (!UnitLength(normal)) {
        ReportMessage(MSG_QUIET_WARNING, "Degenerate triangle.\n");
        return nullptr;
    }
    if (flip) normal = -normal;
    double d = Dot(normal, p1);
    Vector* vnorm = nullptr;
    if (smooth) {
        if (!UnitLength(*nrm1) || !UnitLength(*nrm2) || !UnitLength(*nrm3)) {
            ReportMessage(MSG_WARNING, "Degenerate vertex normal.\n");
            return nullptr;
        }
        vnorm = static_cast<Vector*>(AllocPermanent(3 * sizeof(Vector), alignof(Vector)));
        vnorm[0] = *nrm1;
        vnorm[1] = *nrm2;
        vnorm[2] = *nrm3;
        if (flip) {
            for (int i = 0; i < 3; i++) vnorm[i] = -vnorm[i];
        } else if (Dot(*nrm1, normal) < 0) {
            ReportMessage(MSG_QUIET_WARNING, "Inconsistant triangle normals.\n");
            normal = -normal;
            c = -c;
            d = -d;
            e0 = -e0;
            e1 = -e1;
            e2 = -e2;
        }
    }
    Triangle* tri = AllocPermanentObject<Triangle>();
    tri->normal = normal;
    tri->p1 = p1;
    tri->p2 = p2;
    tri->p3 = p3;
    tri->vnorm = vnorm;
    tri->d = d;
    tri->smooth = smooth ? 1 : 0;
    if (withUV) {
        tri->uvs = static_cast<UV*>(AllocBytes(3 * sizeof(UV)));
        tri->uvs[0] = *uv1;
        tri->uvs[1] = *uv2;
        tri->uvs[2] = *uv3;
        tri->dpdu = AllocObject<Vector>();
        tri->dpdv = AllocObject<Vector>();
        const Vector points[3] = {p1, p2, p3};
        TriangleUVBasis(points, tri->uvs, *tri->dpdu, *tri->dpdv);
    }
    const double ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z);
    tri->index = (ax > ay && az < ax) ? 0 : az < ay ? 1 : 2;
    const double scale = 1 / c[tri->index];
    const Vector* from[3] = {&p2, &p3, &p1};
    const Vector edge[3] = {e1 * scale, e2 * scale, e0 * scale};
    for (int k = 0; k < 3; k++) {
        tri->weightPlane[k] = CrossRow(edge[k], tri->index);
        tri->weightOffset[k] = Dot(tri->weightPlane[k], *from[k]);
    }
    return tri;
}
