// libFuzzer target: scene text (without the preprocessor) through the scanner,
// the grammar and scene construction.
//
// Every error of the scene language ends the program through exit(). The target
// is linked with exit wrapped (-Wl,--wrap=exit), so that while an input is being
// parsed an exit returns here instead, and the next input starts afresh.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"

namespace {
std::jmp_buf escape;
bool parsing = false;
}  // namespace

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (parsing) std::longjmp(escape, 1);
    __real_exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A trailing newline keeps the stream non-empty, which fmemopen needs.
    std::string text(reinterpret_cast<const char*>(data), size);
    text += '\n';
    FILE* stream = fmemopen(text.data(), text.size(), "r");
    if (stream == nullptr) return 0;

    SettingsDefaults();
    gSettings.progName = "scene_fuzz";
    SetMessageProgram(gSettings.progName);
    SceneInit();
    InputStream = stream;
    InputFileName = "fuzz.ray";
    InputLine = 1;
    SymbolTableInit();
    ScannerRestart();
    parsing = true;
    if (setjmp(escape) == 0) ParseScene();
    parsing = false;
    InputStream = nullptr;
    std::fclose(stream);
    return 0;
}
