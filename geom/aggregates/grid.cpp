#include "geom/aggregates/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/messages.h"

namespace {

// Voxels that hold at least this many entries on average (over those that hold
// any) get the members' boxes beside their entries: a ray then meets many
// members per voxel, most of which it misses (a mesh's thin triangles). Scenes
// of about one object per voxel gain nothing from them and keep the memory.
constexpr double BOXED_OCCUPANCY = 8;
constexpr size_t BOXED_ENTRIES_PER_MEMBER = 16;

const char* GridName() { return "grid"; }

// The mailbox of the members a traversal has tested: the first TESTED_HELD in
// a list on the traversal's stack, any more in per-thread marks, one per member
// of every grid (each grid owns the slots from its markBase on), holding the
// number of the last traversal of this thread that marked it. A traversal takes
// a new number, so marks never need clearing between rays or when a grid is
// rebuilt, and the ray path writes nothing that other threads read.
constexpr int TESTED_HELD = 32;
// The marks of the calling thread, released when the thread ends (the threads
// of the parallel renderer end with each frame).
struct MailMarks {
    uint32_t* marks = nullptr;
    uint32_t slots = 0;
    ~MailMarks() { std::free(marks); }
};
thread_local MailMarks mail;
thread_local uint32_t mailCount = 0;

// Slots handed out to grids so far (grids are built before any ray is traced).
uint32_t markSlotsTaken = 0;

// The number of a new traversal.
uint32_t NextTraversal() {
    if (++mailCount == 0) {
        // After 2^32 - 1 traversals the numbers start again from a clean slate.
        if (mail.marks != nullptr) std::memset(mail.marks, 0, sizeof(uint32_t) * mail.slots);
        mailCount = 1;
    }
    return mailCount;
}

// The marks, grown to hold every grid's slots: allocated only once some ray
// tests more members of one grid than the traversal's own list holds.
uint32_t* Marks() {
    MailMarks& m = mail;
    if (m.slots < markSlotsTaken) {
        uint32_t* grown = static_cast<uint32_t*>(AllocCleared(markSlotsTaken, sizeof(uint32_t)));
        if (m.marks != nullptr) {
            std::memcpy(grown, m.marks, sizeof(uint32_t) * m.slots);
            std::free(m.marks);
        }
        m.marks = grown;
        m.slots = markSlotsTaken;
    }
    return m.marks;
}

// One traversal's mailbox: its number, the members it tested (the first
// TESTED_HELD on its stack), and the grid's marks once those are full.
struct Mailbox {
    Mailbox(uint32_t traversal, uint32_t base) : number(traversal), markBase(base) {}

    uint32_t number;
    uint32_t markBase;
    int testedCount = 0;
    uint32_t* marks = nullptr;
    uint32_t tested[TESTED_HELD];  // the first testedCount are set

    // Notes member m; false when this traversal has noted it already.
    bool Note(uint32_t m) {
        for (int j = 0; j < testedCount; j++)
            if (tested[j] == m) return false;
        if (marks != nullptr && marks[m] == number) return false;
        if (testedCount < TESTED_HELD) {
            tested[testedCount++] = m;
        } else {
            if (marks == nullptr) marks = Marks() + markBase;
            marks[m] = number;
        }
        return true;
    }
};

// Voxel index of one coordinate, held inside [0, size - 1]; false when the
// coordinate lies outside the grid (or is not a number).
bool AxisVoxel(double coord, double low, double voxel, int size, int& index) {
    const double f = (coord - low) / voxel;
    // Inside when the truncated index is in [0, size]: a corner rounded a little
    // beyond a face still counts as inside.
    const bool inside = f > -1 && f < size + 1;
    if (!(f > 0)) {
        index = 0;
    } else if (f >= size) {
        index = size - 1;
    } else {
        index = static_cast<int>(f);  // truncation toward zero
        if (index >= size) index = size - 1;
    }
    return inside;
}

// The box entry of a ray that starts outside it, over (nearLimit, farLimit): the
// distance where it enters, or false when it misses the box within the limits.
bool BoxEntry(const Ray& ray, const Bounds& b, double nearLimit, double farLimit, double& entry) {
    double tmin = nearLimit, tmax = farLimit;
    for (int i = 0; i < 3; i++) {
        const double o = ray.origin[i], d = ray.direction[i];
        if (d == 0) {
            if (o < b.low[i] || o > b.high[i]) return false;
            continue;
        }
        double t1 = (b.low[i] - o) / d, t2 = (b.high[i] - o) / d;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) tmin = t1;
        if (t2 < tmax) tmax = t2;
        if (tmin > tmax) return false;
    }
    if (!(tmin < farLimit)) return false;
    entry = tmin;
    return true;
}

