// The object model: the generic SceneObject with its per-type table of
// operations (ObjectMethods), the hit path, and the intersection driver.
//
// A type whose table has a `normal` operation is a primitive; a type without one
// is an aggregate (list, grid, csg, instance), which holds other objects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "geom/bounds.h"
#include "geom/counters.h"
#include "geom/clock.h"
#include "geom/ray.h"
#include "geom/transform.h"
#include "geom/vector.h"

struct SceneObject;
struct HitPath;
struct Surface;  // the shading subsystem's surface record
struct Texture;  // the texture subsystem's record (a list through its own links)

// A surface parameter pair.
struct UV {
    double u = 0, v = 0;
};

// Operations of one object type: one table per type, a `static const` written
// with designated initializers inside the type's own function (SphereMethods()
// and the like), which returns it; shared by all objects of the type and kept for
// the run. Optional operations are left out and so stay null:
//
//     static const ObjectMethods table{.name = SphereName, .intersect = SphereIntersect,
//                                      ..., .boxFirst = true, .isSolid = true};
//
// Two entries differ from a plain list of slots:
// - The type's builder has arguments of its own (a sphere's radius and centre, a
//   polygon's vertices, ...), so it has no slot here: each type declares it beside
//   its table function as <Type>Create(...), returning the type's record (void*
//   data) or null, which the scene language hands to ObjectCreate.
// - The intersection has one signature for primitives and another for aggregates.
//   A primitive fills `intersect` and leaves `intersectAggregate` null; an
//   aggregate does the opposite. The driver tells them apart by `normal`.
struct ObjectMethods {
    // The type name used in messages and statistics ("sphere", "grid", ...).
    const char* (*name)() = nullptr;
    // Primitives: the nearest hit with nearLimit < t < farLimit; on a hit writes t to
    // farLimit and returns 1. Counts a test on every call and a hit on every hit.
    int (*intersect)(void* data, const Ray& ray, double nearLimit, double& farLimit) = nullptr;
    // Aggregates: the same, also filling the path with the nodes below the
    // aggregate (through IntersectObject on the children).
    int (*intersectAggregate)(void* data, const Ray& ray, HitPath& path, double nearLimit,
                              double& farLimit) = nullptr;
    // Optional, aggregates: any hit with nearLimit < t < farLimit, not
    // necessarily the nearest (shadow rays only ask whether something blocks).
    // On a hit writes its t to farLimit, fills the path for that hit as
    // intersectAggregate does and returns 1. Children are searched through
    // IntersectObjectAny. Types without it are searched for the nearest hit.
    int (*intersectAny)(void* data, const Ray& ray, HitPath& path, double nearLimit,
                        double& farLimit) = nullptr;
    // Optional, aggregates: calls visit(child, context) for every child object
    // (those held for intersection), in no particular order. Lets a walk over the
    // whole scene (which surfaces can a ray meet?) see inside the aggregate; a
    // walk treats an aggregate without it as holding anything.
    void (*children)(void* data, void (*visit)(SceneObject* child, void* context),
                     void* context) = nullptr;
    // Primitives only: the shading normal and the geometric normal at position;
    // returns 1 when they may differ (smooth triangles), else 0.
    int (*normal)(void* data, const Vector& position, Vector& normal, Vector& geomNormal) = nullptr;
    // Optional: 1 when the ray enters the object at the hit at dist.
    int (*entersAt)(void* data, const Ray& ray, double nearLimit, double dist) = nullptr;
    // Aggregates only: takes the children (linked through `next`); returns the
    // number of primitives.
    int (*adopt)(void* data, SceneObject* children) = nullptr;
    // Optional surface parameterisation; dpdu and dpdv may be null.
    void (*uv)(void* data, const Vector& position, const Vector& normal, UV& uv, Vector* dpdu,
               Vector* dpdv) = nullptr;
    // Optional: the type's intersection counters (see geom/counters.h:
    // `.stats = CountersOf<counters>` for a type's TypeCounters).
    void (*stats)(uint64_t& tests, uint64_t& hits) = nullptr;
    // Bounds in the object's own space (an empty box means unbounded).
    void (*bounds)(void* data, Bounds& out) = nullptr;
    // The function that returns this very table.
    const ObjectMethods* (*methods)() = nullptr;
    // The driver tests the object's bounding box before calling intersect.
    bool boxFirst = false;
    // The shape encloses a volume.
    bool isSolid = false;
};

