#include "geom/prims/heightfield.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geom/counters.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

TypeCounters counters;

const char* HeightFieldName() {
    return "heighfield";
}

std::string Format(const char* format, const char* name, long a = 0, long b = 0) {
    char text[1024];
    std::snprintf(text, sizeof text, format, name, a, b);
    return text;
}

// The error for the height at index i (of a field n samples wide) that is not
// a finite number.
std::string NotFiniteMessage(const char* name, uint64_t i, int32_t n) {
    return Format(
        "Height field file \"%s\" holds a height that is not a finite number "
        "(row %ld, column %ld).\n",
        name, static_cast<long>(i / n), static_cast<long>(i % n));
}

// The bytes left in the stream from its current position, or -1 when it cannot
// tell (a pipe).
long long BytesLeft(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && !S_ISREG(st.st_mode)) return -1;
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return end - here;
}

// Reads count floats into counted memory, or returns null when the stream ends
// first. A stream that can say how much it holds is checked before anything is
// allocated; one that cannot is read in slices, so what is held never runs far
// ahead of what has arrived, and its reading stops at the first height that is
// not a finite number (its index goes to notFinite), so that an endless stream
// of noise is not read until memory runs out.
float* ReadHeights(FILE* file, uint64_t count, uint64_t& notFinite) {
    const uint64_t bytes = count * sizeof(float);
    const long long left = BytesLeft(file);
    if (left >= 0) {
        if (static_cast<uint64_t>(left) < bytes) return nullptr;
        float* heights = static_cast<float*>(AllocBytes(bytes));
        if (std::fread(heights, sizeof(float), count, file) != count) {
            std::free(heights);
            return nullptr;
        }
        return heights;
    }
    std::vector<float> got;
    const uint64_t slice = 1 << 16;
    while (got.size() < count) {
        const size_t have = got.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(slice, count - have));
        got.resize(have + want);
        const size_t n = std::fread(got.data() + have, sizeof(float), want, file);
        for (size_t i = have; i < have + n; i++) {
            if (!std::isfinite(got[i])) {
                notFinite = i;
                return nullptr;
            }
        }
        if (n < want) return nullptr;
    }
    float* heights = static_cast<float*>(AllocBytes(bytes));
    std::memcpy(heights, got.data(), bytes);
    return heights;
}

// The min/max hierarchy: level 0 per cell from its four corners (holes take
// part with their value), each further level per block of 16 x 16 cells of the
// level below plus one overlapping row and column.
void BuildLevels(HeightField& hf) {
    const int32_t n = hf.size;
    hf.levelCount = 0;
    int64_t m = n;
    if (m > hf.blockSize) {
        do {
            m /= hf.blockSize;
            hf.levelCount++;
        } while (m > hf.blockSize);
    }
    hf.levelCount++;

    hf.cellsPerUnit[0] = static_cast<float>(n - 1);
    hf.cellsPerSide[0] = n - 1;
    const size_t cells0 = static_cast<size_t>(n - 1);
    hf.cellHigh[0] = static_cast<float*>(AllocBytes(cells0 * cells0 * sizeof(float)));
    hf.cellLow[0] = static_cast<float*>(AllocBytes(cells0 * cells0 * sizeof(float)));
    for (size_t y = 0; y < cells0; y++) {
        const float* row = hf.heights + y * n;
        const float* up = row + n;
        for (size_t x = 0; x < cells0; x++) {
            const float a = row[x], b = row[x + 1], c = up[x], d = up[x + 1];
            hf.cellHigh[0][y * cells0 + x] = std::max(std::max(a, b), std::max(c, d)) + 1e-5f;
            hf.cellLow[0][y * cells0 + x] = std::min(std::min(a, b), std::min(c, d)) - 1e-5f;
        }
    }
    for (int i = 1; i < hf.levelCount; i++) {
        hf.cellsPerUnit[i] = hf.cellsPerUnit[i - 1] * hf.blockScale;
        const int32_t whole = static_cast<int32_t>(hf.cellsPerUnit[i]);
        hf.cellsPerSide[i] = whole + (static_cast<float>(whole) != hf.cellsPerUnit[i] ? 1 : 0);
        const size_t side = static_cast<size_t>(hf.cellsPerSide[i]);
        const size_t below = static_cast<size_t>(hf.cellsPerSide[i - 1]);
        hf.cellHigh[i] = static_cast<float*>(AllocBytes(side * side * sizeof(float)));
        hf.cellLow[i] = static_cast<float*>(AllocBytes(side * side * sizeof(float)));
        for (size_t y = 0; y < side; y++) {
            for (size_t x = 0; x < side; x++) {
                float high = -1000, low = 1000;
                for (size_t cy = y * 16; cy <= y * 16 + 16 && cy < below; cy++) {
                    for (size_t cx = x * 16; cx <= x * 16 + 16 && cx < below; cx++) {
                        high = std::max(high, hf.cellHigh[i - 1][cy * below + cx]);
                        low = std::min(low, hf.cellLow[i - 1][cy * below + cx]);
                    }
                }
                hf.cellHigh[i][y * side + x] = high + 1e-5f;
                hf.cellLow[i][y * side + x] = low - 1e-5f;
            }
        }
    }
}

