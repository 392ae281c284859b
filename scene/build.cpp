#include "scene/build.h"

#include <algorithm>
#include <cstdlib>

#include "geom/aggregates/list.h"
#include "geom/prims/blob.h"
#include "render/messages.h"
#include "render/settings.h"
#include "scene/expr.h"

std::vector<DefLevel> DefStack;
std::vector<Surface*> SurfaceStack;
SceneObject* NamedObjects = nullptr;
SceneObject* UsedTypes = nullptr;
TfChain PendingChain;

void SceneInit() {
    SceneObject* world = ObjectCreate(ListCreate(), ListMethods());
    world->name = "World";
    DefStack.assign(1, DefLevel{world, nullptr});
    SurfaceStack.assign(1, nullptr);
    NamedObjects = nullptr;
    UsedTypes = nullptr;
    PendingChain = TfChain{};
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
        ReportMessage(MSG_WARNING, "Null object defined.\n");
        return nullptr;
    }
    int count = AggregateAdopt(aggregate, children);
    if (count == 0) return nullptr;
    aggregate->primCount = static_cast<uint32_t>(count);
    aggregate->surface = CurrentSurface();
    RegisterType(aggregate);
    return aggregate;
}

void StartTransforms() { PendingChain = TfChain{}; }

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
        if (!params[i]->timevar) ExprFree(params[i]);
    }
    if (!t->animated) TfUpdate(t);
    TfChainAppend(PendingChain, t);
}

void TakeTransforms(SceneObject* obj) {
    if (obj == nullptr || PendingChain.first == nullptr) return;
    obj->trans = PendingChain.first;
    obj->chainTail = PendingChain.last;
    obj->isAnimated = static_cast<int16_t>(TfChainIsAnimated(PendingChain));
}

void PlaceObject(SceneObject* obj) {
    if (obj == nullptr) return;
    DefLevel& level = DefStack.back();
    if (level.aggregate == nullptr) return;  // the body of a rejected aggregate
    obj->next = level.children;
    level.children = obj;
}

void NameObject(char* name, SceneObject* obj) {
    if (obj != nullptr) {
        obj->name = name;
        obj->next = NamedObjects;
        NamedObjects = obj;
        if (gSettings.verbose) ObjectPrint(obj, gSettings.statsStream);
    }
    std::free(name);
}

SceneObject* FindNamedObject(const char* name) {
    for (SceneObject* obj = NamedObjects; obj != nullptr; obj = obj->next)
        if (obj->name == name) return obj;
    return nullptr;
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