// The members of one voxel (the run of indices from `k` to `end`) against the
// ray: those whose boxes meet the ray's segment through the voxel (segment box lo
// to hi) and that this traversal has not tested yet are noted and intersected.
// Members that share the voxel but not the segment are neither tested nor noted:
// a later voxel may still meet them.
int GridVoxelIntersect(const uint32_t* k, const uint32_t* end, SceneObject* const* members,
                       const Ray& ray, const Vector& lo, const Vector& hi, HitPath& path,
                       Mailbox& mailbox, double nearLimit, double& farLimit) {
    int hit = 0;
    for (; k != end; k++) {
        const uint32_t m = *k;
        SceneObject* o = members[m];
        const Bounds& b = o->bounds;
        if (hi.x < b.low.x || lo.x > b.high.x || hi.y < b.low.y || lo.y > b.high.y ||
            hi.z < b.low.z || lo.z > b.high.z)
            continue;
        if (!mailbox.Note(m)) continue;
        if (IntersectObject(o, ray, path, nearLimit, farLimit)) hit = 1;
    }
    return hit;
}

// Whether the ray may meet the box between the limits: false only when it
// misses it. The box holds the member's padded bounds, and the rounding of the
// distances here is far below that padding, so a member this rejects has no hit
// between the limits and the driver's own box test would reject it too.
inline bool RayMeetsBox(const Ray& ray, const double inv[3], const GridBox& box, double nearLimit,
                        double farLimit) {
    double tmin = nearLimit, tmax = farLimit;
    for (int i = 0; i < 3; i++) {
        const double o = ray.origin[i], low = box.low[i], high = box.high[i];
        if (ray.direction[i] == 0) {
            if (!(o >= low && o <= high)) return false;
            continue;
        }
        double t1 = (low - o) * inv[i], t2 = (high - o) * inv[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) tmin = t1;
        if (t2 < tmax) tmax = t2;
    }
    // A NaN fails here and goes on to the exact tests, which miss it.
    return !(tmin > tmax);
}

// The same with the members' boxes beside the entries (box[i] for entry k[i]):
// a member whose single-precision box (which holds its bounds) misses the
// segment, or that the ray misses altogether, is skipped without reading its
// record; the others get the tests above, in the same order, so the picture and
// the counts of tests are those of the plain voxel lists.
int GridVoxelIntersectBoxed(const uint32_t* k, const uint32_t* end, const GridBox* box,
                            SceneObject* const* members, const Ray& ray, const Vector& lo,
                            const Vector& hi, HitPath& path, Mailbox& mailbox, double nearLimit,
                            double& farLimit) {
    double inv[3];
    for (int i = 0; i < 3; i++) inv[i] = ray.direction[i] != 0 ? 1 / ray.direction[i] : 0;
    int hit = 0;
    for (; k != end; k++, box++) {
        if (hi.x < box->low[0] || lo.x > box->high[0] || hi.y < box->low[1] ||
            lo.y > box->high[1] || hi.z < box->low[2] || lo.z > box->high[2])
            continue;
        if (!RayMeetsBox(ray, inv, *box, nearLimit, farLimit)) continue;
        const uint32_t m = *k;
        SceneObject* o = members[m];
        const Bounds& b = o->bounds;
        if (hi.x < b.low.x || lo.x > b.high.x || hi.y < b.low.y || lo.y > b.high.y ||
            hi.z < b.low.z || lo.z > b.high.z)
            continue;
        if (!mailbox.Note(m)) continue;
        if (IntersectObject(o, ray, path, nearLimit, farLimit)) hit = 1;
    }
    return hit;
}

