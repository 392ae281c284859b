// Colormaps: 256 colours that the marble, fbm and mount textures index with a
// value of their pattern.
//
// A colormap file is text: line n (from 1) gives entry n - 1 as three integers
// (red, green, blue; 255 is full intensity), each after optional blanks, and
// whatever follows the third is ignored. Entries without a line are black, and
// lines after the 256th are not read.
#pragma once

#include <cstdio>

#include "geom/vector.h"

struct Colormap {
    Color entry[256];
};

// The longest line a colormap file may hold, without its newline.
constexpr int COLORMAP_LINE_MAX = 5120;

// The colormap read from the named file; a file that cannot be opened or read, or
// a bad line, ends the run with an error naming the file (and the line).
const Colormap* ColormapLoad(const char* name);
// The same from a stream open for reading, which stays open; name is the one the
// messages give.
const Colormap* ColormapRead(FILE* file, const char* name);
