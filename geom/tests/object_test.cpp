// The object model and the intersection driver, through the fixture types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geom/object.h"
#include "geom/tests/fixture_types.h"
#include "geom/tests/helpers.h"
#include "scene/expr.h"

namespace {

// Builds a translation whose three offsets are expressions. The matrices are computed here only if
// binding left the transform static; an animated one has to be evaluated at some time first. The
// kind can be replaced, which lets a test pass CountingTranslate.
Transform* Translate(Expr* x, Expr* y, Expr* z, const TfKindOps* kind = TfTranslate()) {
    auto* p = static_cast<TfTranslateParams*>(kind->createParams());
    Transform* t = TfNew(p, kind);
    TfBindParam(t, &p->offset.x, x);
    TfBindParam(t, &p->offset.y, y);
    TfBindParam(t, &p->offset.z, z);
    if (!t->animated) TfUpdate(t);
    return t;
}


// A translation kind that counts how often its matrices are recomputed.
int propagations = 0;
// Borrows the parameter block and its size from the real translation, so code that casts the
// parameters to TfTranslateParams still works. Only the counter is added before the call is handed
// on.
const TfKindOps* CountingTranslate() {
    static const TfKindOps ops{.createParams = TfTranslate()->createParams,
                               .propagate = [](void* p, Matrix& f, Matrix& i) {
                                   propagations++;
                                   TfTranslate()->propagate(p, f, i);
                               },
                               .paramsSize = TfTranslate()->paramsSize};
    return &ops;
}

Expr* C(double v) { return ExprConstant(v); }
// An offset that grows linearly with time: TimeTimes(4) is 2 at time 0.5.
Expr* TimeTimes(double k) { return ExprCall({SymbolFloat("time"), C(k)}, ExprMultiply, 0); }

// SetUp does not reset this count, so tests compare a value taken before a call with one taken
// after it.
uint64_t BVTests() {
    uint64_t n;
    BVTestCount(n);
    return n;
}

// Grows over the whole run and is not reset between tests. A repeated number could match an
// object's validFrame and make ObjectUpdateBounds skip work that a test expects.
int frameNumber = 0;

class ObjectTest : public testing::Test {
protected:
    void SetUp() override {
        SymbolTableInit();
        // Every test starts a frame of its own, so bounds are computed afresh.
        FrameClock(0, 0, ++frameNumber);
        // The counters are globals that outlive a test, so what an earlier test left in them must
        // be cleared here.
        ballTests = ballHits = ballBoundsCalls = 0;
        propagations = 0;
    }
};

// ---- The driver ----

TEST_F(ObjectTest, BoxTestOnlyWhenTheStartIsOutside) {
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    // The driver consults the stored box before it calls the ball, so the bounds must be current
    // before any ray is traced.
    ObjectUpdateBounds(ball);
    // The last two columns are the expected increases of the box test count and of the calls to
    // BallIntersect. A start inside the box skips the box test; a missed box skips the ball. With
    // nearLimit 4.5 the search from z = -5 starts at z = -0.5, inside, and finds the exit at 6.
    // The box reaches to -1.00002, so a start at -1.00001 also counts as inside.
    const struct {
        const char* what;
        Ray ray;
        double nearLimit;
        int hit;
        uint64_t boxTests;
        unsigned long ballCalls;
    } cases[] = {
        {"inside", MakeRay({0, 0, 0.5}, {0, 0, 1}), 0, 1, 0, 1},
        {"outside, hits", MakeRay({0, 0, -5}, {0, 0, 1}), 0, 1, 1, 1},
        {"outside, misses the box", MakeRay({3, 0, -5}, {0, 0, 1}), 0, 0, 1, 0},
        {"outside, but nearLimit starts inside", MakeRay({0, 0, -5}, {0, 0, 1}), 4.5, 1, 0, 1},
        {"on the padded face", MakeRay({0, 0, -1.00001}, {0, 0, 1}), 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t before = BVTests();
        unsigned long calls = ballTests;
        HitPath path;
        double far = HUGE_DIST;
        EXPECT_EQ(IntersectObject(ball, c.ray, path, c.nearLimit, far), c.hit);
        EXPECT_EQ(BVTests() - before, c.boxTests);
        EXPECT_EQ(ballTests - calls, c.ballCalls);
    }
    // Types without box-first testing are never box-tested by the driver.
    SceneObject* plane = MakePlane();
    ObjectUpdateBounds(plane);
    uint64_t before = BVTests();
    HitPath path;
    double far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(plane, MakeRay({0, 0, 5}, {0, 0, -1}), path, 0, far), 1);
    EXPECT_EQ(BVTests(), before);
    EXPECT_DOUBLE_EQ(far, 5);
}

// The near ball is hit at 3 - 0.5 = 2.5 and the far one at 4.5. With the far ball first, its path
// is already recorded when the nearer hit arrives, so that hit must replace the record and not add
// to it.
TEST_F(ObjectTest, PathDescribesTheNearestHitWhateverTheOrder) {
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near ball first" : "far ball first");
        SceneObject* nearBall = MakeBall(Vector(0, 0, 3), 0.5);
        SceneObject* farBall = MakeBall(Vector(0, 0, 5), 0.5);
        SceneObject* group = nearFirst ? MakeGroup({nearBall, farBall}) : MakeGroup({farBall, nearBall});
        ObjectUpdateBounds(group);
        HitPath path;
        double far = HUGE_DIST;
        ASSERT_EQ(IntersectObject(group, MakeRay({0, 0, 0}, {0, 0, 1}), path, EPSILON, far), 1);
        EXPECT_DOUBLE_EQ(far, 2.5);
        // The path runs from the primitive outwards: node 0 is the ball and the last node is the
        // object the trace was started on.
        ASSERT_EQ(path.count, 2);
        EXPECT_EQ(path.nodes[0].obj, nearBall);
        EXPECT_DOUBLE_EQ(path.nodes[0].dist, 2.5);
        EXPECT_EQ(path.nodes[0].hasTransform, 0);
        EXPECT_EQ(path.nodes[0].enterState, 0);
        EXPECT_EQ(path.nodes[1].obj, group);
    }
}

