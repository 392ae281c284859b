// The CSG aggregate through the intersection driver: its table, adoption and its
// warnings, bounds, and the three combinations checked against the solids'
// inside intervals worked out here, on chosen and on random rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "geom/aggregates/csg.h"
#include "geom/aggregates/tests/csg_reference.h"
#include "geom/aggregates/list.h"
#include "geom/clock.h"
#include "geom/prims/sphere.h"
#include "geom/tests/helpers.h"

namespace {

SceneObject* NewSphere(double radius, Vector center) {
    SceneObject* obj = ObjectCreate(SphereCreate(radius, center), SphereMethods());
    obj->primCount = 1;
    return obj;
}

// Children linked last written first, as the scene reader hands them over.
SceneObject* Written(const std::vector<SceneObject*>& objects) {
    SceneObject* head = nullptr;
    for (SceneObject* o : objects) {
        o->next = head;
        head = o;
    }
    return head;
}

SceneObject* NewCsg(int op, SceneObject* left, SceneObject* right) {
    SceneObject* csg = ObjectCreate(CsgCreate(op), CsgMethods());
    csg->primCount = static_cast<uint32_t>(AggregateAdopt(csg, Written({left, right})));
    return csg;
}

// A square of open surface (the plane z = 0 within |x|, |y| < 1): not closed.
int PatchIntersect(void*, const Ray& ray, double nearLimit, double& farLimit) {
    if (ray.direction.z == 0) return 0;
    const double t = -ray.origin.z / ray.direction.z;
    const Vector p = ray.origin + t * ray.direction;
    if (!(t > nearLimit && t < farLimit) || std::fabs(p.x) >= 1 || std::fabs(p.y) >= 1) return 0;
    farLimit = t;
    return 1;
}
int PatchNormal(void*, const Vector&, Vector& n, Vector& g) {
    n = g = Vector(0, 0, 1);
    return 0;
}
void PatchBounds(void*, Bounds& out) { out = Bounds{{-1, -1, 0}, {1, 1, 0}}; }
const ObjectMethods* PatchMethods() {
    static const ObjectMethods m{
        .name = [] { return "patch"; },
        .intersect = PatchIntersect,
        .normal = PatchNormal,
        .bounds = PatchBounds,
        .methods = PatchMethods,
    };
    return &m;
}
int patchData;

class CsgTest : public testing::Test {
protected:
    void SetUp() override {
        static int frame = 300;
        clockFrame = ++frame;
    }

    struct Hit {
        bool hit = false;
        double dist = 0;
        int enterState = 0;
        SceneObject* primitive = nullptr;
        int count = 0;
    };
    static Hit Trace(SceneObject* obj, const Vector& origin, const Vector& direction,
                     double nearLimit = EPSILON) {
        ObjectUpdateBounds(obj);
        HitPath path;
        Hit h;
        double far = HUGE_DIST;
        h.hit = IntersectObject(obj, MakeRay(origin, direction), path, nearLimit, far) == 1;
        if (h.hit) {
            h.dist = far;
            h.enterState = path.nodes[0].enterState;
            h.primitive = path.nodes[0].obj;
            h.count = path.count;
            EXPECT_EQ(path.nodes[path.count - 1].obj, obj);
        }
        return h;
    }
};

TEST_F(CsgTest, TableIsASolidAggregateWithoutItsOwnBoxTest) {
    const ObjectMethods* m = CsgMethods();
    EXPECT_STREQ(m->name(), "csg");
    EXPECT_FALSE(m->boxFirst);
    EXPECT_TRUE(m->isSolid);
    EXPECT_TRUE(m->intersectAggregate && m->adopt && m->bounds);
    EXPECT_EQ(m->methods, &CsgMethods);
    EXPECT_EQ(m->normal, nullptr);
    EXPECT_EQ(m->intersect, nullptr);
    EXPECT_EQ(m->entersAt, nullptr);
    EXPECT_EQ(m->stats, nullptr);
    EXPECT_EQ(m->uv, nullptr);
}

TEST_F(CsgTest, AdoptTakesExactlyTwoOperandsInWrittenOrder) {
    SceneObject* a = NewSphere(1, {0, 0, 0});
    SceneObject* b = NewSphere(2, {1, 0, 0});
    SceneObject* csg = NewCsg(CSG_DIFFERENCE, a, b);
    const Csg& rec = *static_cast<const Csg*>(csg->data);
    EXPECT_EQ(rec.left, a);
    EXPECT_EQ(rec.right, b);
    EXPECT_EQ(rec.op, CSG_DIFFERENCE);
    EXPECT_EQ(rec.combine, &CombineDifference);
    EXPECT_EQ(csg->primCount, 2u);
    // Operands that are aggregates bring their primitive counts.
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    list->primCount = static_cast<uint32_t>(
        AggregateAdopt(list, Written({NewSphere(1, {}), NewSphere(1, {3, 0, 0})})));
    EXPECT_EQ(NewCsg(CSG_UNION, csg, list)->primCount, 4u);

    struct Case {
        int children;
        const char* message;
    };
    for (const Case& k : {Case{1, "CSG needs at least two objects.\n"},
                          Case{3, "Currently, CSG only handles two objects.\n"}}) {
        std::vector<SceneObject*> kids;
        for (int i = 0; i < k.children; ++i) kids.push_back(NewSphere(1, {double(i), 0, 0}));
        void* data = CsgCreate(CSG_UNION);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CsgMethods()->adopt(data, Written(kids)), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("lumdraw: Warning: ") + k.message);
    }
}

