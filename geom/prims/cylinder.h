// The open cylinder primitive (no end caps): the canonical cylinder x^2 + y^2 = 1,
// 0 <= z <= 1, behind a transform of its own that scales it to its radius and
// length and turns it onto its axis.
#pragma once

#include "geom/object.h"
#include "geom/transform.h"
#include "geom/vector.h"

struct Cylinder {
    Transform trans;  // canonical space to the cylinder's object space
};

// The cylinder type's table ("cylinder"; box test first; not solid).
const ObjectMethods* CylinderMethods();

// A cylinder record for ObjectCreate around the axis from base to apex, or null:
// "Invalid cylinder radius." for a radius of 0 or below, "Degenerate cylinder."
// for an axis shorter than EPSILON or a cylinder too thin or too large for its
// transform to be inverted in double precision. A number that is NaN or infinite
// ends the run with the error "Cylinder with a radius, base or apex that is not a
// finite number."
Cylinder* CylinderCreate(double radius, const Vector& base, const Vector& apex);
