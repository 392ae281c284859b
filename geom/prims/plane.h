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
// "Degenerate plane normal." for a normal shorter than EPSILON, "Non-finite plane
// argument." for a coordinate that is NaN or infinite.
Plane* PlaneCreate(const Vector& point, const Vector& normal);
