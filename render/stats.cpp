/*
 * Keeps ray counts behind a per-thread pointer that starts at the shared gStats, merges records by
 * plain unlocked addition, and reports the process's CPU time in seconds.
 */
#include "render/stats.h"

#include <sys/times.h>
#include <unistd.h>

Stats gStats;
thread_local constinit Stats* tRayStats = &gStats;

void StatsAdd(Stats& into, const Stats& from) {
    into.eyeRays += from.eyeRays;
    into.shadowRays += from.shadowRays;
    into.reflectedRays += from.reflectedRays;
    into.refractedRays += from.refractedRays;
    into.hitRays += from.hitRays;
    into.bvTests += from.bvTests;
    into.supersampledPixels += from.supersampledPixels;
    into.shadowHits += from.shadowHits;
    into.cacheHits += from.cacheHits;
    into.cacheMisses += from.cacheMisses;
}

CpuTime CpuTimes() {
    struct tms t;
    times(&t);
    // times() counts clock ticks, hence the division by ticks per second.
    double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {static_cast<double>(t.tms_utime) / ticks, static_cast<double>(t.tms_stime) / ticks};
}
