// Axis-aligned bounding boxes.
#pragma once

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
// "\tX: %f to %f\n" and the same for Y and Z.
void BoundsWrite(const Bounds& b, FILE* stream);