// An object's name: none, or a counted copy of the text kept for the run and
// shared by copies of the object. One pointer wide: scenes hold millions of
// objects and only a few names.
class ObjectName {
public:
    ObjectName() = default;
    // Takes a copy of the text; the empty text is no name.
    ObjectName& operator=(const char* text);
    ObjectName& operator=(const std::string& text) { return *this = text.c_str(); }
    bool empty() const { return text_ == nullptr; }
    size_t size() const { return text_ != nullptr ? std::strlen(text_) : 0; }
    const char* c_str() const { return text_ != nullptr ? text_ : ""; }
    operator std::string() const { return c_str(); }
    bool operator==(const char* other) const;
    bool operator==(const std::string& other) const { return *this == other.c_str(); }

private:
    const char* text_ = nullptr;
};

// One object of the scene (made by ObjectCreate or ObjectCopy; lives for the run).
// The fields are ordered so that the record has no padding: a scene of a million
// spheres holds a million of them.
struct SceneObject {
    ObjectName name;                   // empty when unnamed; "World" for the root
    void* data = nullptr;              // the type's record, shared by copies
    const ObjectMethods* methods = nullptr;
    Bounds bounds;                     // in the enclosing space, padded; empty at first
    Surface* surface = nullptr;
    Transform* trans = nullptr;        // first element of the transform chain
    Transform* chainTail = nullptr;    // last element
    Texture* textures = nullptr;
    SceneObject* next = nullptr;       // link of the lists that hold objects
    uint32_t primCount = 0;            // 1 for a primitive; AggregateAdopt sets aggregates'
    int32_t validFrame = -1;           // frame the bounds were computed for; -1 never
    // Levels of objects from this one down to its deepest primitive (1 for a
    // primitive), measured when the bounds are computed.
    int32_t nestDepth = 1;
    int16_t isAnimated = 0;            // the transform chain is animated
};

// The most levels a hit path holds. Scenes nested deeper are rejected with a fatal
// error when their bounds are computed, before anything is traced.
constexpr int HITPATH_MAX = 32;

// One level of a hit. A plain record filled by HitPathAdd.
struct PathNode {
    SceneObject* obj;
    Ray ray;             // the ray in this object's own space
    double nearLimit;    // the lower distance limit in that space
    double dist;         // the hit distance in that space
    int16_t enterState;  // 0 unset; csg sets 1 (ray leaves the solid) or 2 (enters)
    int16_t hasTransform;
    Transform trans;     // when hasTransform: obj's whole chain, object to enclosing space
};

// The record of one hit: node 0 is the primitive hit, the last node the object the
// caller passed to IntersectObject. Normally a local of the caller: declare it as
// `HitPath path;` (only count is initialised).
struct HitPath {
    int count = 0;
    // Only nodes[0 .. count-1] are alive: HitPathAdd constructs each node as it
    // is added, so a HitPath on the stack costs no clearing of all its nodes.
    union {
        PathNode nodes[HITPATH_MAX];
    };
    HitPath() {}
};

// A zero-filled object with data and methods; null when data is null (a builder
// that rejected its arguments).
SceneObject* ObjectCreate(void* data, const ObjectMethods* methods);
// A new record sharing data, methods and transform chain, with copies of name,
// textures, surface, primCount, isAnimated and bounds; validFrame -1.
SceneObject* ObjectCopy(const SceneObject* obj);
// The type's name, or "unknown".
const char* ObjectTypeName(const SceneObject* obj);
// Type and name, bounds when not empty, primitive count; nothing for a null stream.
void ObjectPrint(const SceneObject* obj, FILE* stream);
// Hands the children to an aggregate; returns its primitive count. On a primitive:
// "A %s isn't an aggregate." (error).
int AggregateAdopt(SceneObject* obj, SceneObject* children);
// The object's bounds in the enclosing space: the type's bounds padded by EPSILON
// and carried through the chain. "Can't compute bounds of \"%s\"." (error) when
// the type has none.
void ComputeBounds(SceneObject* obj, Bounds& out);
// Recomputes obj.bounds once per frame (clockFrame), padded once more.
void ObjectUpdateBounds(SceneObject* obj);
// obj.bounds as the union over the frame's shutter interval of the bounds at many
// sampled times; leaves the animation time at the end of the interval.
void AnimatedBounds(SceneObject* obj);
// Brings each object of the list (*head, linked through next) up to date, moves
// those with empty bounds to the front of `unbounded`, and unites the rest into
// out. Returns the new head of the unbounded list.
SceneObject* ObjectListBounds(SceneObject** head, SceneObject* unbounded, Bounds& out);
// The type's uv, or uv (0, 0), dpdu (1, 0, 0), dpdv (0, 1, 0); each written only
// when given.
void ObjectUV(const SceneObject* obj, const Vector& position, const Vector& normal, UV* uv,
              Vector* dpdu, Vector* dpdv);
