// Counts the allocations of the process: every global operator new (replaced in
// alloc_count.cpp) and every byte handed out by the counted allocator. Linked into
// the benchmarks and the no-allocation test, which check that the ray paths of the
// geometry code allocate nothing.
#pragma once

#include <cstdint>

// Calls of operator new so far.
uint64_t NewCalls();

// The allocations made between construction and the call of Count().
class AllocationWatch {
public:
    AllocationWatch();
    // operator new calls plus bytes from the counted allocator since construction.
    uint64_t Count() const;

private:
    uint64_t newCalls_;
    unsigned long counted_;
};
