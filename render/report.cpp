/*
 * Writes the closing statistics of a run as tab-aligned text, from ray counters, CPU times and
 * per-type intersection counts. ReportStatistics first completes the shared gStats with the times,
 * shadow figures and bounding-volume tests, then hands it to PrintStatistics, which folds some
 * counters into others, prints them and calls PrintTypeTests for the middle part. Percentages and
 * averages are printed only when their divisor is not zero. ReportTypeTests prints the per-type
 * part alone.
 */
#include "render/report.h"

#include <cctype>
#include <cinttypes>

#include "render/memory.h"
#include "render/settings.h"
#include "render/stats_sources.h"

void PrintTypeTests(FILE* out, const std::vector<TypeTests>& types) {
    uint64_t totalTests = 0, totalHits = 0;
    for (const TypeTests& t : types) {
        // A type that was not tested gets no line, which also keeps the percentage below from
        // dividing by zero.
        if (t.tests == 0) continue;
        std::string name = t.name;
        // toupper is defined only for unsigned char values and EOF, so a char that may be negative
        // is cast first.
        if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        std::fprintf(out, "%s intersection tests:\t%" PRIu64 " (%" PRIu64 " hit, %f%%)\n",
                     name.c_str(), t.tests, t.hits,
                     100.0 * static_cast<double>(t.hits) / static_cast<double>(t.tests));
        if (t.isPrimitive) {
            totalTests += t.tests;
            totalHits += t.hits;
        }
    }
    std::fprintf(out, "Total prim. intersection tests:\t%" PRIu64, totalTests);
    if (totalTests == 0) {
        std::fprintf(out, "\n");
    } else {
        std::fprintf(out, " (%" PRIu64 " hit, %f%%)\n", totalHits,
                     100.0 * static_cast<double>(totalHits) / static_cast<double>(totalTests));
    }
}

void PrintStatistics(FILE* out, Stats& st, bool shadowCache, const std::vector<TypeTests>& types) {
    uint64_t total = st.eyeRays + st.shadowRays + st.reflectedRays + st.refractedRays;
    // Shadow hits must take in the cache hits before they are added to the hit rays: 30 shadow
    // hits, 10 cache hits and 50 hit rays become 40 shadow hits and 90 hit rays. The sums stay in
    // st, so a second call on the same counters would add them again.
    st.shadowHits += st.cacheHits;
    st.hitRays += st.shadowHits;

    std::fprintf(out, "Eye rays:\t\t\t%" PRIu64 "\n", st.eyeRays);
    std::fprintf(out, "Shadow rays:\t\t\t%" PRIu64 "\n", st.shadowRays);
    std::fprintf(out, "Reflected rays:\t\t\t%" PRIu64 "\n", st.reflectedRays);
    std::fprintf(out, "Refracted rays:\t\t\t%" PRIu64 "\n", st.refractedRays);
    std::fprintf(out, "Total rays:\t\t\t%" PRIu64 "\n", total);
    if (total != 0) {
        std::fprintf(out, "Intersecting rays:\t\t%" PRIu64 " (%3.3f%%)\n",
                     st.hitRays,
                     100.0 * static_cast<double>(st.hitRays) / static_cast<double>(total));
    }
    if (st.shadowRays != 0) {
        if (shadowCache) {
            std::fprintf(out, "Shadow cache hits:\t\t%" PRIu64 " (%" PRIu64 " misses)\n",
                         st.cacheHits,
                         st.cacheMisses);
        }
        std::fprintf(out, "Total shadow hits:\t\t%" PRIu64 " (%3.3f%%)\n",
                     st.shadowHits,
                     100.0 * static_cast<double>(st.shadowHits) / static_cast<double>(st.shadowRays));
    }
    std::fprintf(out, "Supersampled pixels:\t\t%" PRIu64 "\n",
                 st.supersampledPixels);
    std::fprintf(out, "B.V. intersection tests:\t%" PRIu64 "\n", st.bvTests);
    PrintTypeTests(out, types);
    double cpu = st.userTime + st.systemTime;
    std::fprintf(out, "Total CPU time (sec):\t\t");
    std::fprintf(out, "%2.2f (%2.2fu + %2.2fs)\n", cpu, st.userTime, st.systemTime);
    if (total != 0) std::fprintf(out, "Seconds / ray:\t\t\t%4.4f\n", cpu / static_cast<double>(total));
    if (st.hitRays != 0) {
        std::fprintf(out, "Seconds / intersecting ray:\t%4.4f\n",
                     cpu / static_cast<double>(st.hitRays));
    }
    ReportMemory(out);
}

void ReportStatistics() {
    CpuTime t = CpuTimes();
    gStats.userTime = t.user;
    gStats.systemTime = t.system;
    GatherShadowStats(gStats);
    GatherBVTests(gStats);
    PrintStatistics(gSettings.statsStream, gStats, gSettings.shadowCache, UsedTypeTests());
}

void ReportTypeTests() { PrintTypeTests(gSettings.statsStream, UsedTypeTests()); }