// The type's normal.
int ObjectNormal(const SceneObject* obj, const Vector& position, Vector& normal,
                 Vector& geomNormal);
// The type's entersAt, or whether the ray meets the geometric normal from its front.
int ObjectEnters(const SceneObject* obj, const Ray& ray, double nearLimit, double dist);
// The type's counters, or zero.
void ObjectStats(const SceneObject* obj, uint64_t& tests, uint64_t& hits);
// Brings obj's transform chain to the current animation time.
void ObjectResolveAnimation(SceneObject* obj);

// The driver: the nearest hit on obj with nearLimit < t < farLimit (distances in
// the caller's space). On a hit lowers farLimit, fills the path (primitive first,
// obj last) and returns 1; otherwise returns 0 and leaves both as they were.
int IntersectObject(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                    double& farLimit);
// The same search stopping at the first hit found, not necessarily the nearest:
// aggregates with an intersectAny slot use it, the others (and primitives) find
// their nearest hit. For shadow rays, which only ask whether anything blocks.
int IntersectObjectAny(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                       double& farLimit);

// For aggregates that test their children's boxes in their own loop, over a
// contiguous array of the children's bounds, with one BoxRay per call (made by
// BoxRayInit from the ray and nearLimit the aggregate received):
//
//     BoxRay br;
//     BoxRayInit(br, ray, nearLimit);
//     for (each child c with its bounds b, copied when the aggregate's bounds are made)
//         if (ChildMayHit(br, ray, b, c->methods->boxFirst, nearLimit, farLimit) &&
//             IntersectObjectPastBox(c, ray, path, nearLimit, farLimit))
//             hit = 1;
//
// gives the same hits, path and counts as calling IntersectObject on each child,
// without reading the child's record for its box first.
//
// ChildMayHit is the driver's box step for a child whose bounds (obj.bounds) are
// b: false when the ray surely misses them. Like the driver it counts a
// bounding-volume test when the child is box-first and the start lies outside b.
// It also culls children that are not box-first by their bounds (a child is
// never hit outside them); an empty b (unbounded) is never culled then.
inline bool ChildMayHit(const BoxRay& br, const Ray& ray, const Bounds& b, bool boxFirst,
                        double nearLimit, double farLimit);
// IntersectObject without its box step (the caller culled the child already).
int IntersectObjectPastBox(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                           double& farLimit);
// IntersectObjectAny without its box step.
int IntersectObjectAnyPastBox(SceneObject* obj, const Ray& ray, HitPath& path,
                              double nearLimit, double& farLimit);

// Appends a node for obj with the ray, limits and obj's composite transform: its
// chain composed as it stands.
void HitPathAdd(HitPath& path, const Ray& ray, double nearLimit, double dist, SceneObject* obj);
// The same with the composite given (obj's chain already composed, as the driver
// does at the ray's time); null composes the chain as above.
void HitPathAdd(HitPath& path, const Ray& ray, double nearLimit, double dist, SceneObject* obj,
                const Transform* composed);
// From the last node down to node 1, the index of the first whose object is
// animated; 0 when none.
int HitPathLastAnimated(const HitPath& path);
// The bounding-volume test counter.
void BVTestCount(uint64_t& out);

// The counter itself, counted by the driver and by ChildMayHit (per thread, as
// a type's tests).
extern TypeCounters gBVTests;

inline bool ChildMayHit(const BoxRay& br, const Ray& ray, const Bounds& b, bool boxFirst,
                        double nearLimit, double farLimit) {
    if (!BoundsOutside(b, br.start)) return true;
    if (boxFirst) {
        gBVTests.Test();
        // An empty box fails the driver's exact test as well.
        if (BoundsIsEmpty(b)) return false;
    } else if (BoundsIsEmpty(b)) {
        return true;  // unbounded: nothing to cull by
    }
    return BoxRayMayHit(br, ray, b, nearLimit, farLimit);
}
