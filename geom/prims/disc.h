// The flat disc primitive: a circle of the plane through its centre.
#pragma once

#include "geom/object.h"
#include "geom/vector.h"

struct Disc {
    double radiusSq;  // r squared (the radius itself is not kept)
    double d;         // center . normal
    Vector normal;    // unit normal
    Vector center;
};

// The disc type's table ("disc"; no box test; not solid).
const ObjectMethods* DiscMethods();

// A disc record for ObjectCreate, or null: "Degenerate disc." for a radius below
// EPSILON or one whose square overflows, "Degenerate disc normal." for a normal
// shorter than EPSILON. A number that is NaN or infinite ends the run with the
// error "Disc with a radius, centre or normal that is not a finite number." The
// normal is normalised in place (the caller's vector changes).
Disc* DiscCreate(double radius, const Vector& center, Vector& normal);
