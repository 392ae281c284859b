#include "texture/colormap.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

const Colormap* ColormapRead(FILE* file, const char* name) {
    const std::string shown = PrintableName(name);
    // Filled here and kept only once the whole file has been read.
    Colormap map;
    // A line, its newline and the terminating NUL.
    char line[COLORMAP_LINE_MAX + 2];
    for (int n = 0; n < 256; ++n) {
        if (std::fgets(line, sizeof line, file) == nullptr) break;
        // A line longer than the longest allowed is refused rather than read as
        // several, which would put its tail into the next entry.
        const size_t length = std::strlen(line);
        const bool complete = (length > 0 && line[length - 1] == '\n') || std::feof(file);
        int c[3];
        if (!complete || !ThreeIntegers(line, c)) {
            ReportError("%s, line %d:  Bad color specification.\n", shown.c_str(), n + 1);
        }
        map.entry[n] = Color(c[0] * 0.00392156862745098, c[1] * 0.00392156862745098,
                              c[2] * 0.00392156862745098);
    }
    if (std::ferror(file)) ReportError("Error reading colormap file \"%s\".\n", shown.c_str());
    return AllocObject<Colormap>(map);
}

const Colormap* ColormapLoad(const char* name) {
    FILE* file = std::fopen(name, "r");
    // A directory opens, but holds no lines.
    struct stat st;
    if (file != nullptr && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) {
        ReportError("Cannot open colormap file \"%s\".\n", PrintableName(name).c_str());
    }
    const Colormap* map = ColormapRead(file, name);
    std::fclose(file);
    return map;
}
