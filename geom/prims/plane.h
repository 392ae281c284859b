// The infinite plane primitive. It has no bounds (an empty box), so aggregates
// keep it apart from their bounded children.
#pragma once

#include "geom/object.h"
#include "geom/vector.h"

struct Plane {
    Vector normal;  // unit normal
    Vector point;   // a point of the plane
    double d;       // normal . point
};

// The plane type's table ("plane"; no box test; not solid).
const ObjectMethods* PlaneMethods();

// A plane record for ObjectCreate through point with the given normal, or null:
// "Degenerate plane normal." (a warning) for a normal shorter than EPSILON or so
// long that its length overflows. A coordinate that is NaN or infinite ends the
// run with the error "Plane with a point or normal that is not a finite number."
Plane* PlaneCreate(const Vector& point, const Vector& normal);
