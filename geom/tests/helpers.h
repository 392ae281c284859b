// Helpers shared by the geometry, primitive, aggregate and shading tests: rays,
// and placing objects with static transforms as the scene reader does.
#pragma once

#include <initializer_list>

#include "geom/object.h"
#include "geom/ray.h"
#include "geom/transform.h"
#include "geom/vector.h"

// A ray from origin along direction (made unit length) at the given time.
inline Ray MakeRay(const Vector& origin, const Vector& direction, double time = 0) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    VecUnit(ray.direction);
    ray.time = time;
    return ray;
}

// Static transforms with their matrices computed.
inline Transform* Scale(const Vector& factors) {
    auto* p = static_cast<TfScaleParams*>(TfScale()->createParams());
    p->factors = factors;
    Transform* t = TfNew(p, TfScale());
    TfUpdate(t);
    return t;
}
inline Transform* Scale(double f) {
    return Scale(Vector(f, f, f));
}
inline Transform* Translate(const Vector& offset) {
    auto* p = static_cast<TfTranslateParams*>(TfTranslate()->createParams());
    p->offset = offset;
    Transform* t = TfNew(p, TfTranslate());
    TfUpdate(t);
    return t;
}

// Gives obj a chain of the transforms, in order of application, as the scene
// reader attaches one (static neighbours merge; the animated flag follows).
inline void Attach(SceneObject* obj, std::initializer_list<Transform*> transforms) {
    TfChain chain;
    for (Transform* t : transforms) TfChainAppend(chain, t);
    obj->trans = chain.first;
    obj->chainTail = chain.last;
    obj->isAnimated = static_cast<int16_t>(TfChainIsAnimated(chain));
}

// Gives obj the transform "scale s s s, then translate t".
inline void ScaleThenTranslate(SceneObject* obj, double s, const Vector& t) {
    Attach(obj, {Scale(s), Translate(t)});
}