TEST_F(CsgTest, NonClosedOperandsAreWarnedAboutOncePerRun) {
    CsgResetNonClosedWarning();
    testing::internal::CaptureStderr();
    SceneObject* patch = ObjectCreate(&patchData, PatchMethods());
    patch->primCount = 1;
    SceneObject* csg = NewCsg(CSG_DIFFERENCE, NewSphere(2, {}), patch);
    NewCsg(CSG_UNION, ObjectCreate(&patchData, PatchMethods()), NewSphere(1, {}));
    NewCsg(CSG_UNION, NewSphere(1, {}), NewSphere(1, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lumdraw: Warning: Performing CSG with non-closed object(s).\n");
    // The object is kept and combined by the same rules: from above, the sphere's
    // top, which lies outside the patch's "solid" (the patch faces the ray).
    EXPECT_EQ(csg->primCount, 2u);
    const Hit h = Trace(csg, {0.5, 0.5, 5}, {0, 0, -1});
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.dist, 5 - std::sqrt(3.5), 1e-9);

    // The patch minus a sphere beside it, on a ray that meets the sphere and then
    // leaves the patch's "solid" through its back: the rules put the ray inside
    // the patch at the sphere, far outside the patch's box. A hit outside the
    // combination's box is a miss; otherwise a list, which tests the box first,
    // and a grid, which tests the boxes of voxels, would show different pictures.
    SceneObject* cut =
        NewCsg(CSG_DIFFERENCE, ObjectCreate(&patchData, PatchMethods()), NewSphere(0.5, {2, 0, -2}));
    const Vector up = Vector(-1, 0, 1) / std::sqrt(2.0);
    EXPECT_FALSE(Trace(cut, {4, 0, -4}, up).hit);
    // Where the sphere is not in the way, the patch itself is hit.
    const Hit patchHit = Trace(cut, {0.5, 0, -4}, {0, 0, 1});
    ASSERT_TRUE(patchHit.hit);
    EXPECT_NEAR(patchHit.dist, 4, 1e-9);
}

TEST(CsgDeathTest, UnknownOperationsAreErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CsgCreate(3), testing::ExitedWithCode(1), "Unknown csg op type 3\\?");
    EXPECT_EXIT(CsgCreate(-1), testing::ExitedWithCode(1), "Unknown csg op type -1\\?");
    Csg* csg = CsgCreate(CSG_UNION);
    csg->left = NewSphere(1, {});
    csg->right = NewSphere(1, {});
    csg->op = 7;
    EXPECT_EXIT(CsgBox(*csg), testing::ExitedWithCode(1), "Unknown csg operator type 7\\?");
}