// ---- Triangles ----

// The index of the cell of a level under coordinate c, kept on the level.
int32_t CellIndex(double c, float cellsPerUnit, int32_t side) {
    const double f = c * cellsPerUnit;
    if (!(f >= 0)) return 0;
    if (f >= side) return side - 1;
    return static_cast<int32_t>(f);
}


Vector Sample(const HeightField& hf, int32_t k, int32_t j) {
    const double step = 1.0 / (hf.size - 1);
    return Vector(k * step, j * step, hf.heights[static_cast<size_t>(j) * hf.size + k]);
}

// The triangle of cell (x, y) of the given kind, built afresh; false when one of
// its corners is a hole.
bool HfTriangleBuild(const HeightField& hf, int32_t x, int32_t y, int kind, HfTriangle& t) {
    const size_t n = static_cast<size_t>(hf.size);
    const float* row = hf.heights + static_cast<size_t>(y) * n;
    const float* up = row + n;
    if (row[x + 1] == HF_HOLE || up[x] == HF_HOLE) return false;
    if (kind == 1 ? row[x] == HF_HOLE : up[x + 1] == HF_HOLE) return false;
    t.kind = static_cast<uint8_t>(kind);
    t.p1 = kind == 1 ? Sample(hf, x, y) : Sample(hf, x + 1, y);
    t.p2 = kind == 1 ? Sample(hf, x + 1, y) : Sample(hf, x + 1, y + 1);
    t.p3 = Sample(hf, x, y + 1);
    // The edges are scaled to cell units first: their cross product is then at
    // least 1 long, whatever the field's size.
    const double cells = hf.size - 1;
    t.normal = Cross((t.p2 - t.p1) * cells, (t.p3 - t.p1) * cells);
    t.normal = t.normal / Length(t.normal);
    t.d = -Dot(t.normal, t.p1);
    return true;
}

// The triangle of cell (x, y) of the given kind, from the cache or built into
// it; false when one of its corners is a hole. The triangle is copied out, so a
// later fetch that reuses its slot cannot change it.
thread_local HfThreadState tHeightField;

bool HfTriangleGet(const HeightField& hf, int32_t x, int32_t y, int kind, HfTriangle& out) {
    HfThreadState& state = tHeightField;
    if (state.cacheField != &hf) {
        state.cacheField = &hf;
        for (HfTriangle& t : state.cache) t.kind = 0;
        state.cacheNext = 0;
    }
    const size_t n = static_cast<size_t>(hf.size);
    const float* row = hf.heights + static_cast<size_t>(y) * n;
    const float* up = row + n;
    if (row[x + 1] == HF_HOLE || up[x] == HF_HOLE) return false;
    if (kind == 1 ? row[x] == HF_HOLE : up[x + 1] == HF_HOLE) return false;
    const Vector p1 = kind == 1 ? Sample(hf, x, y) : Sample(hf, x + 1, y);
    for (const HfTriangle& t : state.cache) {
        if (t.kind == kind && t.p1.x == p1.x && t.p1.y == p1.y) {
            out = t;
            return true;
        }
    }
    HfTriangle& t = state.cache[state.cacheNext];
    HfTriangleBuild(hf, x, y, kind, t);
    state.cacheNext = (state.cacheNext + 1) % HF_CACHE_SIZE;
    out = t;
    return true;
}

