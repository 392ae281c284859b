// The blob: the iso-surface where a sum of soft spherical fields reaches a
// threshold. An element with centre c, radius of influence r and strength s
// adds s (1 - d^2/r^2)^2 at squared distance d^2 < r^2 from c, nothing beyond.
#pragma once

#include <cstdint>

#include "geom/object.h"
#include "geom/vector.h"

// One element as the scene writes it.
struct BlobBall {
    double strength;
    double radius;
    Vector center;
};

// One element as the intersection uses it: the field at d^2 < r2 is
// c4 d^4 + c2 d^2 + c0.
struct BlobElement {
    double r2;
    double c4;  // s / r^4
    double c2;  // -2 s / r^2
    double c0;  // s
    Vector center;
};

// Where a ray enters (kind 1) or leaves (kind 0) an element's sphere of
// influence; poly is the summed field, as a polynomial in the ray distance
// (constant term first), of the elements active on the stretch starting here.
struct BlobBoundary {
    int32_t kind;
    int32_t element;
    double dist;
    double poly[5];
};

struct Blob {
    double threshold;
    int32_t count;          // at least 1
    BlobElement* elements;  // in the order received
};

// The blob type's table ("blob"; box test first; solid).
const ObjectMethods* BlobMethods();

// A blob of the count elements (the scene's list, last written first), or null
// with a warning: "blob field not correct." for no elements, "Degenerate
// metaball in blob (sr)." for a strength or radius below 1e-5, and a warning of
// its own for an element too large to work with. A threshold or element that is
// not a finite number ends the run with an error.
Blob* BlobCreate(double threshold, const BlobBall* balls, int count);
