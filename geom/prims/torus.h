// The torus primitive: a tube of radius r swept around a circle of radius R. It
// keeps a canonical torus (centre at the origin, axis along z) behind a rigid
// transform of its own.
#pragma once

#include "geom/object.h"
#include "geom/transform.h"
#include "geom/vector.h"

struct Torus {
    double R;         // swept radius: centre to the middle of the tube
    double r;         // tube radius
    double RSq;       // R squared
    double rSq;       // r squared
    Transform trans;  // canonical space to object space (rotation and translation)
};

// The torus type's table ("torus"; box test first; solid).
const ObjectMethods* TorusMethods();

// A torus record for ObjectCreate, or null: "Degenerate torus." for a radius below
// EPSILON or radii whose fourth powers overflow, "Degenerate torus normal." for an
// axis shorter than EPSILON. A number that is NaN or infinite ends the run with
// the error "Torus with a radius, centre or axis that is not a finite number." A
// tube radius at or above the swept radius (a horn or spindle torus) is accepted.
Torus* TorusCreate(double R, double r, const Vector& center, const Vector& axis);
