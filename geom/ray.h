// The ray record passed by value between the intersection driver and the types.
#pragma once

#include <cstdint>

#include "geom/vector.h"

struct Medium;  // the shading model's record of a medium the ray travels through

struct Ray {
    Vector origin;
    Vector direction;        // unit length; the driver renormalises it after each transform
    int32_t depth = 0;       // depth in the ray tree (eye rays 0)
    int32_t sample = 0;      // index of the pixel sample the ray belongs to
    double time = 0;         // time at which the ray is traced (motion blur)
    Medium* media = nullptr; // stack of media, owned by the shading model
};
// Distances along a ray are in units of its direction, so with a unit direction
// they are true lengths in the ray's space.