int GridIntersect(void* data, const Ray& ray, HitPath& path, double nearLimit,
                  double& farLimit) {
    const Grid& g = *static_cast<const Grid*>(data);
    int hit = 0;
    // Unbounded children lie outside every voxel: they are tried on every ray.
    for (SceneObject* child = g.unbounded; child; child = child->next)
        if (IntersectObject(child, ray, path, nearLimit, farLimit)) hit = 1;
    if (g.members.empty()) return hit;

    double t0 = nearLimit;
    Vector p = ray.origin + nearLimit * ray.direction;
    if (BoundsOutside(g.bounds, p)) {
        if (!BoxEntry(ray, g.bounds, nearLimit, farLimit, t0)) return hit;
        p = ray.origin + t0 * ray.direction;
    }

    Mailbox mailbox(NextTraversal(), g.markBase);
    SceneObject* const* members = g.members.data();

    // Members are intersected from the caller's lower limit, not from the grid's
    // entry t0: no hit lies before t0 anyway, and a member whose box shares the
    // face where the ray enters would otherwise see a ray that starts on its box's
    // face, which the driver's box test may take for one starting inside and
    // answer with the box's exit.
    // Members too large for the cells, tried on every ray that enters the grid.
    for (uint32_t m : g.large)
        if (IntersectObject(members[m], ray, path, nearLimit, farLimit)) hit = 1;

    const int size[3] = {g.nx, g.ny, g.nz};
    int index[3];
    double tMax[3], tDelta[3];
    int step[3], stop[3];
    for (int i = 0; i < 3; i++) {
        AxisVoxel(p[i], g.bounds.low[i], g.voxelSize[i], size[i], index[i]);
        const double d = ray.direction[i];
        // Only a direction exactly along the other axes never crosses a voxel
        // face of this one: a small component still does, far along the ray.
        if (d == 0) {
            step[i] = 0;
            stop[i] = -2;
            tMax[i] = HUGE_VAL;
            tDelta[i] = 0;
        } else if (d < 0) {
            step[i] = -1;
            stop[i] = -1;
            tDelta[i] = g.voxelSize[i] / -d;
            tMax[i] = t0 + (g.bounds.low[i] + index[i] * g.voxelSize[i] - p[i]) / d;
        } else {
            step[i] = 1;
            stop[i] = size[i];
            tDelta[i] = g.voxelSize[i] / d;
            tMax[i] = t0 + (g.bounds.low[i] + (index[i] + 1) * g.voxelSize[i] - p[i]) / d;
        }
    }

    const uint32_t* cellStart = g.cellStart.data();
    const uint32_t* cellItems = g.cellItems.data();
    const bool boxed = !g.cellBoxes.empty();
    // Every step moves one index toward the grid's side, so no ray takes more
    // steps than this (a bound that holds even for a ray that is not a number).
    for (int steps = g.nx + g.ny + g.nz; steps > 0; steps--) {
        // x only when strictly nearest; between y and z a tie goes to y.
        const int axis = tMax[0] < tMax[1] && tMax[0] < tMax[2] ? 0 : tMax[2] < tMax[1] ? 2 : 1;
        const size_t voxel = (static_cast<size_t>(index[0]) * g.ny + index[1]) * g.nz + index[2];
        const Vector e = ray.origin + tMax[axis] * ray.direction;
        const uint32_t* k = cellItems + cellStart[voxel];
        const uint32_t* end = cellItems + cellStart[voxel + 1];
        if (k != end) {
            const Vector lo(std::min(p.x, e.x), std::min(p.y, e.y), std::min(p.z, e.z));
            const Vector hi(std::max(p.x, e.x), std::max(p.y, e.y), std::max(p.z, e.z));
            if (boxed ? GridVoxelIntersectBoxed(k, end, g.cellBoxes.data() + (k - cellItems), members,
                                                ray, lo, hi, path, mailbox, nearLimit, farLimit)
                      : GridVoxelIntersect(k, end, members, ray, lo, hi, path, mailbox, nearLimit,
                                           farLimit))
                hit = 1;
        }
        index[axis] += step[axis];
        // The nearest hit lies before the next voxel, or the ray left the grid.
        if (tMax[axis] > farLimit || index[axis] == stop[axis]) break;
        p = e;
        tMax[axis] += tDelta[axis];
    }
    return hit;
}

