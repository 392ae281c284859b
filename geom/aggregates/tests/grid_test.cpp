// The voxel grid through the intersection driver: the same hits as a list of the
// same objects, each object tested at most once per ray, the early stop, unbounded
// children, voxel lookup, the builder's checks and the engridding error.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geom/aggregates/grid.h"
#include "geom/aggregates/list.h"
#include "geom/clock.h"
#include "geom/prims/sphere.h"
#include "geom/tests/fixture_types.h"
#include "geom/tests/helpers.h"

namespace {

SceneObject* NewSphere(double radius, Vector center) {
    SceneObject* obj = ObjectCreate(SphereCreate(radius, center), SphereMethods());
    obj->primCount = 1;
    return obj;
}

// Links the objects in the given order.
SceneObject* Chain(const std::vector<SceneObject*>& children) {
    SceneObject* head = nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->next = head;
        head = *it;
    }
    return head;
}

// An aggregate of the type holding copies of the given objects, adopted and bounded.
SceneObject* NewAggregate(void* data, const ObjectMethods* methods,
                          const std::vector<SceneObject*>& children) {
    std::vector<SceneObject*> copies;
    for (SceneObject* c : children) copies.push_back(ObjectCopy(c));
    SceneObject* agg = ObjectCreate(data, methods);
    agg->primCount = static_cast<uint32_t>(AggregateAdopt(agg, Chain(copies)));
    ObjectUpdateBounds(agg);
    return agg;
}
SceneObject* NewGrid(int x, int y, int z, const std::vector<SceneObject*>& children) {
    return NewAggregate(GridCreate(x, y, z), GridMethods(), children);
}
SceneObject* NewList(const std::vector<SceneObject*>& children) {
    return NewAggregate(ListCreate(), ListMethods(), children);
}

uint64_t SphereTests() {
    uint64_t tests, hits;
    SceneObject probe;
    probe.methods = SphereMethods();
    ObjectStats(&probe, tests, hits);
    return tests;
}

struct Hit {
    int hit;
    double dist;
    const void* primitive;  // the data of the primitive hit (shared by copies)
};

Hit Trace(SceneObject* obj, const Ray& ray, double nearLimit = EPSILON) {
    HitPath path;
    double far = HUGE_DIST;
    int hit = IntersectObject(obj, ray, path, nearLimit, far);
    return {hit, hit ? far : 0, hit ? path.nodes[0].obj->data : nullptr};
}

class GridTest : public testing::Test {
protected:
    void SetUp() override {
        static int frame = 100;
        clockFrame = ++frame;
    }
};

TEST_F(GridTest, TableIsAnAggregateThatTestsItsOwnBox) {
    const ObjectMethods* m = GridMethods();
    EXPECT_STREQ(m->name(), "grid");
    EXPECT_FALSE(m->boxFirst);
    EXPECT_TRUE(m->isSolid);
    EXPECT_EQ(m->normal, nullptr);
    EXPECT_EQ(m->stats, nullptr);
    EXPECT_NE(m->adopt, nullptr);
    EXPECT_EQ(m->methods, &GridMethods);
}

TEST_F(GridTest, BuilderRefusesCountsOutsideOneTo32767) {
    struct Case {
        int x, y, z;
        bool ok;
    } cases[] = {{1, 1, 1, true},   {3, 4, 5, true},    {32767, 1, 2, true}, {0, 1, 1, false},
                 {1, 0, 1, false},  {1, 1, 0, false},   {-2, 3, 3, false},   {32768, 1, 1, false},
                 {1, 1, 1 << 20, false}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Grid* g = GridCreate(c.x, c.y, c.z);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.ok) {
            ASSERT_NE(g, nullptr) << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(g->xsize, c.x);
            EXPECT_EQ(g->ysize, c.y);
            EXPECT_EQ(g->zsize, c.z);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(g, nullptr) << c.x << " " << c.y << " " << c.z;
            EXPECT_NE(err.find("Warning: Invalid grid specification.\n"), std::string::npos) << err;
        }
    }
}

