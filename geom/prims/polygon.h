// The planar polygon primitive: three or more vertices, tested by a winding
// number in the plane of projection, so concave and self-overlapping outlines
// work.
#pragma once

#include <cstdint>
#include "geom/object.h"
#include "geom/vector.h"

struct Polygon {
    Vector normal;               // unit plane normal (Newell's method)
    double d;                    // plane constant: normal . first vertex
    uint8_t index;               // dominant axis of the normal; tested in the other two
    Vector* points;              // the vertices in the order written (counted memory)
    int npoints;                 // at least 3
};

// The polygon type's table ("polygon"; box test first; not solid).
const ObjectMethods* PolygonMethods();

// A polygon record for ObjectCreate from count vertices in the order written,
// with the normal turned over when flip is set, or null: "Degenerate polygon." for
// fewer than 3 vertices or a zero normal (collinear or coincident vertices),
// A coordinate that is NaN or infinite ends the run with the error "Polygon with a
// vertex that is not a finite number."
Polygon* PolygonCreate(const Vector* vertices, int count, bool flip);
