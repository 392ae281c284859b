#include "render/stats_sources.h"

#include "geom/object.h"

// The lights and the parser's list of used types fill these in as those
// subsystems are linked into the driver.
void GatherShadowStats(Stats&) {}

void GatherBVTests(Stats& stats) { BVTestCount(stats.bvTests); }

std::vector<TypeTests> UsedTypeTests() { return {}; }
