#include "render/messages.h"

#include <cstdarg>
#include <cstdlib>

#include "render/settings.h"

FILE* InputStream = nullptr;
std::string InputFileName;
int InputLine = 0;
void (*gBeforeMessage)() = nullptr;

namespace {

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

void ReportMessage(int level, const char* format, ...) {
    if (level == MSG_QUIET_WARNING && gSettings.quiet) return;
    if (gBeforeMessage != nullptr) gBeforeMessage();
    LevelInfo info = InfoFor(level);
    const char* prog = gSettings.progName.c_str();
    if (InputStream != nullptr) {
        std::fprintf(stderr, "%s: %s: %s, line %d: ", prog, info.word, InputFileName.c_str(),
                     InputLine);
    } else {
        std::fprintf(stderr, "%s: %s: ", prog, info.word);
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (info.exitStatus >= 0) std::exit(info.exitStatus);
}
