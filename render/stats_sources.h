// Where the statistics report gets the counters that other subsystems keep.
#pragma once

#include <vector>

#include "render/report.h"
#include "render/stats.h"

// Shadow rays, shadow hits and the shadow cache's hits and misses.
void GatherShadowStats(Stats& stats);
// The bounding-volume tests of the intersection driver.
void GatherBVTests(Stats& stats);
// One entry per object type used in the scene, most recent first.
std::vector<TypeTests> UsedTypeTests();
