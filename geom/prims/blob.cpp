#include "geom/prims/blob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geom/counters.h"
#include "geom/prims/finite.h"
#include "geom/roots.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* BlobName() {
    return "blob";
}

double Horner(const double poly[5], double x) {
    return (((poly[4] * x + poly[3]) * x + poly[2]) * x + poly[1]) * x + poly[0];
}

// The first x in [-1, 1] where the quartic (constant term first) changes sign,
// from its values at BLOB_SAMPLES + 1 evenly spaced points; false when none of
// them differ in sign.
constexpr int BLOB_SAMPLES = 16;
bool FirstSignChange(const double poly[5], double& x) {
    double lo = -1, fLo = Horner(poly, lo);
    for (int i = 1; i <= BLOB_SAMPLES; i++) {
        double hi = -1 + 2.0 * i / BLOB_SAMPLES;
        const double fHi = Horner(poly, hi);
        if ((fLo < 0) != (fHi < 0)) {
            for (int k = 0; k < 60 && hi - lo > 1e-15; k++) {
                const double m = 0.5 * (lo + hi), fm = Horner(poly, m);
                if ((fm < 0) == (fLo < 0)) {
                    lo = m;
                    fLo = fm;
                } else {
                    hi = m;
                }
            }
            x = 0.5 * (lo + hi);
            return true;
        }
        lo = hi;
        fLo = fHi;
    }
    return false;
}

// The surface points along the ray: on each stretch between two boundaries where
// the same elements are active, the roots of one quartic. The first stretch in
// ray order with a root beyond nearLimit gives the hit.
// The boundaries of one ray and their order by distance: the calling thread's
// own, as long as the largest blob it has met needs (the record is shared by
// every thread). They grow once per thread, not per ray.
struct BlobScratch {
    std::vector<BlobBoundary> boundaries;
    std::vector<BlobBoundary*> order;
};
thread_local BlobScratch tScratch;

int MetaInt(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Blob& blob = *static_cast<const Blob*>(data);
    BlobScratch& scratch = tScratch;
    const size_t need = 2 * static_cast<size_t>(blob.count);
    if (scratch.boundaries.size() < need) {
        scratch.boundaries.resize(need);
        scratch.order.resize(need);
    }
    BlobBoundary* boundaries = scratch.boundaries.data();
    counters.Test();
    if (!VecFinite(ray.origin) || !VecFinite(ray.direction) || !std::isfinite(nearLimit)) return 0;
    int n = 0;
    for (int i = 0; i < blob.count; i++) {
        const BlobElement& e = blob.elements[i];
        const Vector delta = e.center - ray.origin;
        const double b = Dot(delta, ray.direction);
        const double disc = b * b - Dot(delta, delta) + e.r2;
        if (!(disc > 0)) continue;
        const double q = std::sqrt(disc);
        const double entry = std::max(b - q, nearLimit);
        const double exit = b + q;
        if (!(exit > entry)) continue;
        boundaries[n] = BlobBoundary{1, i, entry, {0, 0, 0, 0, 0}};
        boundaries[n + 1] = BlobBoundary{0, i, exit, {0, 0, 0, 0, 0}};
        scratch.order[n] = &boundaries[n];
        scratch.order[n + 1] = &boundaries[n + 1];
        n += 2;
    }
    if (n == 0) return 0;
    BlobBoundary** order = scratch.order.data();
    if (n == 2) {
        if (order[1]->dist < order[0]->dist) std::swap(order[0], order[1]);
    } else {
        std::sort(order, order + n,
                  [](const BlobBoundary* a, const BlobBoundary* b) { return a->dist < b->dist; });
    }
    if (order[0]->kind != 1) ReportMessage(MSG_WARNING, "MetaInt sanity check FAILED!\n");

    // The fields are written as polynomials in s = t - tRef, the distance past
    // the first boundary, so that their coefficients stay of the blob's own
    // scale however far away the ray starts.
    const double tRef = order[0]->dist;
    const Vector ref = ray.origin + tRef * ray.direction;
    int active = 0;
    double strength = 0;  // the sum of the active elements' strengths
    for (int j = 0; j < n; j++) {
        BlobBoundary& p = *order[j];
        const BlobElement& e = blob.elements[p.element];
        if (p.kind == 1) {
            // The element's field along the ray, constant term first.
            const Vector w = ref - e.center;
            const double m = Dot(w, w);
            const double b = Dot(w, ray.direction);
            const double field[5] = {e.c0 + e.c2 * m + e.c4 * m * m, 2 * b * (e.c2 + 2 * e.c4 * m),
                                     e.c2 + 2 * e.c4 * (m + 2 * b * b), 4 * e.c4 * b, e.c4};
            for (int k = j; k < n; k++) {
                BlobBoundary& q = *order[k];
                if (q.kind == 0 && q.element == p.element) break;
                for (int c = 0; c < 5; c++) q.poly[c] += field[c];
            }
            active++;
            strength += e.c0;
        } else {
            active--;
            strength -= e.c0;
        }
        if (j + 1 == n) return 0;
        const BlobBoundary& next = *order[j + 1];
        if (active <= 0 || p.dist == next.dist) continue;
        // Each field is at most its strength: where their sum stays at or below
        // the threshold the surface is at most touched, never crossed.
        if (strength <= blob.threshold) continue;

        // Solved in x over the stretch itself, t = tRef + mid + half x with x
        // from -1 to 1: the closed-form solver's tests for zero are absolute,
        // so it is given a quartic whose roots are of the order of 1.
        const double mid = 0.5 * (p.dist + next.dist) - tRef;
        const double half = 0.5 * (next.dist - p.dist);
        if (!(half > 1e-30)) continue;
        double poly[5];
        std::copy(p.poly, p.poly + 5, poly);
        poly[0] -= blob.threshold;
        for (int i = 0; i < 4; i++)  // P(mid + y), by repeated synthetic division
            for (int k = 3; k >= i; k--) poly[k] += mid * poly[k + 1];
        double scale = half;
        for (int k = 1; k < 5; k++, scale *= half) poly[k] *= scale;
        if (poly[4] == 0) continue;  // the stretch is too short to tell apart
        double roots[4];
        const int count = QuarticRoots(poly, roots);
        // The smallest root of the stretch beyond nearLimit: a root at or before
        // nearLimit (the surface the ray starts on) must not hide a later one.
        bool found = false;
        double candidate = 0;
        for (int r = 0; r < count; r++) {
            const double t = tRef + mid + half * roots[r];
            if (t >= p.dist - 1e-5 && t <= next.dist + 1e-5 && t > nearLimit &&
                (!found || t < candidate)) {
                candidate = t;
                found = true;
            }
        }
        // The closed-form solver can lose a pair of close roots to rounding (a
        // threshold far below the strengths puts the surface just inside the
        // spheres of influence): where it finds none, the first change of sign
        // of the quartic over the stretch is looked for and narrowed down.
        if (!found) {
            double x;
            if (FirstSignChange(poly, x)) {
                const double t = tRef + mid + half * x;
                if (t > nearLimit) {
                    candidate = t;
                    found = true;
                }
            }
        }
        if (found && candidate < farLimit) {
            farLimit = candidate;
            counters.Hit();
            return 1;
        }
    }
    return 0;
}

