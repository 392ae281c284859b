#include "scene/build.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "geom/aggregates/instance.h"
#include "geom/aggregates/list.h"
#include "geom/prims/blob.h"
#include "render/memory.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/expr.h"
#include "texture/texture.h"

// Never destroyed, so that what they hold stays reachable until the process ends,
// also when a message ends the run (exit runs the destructors of statics).
std::vector<DefLevel>& DefStack = *new std::vector<DefLevel>;
std::vector<Surface*>& SurfaceStack = *new std::vector<Surface*>;
SceneObject* NamedObjects = nullptr;
SceneObject* UsedTypes = nullptr;
TfChain PendingChain;
std::vector<Vector> PendingVertices;
// Whether an object has taken PendingChain.
static bool PendingTaken = false;

namespace {

// NamedObjects by name, the most recent object of each name.
std::unordered_map<std::string, SceneObject*> namedIndex;

// What the scene built but dropped: an aggregate without children, the objects of
// a rejected aggregate's body, the transforms and textures of an object that was
// not made.
// Like every scene record they live until the process ends (never destroyed).
std::vector<const void*>& Discarded = *new std::vector<const void*>;

void Discard(const void* record) {
    if (record != nullptr) Discarded.push_back(record);
}

}  // namespace

void SceneInit() {
    SceneObject* world = ObjectCreate(ListCreate(), ListMethods());
    world->name = "World";
    DefStack.assign(1, DefLevel{world, nullptr});
    SurfaceStack.assign(1, nullptr);
    NamedObjects = nullptr;
    namedIndex.clear();
    UsedTypes = nullptr;
    PendingChain = TfChain{};
    PendingVertices.clear();
}

SceneObject* SceneWorld() { return DefStack.empty() ? nullptr : DefStack.back().aggregate; }

SceneObject* SceneWorldChildren() {
    return DefStack.empty() ? nullptr : DefStack.back().children;
}

bool SceneDefStackUnbalanced() { return DefStack.size() > 1; }

Surface* CurrentSurface() { return SurfaceStack.empty() ? nullptr : SurfaceStack.back(); }

void SetCurrentSurface(Surface* surface) {
    if (!SurfaceStack.empty()) SurfaceStack.back() = surface;
}

void RegisterType(const SceneObject* obj) {
    for (const SceneObject* t = UsedTypes; t != nullptr; t = t->next)
        if (t->methods == obj->methods) return;
    SceneObject* copy = ObjectCopy(obj);
    copy->next = UsedTypes;
    UsedTypes = copy;
}

SceneObject* BuildPrimitive(void* data, const ObjectMethods* methods, Surface* surface) {
    SceneObject* obj = ObjectCreate(data, methods);
    if (obj == nullptr) return nullptr;
    obj->surface = surface;
    obj->primCount = 1;
    RegisterType(obj);
    return obj;
}

SceneObject* BuildInstance(char* name, Surface* surface) {
    SceneObject* named = FindNamedObject(name);
    if (named == nullptr) {
        // The name is held until the end of the run (the message ends it).
        Discard(name);
        ReportFatal("There is no object named \"%s\".", name);
    }
    std::free(name);
    SceneObject* obj = ObjectCreate(InstanceCreate(named), InstanceMethods());
    if (obj == nullptr) return nullptr;
    obj->surface = surface;
    obj->primCount = named->primCount;
    return obj;
}

SceneObject* BeginAggregate(void* data, const ObjectMethods* methods) {
    SceneObject* obj = ObjectCreate(data, methods);
    DefStack.push_back(DefLevel{obj, nullptr});
    SurfaceStack.push_back(nullptr);
    return obj;
}

SceneObject* EndAggregate(SceneObject* aggregate) {
    // The level opened by BeginAggregate is the innermost one: every body in
    // between has been closed by its own end.
    SceneObject* children = DefStack.back().children;
    DefStack.pop_back();
    SurfaceStack.pop_back();
    if (aggregate == nullptr) return nullptr;
    if (children == nullptr) {
        Discard(aggregate);
        ReportMessage(MSG_WARNING, "Null object defined.\n");
        return nullptr;
    }
    int count = AggregateAdopt(aggregate, children);
    if (count == 0) {
        // An aggregate that refused its children (a CSG object of one or three)
        // may not have kept them: they are kept with the dropped records.
        Discard(aggregate);
        Discard(children);
        return nullptr;
    }
    aggregate->primCount = static_cast<uint32_t>(count);
    aggregate->surface = CurrentSurface();
    RegisterType(aggregate);
    return aggregate;
}

namespace {

void NotFiniteTransform() {
    ReportError("Transformation with a number that is not finite.\n");
}

}  // namespace

