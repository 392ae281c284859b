// libFuzzer target: arbitrary bytes read as an image texture file, RLE or PNG by
// their first byte, through ImageRead. The bytes go to a file of their own (the
// reader takes a file name); exit is wrapped as in the colormap target, and the
// list of loaded images is emptied before each input so that every input is read.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/messages.h"
#include "texture/image.h"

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
    static const std::string path = "image_fuzz." + std::to_string(getpid()) + ".img";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    SetMessageProgram("image_fuzz");
    ImageList = nullptr;
    reading = true;
    if (setjmp(escape) == 0) {
        const Image* im = ImageRead(path);
        // Touch every sample: the planes must hold what the header promised.
        unsigned sum = 0;
        for (size_t i = 0; i < im->planesize * im->planes; ++i) sum += im->data[i];
        if (sum == 0xdeadbeef) std::fputc(' ', stderr);
        // Counted memory from malloc, released here (the program keeps it).
        Image* image = const_cast<Image*>(im);
        std::free(image->data);
        image->~Image();
        std::free(image);
    }
    reading = false;
    return 0;
}
