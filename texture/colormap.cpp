#include "texture/colormap.h"

#include <cstdio>
#include <string>

#include "render/memory.h"
#include "render/messages.h"

const Colormap* ColormapLoad(const char* name) {
    FILE* file = std::fopen(name, "r");
    if (file == nullptr) ReportMessage(MSG_ERROR, "Cannot open colormap file \"%s\".\n", name);
    Colormap* map = AllocObject<Colormap>();
    // Lines of up to 5120 characters; a longer one is read as several.
    char line[5121];
    for (int n = 0; n < 256 && std::fgets(line, sizeof line, file) != nullptr; ++n) {
        int r, g, b;
        if (std::sscanf(line, "%d %d %d", &r, &g, &b) != 3) {
            std::fclose(file);
            ReportMessage(MSG_ERROR, "%s, line %d:  Bad color specification.\n", name, n + 1);
        }
        map->entry[n] = Color(r * 0.00392156862745098, g * 0.00392156862745098,
                              b * 0.00392156862745098);
    }
    std::fclose(file);
    return map;
}
