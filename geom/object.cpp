#include "geom/object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "geom/counters.h"
#include "render/check.h"
#include "render/memory.h"
#include "render/messages.h"
#include "scene/expr.h"

// The bounding-volume tests, counted per thread like a type's tests.
TypeCounters gBVTests;

double clockTime = 0;
double clockShutter = 0;
int clockFrame = 0;

namespace {

int boundsSide = 1;
double (*boundsJitter)() = nullptr;


// Nesting is measured while bounds are computed, since every aggregate brings its
// children's bounds up to date from its own: boundsDepth is the level of the object
// whose bounds are being computed (the outermost is 1), childHeight the greatest
// nesting depth among the children met so far at the current level.
int boundsDepth = 0;
int childHeight = 0;

// A path holds the outermost object (the World) and HITPATH_MAX - 1 levels of
// objects within it; the message counts those levels.
[[noreturn]] void ReportNestedTooDeep() {
    ReportFatal("Objects nested more than %d levels deep.\n", HITPATH_MAX - 1);
}

void CheckNesting(int depthBelow) {
    if (boundsDepth + depthBelow > HITPATH_MAX) {
        ReportNestedTooDeep();
    }
}

void NoteChildHeight(const SceneObject* obj) {
    CheckNesting(obj->nestDepth);
    childHeight = std::max(childHeight, obj->nestDepth);
}

// The ray carried into obj's space through its animated chain evaluated at the
// ray's time: through each element's inverse, the last element first (as for a
// static chain), while the chain is composed in chain order into `at` for the hit
// path. Returns the factor distances scale by. Kept out of IntersectObject so
// that the matrices held here take no room in its frame, which recursion through
// aggregates repeats. Writes nothing shared: the chain stays as it is.
[[gnu::noinline]] double AnimatedRayToObject(const SceneObject* obj, Ray& local, Transform& at) {
    constexpr int HELD = 8;  // inverses of the first elements, kept for the ray
    Matrix inverses[HELD];
    const double time = local.time;
    const Transform* first = obj->trans;
    const Transform* last = first;
    TfAt(first, time, at.forward, at.inverse);
    inverses[0] = at.inverse;
    int count = 1;
    Transform step;
    for (const Transform* t = first->next; t != nullptr; t = t->next) {
        TfAt(t, time, step.forward, step.inverse);
        if (count < HELD) inverses[count] = step.inverse;
        count++;
        TfCombine(&at, &step, &at);
        last = t;
    }
    double scale = 1;
    int i = count - 1;
    for (const Transform* t = last; t != nullptr; t = t->prev, i--) {
        if (i < HELD) {
            scale *= MatrixApplyRay(local, inverses[i]);
        } else {
            // Beyond the kept ones, the element is evaluated again.
            TfAt(t, time, step.forward, step.inverse);
            scale *= MatrixApplyRay(local, step.inverse);
        }
    }
    return scale;
}

// A time-varying transformation whose numbers are not finite at some time (a
// division by zero at that time, an overflow) is reported once; the object is
// missed at those times.
std::atomic<bool> notFiniteReported{false};

void NoteNotFiniteAnimation(double time) {
    if (notFiniteReported.exchange(true)) return;
    ReportMessage(MSG_WARNING,
                  "An animated transformation is not finite at time %g; the object is missed "
                  "there.\n",
                  time);
}

bool BoundsFinite(const Bounds& b) { return VecFinite(b.low) && VecFinite(b.high); }

}  // namespace

void BoundsSampling(int samplesPerSide, double (*uniform)()) {
    boundsSide = std::max(samplesPerSide, 1);
    boundsJitter = uniform;
}

void FrameClock(double time, double shutter, int frame) {
    clockTime = time;
    clockShutter = shutter;
    clockFrame = frame;
    SetTime(time);
    SetFrame(static_cast<double>(frame));
}

ObjectName& ObjectName::operator=(const char* text) {
    text_ = text == nullptr || text[0] == '\0' ? nullptr : CopyString(text);
    return *this;
}

bool ObjectName::operator==(const char* other) const {
    return std::strcmp(c_str(), other != nullptr ? other : "") == 0;
}

SceneObject* ObjectCreate(void* data, const ObjectMethods* methods) {
    if (data == nullptr) return nullptr;
    SceneObject* obj = AllocPermanentObject<SceneObject>();
    obj->data = data;
    obj->methods = methods;
    return obj;
}

SceneObject* ObjectCopy(const SceneObject* obj) {
    if (obj == nullptr) return nullptr;
    SceneObject* copy = AllocPermanentObject<SceneObject>();
    copy->name = obj->name;
    copy->data = obj->data;
    copy->methods = obj->methods;
    copy->textures = obj->textures;
    copy->surface = obj->surface;
    copy->primCount = obj->primCount;
    copy->trans = obj->trans;
    copy->chainTail = obj->chainTail;
    copy->isAnimated = obj->isAnimated;
    copy->bounds = obj->bounds;
    copy->nestDepth = obj->nestDepth;
    return copy;
}

