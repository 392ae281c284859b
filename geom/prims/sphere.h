// The sphere primitive, in its own object space: ellipsoids and moving spheres
// come from the transforms the intersection driver applies.
#pragma once

#include "geom/object.h"
#include "geom/vector.h"

// Four doubles: scenes hold a million of them.
struct Sphere {
    double radius;
    Vector center;
};

// The sphere type's table ("sphere"; box test first; solid).
const ObjectMethods* SphereMethods();

// A sphere record for ObjectCreate, or null with the warning "Degenerate sphere."
// when the radius is below EPSILON (negative radii included).
Sphere* SphereCreate(double radius, const Vector& center);
