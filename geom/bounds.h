// Axis-aligned bounding boxes.
#pragma once

#include <cmath>
#include <cstdio>

#include "geom/matrix.h"
#include "geom/ray.h"
#include "geom/vector.h"

// Low corner then high corner. A box is empty when high.x < low.x; an empty box
// stands for "unbounded" (infinite types such as the plane report one).
struct Bounds {
    Vector low{HUGE_DIST, HUGE_DIST, HUGE_DIST};
    Vector high{-HUGE_DIST, -HUGE_DIST, -HUGE_DIST};
};

inline bool BoundsIsEmpty(const Bounds& b) { return b.high.x < b.low.x; }
// True when p lies strictly outside b on some axis, or is not a point at all (a
// NaN coordinate), so that such a ray is given to BoundsRayTest and missed.
inline bool BoundsOutside(const Bounds& b, const Vector& p) {
    return !(p.x >= b.low.x && p.x <= b.high.x && p.y >= b.low.y && p.y <= b.high.y &&
             p.z >= b.low.z && p.z <= b.high.z);
}

void BoundsMakeEmpty(Bounds& b);
void BoundsAssign(const Bounds& from, Bounds& into);
// b grows to hold other (component-wise min of lows, max of highs).
void BoundsGrow(Bounds& b, const Bounds& other);
// Moves every face of a non-empty box out by pad.
void BoundsPad(Bounds& b, double pad);
// b becomes the tight box around b carried through m; an empty box stays empty.
void BoundsThroughMatrix(const Matrix& m, Bounds& b);
// The ray against the box over (nearLimit, farLimit): the entry distance, or the
// exit distance when the ray starts inside. Succeeds (1, farLimit lowered to the
// distance) only when that distance is strictly below the incoming farLimit. A
// ray or box with a NaN coordinate is a miss.
int BoundsRayTest(const Ray& ray, const Bounds& b, double nearLimit, double& farLimit);
// A ray made ready for many box tests in one space (an aggregate tests all its
// children's boxes with one): the reciprocal of its direction, computed once, and
// the point where it starts, origin + nearLimit * direction.
struct BoxRay {
    Vector origin;
    Vector inverse;   // 1 / direction, per axis
    Vector start;     // origin + nearLimit * direction, as the driver computes it
    bool exact;       // a zero, tiny or non-finite component: BoxRayMayHit falls
                      // back to BoundsRayTest for this ray
};

void BoxRayInit(BoxRay& br, const Ray& ray, double nearLimit);

// The fast cull: false only when the ray surely misses the box over
// (nearLimit, farLimit). Multiplies by the reciprocal direction, with no
// division and no branch per axis. It answers as BoundsRayTest does, except that
// it leans to "may hit" by a few parts in 10^12 of the distances, so rounding
// never drops a box that the exact test would keep; a box so kept is then
// simply intersected. Gives no distance: where the entry distance decides
// anything, BoundsRayTest gives the exact one. b must not be empty.
inline bool BoxRayMayHit(const BoxRay& br, const Ray& ray, const Bounds& b, double nearLimit,
                         double farLimit) {
    if (br.exact) {
        double limit = farLimit;
        return BoundsRayTest(ray, b, nearLimit, limit) != 0;
    }
    const double ax = (b.low.x - br.origin.x) * br.inverse.x;
    const double bx = (b.high.x - br.origin.x) * br.inverse.x;
    const double ay = (b.low.y - br.origin.y) * br.inverse.y;
    const double by = (b.high.y - br.origin.y) * br.inverse.y;
    const double az = (b.low.z - br.origin.z) * br.inverse.z;
    const double bz = (b.high.z - br.origin.z) * br.inverse.z;
    // Entry and exit per axis, then the interval they leave of (nearLimit, farLimit).
    const double nx = ax < bx ? ax : bx, fx = ax < bx ? bx : ax;
    const double ny = ay < by ? ay : by, fy = ay < by ? by : ay;
    const double nz = az < bz ? az : bz, fz = az < bz ? bz : az;
    double tmin = nx > ny ? nx : ny;
    tmin = nz > tmin ? nz : tmin;
    tmin = nearLimit > tmin ? nearLimit : tmin;
    double tmax = fx < fy ? fx : fy;
    tmax = fz < tmax ? fz : tmax;
    tmax = farLimit < tmax ? farLimit : tmax;
    return tmin <= tmax + (std::fabs(tmin) + std::fabs(tmax)) * 0x1p-40;
}

// "\tX: %f to %f\n" and the same for Y and Z.
void BoundsWrite(const Bounds& b, FILE* stream);