const char* ObjectTypeName(const SceneObject* obj) {
    if (obj == nullptr || obj->methods == nullptr || obj->methods->name == nullptr) return "unknown";
    return obj->methods->name();
}

void ObjectPrint(const SceneObject* obj, FILE* stream) {
    if (stream == nullptr || obj == nullptr) return;
    if (!obj->name.empty()) {
        std::fprintf(stream, "%s \"%s\":\n", ObjectTypeName(obj), obj->name.c_str());
    } else {
        std::fprintf(stream, "%s:\n", ObjectTypeName(obj));
    }
    if (!BoundsIsEmpty(obj->bounds)) BoundsWrite(obj->bounds, stream);
    std::fprintf(stream, "\t%lu primitive%c\n", static_cast<unsigned long>(obj->primCount),
                 obj->primCount == 1 ? ' ' : 's');
}

int AggregateAdopt(SceneObject* obj, SceneObject* children) {
    const ObjectMethods* m = obj->methods;
    if (m->normal != nullptr || m->adopt == nullptr) {
        ReportError("A %s isn't an aggregate.\n", ObjectTypeName(obj));
    }
    return m->adopt(obj->data, children);
}

void ComputeBounds(SceneObject* obj, Bounds& out) {
    if (obj == nullptr || obj->methods == nullptr || obj->methods->bounds == nullptr) {
        ReportError("Can't compute bounds of \"%s\".\n", ObjectTypeName(obj));
    }
    if (++boundsDepth > HITPATH_MAX) {
        ReportNestedTooDeep();
    }
    int outerHeight = childHeight;
    childHeight = 0;
    obj->methods->bounds(obj->data, out);
    obj->nestDepth = childHeight + 1;
    childHeight = outerHeight;
    boundsDepth--;
    NoteChildHeight(obj);

    BoundsPad(out, EPSILON);
    for (const Transform* t = obj->trans; t != nullptr; t = t->next) {
        BoundsThroughMatrix(t->forward, out);
    }
}

void ObjectUpdateBounds(SceneObject* obj) {
    if (obj == nullptr) {
        Bounds unused;
        ComputeBounds(nullptr, unused);  // reports the error
        return;
    }
    if (obj->validFrame == clockFrame) {
        NoteChildHeight(obj);
        return;
    }
    if (obj->isAnimated) {
        AnimatedBounds(obj);
    } else {
        ComputeBounds(obj, obj->bounds);
    }
    BoundsPad(obj->bounds, EPSILON);
    obj->validFrame = clockFrame;
}

void AnimatedBounds(SceneObject* obj) {
    Bounds at;
    BoundsMakeEmpty(obj->bounds);
    int samples = boundsSide * boundsSide;
    double step = clockShutter / samples;
    double sub = step / 10;
    double t = clockTime;
    for (int i = 0; i < samples; i++) {
        double u = t;
        for (int j = 0; j < 10; j++) {
            double time = u + sub * (boundsJitter != nullptr ? boundsJitter() : 0.5);
            SetTime(time);
            ObjectResolveAnimation(obj);
            ComputeBounds(obj, at);
            if (BoundsFinite(at)) BoundsGrow(obj->bounds, at);
            else NoteNotFiniteAnimation(time);
            u += sub;
        }
        t += step;
    }
    for (double end : {clockTime, clockTime + clockShutter}) {
        SetTime(end);
        ObjectResolveAnimation(obj);
        ComputeBounds(obj, at);
        if (BoundsFinite(at)) BoundsGrow(obj->bounds, at);
        else NoteNotFiniteAnimation(end);
    }
    // The chain now stands at the end of the interval; rays do not read it, as
    // they evaluate the chain at their own time.
}

SceneObject* ObjectListBounds(SceneObject** head, SceneObject* unbounded, Bounds& out) {
    BoundsMakeEmpty(out);
    SceneObject** link = head;
    while (*link != nullptr) {
        SceneObject* obj = *link;
        ObjectUpdateBounds(obj);
        if (BoundsIsEmpty(obj->bounds)) {
            *link = obj->next;
            obj->next = unbounded;
            unbounded = obj;
        } else {
            BoundsGrow(out, obj->bounds);
            link = &obj->next;
        }
    }
    return unbounded;
}

