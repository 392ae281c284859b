// Allocation that counts every byte requested and ends the run when memory runs out.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>
#include <utility>

void* AllocBytes(size_t n);
void* AllocCleared(size_t count, size_t size);
// A counted copy of text (length + 1 bytes); null for null.
char* CopyString(const char* text);
// "Total memory allocated:\t\t%lu bytes\n"
void ReportMemory(FILE* stream);
unsigned long AllocTotal();

// Builds a T in counted memory. Scene records live until the process ends, so
// there is no matching release.
template <class T, class... Args>
T* AllocObject(Args&&... args) {
    return new (AllocBytes(sizeof(T))) T(std::forward<Args>(args)...);
}