// The negative gradient of the summed field: away from the centres.
int BlobNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const Blob& blob = *static_cast<const Blob*>(data);
    Vector n(0, 0, 0);
    for (int i = 0; i < blob.count; i++) {
        const BlobElement& e = blob.elements[i];
        const Vector d = position - e.center;
        const double d2 = Dot(d, d);
        if (d2 <= e.r2) n += -2 * (2 * e.c4 * d2 + e.c2) * d;
    }
    VecUnit(n);
    normal = n;
    geomNormal = n;
    return 0;
}

void BlobBounds(void* data, Bounds& out) {
    const Blob& blob = *static_cast<const Blob*>(data);
    for (int i = 0; i < blob.count; i++) {
        const BlobElement& e = blob.elements[i];
        const double r = std::sqrt(e.r2);
        const Vector low = e.center - Vector(r, r, r), high = e.center + Vector(r, r, r);
        if (i == 0) {
            out.low = low;
            out.high = high;
        } else {
            out.low = Vector(std::min(out.low.x, low.x), std::min(out.low.y, low.y),
                             std::min(out.low.z, low.z));
            out.high = Vector(std::max(out.high.x, high.x), std::max(out.high.y, high.y),
                              std::max(out.high.z, high.z));
        }
    }
}

}  // namespace

const ObjectMethods* BlobMethods() {
    static const ObjectMethods table{
        .name = BlobName,
        .intersect = MetaInt,
        .normal = BlobNormal,
        .stats = CountersOf<counters>,
        .bounds = BlobBounds,
        .methods = BlobMethods,
        .boxFirst = true,
        .isSolid = true,
    };
    return &table;
}

Blob* BlobCreate(double threshold, const BlobBall* balls, int count) {
    if (!std::isfinite(threshold))
        ReportError("Blob with a threshold that is not a finite number.\n");
    for (int i = 0; i < count; i++) {
        if (!std::isfinite(balls[i].strength) || !std::isfinite(balls[i].radius) ||
            !VecFinite(balls[i].center)) {
            ReportError("Blob with a strength, radius or centre that is not a finite number.\n");
        }
    }
    if (count < 1) {
        ReportMessage(MSG_WARNING, "blob field not correct.\n");
        return nullptr;
    }
    // Every element is checked before anything is allocated for the blob.
    for (int i = 0; i < count; i++) {
        const double s = balls[i].strength, r = balls[i].radius;
        if (s < 1e-5 || r < 1e-5) {
            ReportMessage(MSG_WARNING, "Degenerate metaball in blob (sr).\n");
            return nullptr;
        }
        // Its field must stay a quartic in ordinary numbers along any ray.
        const double r2 = r * r;
        if (!std::isfinite(r2 * r2) || !std::isfinite(2 * s / r2) || !(s / (r2 * r2) > 0)) {
            ReportMessage(MSG_WARNING,
                          "Metaball in blob with strength %g and radius %g is out of range.\n", s,
                          r);
            return nullptr;
        }
    }
    BlobElement* elements = static_cast<BlobElement*>(AllocBytes(sizeof(BlobElement) * count));
    for (int i = 0; i < count; i++) {
        const double s = balls[i].strength, r = balls[i].radius;
        BlobElement& e = elements[i];
        e.r2 = r * r;
        e.c0 = s;
        e.c2 = -2 * s / e.r2;
        e.c4 = s / (e.r2 * e.r2);
        e.center = balls[i].center;
    }
    Blob* blob = AllocObject<Blob>();
    blob->threshold = threshold;
    blob->count = count;
    blob->elements = elements;
    return blob;
}
