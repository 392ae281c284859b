#include "render/stats_sources.h"

// The lights, the intersection driver and the parser's list of used types fill
// these in as those subsystems are linked into the driver.
void GatherShadowStats(Stats&) {}
void GatherBVTests(Stats&) {}
std::vector<TypeTests> UsedTypeTests() { return {}; }