// An unbounded test shape: the half space z < 0, whose boundary is the plane
// z = 0 (empty bounds, as infinite shapes report).
int FloorIntersect(void*, const Ray& ray, double nearLimit, double& farLimit) {
    if (ray.direction.z == 0) return 0;
    const double t = -ray.origin.z / ray.direction.z;
    if (!(t > nearLimit && t < farLimit)) return 0;
    farLimit = t;
    return 1;
}
void FloorBounds(void*, Bounds& out) { BoundsMakeEmpty(out); }
const ObjectMethods* FloorMethods() {
    static const ObjectMethods m{
        .name = [] { return "floor"; },
        .intersect = FloorIntersect,
        .normal = PatchNormal,
        .bounds = FloorBounds,
        .methods = FloorMethods,
        .isSolid = true,
    };
    return &m;
}

TEST_F(CsgTest, BoundsOfTheCombination) {
    auto box = [](SceneObject* csg) {
        ObjectUpdateBounds(csg);
        return static_cast<const Csg*>(csg->data)->bounds;
    };
    // Operand boxes are padded twice by EPSILON.
    const double pad = 2 * EPSILON + 1e-12;
    const Bounds u = box(NewCsg(CSG_UNION, NewSphere(1, {0, 0, 0}), NewSphere(1, {3, 0, 0})));
    EXPECT_NEAR(u.low.x, -1, pad);
    EXPECT_NEAR(u.high.x, 4, pad);
    EXPECT_NEAR(u.high.y, 1, pad);
    const Bounds i =
        box(NewCsg(CSG_INTERSECTION, NewSphere(1, {0, 0, 0}), NewSphere(1, {1.5, 0, 0})));
    EXPECT_NEAR(i.low.x, 0.5, pad);
    EXPECT_NEAR(i.high.x, 1, pad);
    EXPECT_NEAR(i.low.z, -1, pad);
    const Bounds d =
        box(NewCsg(CSG_DIFFERENCE, NewSphere(1, {0, 0, 0}), NewSphere(3, {1.5, 0, 0})));
    EXPECT_NEAR(d.low.x, -1, pad);
    EXPECT_NEAR(d.high.x, 1, pad);

    // Disjoint on one axis only: nothing is left, so the bounds are empty; an
    // enclosing list then takes the object as unbounded and it never hits.
    SceneObject* apart =
        NewCsg(CSG_INTERSECTION, NewSphere(1, {0, 0, 0}), NewSphere(1, {0, 0, 2.5}));
    EXPECT_TRUE(BoundsIsEmpty(box(apart)));
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, Written({apart})));
    EXPECT_FALSE(Trace(list, {0, -5, 1.25}, {0, 1, 0}).hit);
    EXPECT_FALSE(Trace(list, {0, 0, 5}, {0, 0, -1}).hit);

    // An infinite operand: a union is infinite, an intersection keeps the other
    // operand's box, a difference its left operand's.
    SceneObject* floorA = ObjectCreate(&patchData, FloorMethods());
    EXPECT_TRUE(BoundsIsEmpty(box(NewCsg(CSG_UNION, NewSphere(1, {}), floorA))));
    SceneObject* floorB = ObjectCreate(&patchData, FloorMethods());
    const Bounds half = box(NewCsg(CSG_INTERSECTION, floorB, NewSphere(1, {})));
    EXPECT_NEAR(half.high.z, 1, pad);
    SceneObject* floorC = ObjectCreate(&patchData, FloorMethods());
    EXPECT_TRUE(BoundsIsEmpty(box(NewCsg(CSG_DIFFERENCE, floorC, NewSphere(1, {})))));
    // A union with a floor in a list is found far from its sphere.
    SceneObject* floorD = ObjectCreate(&patchData, FloorMethods());
    SceneObject* withFloor = NewCsg(CSG_UNION, NewSphere(1, {}), floorD);
    SceneObject* outer = ObjectCreate(ListCreate(), ListMethods());
    outer->primCount = static_cast<uint32_t>(
        AggregateAdopt(outer, Written({withFloor, NewSphere(1, {5, 5, 5})})));
    const Hit far = Trace(outer, {40, 0, 2}, {0, 0, -1});
    EXPECT_TRUE(far.hit);
    EXPECT_NEAR(far.dist, 2, 1e-12);
}

