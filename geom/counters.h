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
// Each TypeCounters takes a slot of its own when the program starts. The counts
// go into the calling thread's CounterBlock: the process totals, except on the
// threads of the parallel renderer, which count into blocks of their own that
// the renderer adds into the totals after every batch. No thread ever writes
// another's counts.
#pragma once

#include <cstdint>

// The most counters the program can hold (one per type that counts, and the
// driver's bounding-volume tests).
constexpr int COUNTER_SLOTS = 48;

struct CounterBlock {
    uint64_t tests[COUNTER_SLOTS] = {};
    uint64_t hits[COUNTER_SLOTS] = {};
};

// The totals, and the block the calling thread counts into (the totals unless
// the thread set its own).
extern CounterBlock gCounterTotals;
extern thread_local constinit CounterBlock* tCounterBlock;

// Adds every count of `from` into `into`.
void CounterBlockAdd(CounterBlock& into, const CounterBlock& from);

// The next free slot; ends the program when all are taken (a fault of the build).
int CounterSlotTake();

struct TypeCounters {
    int slot = CounterSlotTake();

    void Test() const { ++tCounterBlock->tests[slot]; }
    void Hit() const { ++tCounterBlock->hits[slot]; }
    void Add(uint64_t tests) const { tCounterBlock->tests[slot] += tests; }
    uint64_t Tests() const { return gCounterTotals.tests[slot]; }
    uint64_t Hits() const { return gCounterTotals.hits[slot]; }
};

// The `stats` operation of a type whose counters are `counters`.
template <TypeCounters& counters>
void CountersOf(uint64_t& tests, uint64_t& hits) {
    tests = counters.Tests();
    hits = counters.Hits();
}
