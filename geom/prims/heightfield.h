// The height field: a square grid of heights read from a binary file, standing
// over the unit square of its own space (x and y from 0 to 1, the heights as z).
// Each cell between four samples is two flat triangles, built only when a ray
// reaches the cell; heights at or below -1000 are holes.
//
// File layout, in the machine's byte order: a signed 32-bit size N, then N rows
// of N 32-bit floats; row j holds the heights for y = j/(N-1), its k-th value the
// height for x = k/(N-1). Anything after the last row is ignored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "geom/bounds.h"
#include "geom/object.h"
#include "geom/vector.h"

// The height that marks a hole; every height at or below it is stored as it.
constexpr float HF_HOLE = -1000.0f;
// Levels of the min/max hierarchy: enough for any size a 32-bit N can give.
constexpr int HF_MAX_LEVELS = 9;
constexpr int HF_CACHE_SIZE = 6;

// One triangle of a cell, in the field's own space. kind 1 is the lower-left
// triangle of its cell, 2 the upper-right one; 0 marks an empty cache slot.
struct HfTriangle {
    Vector p1, p2, p3;
    Vector normal;  // unit, toward +z
    double d;       // normal . p + d = 0 on the triangle's plane
    uint8_t kind;
};

struct HeightField {
    float* heights;              // size rows of size floats, row j at heights + j * size
    float minHeight, maxHeight;  // over the heights that are not holes
    int32_t size;
    int32_t blockSize;  // 16 cells of a level per block of the next, along each side
    float blockScale;   // 1 / blockSize
    int32_t levelCount;
    int32_t cellsPerSide[HF_MAX_LEVELS];
    float cellsPerUnit[HF_MAX_LEVELS];
    // Per level, cellsPerSide rows of cellsPerSide bounds, indexed [y][x].
    float* cellHigh[HF_MAX_LEVELS];
    float* cellLow[HF_MAX_LEVELS];
    Bounds bounds;
    bool anyHeight;  // some sample is not a hole (a field of holes only has no surface)
};

// What a thread keeps while it intersects height fields (the record of a field
// is shared by every thread): the triangle of its latest accepted hit, which
// the normal is taken from, and the triangles it built lately for one field.
// The triangles depend on the heights alone, so the cache changes the time a
// ray takes, never its result.
// The latest hits are kept for a few fields at once, since CSG intersects
// both its operands before it chooses a hit.
constexpr int HF_HIT_SLOTS = 4;
struct HfThreadState {
    const HeightField* hitField[HF_HIT_SLOTS] = {};  // the field of each lastHit
    HfTriangle lastHit[HF_HIT_SLOTS]{};
    int32_t hitNext = 0;  // the slot a field not held takes
    const HeightField* cacheField = nullptr;  // the field the cached triangles belong to
    HfTriangle cache[HF_CACHE_SIZE]{};
    int32_t cacheNext = 0;
};
// The calling thread's, and the triangle of its latest accepted hit on hf (null
// when it holds none).
const HfThreadState& HeightFieldThreadState();
const HfTriangle* HeightFieldLastHit(const HeightField* hf);

// The height-field type's table ("heighfield"; box test first; not solid).
const ObjectMethods* HeightFieldMethods();

// The field read from the named file. Every failure to read it is an error that
// ends the run and names the problem, so a record is always returned.
HeightField* HeightFieldCreate(const char* fileName);

// Reads a field from an open stream (name only for messages). Returns the record,
// or null with the message text in `error`. Nothing is allocated for the heights
// before the stream has shown that it holds them all.
HeightField* HeightFieldLoad(FILE* file, const char* name, std::string& error);
// Gives back the memory of a record made by HeightFieldLoad (tests and fuzzing;
// the renderer keeps its fields for the run).
void HeightFieldRelease(HeightField* hf);
