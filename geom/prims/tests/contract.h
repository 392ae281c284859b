// The contract every primitive keeps, as a check any primitive's test can run:
//
//     TEST(Torus, MeetsThePrimitiveContract) {
//         CheckPrimitiveContract({.what = "torus", .methods = TorusMethods(),
//                                 .data = TorusCreate(...)});
//     }
//
// It traces a fixed table of rays at the primitive through its table's intersect
// (rays from all around its bounds aimed into them, rays starting inside, rays
// aimed away) and checks for each:
// - a hit lies strictly between the limits and is the nearest one (the same ray
//   limited to the hit's distance finds nothing, and restarted at that distance
//   finds only farther hits); a miss leaves the far limit untouched;
// - the type's counters count one test per call and one hit per hit;
// - at a hit, both normals are unit length, the point lies inside the type's
//   bounds, and the surface parameters (when the type has them) lie in [0, 1];
// - for a convex shape, a ray leaving a hit point to the side its normal faces
//   finds nothing at all;
// - rays with a NaN in their origin or direction never hit at a NaN distance, and
//   a ray that is NaN throughout, or a NaN near limit, is a miss.
// An unbounded type (empty bounds) names the region the rays aim at instead.
#pragma once

#include <initializer_list>

#include "geom/bounds.h"
#include "geom/object.h"
#include "geom/ray.h"

struct PrimitiveUnderTest {
    const char* what = "";                   // shown with every failure
    const ObjectMethods* methods = nullptr;  // the type's table
    void* data = nullptr;                    // one record of the type (its <Type>Create)
    bool convex = false;                     // the shape is convex (sphere, box, disc, ...)
    const Bounds* region = nullptr;          // unbounded types: where the rays aim
    // The type accepts a hit exactly at either limit (polygon, triangle, disc):
    // the nearest-hit checks then exclude the limit itself.
    bool closedLimits = false;
    // The type's surface parameters are coordinates of the position rather than
    // fractions (plane, polygon): their range is not checked.
    bool uvUnbounded = false;
};

// What a run saw, for tests that want to check more.
struct ContractTally {
    int rays = 0;
    int hits = 0;
};

// Runs the contract over the generated rays and the extra ones; reports each
// broken rule as a test failure and fails too when the rays never hit or never
// miss (a table that checks nothing).
ContractTally CheckPrimitiveContract(const PrimitiveUnderTest& prim,
                                     std::initializer_list<Ray> extra = {});
