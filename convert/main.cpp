// lumport: converts a scene written in the old scene language (a file, or
// standard input) into the current language on standard output.
#include <cstdio>
#include <new>
#include <string>

#include "convert/convert.h"

int main(int argc, char** argv) {
    const char* prog = argc > 0 && argv[0] != nullptr ? argv[0] : "lumport";
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [oldfile]\n", prog);
        return 1;
    }
    FILE* input = stdin;
    std::string name;
    if (argc == 2) {
        name = argv[1];
        input = std::fopen(argv[1], "r");
        if (input == nullptr) {
            std::fprintf(stderr, "Cannot open %s\n", argv[1]);
            return 2;
        }
    }
    ConvBegin(input, name);
    std::fputs("/* Converted by lumport */\n", stdout);
    std::fputs("#define ENDCAPS\n", stdout);
    int status = 1;
    try {
        status = ConvertScene();
    } catch (const std::bad_alloc&) {
        // The texts held for the conversion could not grow.
        std::fputs("realloc failed!\n", stderr);
        return -1;
    }
    // A translation that did not reach its reader is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("Cannot write the converted scene.\n", stderr);
        return 2;
    }
    return status;
}
