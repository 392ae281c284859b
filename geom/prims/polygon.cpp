#include "geom/prims/polygon.h"

#include <cmath>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* PolygonName() { return "polygon"; }

// The two coordinates of the plane of projection.
struct Point2 {
    double u, v;
};

Point2 Project(const Vector& p, int index) {
    switch (index) {
        case 0: return {p.y, p.z};
        case 1: return {p.x, p.z};
        default: return {p.x, p.y};
    }
}

// Quadrant of q around the point p, counter-clockwise from the upper right; a
// vertex on p's row or column counts as above or to the right.
int Quadrant(const Point2& q, const Point2& p) {
    if (q.u >= p.u) return q.v >= p.v ? 0 : 3;
    return q.v >= p.v ? 1 : 2;
}

// The plane between the limits (both accepted), then a winding count of the
// outline around the projected hit point in quarter turns: any turn inside.
int PolygonIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Polygon& poly = *static_cast<const Polygon*>(data);
    counters.Test();
    const double s = Dot(poly.normal, ray.direction);
    if (!(std::fabs(s) >= EPSILON)) return 0;
    const double t = (poly.d - Dot(poly.normal, ray.origin)) / s;
    if (!(t >= nearLimit && t <= farLimit)) return 0;
    const Point2 p = Project(ray.origin + t * ray.direction, poly.index);
    Point2 prev = Project(poly.points[poly.npoints - 1], poly.index);
    int prevQuad = Quadrant(prev, p);
    int winding = 0;
    for (int i = 0; i < poly.npoints; i++) {
        const Point2 cur = Project(poly.points[i], poly.index);
        const int quad = Quadrant(cur, p);
        const int step = (quad - prevQuad + 4) % 4;
        if (step == 1) {
            winding += 1;
        } else if (step == 3) {
            winding -= 1;
        } else if (step == 2) {
            // Across the point: the side of the edge it passes decides the sense.
            if ((p.v - prev.v) * (prev.u - cur.u) < (prev.v - cur.v) * (p.u - prev.u))
                winding += 2;
            else
                winding -= 2;
        }
        prev = cur;
        prevQuad = quad;
    }
    if (winding == 0) return 0;
    farLimit = t;
    counters.Hit();
    return 1;
}

int PolygonNormal(void* data, const Vector& /*position*/, Vector& normal, Vector& geomNormal) {
    normal = geomNormal = static_cast<const Polygon*>(data)->normal;
    return 0;
}

void PolygonUV(void* /*data*/, const Vector& position, const Vector& /*normal*/, UV& uv,
               Vector* dpdu, Vector* dpdv) {
    uv.u = position.x;
    uv.v = position.y;
    if (dpdu) {
        *dpdu = Vector(1, 0, 0);
        if (dpdv) *dpdv = Vector(0, 1, 0);
    }
}

// The vertices, and each vertex carried along the dominant axis onto the plane:
// hits lie on the plane over the outline, so for vertices that are not quite in
// one plane the box must hold where the plane passes over them too.
void PolygonBounds(void* data, Bounds& out) {
    const Polygon& poly = *static_cast<const Polygon*>(data);
    const int w = poly.index;
    out.low = out.high = poly.points[0];
    for (int k = 0; k < poly.npoints; k++) {
        Vector onPlane = poly.points[k];
        onPlane[w] += (poly.d - Dot(poly.normal, onPlane)) / poly.normal[w];
        for (const Vector& p : {poly.points[k], onPlane}) {
            for (int i = 0; i < 3; i++) {
                out.low[i] = std::fmin(out.low[i], p[i]);
                out.high[i] = std::fmax(out.high[i], p[i]);
            }
        }
    }
}

}  // namespace

const ObjectMethods* PolygonMethods() {
    static const ObjectMethods table{
        .name = PolygonName,
        .intersect = PolygonIntersect,
        .normal = PolygonNormal,
        .uv = PolygonUV,
        .stats = CountersOf<counters>,
        .bounds = PolygonBounds,
        .methods = PolygonMethods,
        .boxFirst = true,
        .isSolid = false,
    };
    return &table;
}

Polygon* PolygonCreate(const Vector* vertices, int count, bool flip) {
    if (count < 3) {
        ReportMessage(MSG_WARNING, "Degenerate polygon.\n");
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        if (!IsFinite(vertices[i])) {
            ReportError("Polygon with a vertex that is not a finite number.\n");
        }
    }
    // Newell's method: twice the projected areas on the three axis planes.
    Vector n;
    for (int i = 0; i < count; i++) {
        const Vector& prev = vertices[i == 0 ? count - 1 : i - 1];
        const Vector& cur = vertices[i];
        n.x += (prev.y - cur.y) * (prev.z + cur.z);
        n.y += (prev.z - cur.z) * (prev.x + cur.x);
        n.z += (prev.x - cur.x) * (prev.y + cur.y);
    }
    if (!UnitLength(n)) {
        ReportMessage(MSG_WARNING, "Degenerate polygon.\n");
        return nullptr;
    }
    if (flip) n = -n;
    Polygon* poly = AllocObject<Polygon>();
    poly->normal = n;
    poly->d = Dot(n, vertices[0]);
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const double most = std::fmax(ax, std::fmax(ay, az));
    poly->index = ax == most ? 0 : ay == most ? 1 : 2;
    poly->points = static_cast<Vector*>(AllocBytes(sizeof(Vector) * static_cast<size_t>(count)));
    for (int i = 0; i < count; i++) poly->points[i] = vertices[i];
    poly->npoints = count;
    return poly;
}
