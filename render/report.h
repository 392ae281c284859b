// The end-of-run statistics report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/stats.h"

// One line of the per-type part of the report: an object type that occurred in
// the scene, with its intersection counters.
struct TypeTests {
    std::string name;       // the type name, as ObjectTypeName gives it
    uint64_t tests;
    uint64_t hits;
    bool isPrimitive;       // primitives count towards the total; aggregates do not
};

// The per-type lines and the primitive total, for types in the order given.
void PrintTypeTests(FILE* out, const std::vector<TypeTests>& types);

// The report proper, from counters that are already complete (shadow and
// bounding-volume figures filled in, CPU times read). Adjusts the counters as the
// report defines (cache hits count as shadow hits, shadow hits as hits).
void PrintStatistics(FILE* out, Stats& stats, bool shadowCache,
                     const std::vector<TypeTests>& types);

// Gathers the counters of the run and prints the report on the statistics stream.
void ReportStatistics();
// The per-type lines for the types used in the scene.
void ReportTypeTests();