// The edge cases: distance, enter state (2 enters the combined solid, 1 leaves
// it) and which operand's primitive was hit.
TEST_F(CsgTest, ChosenRaysMeetTheCombinedSolid) {
    struct Case {
        const char* what;
        int op;
        double leftRadius;
        Vector leftCenter;
        double rightRadius;
        Vector rightCenter;
        Vector origin, direction;
        bool hit;
        double dist;
        int enterState;
        bool onLeft;  // the hit is on the left operand
    };
    const Vector x{1, 0, 0};
    const Case cases[] = {
        {"union, disjoint: the nearer, entering", CSG_UNION, 1, {5, 0, 0}, 1, {2, 0, 0},
         {0, 0, 0}, x, true, 1, 2, false},
        {"union, disjoint, written the other way", CSG_UNION, 1, {2, 0, 0}, 1, {5, 0, 0},
         {0, 0, 0}, x, true, 1, 2, true},
        {"union, overlapping, from outside: the first surface", CSG_UNION, 1, {0, 0, 0}, 1,
         {1, 0, 0}, {-5, 0, 0}, x, true, 4, 2, true},
        {"union, inside both: the farther exit, leaving", CSG_UNION, 1, {0, 0, 0}, 1,
         {1, 0, 0}, {0.5, 0, 0}, x, true, 1.5, 1, false},
        {"union, inside both, the other way", CSG_UNION, 1, {0, 0, 0}, 1, {1, 0, 0},
         {0.5, 0, 0}, -x, true, 1.5, 1, true},
        {"union, inside one only, its exit inside the other", CSG_UNION, 1, {0, 0, 0}, 1,
         {1, 0, 0}, {-0.5, 0, 0}, x, true, 2.5, 1, false},
        {"union, missing both", CSG_UNION, 1, {0, 0, 0}, 1, {1, 0, 0}, {-5, 3, 0}, x, false, 0,
         0, false},
        {"intersection: the entry into the lens", CSG_INTERSECTION, 1, {0, 0, 0}, 1,
         {1, 0, 0}, {-5, 0, 0}, x, true, 5, 2, false},
        {"intersection, from the other side", CSG_INTERSECTION, 1, {0, 0, 0}, 1, {1, 0, 0},
         {5, 0, 0}, -x, true, 4, 2, true},
        {"intersection, inside the lens: its exit", CSG_INTERSECTION, 1, {0, 0, 0}, 1,
         {1, 0, 0}, {0.5, 0, 0}, x, true, 0.5, 1, true},
        {"intersection, through one sphere only", CSG_INTERSECTION, 1, {0, 0, 0}, 1,
         {1, 0, 0}, {-1.5, 0, 0}, {0, 0, 1}, false, 0, 0, false},
        {"difference through the centre: the outer sphere, entering", CSG_DIFFERENCE, 2,
         {0, 0, 0}, 1, {0, 0, 0}, {-5, 0, 0}, x, true, 3, 2, true},
        {"difference from the centre: the inner wall, entering the shell", CSG_DIFFERENCE, 2,
         {0, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, x, true, 1, 2, false},
        {"difference inside the shell: its outer wall, leaving", CSG_DIFFERENCE, 2, {0, 0, 0},
         1, {0, 0, 0}, {1.5, 0, 0}, x, true, 0.5, 1, true},
        {"difference inside the shell, toward the hollow: leaving", CSG_DIFFERENCE, 2,
         {0, 0, 0}, 1, {0, 0, 0}, {1.5, 0, 0}, -x, true, 0.5, 1, false},
        {"difference missing the right operand: the left's hit", CSG_DIFFERENCE, 2, {0, 0, 0},
         1, {0, 0, 0}, {-5, 1.5, 0}, x, true, 5 - std::sqrt(4 - 2.25), 2, true},
        {"difference, bite taken out: the cut face", CSG_DIFFERENCE, 1, {0, 0, 0}, 1,
         {-1.2, 0, 0}, {-5, 0, 0}, x, true, 5 - 0.2, 2, false},
        {"difference, right covers the ray's whole way through left", CSG_DIFFERENCE, 1,
         {0, 0, 0}, 3, {0, 0, 0}, {-5, 0, 0}, x, false, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SceneObject* left = NewSphere(k.leftRadius, k.leftCenter);
        SceneObject* right = NewSphere(k.rightRadius, k.rightCenter);
        const Hit h = Trace(NewCsg(k.op, left, right), k.origin, k.direction);
        ASSERT_EQ(h.hit, k.hit);
        if (!k.hit) continue;
        EXPECT_NEAR(h.dist, k.dist, 1e-9);
        EXPECT_EQ(h.enterState, k.enterState);
        EXPECT_EQ(h.primitive, k.onLeft ? left : right);
        EXPECT_EQ(h.count, 2);
    }
}

TEST_F(CsgTest, LimitsOfTheCallerApply) {
    SceneObject* csg = NewCsg(CSG_UNION, NewSphere(1, {0, 0, 0}), NewSphere(1, {1, 0, 0}));
    ObjectUpdateBounds(csg);
    const Ray ray = MakeRay({-5, 0, 0}, {1, 0, 0});
    HitPath path;
    // The boundary is at 4 (entering) and 7 (leaving): a far limit at 4 or below
    // misses and leaves the path and limit alone; a near limit past 4 finds 7.
    for (double far : {4.0, 3.0}) {
        double limit = far;
        EXPECT_EQ(IntersectObject(csg, ray, path, EPSILON, limit), 0);
        EXPECT_EQ(limit, far);
        EXPECT_EQ(path.count, 0);
    }
    double limit = HUGE_DIST;
    ASSERT_EQ(IntersectObject(csg, ray, path, 4.5, limit), 1);
    EXPECT_NEAR(limit, 7, 1e-9);
    EXPECT_EQ(path.nodes[0].enterState, 1);
}

TEST_F(CsgTest, TransformedOperandsAndObjectsScaleDistances) {
    // The right operand scaled by 2 about the origin: a sphere of radius 2 at (2, 0, 0).
    SceneObject* right = NewSphere(1, {1, 0, 0});
    Attach(right, {Scale(2)});
    SceneObject* csg = NewCsg(CSG_DIFFERENCE, NewSphere(3, {0, 0, 0}), right);
    // From +x along -x: the outer sphere at 10 - 3 = 7 lies inside the scaled
    // right operand (0 to 4), whose far side at x = 0 is the cut face.
    Hit h = Trace(csg, {10, 0, 0}, {-1, 0, 0});
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.dist, 10, 1e-9);
    EXPECT_EQ(h.primitive, right);
    EXPECT_EQ(h.enterState, 2);
    // The whole object moved by (0, 0, 10) and scaled by 0.5.
    ScaleThenTranslate(csg, 0.5, {0, 0, 10});
    clockFrame++;
    h = Trace(csg, {5, 0, 10}, {-1, 0, 0});
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.dist, 5, 1e-9);
}

