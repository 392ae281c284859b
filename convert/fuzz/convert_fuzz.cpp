// libFuzzer target: old scene text through the scanner, the grammar and the
// translation, the output written to a memory stream.
//
// The scanner's own failures (a token that is too long) end the program through
// exit(). The target is linked with exit wrapped (-Wl,--wrap=exit), so that while
// an input is being converted an exit returns here instead, and the next input
// starts afresh.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/convert.h"

namespace {
std::jmp_buf escape;
bool converting = false;
}  // namespace

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (converting) std::longjmp(escape, 1);
    __real_exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A zero-length memory stream is refused, so an empty input reads one byte of
    // nothing.
    std::string text(reinterpret_cast<const char*>(data), size);
    static char empty = 0;
    FILE* input = size > 0 ? fmemopen(text.data(), text.size(), "r") : fmemopen(&empty, 1, "r");
    if (input == nullptr) return 0;
    if (size == 0) std::fgetc(input);
    char* out = nullptr;
    size_t outSize = 0;
    FILE* output = open_memstream(&out, &outSize);
    if (output == nullptr) {
        std::fclose(input);
        return 0;
    }

    ConvBegin(input, "fuzz.old", output);
    // The fuller report of a syntax error is read too.
    ConvShowPlace = 1;
    converting = true;
    if (setjmp(escape) == 0) ConvertScene();
    converting = false;
    std::fclose(output);
    std::free(out);
    std::fclose(input);
    return 0;
}
