// The list aggregate through the intersection driver: nearest child, unbounded
// children, its own box test, bounds and adoption.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/aggregates/list.h"
#include "geom/clock.h"
#include "geom/prims/sphere.h"
#include "geom/tests/helpers.h"

namespace {

// An unbounded test shape: the plane z = 0, reporting an empty box as infinite
// shapes do.
int FloorIntersect(void*, const Ray& ray, double nearLimit, double& farLimit) {
    if (ray.direction.z == 0) return 0;
    const double t = -ray.origin.z / ray.direction.z;
    if (t <= nearLimit || t >= farLimit) return 0;
    farLimit = t;
    return 1;
}
int FloorNormal(void*, const Vector&, Vector& n, Vector& g) {
    n = g = Vector(0, 0, 1);
    return 0;
}
void FloorBounds(void*, Bounds& out) { BoundsMakeEmpty(out); }
const ObjectMethods* FloorMethods() {
    static const ObjectMethods m{
        .name = [] { return "floor"; },
        .intersect = FloorIntersect,
        .normal = FloorNormal,
        .bounds = FloorBounds,
        .methods = FloorMethods,
    };
    return &m;
}

int floorData;  // any non-null record

// Primitives count 1, as the scene reader sets them.
SceneObject* NewSphere(double radius, Vector center) {
    SceneObject* obj = ObjectCreate(SphereCreate(radius, center), SphereMethods());
    obj->primCount = 1;
    return obj;
}
SceneObject* NewFloor() {
    SceneObject* obj = ObjectCreate(&floorData, FloorMethods());
    obj->primCount = 1;
    return obj;
}

// A list object holding the given children in this order, adopted and bounded.
SceneObject* NewList(const std::vector<SceneObject*>& children) {
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    SceneObject* head = nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->next = head;
        head = *it;
    }
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, head));
    ObjectUpdateBounds(list);
    return list;
}

class ListTest : public testing::Test {
protected:
    // Bounds are computed once per frame; each test starts a frame of its own.
    void SetUp() override {
        static int frame = 100;
        clockFrame = ++frame;
    }
};

TEST_F(ListTest, TableIsAnAggregateThatTestsItsOwnBox) {
    const ObjectMethods* m = ListMethods();
    EXPECT_STREQ(m->name(), "list");
    EXPECT_FALSE(m->boxFirst);
    EXPECT_TRUE(m->isSolid);
    EXPECT_TRUE(m->intersectAggregate && m->adopt && m->bounds);
    EXPECT_EQ(m->methods, &ListMethods);
    EXPECT_EQ(m->normal, nullptr);
    EXPECT_EQ(m->intersect, nullptr);
    EXPECT_EQ(m->stats, nullptr);
}

TEST_F(ListTest, NearestChildWinsInEitherOrder) {
    // Along +y from the origin: spheres of radius 1 whose near sides are at 4 and 7.
    for (bool nearFirst : {true, false}) {
        SceneObject* nearSphere = NewSphere(1, {0, 5, 0});
        SceneObject* farSphere = NewSphere(1, {0, 8, 0});
        SceneObject* list = nearFirst ? NewList({nearSphere, farSphere})
                                      : NewList({farSphere, nearSphere});
        HitPath path;
        double far = HUGE_DIST;
        ASSERT_EQ(IntersectObject(list, MakeRay({0, 0, 0}, {0, 1, 0}), path, EPSILON, far), 1);
        EXPECT_NEAR(far, 4, 1e-9);
        ASSERT_EQ(path.count, 2);
        EXPECT_EQ(path.nodes[0].obj, nearSphere) << "near first: " << nearFirst;
        EXPECT_EQ(path.nodes[1].obj, list);
    }
}

uint64_t SphereTests() {
    uint64_t tests, hits;
    SphereMethods()->stats(tests, hits);
    return tests;
}

// The list's own table without its any-hit slot: an aggregate type that only
// offers the nearest hit.
const ObjectMethods* NearestOnlyListMethods() {
    static const ObjectMethods m{
        .name = [] { return "nearest-only list"; },
        .intersectAggregate = ListMethods()->intersectAggregate,
        .adopt = ListMethods()->adopt,
        .bounds = ListMethods()->bounds,
        .methods = NearestOnlyListMethods,
    };
    return &m;
}