TEST_F(GridTest, AdoptCountsPrimitivesAndBoundsUniteTheChildren) {
    SceneObject* inner = NewList({NewSphere(1, {0, 0, 0}), NewSphere(1, {3, 0, 0})});
    SceneObject* grid = NewGrid(2, 2, 2, {inner, NewSphere(0.5, {0, 4, -1})});
    EXPECT_EQ(grid->primCount, 3u);
    const Grid& g = *static_cast<Grid*>(grid->data);
    EXPECT_NEAR(g.bounds.low.x, -1, 1e-4);
    EXPECT_NEAR(g.bounds.high.x, 4, 1e-4);
    EXPECT_NEAR(g.bounds.low.y, -1, 1e-4);
    EXPECT_NEAR(g.bounds.high.y, 4.5, 1e-4);
    EXPECT_NEAR(g.bounds.low.z, -1.5, 1e-4);
    EXPECT_NEAR(g.bounds.high.z, 1, 1e-4);
    EXPECT_NEAR(g.voxelSize.x, (g.bounds.high.x - g.bounds.low.x) / 2, 1e-12);
    EXPECT_FALSE(BoundsIsEmpty(grid->bounds));
}

TEST_F(GridTest, PointOnTheHighFaceMapsToTheLastVoxel) {
    SceneObject* grid = NewGrid(4, 2, 3, {NewSphere(1, {0, 0, 0})});
    const Grid& g = *static_cast<Grid*>(grid->data);
    int idx[3];
    EXPECT_EQ(PointToVoxel(g, g.bounds.high, idx), 1);
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 2);
    EXPECT_EQ(PointToVoxel(g, g.bounds.low, idx), 1);
    EXPECT_EQ(idx[0] + idx[1] + idx[2], 0);
    // The middle of the second voxel along x.
    EXPECT_EQ(PointToVoxel(g, g.bounds.low + Vector(1.5 * g.voxelSize.x, 0, 0), idx), 1);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(PointToVoxel(g, Vector(5, 0, 0), idx), 0);
    EXPECT_EQ(idx[0], 3);  // held inside the grid
    EXPECT_EQ(PointToVoxel(g, Vector(0, NAN, 0), idx), 0);
}

// A scene of spheres of every size (some spanning most voxels, some touching the
// grid's faces, whose bounds make up the grid's box) with a plane among them.
std::vector<SceneObject*> Scene(std::mt19937& rng, int count) {
    std::uniform_real_distribution<double> pos(-5, 5), rad(0.05, 0.8);
    std::vector<SceneObject*> objs;
    for (int i = 0; i < count; i++) objs.push_back(NewSphere(rad(rng), {pos(rng), pos(rng), pos(rng)}));
    objs.push_back(NewSphere(3.5, {0.5, -0.5, 0.25}));  // spans most voxels
    objs.push_back(NewSphere(1, {-6, 0, 0}));           // touches the low x face
    objs.push_back(NewSphere(1, {6, 2, 0}));            // touches the high x face
    return objs;
}

// Rays from outside and inside the box in every direction, rays along the axes
// and along voxel boundaries of a grid over the box [-7, 7]^3 of the scene.
std::vector<Ray> Rays(std::mt19937& rng) {
    std::uniform_real_distribution<double> pos(-12, 12), dir(-1, 1);
    std::vector<Ray> rays;
    for (int i = 0; i < 3000; i++) rays.push_back(MakeRay({pos(rng), pos(rng), pos(rng)}, {dir(rng), dir(rng), dir(rng)}));
    for (int i = 0; i < 300; i++) {
        Vector d(0, 0, 0);
        d[i % 3] = i % 2 ? 1 : -1;
        Vector o(pos(rng), pos(rng), pos(rng));
        o[i % 3] = -20 * d[i % 3];
        rays.push_back(MakeRay(o, d));
    }
    return rays;
}