// Whether the point lies over the triangle (in x and y, within a hair).
bool HfTriangleOver(const HfTriangle& t, const Vector& h) {
    constexpr double hair = 1e-9;
    if (t.kind == 1)
        return h.x >= t.p1.x - hair && h.y >= t.p1.y - hair && h.x + h.y <= t.p2.x + t.p2.y + hair;
    if (t.kind == 2)
        return h.x <= t.p2.x + hair && h.y <= t.p2.y + hair && h.x + h.y >= t.p1.x + t.p1.y - hair;
    return false;
}

// The triangle over which a point of the surface lies: the one of the cell
// under it whose half of the cell holds it (the upper-right one on the
// diagonal), else the cell's other one (the point is on their shared diagonal
// with one of them a hole). False when neither lies under the point.
bool HfTriangleUnder(const HeightField& hf, const Vector& h, HfTriangle& out) {
    const int32_t side = hf.cellsPerSide[0];
    const double unit = hf.cellsPerUnit[0];
    const int32_t x = CellIndex(h.x, hf.cellsPerUnit[0], side);
    const int32_t y = CellIndex(h.y, hf.cellsPerUnit[0], side);
    const int first = (h.x * unit - x) + (h.y * unit - y) >= 1 ? 2 : 1;
    for (int kind : {first, 3 - first})
        if (HfTriangleBuild(hf, x, y, kind, out) && HfTriangleOver(out, h)) return true;
    return false;
}

// The distance to the triangle beyond nearLimit, or HUGE_DIST. A ray starting
// above (or on) the plane must head down into it; one starting below, up.
double HfTriangleDistance(const HfTriangle& t, const Ray& ray, double nearLimit) {
    const double num = Dot(t.normal, ray.origin) + t.d;
    const double den = Dot(t.normal, ray.direction);
    if (num >= 0 ? den > -1e-5 : den <= 0) return HUGE_DIST;
    const double dist = -num / den;
    if (!(dist >= 1e-5 && dist > nearLimit)) return HUGE_DIST;
    const Vector h = ray.origin + dist * ray.direction;
    if (t.kind == 1) {
        if (h.x >= t.p1.x && h.y >= t.p1.y && h.x + h.y <= t.p2.x + t.p2.y) return dist;
    } else {
        if (h.x <= t.p2.x && h.y <= t.p2.y && h.x + h.y >= t.p1.x + t.p1.y) return dist;
    }
    return HUGE_DIST;
}

// The nearer of the cell's two triangles (kind 2 on a tie), accepted when it
// is below farLimit.
int HfCellIntersect(int32_t x, int32_t y, const HeightField& hf, const Ray& ray, double nearLimit,
                    double& farLimit) {
    HfTriangle t1, t2;
    const double d1 =
        HfTriangleGet(hf, x, y, 1, t1) ? HfTriangleDistance(t1, ray, nearLimit) : HUGE_DIST;
    const double d2 =
        HfTriangleGet(hf, x, y, 2, t2) ? HfTriangleDistance(t2, ray, nearLimit) : HUGE_DIST;
    if (d1 == HUGE_DIST && d2 == HUGE_DIST) return 0;
    const bool first = d1 < d2;
    const double dist = first ? d1 : d2;
    if (!(dist < farLimit)) return 0;
    HfThreadState& state = tHeightField;
    int slot = 0;
    while (slot < HF_HIT_SLOTS && state.hitField[slot] != &hf) slot++;
    if (slot == HF_HIT_SLOTS) {
        slot = state.hitNext;
        state.hitNext = (state.hitNext + 1) % HF_HIT_SLOTS;
        state.hitField[slot] = &hf;
    }
    state.lastHit[slot] = first ? t1 : t2;
    farLimit = dist;
    return 1;
}