TEST_F(ListTest, AnyHitStopsAtTheFirstChildThatIsHit) {
    // Along +y: the far sphere (near side at 7) stands first in the list.
    SceneObject* farSphere = NewSphere(1, {0, 8, 0});
    SceneObject* nearSphere = NewSphere(1, {0, 5, 0});
    SceneObject* list = NewList({farSphere, nearSphere});
    const Ray ray = MakeRay({0, 0, 0}, {0, 1, 0});
    HitPath path;
    double far = HUGE_DIST;
    const uint64_t before = SphereTests();
    ASSERT_EQ(IntersectObjectAny(list, ray, path, EPSILON, far), 1);
    EXPECT_EQ(SphereTests() - before, 1u);  // the near sphere is never tried
    EXPECT_NEAR(far, 7, 1e-9);
    ASSERT_EQ(path.count, 2);
    EXPECT_EQ(path.nodes[0].obj, farSphere);
    EXPECT_EQ(path.nodes[1].obj, list);
    EXPECT_NEAR(path.nodes[0].dist, 7, 1e-9);

    // Nothing below farLimit: no hit, nothing changed.
    HitPath none;
    far = 3.5;
    EXPECT_EQ(IntersectObjectAny(list, ray, none, EPSILON, far), 0);
    EXPECT_EQ(far, 3.5);
    EXPECT_EQ(none.count, 0);

    // Inside a list nested under a transformed list, and below an aggregate type
    // without the any-hit slot, which is searched for its nearest hit: the near
    // sphere, as IntersectObject finds it.
    SceneObject* nearAgain = NewSphere(1, {0, 5, 0});
    SceneObject* inner = NewList({NewSphere(1, {0, 8, 0}), nearAgain});
    SceneObject* nearestOnly = ObjectCreate(ListCreate(), NearestOnlyListMethods());
    inner->next = nullptr;
    nearestOnly->primCount = static_cast<uint32_t>(AggregateAdopt(nearestOnly, inner));
    ObjectUpdateBounds(nearestOnly);
    SceneObject* scaled = NewList({nearestOnly});
    ScaleThenTranslate(scaled, 2, {0, -5, 0});  // near side now at 2 * 4 - 5 = 3
    SceneObject* outer = NewList({scaled});
    HitPath any, nearest;
    double farAny = HUGE_DIST, farNearest = HUGE_DIST;
    ASSERT_EQ(IntersectObjectAny(outer, ray, any, EPSILON, farAny), 1);
    ASSERT_EQ(IntersectObject(outer, ray, nearest, EPSILON, farNearest), 1);
    EXPECT_NEAR(farAny, 3, 1e-9);
    EXPECT_EQ(farAny, farNearest);
    ASSERT_EQ(any.count, 5);
    ASSERT_EQ(nearest.count, 5);
    EXPECT_EQ(any.nodes[0].obj, nearAgain);
    for (int i = 0; i < any.count; i++) {
        EXPECT_EQ(any.nodes[i].obj, nearest.nodes[i].obj) << i;
        EXPECT_EQ(any.nodes[i].dist, nearest.nodes[i].dist) << i;
    }
}

// A list searches an untransformed child list itself, with its own box ray; the
// path and distances are those the driver gives for each level.
TEST_F(ListTest, NestedListsRecordEveryLevel) {
    SceneObject* sphere = NewSphere(1, {0, 5, 0});
    SceneObject* inner = NewList({NewSphere(1, {3, 9, 0}), sphere});
    SceneObject* middle = NewList({inner, NewSphere(0.5, {0, 20, 0})});
    SceneObject* outer = NewList({middle});
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(outer, MakeRay({0, 0, 0}, {0, 1, 0}), path, EPSILON, far), 1);
    EXPECT_NEAR(far, 4, 1e-9);
    ASSERT_EQ(path.count, 4);
    const SceneObject* expected[] = {sphere, inner, middle, outer};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(path.nodes[i].obj, expected[i]) << i;
        EXPECT_EQ(path.nodes[i].dist, far) << i;
        EXPECT_EQ(path.nodes[i].nearLimit, EPSILON) << i;
        EXPECT_EQ(path.nodes[i].hasTransform, 0) << i;
    }
}