TEST_F(GridTest, SameHitsAsAListOfTheSameObjects) {
    std::mt19937 rng(7);
    std::vector<SceneObject*> objs = Scene(rng, 120);
    SceneObject* plane = MakePlane();
    std::vector<SceneObject*> withPlane = objs;
    withPlane.insert(withPlane.begin() + 40, plane);
    SceneObject* list = NewList(withPlane);

    // Grids of many shapes, a nested grid, and a grid in a list.
    std::vector<SceneObject*> half1(withPlane.begin(), withPlane.begin() + 60);
    std::vector<SceneObject*> half2(withPlane.begin() + 60, withPlane.end());
    std::vector<std::pair<std::string, SceneObject*>> grids = {
        {"1x1x1", NewGrid(1, 1, 1, withPlane)},
        {"2x3x2", NewGrid(2, 3, 2, withPlane)},
        {"7x5x9", NewGrid(7, 5, 9, withPlane)},
        {"40^3", NewGrid(40, 40, 40, withPlane)},
        {"32767^3", NewGrid(32767, 32767, 32767, withPlane)},
        {"nested", NewGrid(3, 3, 3, {NewGrid(4, 4, 4, half1), NewGrid(2, 5, 3, half2)})},
        {"grid in list", NewList({NewGrid(6, 6, 6, half1), NewList(half2)})},
    };
    std::vector<Ray> rays = Rays(rng);
    for (const auto& [name, grid] : grids) {
        int hits = 0;
        for (size_t i = 0; i < rays.size(); i++) {
            Hit want = Trace(list, rays[i]);
            Hit got = Trace(grid, rays[i]);
            ASSERT_EQ(got.hit, want.hit) << name << " ray " << i;
            if (!want.hit) continue;
            hits++;
            ASSERT_EQ(got.dist, want.dist) << name << " ray " << i;
            ASSERT_EQ(got.primitive, want.primitive) << name << " ray " << i;
        }
        EXPECT_GT(hits, 1000) << name;
    }
}

// Rays in the planes of voxel faces, taken from the grid's own box and voxel
// sizes, along each axis: spheres overlap across the faces.
TEST_F(GridTest, RaysAlongVoxelBoundaries) {
    std::vector<SceneObject*> objs;
    for (int x = -3; x <= 3; x += 2)
        for (int y = -3; y <= 3; y += 2)
            for (int z = -3; z <= 3; z += 2) objs.push_back(NewSphere(1.2, {double(x), double(y), double(z)}));
    SceneObject* list = NewList(objs);
    // One sphere or so per voxel (plain voxel lists), and a dozen or more per
    // voxel (the voxels carry the members' boxes).
    for (int n : {8, 2}) {
        SceneObject* grid = NewGrid(n, n, n, objs);
        const Grid& g = *static_cast<Grid*>(grid->data);
        EXPECT_EQ(g.cellBoxes.empty(), n == 8);
        int hits = 0;
        for (int face = 0; face <= n; face++)
            for (int k = -9; k <= 9; k++)
                for (int axis = 0; axis < 3; axis++)
                    for (double sign : {1.0, -1.0}) {
                        // Along axis, in the plane of a face of the next axis.
                        const int across = (axis + 1) % 3, other = (axis + 2) % 3;
                        Vector o, d(0, 0, 0);
                        o[axis] = -10 * sign;
                        o[across] = g.bounds.low[across] + face * g.voxelSize[across];
                        o[other] = 0.45 * k;
                        d[axis] = sign;
                        Ray ray = MakeRay(o, d);
                        Hit want = Trace(list, ray), got = Trace(grid, ray);
                        ASSERT_EQ(got.hit, want.hit) << face << " " << k << " " << axis;
                        if (!want.hit) continue;
                        hits++;
                        EXPECT_EQ(got.dist, want.dist);
                        EXPECT_EQ(got.primitive, want.primitive);
                    }
        EXPECT_GT(hits, n == 8 ? 300 : 50);
    }
}

// A ray all but parallel to the x axis still crosses y faces far along: the
// sphere it meets lies a voxel row above the one it started in.
TEST_F(GridTest, ASmallDirectionComponentStillStepsItsAxis) {
    std::vector<SceneObject*> objs = {NewSphere(0.5, {0, -2, 0}), NewSphere(0.5, {200000, 1.8, 0})};
    SceneObject* list = NewList(objs);
    SceneObject* grid = NewGrid(4, 4, 1, objs);
    const Ray ray = MakeRay({-10, 0, 0}, {1, 9e-6, 0});
    Hit want = Trace(list, ray), got = Trace(grid, ray);
    ASSERT_EQ(want.hit, 1);
    EXPECT_EQ(got.hit, 1);
    EXPECT_EQ(got.dist, want.dist);
}