// The cell (x, y) of level 0, and, for a ray that runs exactly along one of
// the cell's side lines, the neighbour across that line too: the triangle that
// owns the line may lie in the neighbour when this cell's triangle there is a
// hole.
int HfExamineCell(int32_t x, int32_t y, const HeightField& hf, const Ray& ray, const Vector& pos,
                  double nearLimit, double& farLimit) {
    const int32_t side = hf.cellsPerSide[0];
    const double unit = hf.cellsPerUnit[0];
    int32_t xs[2] = {x, x}, ys[2] = {y, y};
    if (ray.direction.x == 0) {
        const double f = pos.x * unit - x;
        if (f < 1e-9 && x > 0) xs[1] = x - 1;
        if (f > 1 - 1e-9 && x + 1 < side) xs[1] = x + 1;
    }
    if (ray.direction.y == 0) {
        const double f = pos.y * unit - y;
        if (f < 1e-9 && y > 0) ys[1] = y - 1;
        if (f > 1 - 1e-9 && y + 1 < side) ys[1] = y + 1;
    }
    int hit = HfCellIntersect(x, y, hf, ray, nearLimit, farLimit);
    if (xs[1] != x) hit |= HfCellIntersect(xs[1], y, hf, ray, nearLimit, farLimit);
    if (ys[1] != y) hit |= HfCellIntersect(x, ys[1], hf, ray, nearLimit, farLimit);
    if (xs[1] != x && ys[1] != y)
        hit |= HfCellIntersect(xs[1], ys[1], hf, ray, nearLimit, farLimit);
    return hit;
}

// ---- The walk ----

struct HfWalkState {
    int32_t stepX, stepY;  // +1, -1, or 0 for an axis the ray does not move along
    int32_t stopX, stopY;
    double tDeltaX, tDeltaY;
    Vector deltaX, deltaY;
    Vector pos;
    double zLow, zHigh;
};

int HfWalk(const HeightField& hf, const Ray& ray, int level, HfWalkState s, double nearLimit,
           double& farLimit) {
    const float unit = hf.cellsPerUnit[level];
    const int32_t side = hf.cellsPerSide[level];
    const Vector& dir = ray.direction;
    int32_t x = CellIndex(s.pos.x, unit, side);
    int32_t y = CellIndex(s.pos.y, unit, side);
    s.stopX = std::min(std::max(s.stopX, -1), side);
    s.stopY = std::min(std::max(s.stopY, -1), side);

    double tMaxX = HUGE_DIST, tMaxY = HUGE_DIST;
    if (dir.x < 0) tMaxX = (x / static_cast<double>(unit) - s.pos.x) / dir.x;
    if (dir.x > 0) tMaxX = ((x + 1) / static_cast<double>(unit) - s.pos.x) / dir.x;
    if (dir.y < 0) tMaxY = (y / static_cast<double>(unit) - s.pos.y) / dir.y;
    if (dir.y > 0) tMaxY = ((y + 1) / static_cast<double>(unit) - s.pos.y) / dir.y;
    Vector exitX = s.pos + tMaxX * dir;
    Vector exitY = s.pos + tMaxY * dir;
    const bool rising = dir.z > 0;

    for (;;) {
        const bool throughX = tMaxX < tMaxY;
        const Vector& exit = throughX ? exitX : exitY;
        const size_t at = static_cast<size_t>(y) * side + x;
        const float high = hf.cellHigh[level][at], low = hf.cellLow[level][at];
        const bool skip =
            rising ? (s.pos.z > high || exit.z < low) : (s.pos.z < low || exit.z > high);
        if (!skip) {
            if (level == 0) {
                if (HfExamineCell(x, y, hf, ray, s.pos, nearLimit, farLimit)) return 1;
            } else {
                HfWalkState child = s;
                child.tDeltaX *= hf.blockScale;
                child.tDeltaY *= hf.blockScale;
                child.deltaX *= hf.blockScale;
                child.deltaY *= hf.blockScale;
                child.zLow = low;
                child.zHigh = high;
                child.stopX = dir.x < 0 ? 16 * x - 1 : 16 * x + 16;
                child.stopY = dir.y < 0 ? 16 * y - 1 : 16 * y + 16;
                if (HfWalk(hf, ray, level - 1, child, nearLimit, farLimit)) return 1;
            }
        }
        if (s.stepX == 0 && s.stepY == 0) return 0;  // straight up or down: one cell
        if (throughX) {
            // A side the ray never moves toward is never crossed.
            if (s.stepX == 0) return 0;
            x += s.stepX;
            if (tMaxX > farLimit || (s.stepX > 0 ? x >= s.stopX : x <= s.stopX)) return 0;
            s.pos = exitX;
            exitX += s.deltaX;
            tMaxX += s.tDeltaX;
        } else {
            if (s.stepY == 0) return 0;
            y += s.stepY;
            if (tMaxY > farLimit || (s.stepY > 0 ? y >= s.stopY : y <= s.stopY)) return 0;
            s.pos = exitY;
            exitY += s.deltaY;
            tMaxY += s.tDeltaY;
        }
        if (s.pos.x > 1 || s.pos.y > 1) return 0;
        if (rising ? s.pos.z > s.zHigh : s.pos.z < s.zLow) return 0;
    }
}

int HeightFieldIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const HeightField& hf = *static_cast<const HeightField*>(data);
    counters.Test();
    if (!hf.anyHeight) return 0;
    if (!VecFinite(ray.origin) || !VecFinite(ray.direction) || !std::isfinite(nearLimit)) return 0;
    // The walk starts where the segment enters the field's box, or at the
    // segment's start when that lies inside the box.
    Vector pos = ray.origin + nearLimit * ray.direction;
    if (BoundsOutside(hf.bounds, pos)) {
        double entry = farLimit;
        if (!BoundsRayTest(ray, hf.bounds, nearLimit, entry)) return 0;
        pos = ray.origin + entry * ray.direction;
    }
    if (std::fabs(pos.x - 1) < EPSILON) pos.x -= EPSILON;
    if (std::fabs(pos.y - 1) < EPSILON) pos.y -= EPSILON;

    const int top = hf.levelCount - 1;
    const double unit = hf.cellsPerUnit[top];
    HfWalkState s{};
    const Vector& dir = ray.direction;
    s.tDeltaX = s.tDeltaY = HUGE_DIST;
    if (dir.x != 0) {
        s.stepX = dir.x < 0 ? -1 : 1;
        s.stopX = dir.x < 0 ? -1 : hf.cellsPerSide[top];
        s.tDeltaX = 1 / (std::fabs(dir.x) * unit);
        s.deltaX = s.tDeltaX * dir;
    }
    if (dir.y != 0) {
        s.stepY = dir.y < 0 ? -1 : 1;
        s.stopY = dir.y < 0 ? -1 : hf.cellsPerSide[top];
        s.tDeltaY = 1 / (std::fabs(dir.y) * unit);
        s.deltaY = s.tDeltaY * dir;
    }
    s.pos = pos;
    s.zLow = hf.minHeight;
    s.zHigh = hf.maxHeight;
    if (!HfWalk(hf, ray, top, s, nearLimit, farLimit)) return 0;
    counters.Hit();
    return 1;
}

// The normal of the triangle of the most recent hit, when the position lies
// over it. Otherwise the position belongs to an earlier hit of the record: the
// instances of a named field share the record, and a CSG object tests both its
// operands without a far limit, so the hit it keeps need not be the one the
// record accepted last. Then the triangle under the position gives the normal.
int HeightFieldNormal(void* data, const Vector& position, Vector& normal, Vector& geomNormal) {
    const HeightField& hf = *static_cast<const HeightField*>(data);
    // This thread's latest accepted hit on the field, when the position lies over
    // its triangle.
    const HfTriangle* hit = HeightFieldLastHit(&hf);
    HfTriangle under;
    if (hit != nullptr && HfTriangleOver(*hit, position))
        normal = hit->normal;
    else if (HfTriangleUnder(hf, position, under))
        normal = under.normal;
    else
        normal = hit != nullptr ? hit->normal : Vector(0, 0, 1);
    geomNormal = normal;
    return 0;
}

// uv is the position over the unit square (held to it against rounding).
void HeightFieldUV(void* /*data*/, const Vector& position, const Vector& /*normal*/, UV& uv,
                   Vector* dpdu, Vector* dpdv) {
    uv.u = std::min(std::max(position.x, 0.0), 1.0);
    uv.v = std::min(std::max(position.y, 0.0), 1.0);
    if (dpdu) {
        *dpdu = Vector(1, 0, 0);
        if (dpdv) *dpdv = Vector(0, 1, 0);
    }
}

