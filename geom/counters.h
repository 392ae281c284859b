// The intersection counters of an object type: how often its intersection was
// called and how often it found a hit. The statistics report reads them through
// the type's `stats` slot.
//
// A type keeps one TypeCounters beside its table and hands the template below to
// the table:
//
//     TypeCounters counters;                       // in the type's source, unnamed namespace
//     ...  counters.Test(); ... counters.Hit();    // in its intersect
//     static const ObjectMethods table{..., .stats = CountersOf<counters>, ...};
//
// The record is the one place to change when tracing runs on several threads
// (one record per thread, summed by the stats function).
#pragma once

#include <cstdint>

struct TypeCounters {
    uint64_t tests = 0;
    uint64_t hits = 0;

    void Test() { ++tests; }
    void Hit() { ++hits; }
};

// The `stats` operation of a type whose counters are `counters`.
template <TypeCounters& counters>
void CountersOf(uint64_t& tests, uint64_t& hits) {
    tests = counters.tests;
    hits = counters.hits;
}
