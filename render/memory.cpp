#include "render/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "render/messages.h"

namespace {
// Threads of the parallel renderer may allocate (their own scratch) too.
std::atomic<unsigned long> allocTotal{0};

void* AllocOrDie(size_t n) {
    allocTotal += n;
    // malloc(0) may return null legitimately; ask for at least one byte.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) ReportFatal("Out of memory trying to allocate %zu bytes.\n", n);
    return p;
}
}  // namespace

void* AllocBytes(size_t n) { return AllocOrDie(n); }

void* AllocCleared(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        // The size does not fit a size_t; it is printed in full all the same.
        unsigned __int128 total = static_cast<unsigned __int128>(count) * size;
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(total % 10)));
            total /= 10;
        } while (total != 0);
        ReportFatal("Out of memory trying to allocate %s bytes.\n", digits.c_str());
    }
    size_t n = count * size;
    void* p = AllocOrDie(n);
    std::memset(p, 0, n);
    return p;
}

char* CopyString(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(AllocOrDie(n));
    std::memcpy(copy, text, n);
    return copy;
}

void* AllocPermanent(size_t n, size_t align) {
    constexpr size_t BLOCK = size_t{1} << 20;
    // Large records get memory of their own.
    if (n > BLOCK / 16) return AllocBytes(n);
    static char* next = nullptr;
    static size_t left = 0;
    size_t pad = (align - reinterpret_cast<uintptr_t>(next) % align) % align;
    if (next == nullptr || pad + n > left) {
        next = static_cast<char*>(AllocOrDie(BLOCK));
        left = BLOCK;
        pad = 0;
        allocTotal -= BLOCK;  // counted as the records are handed out
    }
    char* p = next + pad;
    next += pad + n;
    left -= pad + n;
    allocTotal += n;
    return p;
}

unsigned long AllocTotal() { return allocTotal; }

void ReportMemory(FILE* stream) {
    std::fprintf(stream, "Total memory allocated:\t\t%lu bytes\n", allocTotal.load());
}
