// Debug checks of internal contracts (unit ray directions, distance limits, hit
// path counts): active in the sanitizer build (LUM_DEBUG_CHECKS), compiled away
// otherwise. A failed check names itself and aborts.
#pragma once

#ifdef LUM_DEBUG_CHECKS
#define LUM_DEBUG_CHECK(cond, what) \
    ((cond) ? static_cast<void>(0) : DebugCheckFailed(#cond, what, __FILE__, __LINE__))
#else
// Not evaluated, but its names still count as used.
#define LUM_DEBUG_CHECK(cond, what) static_cast<void>(sizeof(!(cond)))
#endif

// "file:line: check failed: what (cond)" on standard error, then abort().
[[noreturn]] void DebugCheckFailed(const char* cond, const char* what, const char* file, int line);