TEST_F(CsgTest, HitPathHelpers) {
    SceneObject* inner = NewCsg(CSG_UNION, NewSphere(1, {0, 0, 0}), NewSphere(1, {1, 0, 0}));
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, Written({inner})));
    SceneObject* outer = NewCsg(CSG_INTERSECTION, list, NewSphere(5, {0, 0, 0}));
    SceneObject* top = ObjectCreate(ListCreate(), ListMethods());
    top->primCount = static_cast<uint32_t>(AggregateAdopt(top, Written({outer})));
    ObjectUpdateBounds(top);
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(top, MakeRay({-5, 0, 0}, {1, 0, 0}), path, EPSILON, far), 1);
    // sphere, inner csg, list, outer csg, top list
    ASSERT_EQ(path.count, 5);
    EXPECT_EQ(path.nodes[1].obj, inner);
    EXPECT_EQ(path.nodes[3].obj, outer);
    EXPECT_EQ(HitPathLastCsg(path), 3);
    EXPECT_EQ(HitPathEnters(path), 1);

    HitPath copy;
    copy.count = 17;
    HitPathCopy(path, copy);
    ASSERT_EQ(copy.count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(copy.nodes[i].obj, path.nodes[i].obj);
        EXPECT_EQ(copy.nodes[i].dist, path.nodes[i].dist);
    }
    // Unset, the enter state comes from the primitive; set, it wins.
    copy.nodes[0].enterState = 0;
    EXPECT_EQ(HitPathEnters(copy), 1);
    copy.nodes[0].enterState = 1;
    EXPECT_EQ(HitPathEnters(copy), 0);
    HitPath plain;
    plain.count = 0;
    far = HUGE_DIST;
    SceneObject* lone = ObjectCreate(ListCreate(), ListMethods());
    lone->primCount = static_cast<uint32_t>(AggregateAdopt(lone, Written({NewSphere(1, {})})));
    ObjectUpdateBounds(lone);
    ASSERT_EQ(IntersectObject(lone, MakeRay({0, 0, 0}, {1, 0, 0}), plain, EPSILON, far), 1);
    EXPECT_EQ(HitPathLastCsg(plain), 0);
    EXPECT_EQ(HitPathEnters(plain), 0);
}

