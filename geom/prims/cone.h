// The open truncated cone primitive (no end caps): the canonical cone
// x^2 + y^2 = z^2 for r0 <= z <= 1, behind a transform of its own that puts the
// tip at the point where the radius would reach 0 and the large end at the apex.
#pragma once

#include "geom/object.h"
#include "geom/transform.h"
#include "geom/vector.h"

struct Cone {
    double start;     // r0: the canonical z where the cone begins (small radius / large)
    Transform trans;  // canonical space to the cone's object space
};

// The cone type's table ("cone"; box test first; not solid).
const ObjectMethods* ConeMethods();

// A cone record for ObjectCreate, or null. When the apex radius is the smaller
// one, the two ends are exchanged in place (the caller's radii and vectors
// change) so that the base carries the small radius. Refusals: "Cone is a
// cylinder -- discarding." for radii within EPSILON of each other, "Degenerate
// cone." for an axis shorter than EPSILON or a cone too thin or too large for its
// transform to be inverted, "Invalid cone radius." for a negative radius,
// A number that is NaN or infinite ends the run with the error "Cone with a
// radius, base or apex that is not a finite number."
Cone* ConeCreate(double& baseRadius, Vector& base, double& apexRadius, Vector& apex);
