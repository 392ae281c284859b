#include "render/messages.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "render/check.h"

FILE* InputStream = nullptr;
std::string InputFileName;
int InputLine = 0;
void (*gBeforeMessage)() = nullptr;
std::atomic<bool> gTracingThreads{false};

namespace {

std::string programName = "lumdraw";
bool quietWarnings = false;

struct LevelInfo {
    const char* word;
    int exitStatus;  // -1: continue
};

LevelInfo InfoFor(int level) {
    switch (level) {
        case MSG_QUIET_WARNING:
        case MSG_WARNING: return {"Warning", -1};
        case MSG_ERROR: return {"Error", 1};
        case MSG_FATAL: return {"Fatal error", 2};
        default: return {"Unknown error", 3};
    }
}

}  // namespace

std::string PrintableName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void SetMessageProgram(const std::string& name) { programName = name; }
void SetMessageQuiet(bool quiet) { quietWarnings = quiet; }

namespace {

// Messages may come from the threads of the parallel renderer: one is printed at
// a time.
std::mutex printing;

// Ends the program with status. While the threads of the parallel renderer run
// (or on one of them), the others are still tracing, and the ordinary exit would
// tear down what they read: the streams are flushed and the process ends at once.
[[noreturn]] void End(int status) {
    if (gTracingThreads.load() || syscall(SYS_gettid) != getpid()) {
        std::fflush(nullptr);
        _exit(status);
    }
    std::exit(status);
}

// Prints the message; returns the exit status of its level, below 0 for a warning.
int Print(int level, const char* format, va_list args) {
    std::lock_guard<std::mutex> hold(printing);
    // The line drawn in place belongs to the main thread, which alone may erase it.
    if (gBeforeMessage != nullptr && syscall(SYS_gettid) == getpid()) gBeforeMessage();
    LevelInfo info = InfoFor(level);
    const char* prog = programName.c_str();
    if (InputStream != nullptr) {
        std::fprintf(stderr, "%s: %s: %s, line %d: ", prog, info.word,
                     PrintableName(InputFileName).c_str(), InputLine);
    } else {
        std::fprintf(stderr, "%s: %s: ", prog, info.word);
    }
    std::vfprintf(stderr, format, args);
    return info.exitStatus;
}

}  // namespace

void ReportMessage(int level, const char* format, ...) {
    if (level == MSG_QUIET_WARNING && quietWarnings) return;
    va_list args;
    va_start(args, format);
    int status = Print(level, format, args);
    va_end(args);
    if (status >= 0) End(status);
}

void ReportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int status = Print(MSG_ERROR, format, args);
    va_end(args);
    End(status);
}

void ReportFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int status = Print(MSG_FATAL, format, args);
    va_end(args);
    End(status);
}

void DebugCheckFailed(const char* cond, const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, what, cond);
    std::abort();
}
