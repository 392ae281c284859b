// The instance aggregate through the intersection driver: placements of one
// shared named object, the hit path through them, bounds and scaling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geom/aggregates/instance.h"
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

SceneObject* NewList(const std::vector<SceneObject*>& objects) {
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    SceneObject* head = nullptr;
    for (SceneObject* o : objects) {
        o->next = head;
        head = o;
    }
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, head));
    return list;
}

SceneObject* NewInstance(SceneObject* named, std::initializer_list<Transform*> transforms) {
    SceneObject* obj = ObjectCreate(InstanceCreate(named), InstanceMethods());
    obj->primCount = named->primCount;
    Attach(obj, transforms);
    return obj;
}

class InstanceTest : public testing::Test {
protected:
    void SetUp() override {
        static int frame = 500;
        clockFrame = ++frame;
    }
};

TEST_F(InstanceTest, TableIsASolidAggregateWithoutChildren) {
    const ObjectMethods* m = InstanceMethods();
    EXPECT_STREQ(m->name(), "instance");
    EXPECT_FALSE(m->boxFirst);
    EXPECT_TRUE(m->isSolid);
    EXPECT_TRUE(m->intersectAggregate && m->bounds);
    EXPECT_EQ(m->methods, &InstanceMethods);
    EXPECT_EQ(m->normal, nullptr);
    EXPECT_EQ(m->adopt, nullptr);
    EXPECT_EQ(m->stats, nullptr);
    EXPECT_EQ(m->entersAt, nullptr);
    EXPECT_EQ(m->uv, nullptr);
}

TEST_F(InstanceTest, NoObjectGivesAWarningAndNoInstance) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(InstanceCreate(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumdraw: Warning: Instance of NULL?\n");
}

TEST_F(InstanceTest, EachPlacementIsHitAtItsOwnPlace) {
    SceneObject* ball = NewSphere(1, {0, 0, 0});
    SceneObject* a = NewInstance(ball, {Translate({-3, 0, 0})});
    SceneObject* b = NewInstance(ball, {Translate({3, 0, 0})});
    SceneObject* world = NewList({a, b});
    ObjectUpdateBounds(world);
    for (auto [x, which] : {std::pair{-3.0, a}, std::pair{3.0, b}}) {
        HitPath path;
        double far = HUGE_DIST;
        ASSERT_EQ(IntersectObject(world, MakeRay({x, -10, 0}, {0, 1, 0}), path, EPSILON, far), 1);
        EXPECT_NEAR(far, 9, 1e-9);
        ASSERT_EQ(path.count, 3);
        EXPECT_EQ(path.nodes[0].obj, ball);
        EXPECT_EQ(path.nodes[1].obj, which);
        EXPECT_EQ(path.nodes[2].obj, world);
        EXPECT_TRUE(path.nodes[1].hasTransform);
    }
    HitPath path;
    double far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(world, MakeRay({0, -10, 0}, {0, 1, 0}), path, EPSILON, far), 0);
    // The instance's bounds are the named object's, carried through its transform.
    EXPECT_NEAR(b->bounds.low.x, 2, 1e-4);
    EXPECT_NEAR(b->bounds.high.x, 4, 1e-4);
    const Instance& rec = *static_cast<const Instance*>(b->data);
    EXPECT_NEAR(rec.bounds.low.x, -1, 1e-4);
}

TEST_F(InstanceTest, ANamedListKeepsItsOwnTransformsAndBoxInsideTheInstance) {
    // The named list, itself moved up by 2, of two spheres.
    SceneObject* left = NewSphere(1, {-1.5, 0, 0});
    SceneObject* right = NewSphere(1, {1.5, 0, 0});
    SceneObject* named = NewList({left, right});
    Attach(named, {Translate({0, 0, 2})});
    // Scaled by 2, then moved by (10, 0, 0): the right sphere is at (13, 0, 4),
    // radius 2.
    SceneObject* inst = NewInstance(named, {Scale(2), Translate({10, 0, 0})});
    ObjectUpdateBounds(inst);
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(inst, MakeRay({13, -10, 4}, {0, 1, 0}), path, EPSILON, far), 1);
    EXPECT_NEAR(far, 8, 1e-9);  // world distances, scaled through both chains
    ASSERT_EQ(path.count, 3);
    EXPECT_EQ(path.nodes[0].obj, right);
    EXPECT_NEAR(path.nodes[0].dist, 4, 1e-9);  // in the sphere's own space
    EXPECT_EQ(path.nodes[1].obj, named);
    EXPECT_EQ(path.nodes[2].obj, inst);
    EXPECT_EQ(inst->primCount, 2u);

    // A ray that would meet the spheres where the named list stands untransformed
    // misses: the list's own box test runs in the instance's space.
    far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(inst, MakeRay({1.5, -10, 2}, {0, 1, 0}), path, EPSILON, far), 0);
    // Far off the list's box, the ray reaches no sphere's box test either.
    uint64_t before, after;
    BVTestCount(before);
    far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(inst, MakeRay({10, -10, 20}, {0, 1, 0}), path, EPSILON, far), 0);
    BVTestCount(after);
    EXPECT_EQ(after, before);
}

}  // namespace