void HeightFieldBounds(void* data, Bounds& out) {
    out = static_cast<const HeightField*>(data)->bounds;
}

}  // namespace

const ObjectMethods* HeightFieldMethods() {
    static const ObjectMethods table{
        .name = HeightFieldName,
        .intersect = HeightFieldIntersect,
        .normal = HeightFieldNormal,
        .uv = HeightFieldUV,
        .stats = CountersOf<counters>,
        .bounds = HeightFieldBounds,
        .methods = HeightFieldMethods,
        .boxFirst = true,
    };
    return &table;
}

HeightField* HeightFieldLoad(FILE* file, const char* name, std::string& error) {
    int32_t n = 0;
    if (std::fread(&n, sizeof n, 1, file) != 1) {
        error = "Cannot read height field size.\n";
        return nullptr;
    }
    if (n < 2) {
        error =
            Format("Height field file \"%s\" gives %ld samples per side; at least 2 are needed.\n",
                   name, n);
        return nullptr;
    }
    const uint64_t count = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    uint64_t notFinite = UINT64_MAX;
    float* heights = ReadHeights(file, count, notFinite);
    if (heights == nullptr) {
        if (notFinite != UINT64_MAX)
            error = NotFiniteMessage(name, notFinite, n);
        else
            error = "Not enough heightfield data.\n";
        return nullptr;
    }
    HeightField* hf = AllocObject<HeightField>();
    std::memset(static_cast<void*>(hf), 0, sizeof *hf);
    hf->heights = heights;
    hf->size = n;
    hf->blockSize = 16;
    hf->blockScale = 0.0625f;
    hf->minHeight = 0;
    hf->maxHeight = 0;
    for (uint64_t i = 0; i < count; i++) {
        const float h = heights[i];
        if (!std::isfinite(h)) {
            error = NotFiniteMessage(name, i, n);
            HeightFieldRelease(hf);
            return nullptr;
        }
        if (h <= HF_HOLE) {
            heights[i] = HF_HOLE;
        } else if (!hf->anyHeight) {
            hf->minHeight = hf->maxHeight = h;
            hf->anyHeight = true;
        } else {
            hf->minHeight = std::min(hf->minHeight, h);
            hf->maxHeight = std::max(hf->maxHeight, h);
        }
    }
    // A field of holes only has nothing to hit; its box is the unit square at
    // the hole height.
    if (!hf->anyHeight) hf->minHeight = hf->maxHeight = HF_HOLE;
    BuildLevels(*hf);
    hf->bounds.low = Vector(0, 0, hf->minHeight);
    hf->bounds.high = Vector(1, 1, hf->maxHeight);
    return hf;
}

const HfThreadState& HeightFieldThreadState() {
    return tHeightField;
}

const HfTriangle* HeightFieldLastHit(const HeightField* hf) {
    const HfThreadState& state = tHeightField;
    for (int slot = 0; slot < HF_HIT_SLOTS; slot++) {
        if (state.hitField[slot] == hf) return &state.lastHit[slot];
    }
    return nullptr;
}

void HeightFieldRelease(HeightField* hf) {
    if (hf == nullptr) return;
    // Its memory may hold another field later.
    for (const HeightField*& field : tHeightField.hitField) {
        if (field == hf) field = nullptr;
    }
    if (tHeightField.cacheField == hf) tHeightField.cacheField = nullptr;
    for (int i = 0; i < hf->levelCount; i++) {
        std::free(hf->cellHigh[i]);
        std::free(hf->cellLow[i]);
    }
    std::free(hf->heights);
    std::free(hf);
}

HeightField* HeightFieldCreate(const char* fileName) {
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) ReportError("Cannot open heightfield file \"%s\".\n", fileName);
    std::string error;
    HeightField* hf = HeightFieldLoad(file, fileName, error);
    std::fclose(file);
    if (hf == nullptr) ReportError("%s", error.c_str());
    return hf;
}