void StartTransforms() {
    // A chain that no object took (its object was rejected) is dropped here.
    if (PendingChain.first != nullptr && !PendingTaken) Discard(PendingChain.first);
    PendingChain = TfChain{};
    PendingTaken = false;
}

void AppendTransform(const TfKindOps* kind, Expr* const* params, int count) {
    void* record = kind->createParams != nullptr ? kind->createParams() : nullptr;
    Transform* t = TfNew(record, kind);
    for (int i = 0; i < count; ++i) {
        double* destination = nullptr;
        if (kind == TfRotate()) {
            auto* p = static_cast<TfRotateParams*>(record);
            destination = i < 3 ? &p->axis[i] : &p->angle;
        } else if (kind == TfScale()) {
            destination = &static_cast<TfScaleParams*>(record)->factors[i];
        } else if (kind == TfTranslate()) {
            destination = &static_cast<TfTranslateParams*>(record)->offset[i];
        } else {
            // The 9-number form fills the linear part; the translation stays zero.
            destination = t->forward.Entry(i);
        }
        TfBindParam(t, destination, params[i]);
        // A constant has been written to its destination and is no longer needed.
        if (!params[i]->timevar) {
            ExprFree(params[i]);
            if (!std::isfinite(*destination)) NotFiniteTransform();
        }
    }
    if (!t->animated) TfUpdate(t);
    TfChainAppend(PendingChain, t);
    // Static transforms merged into one may overflow together.
    const Transform* last = PendingChain.last;
    if (!last->animated && (!MatrixFinite(last->forward) || !MatrixFinite(last->inverse)))
        NotFiniteTransform();
}

void TakeTransforms(SceneObject* obj) {
    if (obj == nullptr || PendingChain.first == nullptr) return;
    obj->trans = PendingChain.first;
    PendingTaken = true;
    obj->chainTail = PendingChain.last;
    obj->isAnimated = static_cast<int16_t>(TfChainIsAnimated(PendingChain));
}

void PlaceObject(SceneObject* obj) {
    if (obj == nullptr) return;
    DefLevel& level = DefStack.back();
    if (level.aggregate == nullptr) {  // the body of a rejected aggregate
        Discard(obj);
        return;
    }
    obj->next = level.children;
    level.children = obj;
}

void NameObject(char* name, SceneObject* obj) {
    if (obj != nullptr) {
        obj->name = name;
        obj->next = NamedObjects;
        NamedObjects = obj;
        namedIndex[obj->name.c_str()] = obj;
        if (gSettings.verbose) ObjectPrint(obj, gSettings.statsStream);
    }
    std::free(name);
}

SceneObject* FindNamedObject(const char* name) {
    auto found = namedIndex.find(name);
    return found != namedIndex.end() ? found->second : nullptr;
}

Texture* PendingTextures = nullptr;

void StartTextures() { PendingTextures = nullptr; }

Texture* MakeTexture(void* data, const TextureMethods* methods) {
    return data != nullptr ? TextureCreate(data, methods) : nullptr;
}

void AttachTexture(Texture* texture) {
    if (texture == nullptr) return;
    texture->trans = PendingChain.first;
    texture->isAnimated = static_cast<int16_t>(TfChainIsAnimated(PendingChain));
    PendingTextures = TextureAppend(texture, PendingTextures);
}

void TakeTextures(SceneObject* obj) {
    if (obj != nullptr && PendingTextures != nullptr) {
        // Textures an object already has may be shared with the object it was
        // copied from (an instance of a named object): they are copied, so that
        // appending leaves the other object's list as it was.
        Texture* own = nullptr;
        for (const Texture* t = obj->textures; t != nullptr; t = t->next) {
            Texture* copy = AllocObject<Texture>(*t);
            copy->next = nullptr;
            own = TextureAppend(copy, own);
        }
        obj->textures = TextureAppend(PendingTextures, own);
    } else {
        // The textures of an object that was not made are dropped with it.
        Discard(PendingTextures);
    }
    PendingTextures = nullptr;
}

// ---- Blob elements ----

namespace {
// In the order written; handed to the builder reversed.
std::vector<BlobBall> PendingBalls;
}  // namespace

void AddPendingBall(double strength, double radius, const Vector& center) {
    PendingBalls.push_back(BlobBall{strength, radius, center});
}

SceneObject* BuildBlob(double threshold, Surface* surface) {
    std::reverse(PendingBalls.begin(), PendingBalls.end());
    Blob* blob = BlobCreate(threshold, PendingBalls.data(), static_cast<int>(PendingBalls.size()));
    PendingBalls.clear();
    return BuildPrimitive(blob, BlobMethods(), surface);
}
