// Colormaps: 256 colours that the marble, fbm and mount textures index with a
// value of their pattern.
#pragma once

#include "geom/vector.h"

struct Colormap {
    Color entry[256];
};

// The colormap read from the named file (entries the file does not give are
// black); a file that cannot be read or holds a bad line ends the run with an
// error naming it.
const Colormap* ColormapLoad(const char* name);
