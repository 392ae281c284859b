// The axis-aligned box primitive, given by two opposite corners in its own space.
#pragma once

#include "geom/bounds.h"
#include "geom/object.h"
#include "geom/vector.h"

struct Box {
    Bounds bounds;  // low and high corner
};

// The box type's table ("box"; its own intersection is the box test, so no box
// test first; solid).
const ObjectMethods* BoxMethods();

// A box record for ObjectCreate from two opposite corners in any order, or null:
// "Degenerate box." (a warning) when the corners are closer than EPSILON on some
// axis. A coordinate that is NaN or infinite ends the run with the error "Box with
// a corner that is not a finite number."
Box* BoxCreate(const Vector& corner, const Vector& opposite);
