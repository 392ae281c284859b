/*
 * Replaces the global operator new and delete with malloc and free, so that each new adds to one
 * process-wide atomic. A watch keeps that count and the counted allocator's total from its
 * construction, and Count() adds the growth of both.
 */
#include "bench/alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "render/memory.h"

namespace {
std::atomic<uint64_t> newCalls{0};

void* Allocate(std::size_t n) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhausted memory, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

uint64_t NewCalls() { return newCalls.load(std::memory_order_relaxed); }

AllocationWatch::AllocationWatch() : newCalls_(NewCalls()), counted_(AllocTotal()) {}

uint64_t AllocationWatch::Count() const {
    return (NewCalls() - newCalls_) + (AllocTotal() - counted_);
}
