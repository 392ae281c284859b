// libFuzzer target: colormap text through the colormap reader. A bad line ends
// the program through exit(); the target is linked with exit wrapped
// (-Wl,--wrap=exit), so that while an input is read an exit returns here and the
// next input starts afresh. Any crash, out-of-bounds access or undefined
// behaviour is a fault; the error message is the expected outcome.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "render/messages.h"
#include "texture/colormap.h"

namespace {
std::jmp_buf escape;
bool reading = false;
}  // namespace

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (reading) std::longjmp(escape, 1);
    __real_exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    // A zero-length memory stream is refused: an empty input is one byte of
    // nothing, consumed before reading.
    FILE* stream = fmemopen(size > 0 ? const_cast<uint8_t*>(data) : &empty, size > 0 ? size : 1, "r");
    if (stream == nullptr) return 0;
    if (size == 0) std::fgetc(stream);
    SetMessageProgram("colormap_fuzz");
    reading = true;
    // A colormap read to its end is counted memory from malloc: released here.
    if (setjmp(escape) == 0) std::free(const_cast<Colormap*>(ColormapRead(stream, "fuzz.map")));
    reading = false;
    std::fclose(stream);
    return 0;
}