// The list visits its children in the order the ray enters their boxes, but
// its answer stays that of the list order: between exactly equal hits, the
// child first in the list. Two spheres touching at one point on the ray: the
// larger one's box is entered first.
TEST_F(ListTest, EqualHitsGoToTheChildFirstInTheList) {
    const Vector u = Vector(1, 1, 1) / std::sqrt(3.0);
    const Ray ray = MakeRay({0, 0, 0}, u);
    int ties = 0;
    for (double k : {1.0, 2.0, 3.0, 5.0, 7.0, 10.0, 13.0}) {
        for (bool smallFirst : {true, false}) {
            SceneObject* small = NewSphere(1, (k + 1) * u);
            SceneObject* large = NewSphere(2, (k + 2) * u);
            double tSmall = HUGE_DIST, tLarge = HUGE_DIST;
            HitPath scratch;
            ObjectUpdateBounds(small);
            ObjectUpdateBounds(large);
            ASSERT_EQ(IntersectObject(small, ray, scratch, EPSILON, tSmall), 1);
            ASSERT_EQ(IntersectObject(large, ray, scratch, EPSILON, tLarge), 1);
            SceneObject* list = smallFirst ? NewList({small, large}) : NewList({large, small});
            HitPath path;
            double far = HUGE_DIST;
            ASSERT_EQ(IntersectObject(list, ray, path, EPSILON, far), 1);
            SceneObject* first = smallFirst ? small : large;
            SceneObject* second = smallFirst ? large : small;
            const double tFirst = smallFirst ? tSmall : tLarge;
            const double tSecond = smallFirst ? tLarge : tSmall;
            SceneObject* expected = tSecond < tFirst ? second : first;
            if (tFirst == tSecond) ties++;
            EXPECT_EQ(path.nodes[0].obj, expected) << k << " " << smallFirst;
            EXPECT_EQ(far, std::min(tFirst, tSecond));
        }
    }
    EXPECT_GT(ties, 0);  // the case is met
}

TEST_F(ListTest, FarLimitAndMissesLeaveThePathAlone) {
    SceneObject* list = NewList({NewSphere(1, {0, 5, 0})});
    HitPath path;
    double far = 3.5;  // the sphere is beyond
    EXPECT_EQ(IntersectObject(list, MakeRay({0, 0, 0}, {0, 1, 0}), path, EPSILON, far), 0);
    EXPECT_EQ(far, 3.5);
    EXPECT_EQ(path.count, 0);
    far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(list, MakeRay({0, 0, 0}, {0, -1, 0}), path, EPSILON, far), 0);
    EXPECT_EQ(far, HUGE_DIST);
}

TEST_F(ListTest, BoundsUniteTheBoundedChildrenAndSetTheUnboundedApart) {
    SceneObject* a = NewSphere(1, {0, 5, 0});
    SceneObject* floor = NewFloor();
    SceneObject* b = NewSphere(2, {3, 0, 0});
    SceneObject* list = NewList({a, floor, b});
    const List& rec = *static_cast<const List*>(list->data);
    EXPECT_EQ(rec.unbounded, floor);
    EXPECT_EQ(floor->next, nullptr);
    ASSERT_EQ(rec.objects, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr);
    // The children's boxes are padded; the list's own box holds them exactly.
    EXPECT_LT(rec.bounds.low.x, -1);
    EXPECT_GT(rec.bounds.low.x, -1.001);
    EXPECT_LT(rec.bounds.high.x, 5.001);
    EXPECT_GT(rec.bounds.high.x, 5);
    EXPECT_LT(rec.bounds.high.y, 6.001);
    EXPECT_GT(rec.bounds.high.y, 6);
    EXPECT_LT(rec.bounds.low.z, -2);
    EXPECT_GT(rec.bounds.low.z, -2.001);
    // Holding an unbounded child makes the list itself unbounded to whatever
    // encloses it; without one its bounds hold its own box.
    EXPECT_TRUE(BoundsIsEmpty(list->bounds));
    SceneObject* bounded = NewList({NewSphere(1, {0, 5, 0}), NewSphere(2, {3, 0, 0})});
    const Bounds& own = static_cast<const List*>(bounded->data)->bounds;
    EXPECT_LE(bounded->bounds.low.x, own.low.x);
    EXPECT_GE(bounded->bounds.high.y, own.high.y);

    // A later frame recomputes the split: the floor stays unbounded, once.
    clockFrame++;
    ObjectUpdateBounds(list);
    EXPECT_EQ(rec.unbounded, floor);
    EXPECT_EQ(floor->next, nullptr);
    EXPECT_EQ(rec.objects, a);
}