void ObjectUV(const SceneObject* obj, const Vector& position, const Vector& normal, UV* uv,
              Vector* dpdu, Vector* dpdv) {
    if (obj->methods->uv != nullptr) {
        UV scratch;
        obj->methods->uv(obj->data, position, normal, uv != nullptr ? *uv : scratch, dpdu, dpdv);
        return;
    }
    if (uv != nullptr) *uv = UV{0, 0};
    if (dpdu != nullptr) *dpdu = Vector(1, 0, 0);
    if (dpdv != nullptr) *dpdv = Vector(0, 1, 0);
}

int ObjectNormal(const SceneObject* obj, const Vector& position, Vector& normal,
                 Vector& geomNormal) {
    if (obj->methods->normal == nullptr) return 0;
    return obj->methods->normal(obj->data, position, normal, geomNormal);
}

int ObjectEnters(const SceneObject* obj, const Ray& ray, double nearLimit, double dist) {
    const ObjectMethods* m = obj->methods;
    if (m->entersAt != nullptr) return m->entersAt(obj->data, ray, nearLimit, dist);
    if (m->normal == nullptr) return 0;
    Vector pos = ray.origin + dist * ray.direction;
    Vector n, gn;
    m->normal(obj->data, pos, n, gn);
    return Dot(ray.direction, gn) < 0 ? 1 : 0;
}

void ObjectStats(const SceneObject* obj, uint64_t& tests, uint64_t& hits) {
    tests = hits = 0;
    if (obj != nullptr && obj->methods != nullptr && obj->methods->stats != nullptr) {
        obj->methods->stats(tests, hits);
    }
}

void ObjectResolveAnimation(SceneObject* obj) {
    if (obj->trans != nullptr) TfAnimate(obj->trans);
}

namespace {

// The driver's box step: false when a box-first object surely misses the ray.
inline bool DriverBoxPasses(const SceneObject* obj, const Ray& ray, double nearLimit,
                            double farLimit) {
    if (!obj->methods->boxFirst) return true;
    Vector start = ray.origin + nearLimit * ray.direction;
    if (!BoundsOutside(obj->bounds, start)) return true;
    gBVTests.Test();
    double limit = farLimit;
    return BoundsRayTest(ray, obj->bounds, nearLimit, limit) != 0;
}

// The driver past its box step; `any` asks aggregates for any hit rather than
// the nearest where they offer it.
template <bool any>
int DriverPastBox(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                  double& farLimit) {
    const ObjectMethods* m = obj->methods;
    if (obj->trans == nullptr) {
        // The ray is in the object's space already: it is handed on as it is,
        // without the copy below (which would also read it back in wider pieces
        // than it was just written in, a stall for a freshly normalised ray).
        LUM_DEBUG_CHECK(!(std::fabs(Length(ray.direction) - 1) >= 1e-6),
                        "the driver hands a primitive a unit direction");
        LUM_DEBUG_CHECK(nearLimit < farLimit, "the lower limit lies below the upper one");
        double dist = farLimit;
        int hit;
        if (m->normal != nullptr) {
            hit = m->intersect(obj->data, ray, nearLimit, dist);
            if (hit) path.count = 0;
        } else if (any && m->intersectAny != nullptr) {
            hit = m->intersectAny(obj->data, ray, path, nearLimit, dist);
        } else {
            hit = m->intersectAggregate(obj->data, ray, path, nearLimit, dist);
        }
        if (!hit) return 0;
        // Discs, polygons and triangles take a hit at either limit itself (see below).
        LUM_DEBUG_CHECK(dist >= nearLimit && dist <= farLimit, "a hit lies within the limits");
        LUM_DEBUG_CHECK(m->normal != nullptr ? path.count == 0 : path.count >= 1 && path.count < HITPATH_MAX,
                        "a primitive starts the path; an aggregate's hit has its nodes below it");
        HitPathAdd(path, ray, nearLimit, dist, obj, nullptr);
        farLimit = dist;
        return 1;
    }
    Ray local = ray;
    double dist = farLimit, nearT = nearLimit, scale = 1;
    // An animated chain evaluated at the ray's time, for the hit path.
    Transform at;
    const Transform* composed = nullptr;
    if (obj->trans != nullptr) {
        if (obj->isAnimated) {
            scale = AnimatedRayToObject(obj, local, at);
            composed = &at;
        } else {
            const Transform* last = obj->chainTail != nullptr ? obj->chainTail : obj->trans;
            for (const Transform* t = last; t != nullptr; t = t->prev) {
                scale *= MatrixApplyRay(local, t->inverse);
            }
        }
        // Only a collapsed direction gives 0; such a ray meets nothing in this space.
        if (scale == 0) return 0;
        // Static chains are finite (their builders refuse anything else); an
        // animated one may not be at this time.
        // The composed matrices are checked too: a scale that becomes infinite
        // leaves a finite inverse that flattens the object into an endless slab.
        if (obj->isAnimated &&
            !(std::isfinite(scale) && VecFinite(local.origin) && MatrixFinite(at.forward) &&
              MatrixFinite(at.inverse))) {
            NoteNotFiniteAnimation(ray.time);
            return 0;
        }
        nearT *= scale;
        dist *= scale;
    }
    // A ray with a NaN component is not measured: every test below takes it for a miss.
    LUM_DEBUG_CHECK(!(std::fabs(Length(local.direction) - 1) >= 1e-6),
                    "the driver hands a primitive a unit direction");
    LUM_DEBUG_CHECK(nearT < dist, "the lower limit lies below the upper one");
    const double farT = dist;

    int hit;
    if (m->normal != nullptr) {
        hit = m->intersect(obj->data, local, nearT, dist);
        if (hit) path.count = 0;
    } else if (any && m->intersectAny != nullptr) {
        hit = m->intersectAny(obj->data, local, path, nearT, dist);
    } else {
        hit = m->intersectAggregate(obj->data, local, path, nearT, dist);
    }
    if (!hit) return 0;
    // Discs, polygons and triangles take a hit at either limit itself (a disc lying on a
    // plane meets the ray at the very distance the plane did), so the limits count.
    LUM_DEBUG_CHECK(dist >= nearT && dist <= farT, "a hit lies within the limits");
    LUM_DEBUG_CHECK(m->normal != nullptr ? path.count == 0 : path.count >= 1 && path.count < HITPATH_MAX,
                    "a primitive starts the path; an aggregate's hit has its nodes below it");

    HitPathAdd(path, local, nearT, dist, obj, composed);
    if (obj->trans != nullptr) {
        // Carried back into the caller's space, a hit strictly inside the limits
        // here may round onto either of the caller's limits (an exact tie with a
        // hit found before, in another space). The path already holds this hit,
        // so it stays the hit, with a distance kept strictly inside the limits.
        const double back = dist / scale;
        if (back >= farLimit) {
            farLimit = std::nextafter(farLimit, nearLimit);
        } else if (back <= nearLimit) {
            farLimit = std::nextafter(nearLimit, farLimit);
        } else {
            farLimit = back;
        }
    } else {
        farLimit = dist;
    }
    return 1;
}

}  // namespace

