// The record of a hit made ready for shading: the one record that the shading
// model, the lights and the textures take.
#pragma once

#include "geom/vector.h"
#include "shade/surface.h"

struct PreparedHit {
    // The caller's copy of the surface that applies to the hit; PrepareHit
    // applies the textures of the hit path to it.
    Surface s;
    Vector point;       // world-space hit point
    Vector normal;      // shading normal, facing the side the ray came from
    Vector geomNormal;  // geometric normal, facing the same side
    int smooth = 0;     // 1 when normal may differ from geomNormal
    int enter = 0;      // 1 when the ray enters the solid at the hit
};
