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

struct CpuTime {
    double user;
    double system;
};

// CPU seconds used by the process so far.
CpuTime CpuTimes();
