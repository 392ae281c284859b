// The voxel grid: the accelerating aggregate. Its bounded children are entered
// into a regular array of voxels over their common box; a ray visits only the
// voxels it passes through, front to back, and stops once the nearest hit found
// lies before the next voxel. Children without bounds (planes) are tested on
// every ray.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/bounds.h"
#include "geom/object.h"
#include "render/memory.h"

// The largest voxel count along one axis (the counts are 16-bit).
constexpr int GRID_MAX_SIZE = 32767;

// A box in single precision (low x y z, high x y z).
struct GridBox {
    float low[3], high[3];
};

struct Grid {
    int16_t xsize = 1, ysize = 1, zsize = 1;  // voxel counts as written
    Bounds bounds;                     // union of the bounded children, in the grid's space
    Vector voxelSize;                  // (high - low) / size per axis, of the cells built
    SceneObject* unbounded = nullptr;  // children with empty bounds
    SceneObject* objects = nullptr;    // bounded children, linked through next

    // The cells, built by the first bounds call. `members` holds the bounded
    // children; each voxel's list is the run cellItems[cellStart[v] ..
    // cellStart[v + 1]) of indices into members, voxel v = (x * ny + y) * nz + z.
    // The cell counts nx, ny, nz are the written ones unless they ask for more
    // voxels than the children justify (see GridBuild).
    int nx = 0, ny = 0, nz = 0;
    std::vector<SceneObject*, CountedAllocator<SceneObject*>> members;
    std::vector<uint32_t, CountedAllocator<uint32_t>> cellStart;
    std::vector<uint32_t, CountedAllocator<uint32_t>> cellItems;
    // Beside each entry of cellItems, when the voxels hold many members each:
    // the member's box in single precision, rounded outward, so that the test of
    // a voxel's members against the ray's segment reads one array in voxel order
    // instead of every member's record. Empty when the voxels hold few members.
    std::vector<GridBox, CountedAllocator<GridBox>> cellBoxes;
    // Members whose voxel runs would take more room than the scene justifies are
    // kept out of the cells and tested on every ray that enters the grid.
    std::vector<uint32_t, CountedAllocator<uint32_t>> large;
    // First slot of this grid's members in the per-thread mailbox.
    uint32_t markBase = 0;
    bool built = false;
};

// The grid type's table ("grid"; tests its own box; solid).
const ObjectMethods* GridMethods();

// A grid record with the three voxel counts for ObjectCreate, or null with the
// warning "Invalid grid specification." when a count is below 1 or above
// GRID_MAX_SIZE.
Grid* GridCreate(int x, int y, int z);

// The voxel of a point: per axis (point - low) / voxel size truncated toward
// zero, a point on the high face in the last voxel. Returns 1 when the point lies
// in the grid (indices written either way, held inside the grid; a coordinate
// that is not a number is outside).
int PointToVoxel(const Grid& grid, const Vector& point, int indices[3]);

// Rebuilds the cells from the children's current bounds: out receives the box
// (empty when some child is unbounded, so that an enclosing aggregate does not
// clip that child to the box of the others).
void GridBuild(Grid& grid, Bounds& out);

// A ray tests each object of a grid at most once however many voxels hold it:
// the traversal keeps the members it tested in a small list of its own and,
// should a ray test more than that holds, in per-thread marks (one per member,
// the number of the last traversal that marked it). This counts the traversals
// made by the calling thread.
uint32_t GridRayCount();