TEST_F(ListTest, UnboundedChildrenAreHitWhenTheBoxIsMissed) {
    SceneObject* sphere = NewSphere(1, {0, 5, 3});
    SceneObject* floor = NewFloor();
    SceneObject* list = NewList({sphere, floor});
    // Straight down from above, well away from the sphere's box.
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(list, MakeRay({10, 0, 4}, {0, 0, -1}), path, EPSILON, far), 1);
    EXPECT_NEAR(far, 4, 1e-12);
    ASSERT_EQ(path.count, 2);
    EXPECT_EQ(path.nodes[0].obj, floor);
    // Down through the sphere: the sphere is nearer than the floor.
    far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(list, MakeRay({0, 5, 10}, {0, 0, -1}), path, EPSILON, far), 1);
    EXPECT_NEAR(far, 6, 1e-9);
    EXPECT_EQ(path.nodes[0].obj, sphere);
    // A list of nothing but the floor has an empty box and still finds the floor.
    SceneObject* onlyFloor = NewList({NewFloor()});
    EXPECT_TRUE(BoundsIsEmpty(static_cast<const List*>(onlyFloor->data)->bounds));
    far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(onlyFloor, MakeRay({0, 0, 2}, {0, 1, -1}), path, EPSILON, far),
              1);
    EXPECT_NEAR(far, 2 * std::sqrt(2.0), 1e-12);
}

TEST_F(ListTest, UnboundedChildOfANestedListIsHitOutsideTheBoundedOnes) {
    // The floor shares an inner list with a small sphere; rays far from the sphere
    // must still find the floor through the outer list, whose own box test and
    // child split see only the inner list's bounds.
    SceneObject* floor = NewFloor();
    SceneObject* inner = NewList({NewSphere(0.5, {0, 0, 3}), floor});
    SceneObject* outer = NewList({inner, NewSphere(1, {0, 5, 3})});
    for (const Vector origin : {Vector(20, 0, 4), Vector(0, -30, 1)}) {
        HitPath path;
        double far = HUGE_DIST;
        ASSERT_EQ(IntersectObject(outer, MakeRay(origin, {0, 0, -1}), path, EPSILON, far), 1)
            << origin.x << " " << origin.y;
        EXPECT_NEAR(far, origin.z, 1e-12);
        ASSERT_EQ(path.count, 3);
        EXPECT_EQ(path.nodes[0].obj, floor);
        EXPECT_EQ(path.nodes[1].obj, inner);
    }
}

TEST_F(ListTest, OwnBoxTestRejectsMissesWithoutCountingThem) {
    SceneObject* sphere = NewSphere(1, {0, 5, 0});
    SceneObject* list = NewList({sphere});
    unsigned long tests0, hits0, tests1, hits1;
    uint64_t bv0, bv1;
    SphereMethods()->stats(tests0, hits0);
    BVTestCount(bv0);
    HitPath path;
    double far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(list, MakeRay({5, 0, 0}, {0, 1, 0}), path, EPSILON, far), 0);
    SphereMethods()->stats(tests1, hits1);
    BVTestCount(bv1);
    EXPECT_EQ(tests1, tests0);  // the child was never asked
    EXPECT_EQ(bv1, bv0);        // the list's own box test is not a bounding-volume test
    // A ray starting inside the list's box skips that test and reaches the child.
    far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(list, MakeRay({0, 5, 0}, {1, 0, 0}), path, EPSILON, far), 1);
    EXPECT_NEAR(far, 1, 1e-12);
}

TEST_F(ListTest, AdoptCountsThePrimitivesBelow) {
    SceneObject* inner = NewList({NewSphere(1, {0, 0, 0}), NewSphere(1, {3, 0, 0})});
    EXPECT_EQ(inner->primCount, 2u);
    SceneObject* outer = NewList({inner, NewSphere(1, {0, 3, 0}), NewFloor()});
    EXPECT_EQ(outer->primCount, 4u);
    SceneObject* empty = ObjectCreate(ListCreate(), ListMethods());
    EXPECT_EQ(AggregateAdopt(empty, nullptr), 0);
    // Nested: the path runs sphere, inner list, outer list.
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(outer, MakeRay({3, -5, 0}, {0, 1, 0}), path, EPSILON, far), 1);
    ASSERT_EQ(path.count, 3);
    EXPECT_EQ(path.nodes[1].obj, inner);
    EXPECT_EQ(path.nodes[2].obj, outer);
    EXPECT_NEAR(far, 4, 1e-9);
}

}  // namespace