int GridAdopt(void* data, SceneObject* children) {
    Grid& g = *static_cast<Grid*>(data);
    g.objects = children;
    int count = 0;
    for (const SceneObject* child = children; child; child = child->next)
        count += static_cast<int>(child->primCount);
    return count;
}

void GridBounds(void* data, Bounds& out) { GridBuild(*static_cast<Grid*>(data), out); }

// The voxel ranges of a member's bounds: "Engrid got an unbounded object?!" when
// its box is empty or does not lie in the grid.
void MemberRange(const Grid& g, const SceneObject* o, int lo[3], int hi[3]) {
    if (BoundsIsEmpty(o->bounds) || !PointToVoxel(g, o->bounds.low, lo) ||
        !PointToVoxel(g, o->bounds.high, hi)) {
        ReportError("Engrid got an unbounded object?!\n");
    }
}

// A box in single precision that holds b.
GridBox OuterBox(const Bounds& b) {
    GridBox box;
    for (int i = 0; i < 3; i++) {
        float low = static_cast<float>(b.low[i]), high = static_cast<float>(b.high[i]);
        if (low > b.low[i]) low = std::nextafter(low, -HUGE_VALF);
        if (high < b.high[i]) high = std::nextafter(high, HUGE_VALF);
        box.low[i] = low;
        box.high[i] = high;
    }
    return box;
}

uint64_t RangeVoxels(const int lo[3], const int hi[3]) {
    return static_cast<uint64_t>(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
}

// Enters member m into every voxel its bounds overlap (x outermost, then y,
// then z). Counting: adds one to each such voxel's count in cellStart. Filling
// (once cellStart holds the end of each voxel's run): puts m before what the
// voxel's run holds so far.
void Engrid(Grid& g, uint32_t m, bool counting) {
    int lo[3], hi[3];
    MemberRange(g, g.members[m], lo, hi);
    const GridBox box = counting || g.cellBoxes.empty() ? GridBox{} : OuterBox(g.members[m]->bounds);
    for (int x = lo[0]; x <= hi[0]; x++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int z = lo[2]; z <= hi[2]; z++) {
                uint32_t& start = g.cellStart[(static_cast<size_t>(x) * g.ny + y) * g.nz + z];
                if (counting)
                    start++;
                else
                    g.cellItems[--start] = m;
                if (!counting && !g.cellBoxes.empty()) g.cellBoxes[start] = box;
            }
}

// Empties every cell and forgets the members, keeping the arrays' room for the
// rebuild.
void GridFreeCells(Grid& g) {
    g.members.clear();
    g.cellStart.clear();
    g.cellItems.clear();
    g.cellBoxes.clear();
    g.large.clear();
}

}  // namespace

const ObjectMethods* GridMethods() {
    static const ObjectMethods table{
        .name = GridName,
        .intersectAggregate = GridIntersect,
        .adopt = GridAdopt,
        .bounds = GridBounds,
        .methods = GridMethods,
        .boxFirst = false,
        .isSolid = true,
    };
    return &table;
}

Grid* GridCreate(int x, int y, int z) {
    if (x < 1 || y < 1 || z < 1 || x > GRID_MAX_SIZE || y > GRID_MAX_SIZE || z > GRID_MAX_SIZE) {
        ReportMessage(MSG_WARNING, "Invalid grid specification.\n");
        return nullptr;
    }
    Grid* g = AllocPermanentObject<Grid>();
    g->xsize = static_cast<int16_t>(x);
    g->ysize = static_cast<int16_t>(y);
    g->zsize = static_cast<int16_t>(z);
    return g;
}

int PointToVoxel(const Grid& g, const Vector& point, int indices[3]) {
    const int size[3] = {g.nx, g.ny, g.nz};
    int inside = 1;
    for (int i = 0; i < 3; i++)
        if (!AxisVoxel(point[i], g.bounds.low[i], g.voxelSize[i], size[i], indices[i])) inside = 0;
    return inside;
}

uint32_t GridRayCount() { return mailCount; }

