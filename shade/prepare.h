// From a hit path to a prepared hit: the surface that applies to the hit and the
// hit's world-space point and normals.
#pragma once

#include "geom/object.h"
#include "geom/ray.h"
#include "shade/hit.h"
#include "shade/surface.h"

// The surface of the innermost object on the path that has one, else DefaultSurface.
const Surface* SurfaceOfHit(const HitPath& path);

// Fills hit.point, hit.normal and hit.geomNormal (both normals face the side the
// ray came from), hit.smooth (1 when the shading normal may differ from the
// geometric one) and hit.enter, and applies the textures of the path to hit.s,
// which the caller has set to the hit's surface. Returns hit.enter.
int PrepareHit(const HitPath& path, const Ray& ray, PreparedHit& hit);