int IntersectObject(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                    double& farLimit) {
    if (!DriverBoxPasses(obj, ray, nearLimit, farLimit)) return 0;
    return DriverPastBox<false>(obj, ray, path, nearLimit, farLimit);
}

int IntersectObjectAny(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                       double& farLimit) {
    if (!DriverBoxPasses(obj, ray, nearLimit, farLimit)) return 0;
    return DriverPastBox<true>(obj, ray, path, nearLimit, farLimit);
}

int IntersectObjectPastBox(SceneObject* obj, const Ray& ray, HitPath& path, double nearLimit,
                           double& farLimit) {
    return DriverPastBox<false>(obj, ray, path, nearLimit, farLimit);
}

int IntersectObjectAnyPastBox(SceneObject* obj, const Ray& ray, HitPath& path,
                              double nearLimit, double& farLimit) {
    return DriverPastBox<true>(obj, ray, path, nearLimit, farLimit);
}


void HitPathAdd(HitPath& path, const Ray& ray, double nearLimit, double dist, SceneObject* obj) {
    HitPathAdd(path, ray, nearLimit, dist, obj, nullptr);
}

void HitPathAdd(HitPath& path, const Ray& ray, double nearLimit, double dist, SceneObject* obj,
                const Transform* composed) {
    if (path.count < 0 || path.count >= HITPATH_MAX) {
        ReportNestedTooDeep();
    }
    PathNode& node = *new (&path.nodes[path.count++]) PathNode;
    node.obj = obj;
    node.ray = ray;
    node.nearLimit = nearLimit;
    node.dist = dist;
    node.enterState = 0;
    if (obj->trans != nullptr) {
        node.trans.params = nullptr;
        node.trans.methods = nullptr;
        node.trans.animatedParams = nullptr;
        node.trans.animated = 0;
        node.trans.next = node.trans.prev = nullptr;
        if (composed != nullptr) {
            TfAssign(composed, &node.trans);
        } else {
            TfAssign(obj->trans, &node.trans);
            for (const Transform* t = obj->trans->next; t != nullptr; t = t->next) {
                TfCombine(&node.trans, t, &node.trans);
            }
        }
        node.hasTransform = 1;
    } else {
        node.hasTransform = 0;
    }
}

int HitPathLastAnimated(const HitPath& path) {
    for (int i = path.count - 1; i >= 1; i--) {
        if (path.nodes[i].obj->isAnimated) return i;
    }
    return 0;
}

void BVTestCount(uint64_t& out) { out = gBVTests.Tests(); }