void GridBuild(Grid& g, Bounds& out) {
    g.unbounded = ObjectListBounds(&g.objects, g.unbounded, g.bounds);
    if (g.unbounded != nullptr)
        BoundsMakeEmpty(out);
    else
        out = g.bounds;

    size_t count = 0;
    for (const SceneObject* o = g.objects; o; o = o->next) count++;
    if (count > UINT32_MAX / 2) ReportFatal("Out of memory trying to allocate %d bytes.\n", -1);
    // Children moved to the unbounded list stay there, so a rebuild never has
    // more members than the first build: the grid keeps its mailbox slots.
    if (!g.built || count > g.members.size()) {
        if (count > UINT32_MAX - markSlotsTaken)
            ReportFatal("Out of memory trying to allocate %d bytes.\n", -1);
        g.markBase = markSlotsTaken;
        markSlotsTaken += static_cast<uint32_t>(count);
    }
    g.built = true;
    GridFreeCells(g);
    g.members.reserve(count);
    for (SceneObject* o = g.objects; o; o = o->next) g.members.push_back(o);
    if (count == 0) {
        g.nx = g.ny = g.nz = 0;
        return;
    }

    // The voxel counts, unless they ask for far more voxels than there are
    // children to fill them: a scene of a few words could otherwise demand
    // terabytes of empty lists. The picture does not depend on the counts.
    int n[3] = {g.xsize, g.ysize, g.zsize};
    const uint64_t cellLimit = std::max<uint64_t>(uint64_t{1} << 20, 32 * uint64_t{count});
    auto cells = [&] { return static_cast<uint64_t>(n[0]) * n[1] * n[2]; };
    while (cells() > cellLimit) {
        int* widest = std::max_element(n, n + 3);
        *widest = std::max(1, *widest / 2);
    }
    g.nx = n[0];
    g.ny = n[1];
    g.nz = n[2];
    for (int i = 0; i < 3; i++) g.voxelSize[i] = (g.bounds.high[i] - g.bounds.low[i]) / n[i];
    const size_t cellCount = static_cast<size_t>(cells());

    // First pass: the number of entries per voxel.
    g.cellStart.assign(cellCount + 1, 0);
    uint64_t total = 0;
    int lo[3], hi[3];
    for (const SceneObject* o : g.members) {
        MemberRange(g, o, lo, hi);
        total += RangeVoxels(lo, hi);
    }
    // Entries beyond what the children justify: the members spanning the most
    // voxels are kept apart and tested on every ray entering the grid instead.
    const uint64_t entryLimit =
        std::min<uint64_t>(UINT32_MAX / 2, std::max<uint64_t>(uint64_t{1} << 23, 64 * uint64_t{count}));
    std::vector<char> apart;
    if (total > entryLimit) {
        std::vector<std::pair<uint64_t, uint32_t>> spans;
        spans.reserve(count);
        for (uint32_t m = 0; m < count; m++) {
            MemberRange(g, g.members[m], lo, hi);
            spans.emplace_back(RangeVoxels(lo, hi), m);
        }
        std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        apart.assign(count, 0);
        for (const auto& [voxels, m] : spans) {
            if (total <= entryLimit) break;
            apart[m] = 1;
            total -= voxels;
        }
        for (uint32_t m = 0; m < count; m++)
            if (apart[m]) g.large.push_back(m);
    }
    for (uint32_t m = 0; m < count; m++)
        if (apart.empty() || !apart[m]) Engrid(g, m, true);
    // Each voxel's run ends where the counts so far end; the second pass fills
    // the runs from their ends, last member first, so that a voxel lists its
    // members in the grid's child order: of two hits at the same distance the
    // grid keeps the one a list of the same children keeps.
    uint32_t sum = 0;
    size_t occupied = 0;
    for (size_t v = 0; v < cellCount; v++) {
        if (g.cellStart[v] != 0) occupied++;
        sum += g.cellStart[v];
        g.cellStart[v] = sum;
    }
    g.cellStart[cellCount] = sum;
    g.cellItems.resize(sum);
    // The boxes take 24 bytes per entry: not when members span so many voxels
    // that they would take more than a few hundred bytes per member.
    if (occupied > 0 && sum >= BOXED_OCCUPANCY * static_cast<double>(occupied) &&
        sum <= BOXED_ENTRIES_PER_MEMBER * count)
        g.cellBoxes.resize(sum);
    for (uint32_t m = static_cast<uint32_t>(count); m-- > 0;)
        if (apart.empty() || !apart[m]) Engrid(g, m, false);
}