TEST_F(ObjectTest, MissOrFartherHitLeavesPathAndLimit) {
    SceneObject* ball = MakeBall(Vector(0, 0, 3), 0.5);
    SceneObject* group = MakeGroup({ball});
    ObjectUpdateBounds(group);
    // The path is filled with an invented earlier hit at distance 1, so that any write by a failed
    // search would show.
    HitPath path;
    path.count = 1;
    path.nodes[0].obj = group;
    path.nodes[0].dist = 1;
    // The first ray meets the ball at 2.5, beyond the limit of 1; the second goes along y and
    // misses it altogether.
    for (Ray ray : {MakeRay({0, 0, 0}, {0, 0, 1}), MakeRay({0, 0, 0}, {0, 1, 0})}) {
        double far = 1;  // nearer than the ball
        EXPECT_EQ(IntersectObject(group, ray, path, 0, far), 0);
        EXPECT_EQ(far, 1);
        EXPECT_EQ(path.count, 1);
        EXPECT_EQ(path.nodes[0].obj, group);
    }
}

TEST_F(ObjectTest, TransformedDistancesAreRescaled) {
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    // The translation is applied first and then scaled, so the ball ends up with its centre at z =
    // 20 and radius 2, and is hit at 18.
    Attach(ball, {Translate(C(0), C(0), C(10)), Scale(2)});
    ASSERT_EQ(ball->trans, ball->chainTail);  // static: merged into one
    ObjectUpdateBounds(ball);
    // Padded in object space, scaled by 2, padded once more: 20 - 2 (1 + EPSILON) - EPSILON.
    EXPECT_NEAR(ball->bounds.low.z, 18 - 3 * EPSILON, 1e-12);
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(ball, MakeRay({0, 0, 0}, {0, 0, 1}), path, 1, far), 1);
    EXPECT_NEAR(far, 18, 1e-12);
    ASSERT_EQ(path.count, 1);
    const PathNode& n = path.nodes[0];
    // Node distances are in the object's own space, where the ray direction is unit length again.
    // The scale of 2 turns the world distance 18 into 9 and nearLimit 1 into 0.5, while far is
    // given back in world units.
    EXPECT_NEAR(n.dist, 9, 1e-12);
    EXPECT_NEAR(n.nearLimit, 0.5, 1e-12);
    EXPECT_NEAR(Length(n.ray.direction), 1, 1e-15);
    // The inverse takes the world origin to 0 / 2 - 10 = -10.
    EXPECT_NEAR(n.ray.origin.z, -10, 1e-12);
    ASSERT_EQ(n.hasTransform, 1);
    // The ball's lowest point in its own space, taken through the recorded matrix, must land on
    // the world hit: (-1 + 10) * 2 = 18.
    Vector top(0, 0, -1);
    MatrixApplyPoint(top, n.trans.forward);
    EXPECT_NEAR(top.z, 18, 1e-12);
}

