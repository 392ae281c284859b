#include "texture/colormap.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/memory.h"
#include "render/messages.h"

namespace {

// Three integers at the start of line, each after optional blanks, as "%d %d %d"
// reads them; what follows the third is ignored. A number beyond the range of
// int is held at its end rather than read as an undefined value.
bool ThreeIntegers(const char* line, int out[3]) {
    const char* p = line;
    for (int k = 0; k < 3; ++k) {
        char* end;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p) return false;
        out[k] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        p = end;
    }
    return true;
}

}  // namespace

const Colormap* ColormapLoad(const char* name) {
    FILE* file = std::fopen(name, "r");
    if (file == nullptr) ReportError("Cannot open colormap file \"%s\".\n", name);
    Colormap* map = AllocObject<Colormap>();
    // Lines of up to 5120 characters; a longer one is read as several.
    char line[5121];
    for (int n = 0; n < 256 && std::fgets(line, sizeof line, file) != nullptr; ++n) {
        int c[3];
        if (!ThreeIntegers(line, c)) {
            std::fclose(file);
            ReportError("%s, line %d:  Bad color specification.\n", name, n + 1);
        }
        map->entry[n] = Color(c[0] * 0.00392156862745098, c[1] * 0.00392156862745098,
                              c[2] * 0.00392156862745098);
    }
    std::fclose(file);
    return map;
}