using csgref::Node;
using csgref::Intervals;
using csgref::Inside;

SceneObject* Build(const Node& n) {
    if (n.op == csgref::SPHERE) return NewSphere(n.radius, n.center);
    return NewCsg(n.op, Build(*n.a), Build(*n.b));
}

TEST_F(CsgTest, RandomTreesAgreeWithTheirIntervals) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-1.5, 1.5), rad(0.6, 1.6), unit(-1, 1);
    int hits = 0, misses = 0, rays = 0;
    for (int tree = 0; tree < 60; ++tree) {
        std::vector<Node> nodes(7);
        for (int i = 3; i < 7; ++i) {
            nodes[i].radius = rad(rng);
            nodes[i].center = Vector(pos(rng), pos(rng), pos(rng));
        }
        nodes[1] = Node{int(rng() % 3), 0, {}, &nodes[3], &nodes[4]};
        nodes[2] = Node{int(rng() % 3), 0, {}, &nodes[5], &nodes[6]};
        nodes[0] = Node{int(rng() % 3), 0, {}, &nodes[1], &nodes[2]};
        SceneObject* obj = Build(nodes[0]);
        for (int r = 0; r < 60; ++r) {
            // From outside and from inside the operands.
            const Vector origin = r % 2 ? Vector(unit(rng), unit(rng), unit(rng))
                                        : Vector(4 * unit(rng), 4 * unit(rng), 4 * unit(rng));
            Vector dir(unit(rng), unit(rng), unit(rng));
            if (Length(dir) < 0.1) continue;
            VecUnit(dir);
            const Intervals in = Inside(nodes[0], origin, dir);
            // The first boundary beyond the start, and whether it starts an interval.
            double expected = HUGE_DIST;
            bool entering = false;
            for (auto& i : in) {
                if (i.first > EPSILON) {
                    expected = i.first;
                    entering = true;
                    break;
                }
                if (i.second > EPSILON) {
                    expected = i.second;
                    break;
                }
            }
            // Boundaries of different spheres closer than the tolerance the
            // combination steps by are not decided exactly: skip such rays.
            bool close = false;
            for (int s = 3; s < 7; ++s) {
                for (auto& i : Inside(nodes[s], origin, dir))
                    for (double t : {i.first, i.second})
                        if (std::fabs(t - expected) < 1e-3 && std::fabs(t - expected) > 1e-9)
                            close = true;
            }
            if (close) continue;
            ++rays;
            const Hit h = Trace(obj, origin, dir);
            SCOPED_TRACE("tree " + std::to_string(tree) + " ray " + std::to_string(r));
            ASSERT_EQ(h.hit, expected < HUGE_DIST);
            if (!h.hit) {
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_NEAR(h.dist, expected, 1e-7);
            EXPECT_EQ(h.enterState, entering ? 2 : 1);
        }
    }
    // Both outcomes are well represented.
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 200);
    EXPECT_GT(rays, 2000);
}

}  // namespace
