// Small object types for tests and benchmarks of the driver.
#include "geom/tests/fixture_types.h"

#include <cmath>

// These totals are shared by all balls, so a reader either zeroes them first or compares values
// taken before and after. BallStats passes on the first two; the third is read directly.
unsigned long ballTests = 0, ballHits = 0, ballBoundsCalls = 0;

int BallIntersect(void* data, const Ray& ray, double nearLimit, double& farLimit) {
    const Ball* b = static_cast<Ball*>(data);
    ballTests++;
    Vector oc = ray.origin - b->center;
    double half = Dot(oc, ray.direction);
    // A unit direction makes the quadratic's leading coefficient 1, so the roots are -half ±
    // sqrt(disc). From z = -5 along +z to a unit ball at the origin: half = -5, disc = 25 - 24 =
    // 1, roots 4 and 6.
    double disc = half * half - (Dot(oc, oc) - b->radius * b->radius);
    if (disc < 0) return 0;
    double s = std::sqrt(disc);
    // The smaller root comes first, so the first one inside the open interval is the nearest hit.
    // The larger one answers when the search starts inside the ball.
    for (double t : {-half - s, -half + s}) {
        // A NaN t fails both comparisons and so counts as a miss, leaving farLimit alone.
        if (t > nearLimit && t < farLimit) {
            farLimit = t;
            ballHits++;
            return 1;
        }
    }
    return 0;
}

int BallNormal(void* data, const Vector& pos, Vector& n, Vector& gn) {
    // The normal points outward whichever side the ray came from.
    n = pos - static_cast<Ball*>(data)->center;
    VecUnit(n);
    gn = n;
    return 0;
}

void BallBounds(void* data, Bounds& out) {
    const Ball* b = static_cast<Ball*>(data);
    ballBoundsCalls++;
    Vector r(b->radius, b->radius, b->radius);
    out.low = b->center - r;
    out.high = b->center + r;
}

void BallStats(uint64_t& tests, uint64_t& hits) {
    tests = ballTests;
    hits = ballHits;
}

const ObjectMethods* BallMethods() {
    static const ObjectMethods m{
        .name = [] { return "ball"; },
        .intersect = BallIntersect,
        .normal = BallNormal,
        .stats = BallStats,
        .bounds = BallBounds,
        .methods = BallMethods,
        .boxFirst = true,
        .isSolid = true,
    };
    return &m;
}

// The plane z = 0: unbounded.
int PlaneIntersect(void*, const Ray& ray, double nearLimit, double& farLimit) {
    // A ray parallel to the plane is turned away before the division by its z component.
    if (ray.direction.z == 0) return 0;
    double t = -ray.origin.z / ray.direction.z;
    if (t <= nearLimit || t >= farLimit) return 0;
    farLimit = t;
    return 1;
}

int FlatPlaneNormal(void*, const Vector&, Vector& n, Vector& gn) {
    n = gn = Vector(0, 0, 1);
    return 0;
}

// An empty box marks the type as unbounded; ObjectListBounds then moves such a child to the
// separate list.
void PlaneBounds(void*, Bounds& out) { BoundsMakeEmpty(out); }

const ObjectMethods* FlatPlaneMethods() {
    static const ObjectMethods m{
        .name = [] { return "plane"; },
        .intersect = PlaneIntersect,
        .normal = FlatPlaneNormal,
        .bounds = PlaneBounds,
        .methods = FlatPlaneMethods,
    };
    return &m;
}

// Both loops share path and farLimit, so a hit narrows the search for the objects after it, and
// the nearest one wins in either order.
int GroupIntersect(void* data, const Ray& ray, HitPath& path, double nearLimit, double& farLimit) {
    Group* g = static_cast<Group*>(data);
    int hit = 0;
    for (SceneObject* o = g->unbounded; o != nullptr; o = o->next) {
        hit |= IntersectObject(o, ray, path, nearLimit, farLimit);
    }
    for (SceneObject* o = g->objects; o != nullptr; o = o->next) {
        hit |= IntersectObject(o, ray, path, nearLimit, farLimit);
    }
    return hit;
}

int GroupAdopt(void* data, SceneObject* children) {
    Group* g = static_cast<Group*>(data);
    g->objects = children;
    int n = 0;
    // A nested group adds its own total, so the result counts primitives and not direct children.
    for (SceneObject* o = children; o != nullptr; o = o->next) n += o->primCount;
    return n;
}

void GroupBounds(void* data, Bounds& out) {
    Group* g = static_cast<Group*>(data);
    // The planes set apart by an earlier call are passed back in, because they are no longer in
    // the objects list and would otherwise be lost.
    g->unbounded = ObjectListBounds(&g->objects, g->unbounded, g->bounds);
    out = g->bounds;
}

const ObjectMethods* GroupMethods() {
    static const ObjectMethods m{
        .name = [] { return "group"; },
        .intersectAggregate = GroupIntersect,
        .adopt = GroupAdopt,
        .bounds = GroupBounds,
        .methods = GroupMethods,
        .isSolid = true,
    };
    return &m;
}

SceneObject* MakeBall(Vector center, double radius) {
    SceneObject* o = ObjectCreate(new Ball{center, radius}, BallMethods());
    o->primCount = 1;
    return o;
}

SceneObject* MakePlane() {
    // The plane has no parameters, but ObjectCreate returns null for null data, so all planes
    // share this placeholder.
    static int planeData;
    SceneObject* o = ObjectCreate(&planeData, FlatPlaneMethods());
    o->primCount = 1;
    return o;
}

// A group of the given children, in the given order.
SceneObject* MakeGroup(std::initializer_list<SceneObject*> children, const char* name) {
    SceneObject* g = ObjectCreate(new Group, GroupMethods());
    g->name = name;
    SceneObject* head = nullptr;
    SceneObject** tail = &head;
    for (SceneObject* c : children) {
        *tail = c;
        // The children are linked through their own next fields, so a child can be in only one
        // such list at a time.
        tail = &c->next;
    }
    g->primCount = AggregateAdopt(g, head);
    return g;
}