TEST_F(ObjectTest, AnimatedChainIsEvaluatedAtEachRayTimeWithoutWritingIt) {
    // Times closer together than EPSILON, and exact repeats, would expose a chain reused from the
    // ray before. One evaluation for each ray is expected in all four cases.
    const struct {
        const char* what;
        std::vector<double> times;
    } cases[] = {
        {"each within EPSILON of the one before", {0.2, 0.2 + 5e-6, 0.2 + 9e-6}},
        {"drifting by EPSILON from the last ray", {0.2, 0.2 + 5e-6, 0.2 - 5e-6}},
        {"two times", {0, 0.5}},
        {"back and forth", {0, 0.5, 0.5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject* ball = MakeBall(Vector(0, 0, 0), 0.25);
        Attach(ball, {Translate(TimeTimes(4), C(0), C(0), CountingTranslate())});
        ASSERT_EQ(ball->isAnimated, 1);
        ball->bounds.low = Vector(-100, -100, -100);  // wide enough for any time
        ball->bounds.high = Vector(100, 100, 100);
        // At time 7 the shared chain stands at x = 28, far from any position the rays ask for, so
        // using it by mistake would give a miss.
        SetTime(7);  // the expression clock is not the ray's time
        TfAnimate(ball->trans);
        // These copies of the matrix and the parameters are taken before tracing and compared
        // afterwards, to show that the rays work on storage of their own.
        const Matrix forward = ball->trans->forward;
        const auto params = *static_cast<TfTranslateParams*>(ball->trans->params);
        // Cleared only now, because TfAnimate above may recompute the matrices as well.
        propagations = 0;
        for (double t : c.times) {
            HitPath path;
            double far = HUGE_DIST;
            // The ball sits at x = 4t: a ray down through it always hits.
            ASSERT_EQ(IntersectObject(ball, MakeRay({4 * t, 0, 5}, {0, 0, -1}, t), path, 0, far), 1);
            EXPECT_NEAR(far, 4.75, 1e-12);  // the chain at the ray's own time
            ASSERT_EQ(path.nodes[0].hasTransform, 1);
            EXPECT_NEAR(path.nodes[0].trans.forward.t[0], 4 * t, 1e-15);
        }
        EXPECT_EQ(propagations, static_cast<int>(c.times.size()));  // once per ray
        // The shared chain still stands at the clock's time.
        EXPECT_EQ(std::memcmp(&ball->trans->forward, &forward, sizeof forward), 0);
        EXPECT_EQ(static_cast<TfTranslateParams*>(ball->trans->params)->offset, params.offset);
        EXPECT_DOUBLE_EQ(ExprCurrentTime(), 7);
    }
}

TEST_F(ObjectTest, AnimatedBoundsCoverTheShutterAndForceReResolution) {
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    Attach(ball, {Translate(TimeTimes(10), C(0), C(0)), Scale(2)});
    // The animated translation and the static scale cannot merge, so the chain keeps two links.
    ASSERT_EQ(ball->trans->next, ball->chainTail);
    SetTime(0);
    HitPath path;
    double far = HUGE_DIST;
    // A box set by hand lets this first trace run before the bounds are computed. It uses ray time
    // 0, the same time as the trace at the end, so a result kept from here and wrongly reused
    // there would be noticed.
    ball->bounds.low = Vector(-100, -100, -100);
    ball->bounds.high = Vector(100, 100, 100);
    ASSERT_EQ(IntersectObject(ball, MakeRay({0, 0, 10}, {0, 0, -1}, 0), path, 0, far), 1);

    // The shutter is open from time 0 to time 1. The new frame number makes the hand-set box out
    // of date, so the next call computes it again.
    FrameClock(0, 1, ++frameNumber);
    ObjectUpdateBounds(ball);
    // x from -2 (time 0) to 20 + 2 (time 1), padded twice before the scale and once after.
    EXPECT_NEAR(ball->bounds.low.x, -2 - 3 * EPSILON, 1e-9);
    EXPECT_NEAR(ball->bounds.high.x, 22 + 3 * EPSILON, 1e-9);
    EXPECT_NEAR(ball->bounds.high.z, 2 + 3 * EPSILON, 1e-9);
    // Computing the bounds leaves the expression clock at the end of the shutter, which is why the
    // test sets the time back before it traces again.
    EXPECT_DOUBLE_EQ(ExprCurrentTime(), 1);

    // The bounds moved the chain to time 1; a ray at time 0 must see the ball at 0.
    SetTime(0);
    far = HUGE_DIST;
    EXPECT_EQ(IntersectObject(ball, MakeRay({0, 0, 10}, {0, 0, -1}, 0), path, 0, far), 1);
    // At time 0 the ball is centred on the origin with radius 2, so a ray from z = 10 meets it at
    // 8. At time 1 it would be centred at x = 20 and the ray would miss.
    EXPECT_NEAR(far, 8, 1e-9);
}

TEST_F(ObjectTest, AnimatedBoundsSampleInsideTheShutter) {
    // x = 40 t (1 - t): at rest at both ends of the interval, 10 at its middle. Only
    // the samples within the interval can find the swing; those within a tenth of
    // the middle reach beyond 9.6.
    Expr* t = SymbolFloat("time");
    // Built from the inside out: 1 - t, then t times that, then times 40.
    Expr* swing = ExprCall({ExprCall({t, ExprCall({C(1), t}, ExprSubtract, 0)}, ExprMultiply, 0),
                            C(40)},
                           ExprMultiply, 0);
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    Attach(ball, {Translate(swing, C(0), C(0))});
    FrameClock(0, 1, ++frameNumber);
    ObjectUpdateBounds(ball);
    // A sample at 0.4 or 0.6 gives 40 * 0.4 * 0.6 = 9.6, and the radius of 1 brings the box to
    // 10.6. Sampling only the two ends would stop near 1. The upper check uses the true peak, 10 +
    // 1, plus padding.
    EXPECT_GT(ball->bounds.high.x, 10.6);
    EXPECT_LT(ball->bounds.high.x, 11 + 3 * EPSILON);
    EXPECT_NEAR(ball->bounds.low.x, -1 - 2 * EPSILON, 1e-12);
}

TEST_F(ObjectTest, HitPathRecordsTheWholeChainAndLastAnimatedLevel) {
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    // An animated link between two static ones: the whole chain has to be applied in order for the
    // centre to come out as 3 * (1 + 2) = 9 at time 2.
    Attach(ball, {Translate(C(1), C(0), C(0)), Translate(SymbolFloat("time"), C(0), C(0)),
                  Scale(3)});
    SceneObject* inner = MakeGroup({ball});
    SceneObject* outer = MakeGroup({inner});
    Attach(outer, {Translate(SymbolFloat("time"), C(0), C(0))});
    SceneObject* world = MakeGroup({outer});
    // The shutter has no length, so the bounds cover time 2 alone, and the ray below must carry
    // that same time.
    FrameClock(2, 0, ++frameNumber);
    ObjectUpdateBounds(world);
    HitPath path;
    double far = HUGE_DIST;
    // The ball: centre 3 * (1 + 2) = 9 in the outer group, moved by 2 more: x = 11.
    ASSERT_EQ(IntersectObject(world, MakeRay({11, 0, 10}, {0, 0, -1}, 2), path, 0, far), 1);
    EXPECT_NEAR(far, 7, 1e-9);
    // The nodes are the ball, inner, outer and world, in that order.
    ASSERT_EQ(path.count, 4);
    Vector centre(0, 0, 0);
    // Node 0 holds the ball's own chain only. The 2 added by the outer group belongs to node 2, so
    // the centre is 9 here and not 11.
    MatrixApplyPoint(centre, path.nodes[0].trans.forward);
    EXPECT_NEAR(centre.x, 9, 1e-12);
    EXPECT_EQ(path.nodes[1].hasTransform, 0);
    EXPECT_EQ(path.nodes[2].hasTransform, 1);
    // Both the ball and outer are animated; the answer is the outermost of them, at index 2.
    EXPECT_EQ(HitPathLastAnimated(path), 2);

    // Scanning stops at node 1: an animated primitive alone gives 0.
    path.nodes[2].obj = inner;
    EXPECT_EQ(HitPathLastAnimated(path), 0);
    // An animated object in the last node is found too, so the scan covers the far end of the
    // path.
    path.nodes[3].obj = outer;
    EXPECT_EQ(HitPathLastAnimated(path), 3);
}

// ---- Nesting ----

SceneObject* Nest(SceneObject* obj, int levels) {
    // Each round wraps the result in one more group, so the finished depth is the object's own
    // plus levels.
    for (int i = 0; i < levels; i++) obj = MakeGroup({obj});
    return obj;
}

TEST_F(ObjectTest, NestingUpToThePathSizeWorks) {
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    // The ball takes one path node itself, so HITPATH_MAX - 1 groups around it fill the path
    // exactly.
    SceneObject* top = Nest(ball, HITPATH_MAX - 1);
    ObjectUpdateBounds(top);
    EXPECT_EQ(top->nestDepth, HITPATH_MAX);
    HitPath path;
    double far = HUGE_DIST;
    ASSERT_EQ(IntersectObject(top, MakeRay({0, 0, 5}, {0, 0, -1}), path, 0, far), 1);
    EXPECT_EQ(path.count, HITPATH_MAX);
    EXPECT_EQ(path.nodes[0].obj, ball);
    EXPECT_EQ(path.nodes[HITPATH_MAX - 1].obj, top);
}

using ObjectDeathTest = ObjectTest;

TEST_F(ObjectDeathTest, NestingDeeperThanThePathIsRejected) {
    // EXPECT_EXIT runs each statement in a child process and matches this regular expression
    // against its error output, so ending the run does not end the test. The first case has one
    // level too many. In the second, 20 + 12 groups and the ball make 33 levels, although the
    // bounds of the inner 21 are already current.
    const char* message = "Fatal error: Objects nested more than 31 levels deep\\.\n";
    EXPECT_EXIT(ObjectUpdateBounds(Nest(MakeBall(Vector(0, 0, 0), 1), HITPATH_MAX)),
                testing::ExitedWithCode(2), message);
    // A subtree whose bounds are already current still counts with its full depth.
    EXPECT_EXIT(
        {
            SceneObject* shared = Nest(MakeBall(Vector(0, 0, 0), 1), 20);
            ObjectUpdateBounds(shared);
            ObjectUpdateBounds(Nest(shared, 12));
        },
        testing::ExitedWithCode(2), message);
    // And a path that somehow gets longer still never overflows.
    EXPECT_EXIT(
        {
            HitPath path;
            path.count = HITPATH_MAX;
            HitPathAdd(path, Ray{}, 0, 1, MakeBall(Vector(0, 0, 0), 1));
        },
        testing::ExitedWithCode(2), message);
}

// Misuse ends the run with exit code 1, unlike the fatal nesting error above, which uses 2.
TEST_F(ObjectDeathTest, MisusedObjectsEndTheRun) {
    EXPECT_EXIT(AggregateAdopt(MakeBall(Vector(0, 0, 0), 1), nullptr), testing::ExitedWithCode(1),
                "Error: A ball isn't an aggregate\\.\n");
    // A type with a name but no bounds operation, so ComputeBounds has nothing to call. The data
    // it is created with must not be null, or ObjectCreate would return null and the message would
    // say "unknown".
    static const ObjectMethods boundless{.name = [] { return "shapeless"; },
                                         .normal = FlatPlaneNormal};
    static int data;
    Bounds b;
    EXPECT_EXIT(ComputeBounds(ObjectCreate(&data, &boundless), b), testing::ExitedWithCode(1),
                "Error: Can't compute bounds of \"shapeless\"\\.\n");
    EXPECT_EXIT(ComputeBounds(nullptr, b), testing::ExitedWithCode(1),
                "Error: Can't compute bounds of \"unknown\"\\.\n");
}

// ---- Bounds upkeep ----

TEST_F(ObjectTest, BoundsAreRecomputedOncePerFrame) {
    SceneObject* ball = MakeBall(Vector(1, 2, 3), 1);
    ObjectUpdateBounds(ball);
    // The second call finds validFrame equal to the current frame and returns without calling
    // BallBounds, so the count stays at 1.
    ObjectUpdateBounds(ball);
    EXPECT_EQ(ballBoundsCalls, 1u);
    EXPECT_EQ(ball->validFrame, frameNumber);
    // The ball spans x from 1 - 1 = 0 to 2, and the stored box is padded by 2 EPSILON on each
    // side.
    EXPECT_NEAR(ball->bounds.low.x, -2 * EPSILON, 1e-15);
    EXPECT_NEAR(ball->bounds.high.z, 4 + 2 * EPSILON, 1e-12);
    FrameClock(0, 0, ++frameNumber);
    ObjectUpdateBounds(ball);
    EXPECT_EQ(ballBoundsCalls, 2u);
}

TEST_F(ObjectTest, ListBoundsSetUnboundedChildrenApart) {
    SceneObject* a = MakeBall(Vector(0, 0, 0), 1);
    SceneObject* p = MakePlane();
    SceneObject* b = MakeBall(Vector(5, 0, 0), 1);
    // The plane sits between the two balls, so taking it out has to join a directly to b.
    a->next = p;
    p->next = b;
    SceneObject* head = a;
    // Stands for a plane set apart by an earlier call; the newly found one must be put in front of
    // it and not replace it.
    SceneObject* earlier = MakePlane();
    Bounds out;
    // The head is passed by address, so the list is relinked in place and keeps only the bounded
    // children.
    SceneObject* unbounded = ObjectListBounds(&head, earlier, out);
    EXPECT_EQ(unbounded, p);
    EXPECT_EQ(p->next, earlier);
    EXPECT_EQ(head, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr);
    // The box covers the two balls alone: x from 0 - 1 to 5 + 1, plus padding.
    EXPECT_NEAR(out.low.x, -1 - 2 * EPSILON, 1e-12);
    EXPECT_NEAR(out.high.x, 6 + 2 * EPSILON, 1e-12);
}

TEST_F(ObjectTest, PrintDescribesTypeNameBoundsAndCount) {
    auto Printed = [](const SceneObject* obj) {
        char* text = nullptr;
        size_t size = 0;
        // The memory stream sets text and size reliably only once it is flushed or closed, so the
        // string is built after fclose. The buffer is malloc'ed and belongs to the caller, hence
        // the free.
        FILE* f = open_memstream(&text, &size);
        ObjectPrint(obj, f);
        std::fclose(f);
        std::string s(text, size);
        std::free(text);
        return s;
    };
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    ObjectUpdateBounds(ball);
    // The padding of 2 EPSILON shows as 0.000020. A count of one prints the singular with a
    // trailing space, which the plural does not have, and the comparison is exact.
    EXPECT_EQ(Printed(ball),
              "ball:\n\tX: -1.000020 to 1.000020\n\tY: -1.000020 to 1.000020\n"
              "\tZ: -1.000020 to 1.000020\n\t1 primitive \n");
    // The group's box adds its own padding to that of its children, which gives 0.000040. The ball
    // at x = 2 takes the upper x to 3.
    SceneObject* group = MakeGroup({MakeBall(Vector(0, 0, 0), 1), MakeBall(Vector(0, 0, 0), 1),
                                    MakeBall(Vector(2, 0, 0), 1)},
                                   "pair");
    ObjectUpdateBounds(group);
    EXPECT_EQ(Printed(group),
              "group \"pair\":\n\tX: -1.000040 to 3.000040\n\tY: -1.000040 to 1.000040\n"
              "\tZ: -1.000040 to 1.000040\n\t3 primitives\n");
    // The plane goes to the unbounded list, so the group's box is empty and the axis lines are
    // left out, yet the plane still counts as a primitive.
    SceneObject* flat = MakeGroup({MakePlane()}, "flat");
    ObjectUpdateBounds(flat);
    EXPECT_EQ(Printed(flat), "group \"flat\":\n\t1 primitive \n");
    ObjectPrint(flat, nullptr);  // no stream: nothing, and no crash
}

TEST_F(ObjectTest, GenericDefaults) {
    EXPECT_EQ(ObjectCreate(nullptr, BallMethods()), nullptr);
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    SceneObject* group = MakeGroup({ball});
    EXPECT_EQ(group->primCount, 1u);
    EXPECT_STREQ(ObjectTypeName(group), "group");
    static const ObjectMethods nameless{};
    static int data;
    EXPECT_STREQ(ObjectTypeName(ObjectCreate(&data, &nameless)), "unknown");

    // No uv operation: the plane's parameterisation; each output only when given.
    UV uv{5, 5};
    // The starting values of uv and dpdv differ from the expected results, so an output that was
    // not written would be seen.
    Vector dpdu, dpdv(9, 9, 9);
    ObjectUV(ball, Vector(1, 0, 0), Vector(1, 0, 0), &uv, &dpdu, nullptr);
    EXPECT_EQ(uv.u, 0);
    EXPECT_EQ(uv.v, 0);
    EXPECT_EQ(dpdu, Vector(1, 0, 0));
    ObjectUV(ball, Vector(1, 0, 0), Vector(1, 0, 0), nullptr, nullptr, &dpdv);
    EXPECT_EQ(dpdv, Vector(0, 1, 0));

    // No entersAt: entering when the ray meets the geometric normal from the front.
    Ray in = MakeRay({0, 0, -5}, {0, 0, 1});
    // At distance 4 the point is z = -1, where the normal faces the ray, so it enters. At 6 the
    // point is z = 1, where the normal runs along with the ray, so it leaves.
    EXPECT_EQ(ObjectEnters(ball, in, 0, 4), 1);
    EXPECT_EQ(ObjectEnters(ball, in, 0, 6), 0);

    // Starting from 9 shows that a type without a stats operation gets zeros written and not its
    // arguments left as they were.
    unsigned long tests = 9, hits = 9;
    ObjectStats(group, tests, hits);
    EXPECT_EQ(tests, 0u);
    EXPECT_EQ(hits, 0u);
    ballTests = 4;
    ballHits = 3;
    ObjectStats(ball, tests, hits);
    EXPECT_EQ(tests, 4u);
    EXPECT_EQ(hits, 3u);

    Vector n, gn;
    // The point lies off the surface at distance 2 from the centre, and the normal still comes out
    // with unit length.
    EXPECT_EQ(ObjectNormal(ball, Vector(0, 2, 0), n, gn), 0);
    EXPECT_EQ(n, Vector(0, 1, 0));

    ObjectUpdateBounds(ball);
    ball->name = "orb";
    // The copy shares the data and methods of the original. It takes over the box values, but
    // validFrame is -1, so the next update computes them again, and next is null, so it belongs to
    // no list.
    SceneObject* copy = ObjectCopy(ball);
    EXPECT_EQ(copy->data, ball->data);
    EXPECT_EQ(copy->methods, ball->methods);
    EXPECT_EQ(copy->name, "orb");
    EXPECT_EQ(copy->validFrame, -1);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->bounds.high.x, ball->bounds.high.x);
}

// ---- Bounds helpers ----

TEST(Bounds, RayTest) {
    Bounds box;
    box.low = Vector(-1, -1, -1);
    box.high = Vector(1, 1, 1);
    // On a hit, dist is the value the limit must be lowered to: the entry distance, or the exit
    // when the search starts inside. With nearLimit 4.5 the search starts at z = -0.5 and leaves
    // at 6. The limit itself is excluded, so a box at 4 is missed with farLimit 4 and hit with
    // 4.000001.
    const struct {
        const char* what;
        Ray ray;
        double nearLimit, farLimit;
        int hit;
        double dist;
    } cases[] = {
        {"enters from outside", MakeRay({0, 0, -5}, {0, 0, 1}), 0, HUGE_DIST, 1, 4},
        {"negative direction", MakeRay({0, 0, 5}, {0, 0, -1}), 0, HUGE_DIST, 1, 4},
        {"starts inside: exit", MakeRay({0, 0, 0.5}, {0, 0, 1}), 0, HUGE_DIST, 1, 0.5},
        {"nearLimit inside: exit", MakeRay({0, 0, -5}, {0, 0, 1}), 4.5, HUGE_DIST, 1, 6},
        {"parallel outside the slab", MakeRay({2, 0, -5}, {0, 0, 1}), 0, HUGE_DIST, 0, 0},
        {"parallel inside the slab", MakeRay({0.5, 0.5, -5}, {0, 0, 1}), 0, HUGE_DIST, 1, 4},
        {"diagonal miss", MakeRay({3, 0, -5}, {0, 0.6, 0.8}), 0, HUGE_DIST, 0, 0},
        {"box behind", MakeRay({0, 0, 5}, {0, 0, 1}), 0, HUGE_DIST, 0, 0},
        {"result equal to farLimit", MakeRay({0, 0, -5}, {0, 0, 1}), 0, 4, 0, 0},
        {"result just below farLimit", MakeRay({0, 0, -5}, {0, 0, 1}), 0, 4.000001, 1, 4},
        {"farLimit before the box", MakeRay({0, 0, -5}, {0, 0, 1}), 0, 3, 0, 0},
        // A NaN anywhere is a miss, never a hit at some distance.
        {"NaN origin on one axis", MakeRay({NAN, 0, -5}, {0, 0, 1}), 0, HUGE_DIST, 0, 0},
        {"NaN origin on the ray's axis", MakeRay({0, 0, NAN}, {0, 0, 1}), 0, HUGE_DIST, 0, 0},
        {"NaN direction on one axis", MakeRay({0, 0, -5}, {NAN, 0, 1}), 0, HUGE_DIST, 0, 0},
        {"NaN direction", MakeRay({0, 0, -5}, {NAN, NAN, NAN}), 0, HUGE_DIST, 0, 0},
        {"NaN nearLimit", MakeRay({0, 0, -5}, {0, 0, 1}), NAN, HUGE_DIST, 0, 0},
        {"NaN farLimit", MakeRay({0, 0, -5}, {0, 0, 1}), 0, NAN, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double far = c.farLimit;
        EXPECT_EQ(BoundsRayTest(c.ray, box, c.nearLimit, far), c.hit);
        // A miss must leave the limit as it was. That cannot be checked by equality when the limit
        // is NaN, because NaN never equals itself.
        if (c.hit || !std::isnan(c.farLimit)) {
            EXPECT_DOUBLE_EQ(far, c.hit ? c.dist : c.farLimit);
        }
    }
    // A box with a NaN face, as an animated transform at a NaN time would make.
    for (int axis = 0; axis < 3; ++axis) {
        for (bool lowFace : {true, false}) {
            // A fresh copy each time, so exactly one face is NaN in each case.
            Bounds bad = box;
            (lowFace ? bad.low : bad.high)[axis] = NAN;
            // Rays along both directions of z and x put the bad face sometimes on the ray's own
            // axis and sometimes across it.
            for (const Ray& ray : {MakeRay({0, 0, -5}, {0, 0, 1}), MakeRay({0, 0, 5}, {0, 0, -1}),
                                   MakeRay({-5, 0, 0}, {1, 0, 0}), MakeRay({5, 0, 0}, {-1, 0, 0})}) {
                double far = HUGE_DIST;
                EXPECT_EQ(BoundsRayTest(ray, bad, 0, far), 0) << axis << lowFace;
                EXPECT_EQ(far, HUGE_DIST);
            }
        }
    }
}

// The fast cull of the aggregates' loops never drops a box that the exact test
// keeps, also for rays aimed at the box's edges and corners, rays parallel to
// axes and rays whose components are tiny; rays through the inside are kept;
// NaN rays are dropped.
TEST_F(ObjectTest, FastBoxCullKeepsWhatTheExactTestKeeps) {
    // A fixed seed gives the same sequence of boxes and rays on every run, so a failing index can
    // be reproduced.
    uint64_t state = 12345;
    auto uniform = [&state](double lo, double hi) {
        // The unsigned arithmetic wraps modulo 2^64 by design. The top 53 bits scaled by 2^-53
        // give a fraction in [0, 1) that a double holds exactly.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1p-53;
    };
    int kept = 0, dropped = 0;
    for (int i = 0; i < 200000; i++) {
        Bounds b;
        for (int a = 0; a < 3; a++) {
            double c = uniform(-50, 50), h = uniform(1e-3, 20);
            b.low[a] = c - h;
            b.high[a] = c + h;
        }
        // Aim at a point of the box: inside, on a face, on an edge or at a corner.
        Vector target;
        // The number of axes on which the target is pushed to a face: 0 aims inside, 1 at a face,
        // 2 at an edge and 3 at a corner.
        const int kind = i % 4;
        for (int a = 0; a < 3; a++) {
            const bool onFace = a < kind;
            target[a] = onFace ? (uniform(0, 1) < 0.5 ? b.low[a] : b.high[a])
                               : uniform(b.low[a], b.high[a]);
        }
        Vector origin(uniform(-200, 200), uniform(-200, 200), uniform(-200, 200));
        Vector dir = target - origin;
        // Changing a component after aiming can turn the ray away from its target, so these cases
        // also supply misses.
        if (i % 7 == 0) dir[i % 3] = 0;                      // parallel to a face
        if (i % 11 == 0) dir[(i + 1) % 3] *= 1e-160;         // a tiny component
        // A zero vector has no direction and cannot be normalised.
        if (Length(dir) == 0) continue;
        dir = dir / Length(dir);
        const double near = i % 3 == 0 ? 0 : uniform(0, 5);
        const double far = i % 5 == 0 ? uniform(near + 1e-9, 300) : HUGE_DIST;
        const Ray ray = MakeRay(origin, dir);
        BoxRay br;
        BoxRayInit(br, ray, near);
        if (!BoundsOutside(b, br.start)) continue;  // the loops test from outside only
        // The exact test lowers its limit on a hit, so it gets a copy and the fast test still sees
        // the original far.
        double limit = far;
        const bool exact = BoundsRayTest(ray, b, near, limit) != 0;
        const bool fast = BoxRayMayHit(br, ray, b, near, far);
        // The promise runs one way only: whatever the exact test keeps, the fast one must keep. A
        // box that only the fast test keeps is allowed and is counted in neither total.
        if (exact) {
            ASSERT_TRUE(fast) << "ray " << i << " kind " << kind;
            kept++;
        } else if (!fast) {
            dropped++;
        }
    }
    // Both kinds of answer were met many times.
    EXPECT_GT(kept, 10000);
    EXPECT_GT(dropped, 10000);

    const Bounds box{{-1, -1, -1}, {1, 1, 1}};
    // Straight, slanted and corner rays. The last one meets the corner at (-1, -1, -1) after 3 *
    // sqrt(3), about 5.2, so it too is beyond the limit of 1 used below.
    for (const Ray& ray : {MakeRay({0, 0, -5}, {0, 0, 1}), MakeRay({0.5, 0.3, -5}, {0.1, 0, 1}),
                           MakeRay({-4, -4, -4}, {1, 1, 1})}) {
        BoxRay br;
        BoxRayInit(br, ray, 0);
        EXPECT_TRUE(BoxRayMayHit(br, ray, box, 0, HUGE_DIST));
        EXPECT_FALSE(BoxRayMayHit(br, ray, box, 0, 1));  // the box lies beyond farLimit
    }
    for (const Ray& ray : {MakeRay({NAN, 0, -5}, {0, 0, 1}), MakeRay({0, 0, -5}, {NAN, 0, 1}),
                           MakeRay({0.2, 0.1, NAN}, {0.1, 0.1, 1})}) {
        BoxRay br;
        BoxRayInit(br, ray, 0);
        EXPECT_FALSE(BoxRayMayHit(br, ray, box, 0, HUGE_DIST));
    }
}

// The driver never reports a NaN ray as a hit, through a box, a transform or an
// aggregate.
TEST_F(ObjectTest, NaNRaysMissEveryObject) {
    // The ball is tried on its own and also inside a group, so both the primitive and the
    // aggregate route through the driver are covered.
    SceneObject* ball = MakeBall(Vector(0, 0, 0), 1);
    SceneObject* group = MakeGroup({MakeBall(Vector(0, 0, 0), 1)});
    ObjectUpdateBounds(ball);
    ObjectUpdateBounds(group);
    for (SceneObject* obj : {ball, group}) {
        for (const Ray& ray : {MakeRay({NAN, 0, 5}, {0, 0, -1}), MakeRay({0, 0, 5}, {0, NAN, -1}),
                               MakeRay({0, 0, NAN}, {0, 0, -1}), MakeRay({NAN, NAN, NAN}, {0, 0, 1})}) {
            HitPath path;
            double far = HUGE_DIST;
            EXPECT_EQ(IntersectObject(obj, ray, path, 0, far), 0);
            // The limit must stay untouched as well, since a NaN written there would spoil the
            // comparisons for later objects.
            EXPECT_EQ(far, HUGE_DIST);
        }
    }
}

TEST(Bounds, ThroughMatrixIsTight) {
    Bounds box;
    box.low = Vector(-1, -1, -1);
    box.high = Vector(1, 1, 1);
    Matrix rot;
    // Turned by 45 degrees about z, the corner (1, 1) moves to (0, sqrt(2)), so x and y reach
    // ±sqrt(2). The z range is only shifted by 10, to 9 and 11.
    MatrixForRotation(Vector(0, 0, 1), 3.141592653589793 / 4, rot);
    rot.t[2] = 10;
    BoundsThroughMatrix(rot, box);
    EXPECT_NEAR(box.low.x, -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(box.high.y, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(box.low.z, 9, 1e-12);
    EXPECT_NEAR(box.high.z, 11, 1e-12);

    // A mirroring scale swaps the corners' roles.
    Bounds b2;
    b2.low = Vector(1, 2, 3);
    b2.high = Vector(2, 4, 6);
    Matrix mirror;
    // The factor -1 turns x from 1..2 into -2..-1, so low and high must be sorted again. The
    // factor 2 turns y from 2..4 into 4..8.
    MatrixForScale(-1, 2, 1, mirror);
    BoundsThroughMatrix(mirror, b2);
    EXPECT_EQ(b2.low, Vector(-2, 4, 3));
    EXPECT_EQ(b2.high, Vector(-1, 8, 6));

    Bounds empty;
    // A default box is empty. Its HUGE_DIST markers must come through unchanged and not be rotated
    // or shifted like real corners.
    BoundsThroughMatrix(rot, empty);
    EXPECT_TRUE(BoundsIsEmpty(empty));
    EXPECT_EQ(empty.low, Vector(HUGE_DIST, HUGE_DIST, HUGE_DIST));
    Bounds grown;
    // Growing an empty box by b2 gives exactly b2, and growing that by an empty box changes
    // nothing.
    BoundsGrow(grown, b2);
    BoundsGrow(grown, empty);
    EXPECT_EQ(grown.low, b2.low);
    EXPECT_EQ(grown.high, b2.high);
}

}  // namespace