// Counts far beyond the children are cut down, and objects whose voxel lists
// would pass the entry budget are kept apart and tested on every ray: the hits
// stay those of a list.
TEST_F(GridTest, OversizedGridsAndObjectsStayWithinBounds) {
    std::mt19937 rng(3);
    std::vector<SceneObject*> objs = Scene(rng, 30);
    for (int i = 0; i < 10; i++) objs.push_back(NewSphere(6 + 0.01 * i, {0.1 * i, 0, 0}));
    SceneObject* list = NewList(objs);
    SceneObject* grid = NewGrid(32767, 32767, 32767, objs);
    const Grid& g = *static_cast<Grid*>(grid->data);
    EXPECT_LE(uint64_t(g.nx) * g.ny * g.nz, uint64_t{1} << 20);
    EXPECT_FALSE(g.large.empty());
    EXPECT_LE(g.cellItems.size(), size_t{1} << 23);
    for (const Ray& ray : Rays(rng)) {
        Hit want = Trace(list, ray), got = Trace(grid, ray);
        ASSERT_EQ(got.hit, want.hit);
        if (want.hit) {
            EXPECT_EQ(got.dist, want.dist);
            EXPECT_EQ(got.primitive, want.primitive);
        }
    }
}

TEST_F(GridTest, EachObjectIsTestedOncePerRay) {
    // A big sphere in every voxel of a 10^3 grid, and a small one off the ray.
    SceneObject* grid = NewGrid(10, 10, 10, {NewSphere(5, {0, 0, 0}), NewSphere(0.1, {4.8, 4.8, 4.8})});
    // Through the middle, and diagonally: the ray crosses 10 and 28 voxels.
    for (const Ray& ray : {MakeRay({0.1, -20, 0.2}, {0, 1, 0}), MakeRay({-6, -6, -6}, {1, 1.01, 0.99})}) {
        const uint64_t before = SphereTests();
        Hit h = Trace(grid, ray);
        EXPECT_EQ(h.hit, 1);
        EXPECT_EQ(SphereTests() - before, 1u);
    }
    // A ray starting inside the sphere leaves it far on: still one test.
    const uint64_t before = SphereTests();
    Hit h = Trace(grid, MakeRay({0, 0, 0}, {1, 0.3, 0.2}));
    EXPECT_EQ(h.hit, 1);
    EXPECT_NEAR(h.dist, 5, 1e-9);
    EXPECT_EQ(SphereTests() - before, 1u);
}

// A ray through the corners of the boxes of a hundred spheres, each in two
// voxels, misses them all: more members than a traversal notes on its own
// stack, and still one test each.
TEST_F(GridTest, ARayTestingManyMembersTestsEachOnce) {
    std::vector<SceneObject*> row;
    for (int i = 0; i < 100; i++) row.push_back(NewSphere(0.4, {double(i), 0, 0}));
    SceneObject* grid = NewGrid(200, 1, 1, row);
    for (double sign : {1.0, -1.0}) {
        const uint64_t before = SphereTests();
        Hit h = Trace(grid, MakeRay({sign > 0 ? -5.0 : 105.0, 0.38, 0.38}, {sign, 0, 0}));
        EXPECT_EQ(h.hit, 0);
        EXPECT_EQ(SphereTests() - before, 100u);
    }
}

TEST_F(GridTest, NestedGridObjectsAreTestedOncePerRay) {
    SceneObject* inner = NewGrid(6, 6, 6, {NewSphere(2, {0, 0, 0}), NewSphere(0.5, {4, 4, 4})});
    SceneObject* outer = NewGrid(5, 5, 5, {inner, NewSphere(0.5, {-4, 4, -4})});
    const uint64_t before = SphereTests();
    Hit h = Trace(outer, MakeRay({-10, 0.1, 0.1}, {1, 0, 0}));
    EXPECT_EQ(h.hit, 1);
    EXPECT_NEAR(h.dist, 8, 1e-2);
    EXPECT_EQ(SphereTests() - before, 1u);
}

TEST_F(GridTest, StopsAtTheFirstVoxelWhoseExitLiesBeyondTheHit) {
    // A sphere in the first voxel the ray enters and one right behind it in the
    // ray's path, voxels away: the second is never tested.
    SceneObject* grid = NewGrid(10, 1, 1, {NewSphere(0.4, {0.5, 0.5, 0.5}), NewSphere(0.4, {9.5, 0.5, 0.5})});
    const uint64_t before = SphereTests();
    Hit h = Trace(grid, MakeRay({-5, 0.5, 0.5}, {1, 0, 0}));
    EXPECT_EQ(h.hit, 1);
    EXPECT_NEAR(h.dist, 5.1, 1e-9);
    EXPECT_EQ(SphereTests() - before, 1u);
    // From the far side the far sphere is hit first, the near one never tested.
    const uint64_t back = SphereTests();
    h = Trace(grid, MakeRay({15, 0.5, 0.5}, {-1, 0, 0}));
    EXPECT_NEAR(h.dist, 5.1, 1e-9);
    EXPECT_EQ(SphereTests() - back, 1u);
}

