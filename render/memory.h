// Allocation that counts every byte requested and ends the run when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

void* AllocBytes(size_t n);
void* AllocCleared(size_t count, size_t size);
// A counted copy of text (length + 1 bytes); null for null.
char* CopyString(const char* text);
// "Total memory allocated:\t\t%lu bytes\n"
void ReportMemory(FILE* stream);
unsigned long AllocTotal();

// Counted memory for records that live until the process ends and are never
// released (objects and the primitives' records): carved from large blocks, so
// that a scene of millions of small records pays no bookkeeping per record.
// Aligned for any T of at most `align`; never hand it to free.
void* AllocPermanent(size_t n, size_t align = alignof(std::max_align_t));
template <class T, class... Args>
T* AllocPermanentObject(Args&&... args) {
    return new (AllocPermanent(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
}

// Builds a T in counted memory. Scene records live until the process ends, so
// there is no matching release.
template <class T, class... Args>
T* AllocObject(Args&&... args) {
    return new (AllocBytes(sizeof(T))) T(std::forward<Args>(args)...);
}

// A standard-library allocator over AllocBytes, for containers of scene records
// that are rebuilt (a grid's cells): every byte is counted and running out of
// memory ends the run like any other allocation; released memory goes back.
template <class T>
struct CountedAllocator {
    using value_type = T;
    CountedAllocator() = default;
    template <class U>
    CountedAllocator(const CountedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) AllocCleared(SIZE_MAX, 2);  // reports running out
        return static_cast<T*>(AllocBytes(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    bool operator==(const CountedAllocator<U>&) const { return true; }
};
