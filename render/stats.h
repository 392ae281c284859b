// The ray counters and CPU times of the run.
#pragma once

#include <cstdint>

// The counters are 64-bit: a long render passes 2^32 bounding-box tests.
struct Stats {
    uint64_t eyeRays = 0;
    uint64_t shadowRays = 0;
    uint64_t reflectedRays = 0;
    uint64_t refractedRays = 0;
    uint64_t hitRays = 0;
    uint64_t bvTests = 0;
    uint64_t supersampledPixels = 0;
    uint64_t shadowHits = 0;
    uint64_t cacheHits = 0;
    uint64_t cacheMisses = 0;
    double userTime = 0;
    double systemTime = 0;
};

extern Stats gStats;

// The counters the calling thread adds to while it traces rays: gStats itself,
// except on the threads of the parallel renderer, which count into records of
// their own that the renderer adds into gStats after every batch.
extern thread_local constinit Stats* tRayStats;
inline Stats& RayStats() {
    return *tRayStats;
}
// Adds the ray counters of `from` into `into` (the CPU times are not counters).
void StatsAdd(Stats& into, const Stats& from);

struct CpuTime {
    double user;
    double system;
};

// CPU seconds used by the process so far.
CpuTime CpuTimes();