TEST_F(GridTest, ObjectsMissedByTheRaysSegmentAreNotTested) {
    // The small sphere shares voxels with the ray but its box does not meet the
    // ray's path through them.
    SceneObject* grid = NewGrid(2, 2, 2, {NewSphere(0.2, {0.3, 0.3, 0.3}), NewSphere(0.2, {1.7, 1.7, 1.7})});
    const uint64_t before = SphereTests();
    Hit h = Trace(grid, MakeRay({-3, 0.9, 1.9}, {1, 0, 0}));
    EXPECT_EQ(h.hit, 0);
    EXPECT_EQ(SphereTests() - before, 0u);
}

TEST_F(GridTest, UnboundedChildrenAreTestedOnEveryRay) {
    // Only a plane: the box stays empty and every ray meeting the plane hits.
    SceneObject* onlyPlane = NewGrid(3, 3, 3, {MakePlane()});
    EXPECT_TRUE(BoundsIsEmpty(onlyPlane->bounds));
    Hit h = Trace(onlyPlane, MakeRay({100, 100, 5}, {0, 0, -1}));
    EXPECT_EQ(h.hit, 1);
    EXPECT_NEAR(h.dist, 5, 1e-12);
    EXPECT_EQ(Trace(onlyPlane, MakeRay({0, 0, 5}, {0, 0, 1})).hit, 0);

    // A plane beside spheres: the grid itself is unbounded, so a list holding it
    // does not clip the plane to the spheres' box.
    SceneObject* grid = NewGrid(3, 3, 3, {NewSphere(1, {0, 0, 3}), MakePlane()});
    EXPECT_TRUE(BoundsIsEmpty(grid->bounds));
    SceneObject* list = NewList({grid, NewSphere(1, {5, 5, 5})});
    EXPECT_TRUE(BoundsIsEmpty(list->bounds));
    h = Trace(list, MakeRay({50, 50, 1}, {0, 0, -1}));
    EXPECT_EQ(h.hit, 1);
    EXPECT_NEAR(h.dist, 1, 1e-12);
    // The sphere in front of the plane is the nearer hit.
    h = Trace(list, MakeRay({0, 0, 10}, {0, 0, -1}));
    EXPECT_NEAR(h.dist, 6, 1e-9);
}

TEST_F(GridTest, RebuildingKeepsTheHitsAndTheMailbox) {
    SceneObject* grid = NewGrid(4, 4, 4, {NewSphere(1, {0, 0, 0}), NewSphere(1, {3, 3, 3})});
    const Ray ray = MakeRay({-5, 0, 0}, {1, 0, 0});
    Hit first = Trace(grid, ray);
    const uint32_t count = GridRayCount();
    clockFrame++;
    ObjectUpdateBounds(grid);  // a new frame rebuilds the cells
    Hit again = Trace(grid, ray);
    EXPECT_EQ(GridRayCount(), count + 1);
    EXPECT_EQ(again.hit, first.hit);
    EXPECT_EQ(again.dist, first.dist);
}

// A box whose corners are not numbers cannot be placed in any voxel.
void NanBounds(void*, Bounds& out) {
    out.low = Vector(NAN, 0, 0);
    out.high = Vector(NAN, 1, 1);
}

TEST_F(GridTest, ABoxOutsideTheGridEndsTheRun) {
    static const ObjectMethods nanBox{
        .name = [] { return "nanbox"; },
        .intersect = [](void*, const Ray&, double, double&) { return 0; },
        .normal = FlatPlaneNormal,
        .bounds = NanBounds,
    };
    static int data;
    EXPECT_EXIT(
        {
            SceneObject* odd = ObjectCreate(&data, &nanBox);
            odd->primCount = 1;
            NewGrid(2, 2, 2, {NewSphere(1, {0, 0, 0}), odd});
        },
        testing::ExitedWithCode(1), "Error: Engrid got an unbounded object\\?!\n");
}

}  // namespace
