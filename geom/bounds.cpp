#include "geom/bounds.h"

#include <algorithm>
#include <cmath>

void BoundsMakeEmpty(Bounds& b) { b = Bounds{}; }

void BoundsAssign(const Bounds& from, Bounds& into) { into = from; }

void BoundsGrow(Bounds& b, const Bounds& other) {
    for (int i = 0; i < 3; i++) {
        b.low[i] = std::min(b.low[i], other.low[i]);
        b.high[i] = std::max(b.high[i], other.high[i]);
    }
}

void BoundsPad(Bounds& b, double pad) {
    if (BoundsIsEmpty(b)) return;
    for (int i = 0; i < 3; i++) {
        b.low[i] -= pad;
        b.high[i] += pad;
    }
}

void BoundsThroughMatrix(const Matrix& m, Bounds& b) {
    if (BoundsIsEmpty(b)) return;
    Bounds r;
    for (int j = 0; j < 3; j++) {
        r.low[j] = m.t[j];
        r.high[j] = m.t[j];
        for (int i = 0; i < 3; i++) {
            double a = m.m[i][j] * b.low[i];
            double c = m.m[i][j] * b.high[i];
            r.low[j] += std::min(a, c);
            r.high[j] += std::max(a, c);
        }
    }
    b = r;
}

int BoundsRayTest(const Ray& ray, const Bounds& b, double nearLimit, double& farLimit) {
    double tmin = nearLimit, tmax = farLimit;
    for (int i = 0; i < 3; i++) {
        double o = ray.origin[i], d = ray.direction[i];
        double nearT, farT;
        if (d < 0) {
            farT = (b.low[i] - o) / d;
            nearT = (b.high[i] - o) / d;
        } else if (d > 0) {
            farT = (b.high[i] - o) / d;
            nearT = (b.low[i] - o) / d;
        } else if (d == 0) {
            if (!(o >= b.low[i] && o <= b.high[i])) return 0;
            continue;
        } else {
            return 0;  // a NaN direction meets nothing
        }
        // Written so that a NaN (from the origin or the box) is a miss, never a
        // distance.
        if (!(farT >= tmin)) return 0;
        tmax = std::min(tmax, farT);
        if (nearT >= tmin) {
            tmin = nearT;
            if (tmin > tmax) return 0;
        } else if (std::isnan(nearT)) {
            return 0;
        }
    }
    // Still at nearLimit: the ray starts inside the box and the answer is its exit.
    double t = tmin == nearLimit ? tmax : tmin;
    if (t < farLimit) {
        farLimit = t;
        return 1;
    }
    return 0;
}

void BoxRayInit(BoxRay& br, const Ray& ray, double nearLimit) {
    // The components are read one by one: a ray is mostly written just before
    // (a direction normalised component by component), and reading two of them
    // in one wide load would wait for both stores to retire.
    const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    br.origin = Vector(ox, oy, oz);
    br.start = Vector(ox + nearLimit * dx, oy + nearLimit * dy, oz + nearLimit * dz);
    // One division for the three reciprocals: 1/x = yz/(xyz) and so on. Each is
    // a few units in the last place off the divided one, far inside the margin of
    // BoxRayMayHit. A product so small that it loses digits (or is 0) takes the
    // exact test.
    const double yz = dy * dz, xyz = dx * yz;
    const double r = 1 / xyz;
    br.inverse = Vector(yz * r, dx * dz * r, dx * dy * r);
    // A zero component (an axis-parallel ray) makes the reciprocal infinite and
    // 0 * infinity a NaN; a NaN anywhere must be a miss. Such rays take the exact
    // test; for all others every product above is a number or an infinity.
    br.exact = !(std::fabs(xyz) >= 1e-200 && VecFinite(br.inverse) && VecFinite(br.origin) &&
                 std::isfinite(nearLimit));
}

void BoundsWrite(const Bounds& b, FILE* stream) {
    std::fprintf(stream, "\tX: %f to %f\n", b.low.x, b.high.x);
    std::fprintf(stream, "\tY: %f to %f\n", b.low.y, b.high.y);
    std::fprintf(stream, "\tZ: %f to %f\n", b.low.z, b.high.z);
}
