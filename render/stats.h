// The ray counters and CPU times of the run.
#pragma once

#include <cstdint>

struct Stats {
    uint32_t eyeRays = 0;
    uint32_t shadowRays = 0;
    uint32_t reflectedRays = 0;
    uint32_t refractedRays = 0;
    uint32_t hitRays = 0;
    uint32_t bvTests = 0;
    uint32_t supersampledPixels = 0;
    uint32_t shadowHits = 0;
    uint32_t cacheHits = 0;
    uint32_t cacheMisses = 0;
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
