/*
 * Builds, animates and combines affine transforms, each held as a forward matrix and its inverse.
 * A table per kind says how to allocate the parameters and how to turn them into both matrices.
 * Parameters are bound first: constants are written at once, time-dependent ones join a list, and
 * TfUpdate or TfAnimate then rebuilds the matrices. Chains apply their elements from first to
 * last. TfAnimate changes the elements in place for TfChainCombine to multiply, while TfAt and
 * TfChainAt work out a given time without changing them.
 */
#include "geom/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/memory.h"
#include "render/messages.h"
#include "scene/expr.h"

namespace {

constexpr double PI = 3.141592653589793;

// Records come from the counted allocator, which hands out malloc memory.
void ReleaseBytes(void* p) { std::free(p); }

void* RotateCreate() { return AllocObject<TfRotateParams>(); }
void* ScaleCreate() { return AllocObject<TfScaleParams>(); }
void* TranslateCreate() { return AllocObject<TfTranslateParams>(); }

void RotatePropagate(void* params, Matrix& forward, Matrix& inverse) {
    auto* p = static_cast<TfRotateParams*>(params);
    // The angle is stored in degrees and converted to radians here.
    MatrixForRotation(p->axis, p->angle * PI / 180, forward);
    MatrixInverse(forward, inverse);
}

void ScalePropagate(void* params, Matrix& forward, Matrix& inverse) {
    const Vector& s = static_cast<TfScaleParams*>(params)->factors;
    // The inverse divides by each factor, so none may be close to zero. Only the size is tested: a
    // factor of -5 mirrors and is accepted.
    if (std::fabs(s.x) < EPSILON || std::fabs(s.y) < EPSILON || std::fabs(s.z) < EPSILON) {
        ReportFatal("Degenerate scale %g %g %g\n", s.x, s.y, s.z);
    }
    MatrixForScale(s.x, s.y, s.z, forward);
    MatrixForScale(1 / s.x, 1 / s.y, 1 / s.z, inverse);
}

void TranslatePropagate(void* params, Matrix& forward, Matrix& inverse) {
    const Vector& t = static_cast<TfTranslateParams*>(params)->offset;
    MatrixForTranslation(t.x, t.y, t.z, forward);
    MatrixForTranslation(-t.x, -t.y, -t.z, inverse);
}

// The forward matrix is itself the input here, so its entries must be in place before this runs.
void GeneralPropagate(void*, Matrix& forward, Matrix& inverse) { MatrixInverse(forward, inverse); }

}  // namespace

const TfKindOps* TfRotate() {
    // One static table per kind, so comparing the returned pointer tells the kinds apart.
    static const TfKindOps ops{
        .createParams = RotateCreate, .propagate = RotatePropagate, .paramsSize = sizeof(TfRotateParams)};
    return &ops;
}

const TfKindOps* TfScale() {
    static const TfKindOps ops{
        .createParams = ScaleCreate, .propagate = ScalePropagate, .paramsSize = sizeof(TfScaleParams)};
    return &ops;
}

const TfKindOps* TfTranslate() {
    static const TfKindOps ops{
        .createParams = TranslateCreate, .propagate = TranslatePropagate, .paramsSize = sizeof(TfTranslateParams)};
    return &ops;
}

const TfKindOps* TfGeneral() {
    static const TfKindOps ops{.propagate = GeneralPropagate};
    return &ops;
}

// Takes over params, which may be null and which TfRelease frees. The matrices start as the
// identity, so a general transform given only nine numbers keeps a zero translation.
Transform* TfNew(void* params, const TfKindOps* methods) {
    Transform* t = AllocObject<Transform>();
    t->params = params;
    t->methods = methods;
    t->animatedParams = nullptr;
    t->animated = 0;
    MatrixIdentity(t->forward);
    MatrixIdentity(t->inverse);
    t->next = nullptr;
    t->prev = nullptr;
    return t;
}

void TfIdentity(Transform* t) {
    MatrixIdentity(t->forward);
    MatrixIdentity(t->inverse);
}

void TfAssign(const Transform* from, Transform* into) {
    into->forward = from->forward;
    into->inverse = from->inverse;
}

void TfSwap(const Transform* from, Transform* into) {
    // Both are copied before either is written, so from and into may be the same transform.
    Matrix forward = from->inverse;
    Matrix inverse = from->forward;
    into->forward = forward;
    into->inverse = inverse;
}

void TfCombine(const Transform* t1, const Transform* t2, Transform* result) {
    Matrix forward, inverse;
    MatrixProduct(t1->forward, t2->forward, forward);
    // Undoing "t1, then t2" means undoing t2 first, hence the reversed order. The locals let
    // result be t1 or t2, which the chain functions rely on.
    MatrixProduct(t2->inverse, t1->inverse, inverse);
    result->forward = forward;
    result->inverse = inverse;
}

void TfRelease(Transform* t) {
    if (t == nullptr) return;
    if (t->params != nullptr) ReleaseBytes(t->params);
    ReleaseBytes(t);
}

void TfUpdate(Transform* t) {
    if (t->methods != nullptr && t->methods->propagate != nullptr) {
        t->methods->propagate(t->params, t->forward, t->inverse);
    }
}

void TfBindParam(Transform* t, double* destination, Expr* expr) {
    // Neither branch rebuilds the matrices; that waits for TfUpdate or TfAnimate, once all
    // parameters are bound.
    if (expr->timevar) {
        AnimatedParam* a = AllocObject<AnimatedParam>();
        a->destination = destination;
        a->expr = expr;
        a->program = ExprCompile(expr);
        // Where the destination lies, so that an evaluation at a given time can
        // write the same place of a copy instead.
        const auto* params = static_cast<const double*>(t->params);
        const size_t paramDoubles = t->methods != nullptr ? t->methods->paramsSize / sizeof(double) : 0;
        if (params != nullptr && destination >= params && destination < params + paramDoubles) {
            a->inMatrix = 0;
            a->index = static_cast<int16_t>(destination - params);
        } else {
            // Not in the parameter record, so it must be one of the twelve forward entries. The
            // index found is the one TfAt later passes to Entry.
            int k = 0;
            while (k < 12 && t->forward.Entry(k) != destination) k++;
            if (k == 12) ReportFatal("Transform parameter outside its transform.\n");
            a->inMatrix = 1;
            a->index = static_cast<int16_t>(k);
        }
        a->next = t->animatedParams;
        t->animatedParams = a;
        t->animated = 1;
    } else {
        *destination = ExprValue(expr);
    }
}

// The chain takes over t and may free it at once, so the caller must not use a static t afterwards
// unless it knows that t was linked.
void TfChainAppend(TfChain& chain, Transform* t) {
    if (chain.first == nullptr) {
        t->prev = t->next = nullptr;
        chain.first = chain.last = t;
        return;
    }
    Transform* last = chain.last;
    // An animated element rebuilds its matrices from its own parameters, which would wipe out a
    // product merged into it.
    if (t->animated || last->animated) {
        t->prev = last;
        t->next = nullptr;
        last->next = t;
        chain.last = t;
    } else {
        // Scales of 2, 3 and -0.5 end as one element scaling by -3. From now on the parameters of
        // last no longer describe its matrices, so TfUpdate must not be called on it.
        TfCombine(last, t, last);
        TfRelease(t);
    }
}

int TfChainIsAnimated(const TfChain& chain) {
    if (chain.first == nullptr) return 0;
    // Static neighbours merge on appending, so a second element means that at least one is
    // animated.
    return chain.first->animated || chain.first->next != nullptr;
}

void TfAnimate(Transform* first) {
    for (Transform* t = first; t != nullptr; t = t->next) {
        for (AnimatedParam* a = t->animatedParams; a != nullptr; a = a->next) {
            *a->destination = ExprValue(a->expr);
        }
        // Runs after all parameters are written, as propagate reads the whole record. Static
        // elements are skipped, which preserves merged products.
        if (t->animatedParams != nullptr) TfUpdate(t);
    }
}

void TfAt(const Transform* t, double time, Matrix& forward, Matrix& inverse) {
    // The stored matrices are the full answer for a static element, and they supply the constant
    // entries of a general one.
    forward = t->forward;
    inverse = t->inverse;
    if (t->animatedParams == nullptr || t->methods == nullptr || t->methods->propagate == nullptr) {
        return;
    }
    // The parameters evaluated into a copy of the record: every kind's record is a
    // few doubles.
    alignas(double) unsigned char copy[8 * sizeof(double)];
    const size_t size = t->methods->paramsSize;
    if (size > sizeof copy) ReportFatal("Transform parameters too large.\n");
    // Brings in the constant parameters; the loop below then overwrites just the animated ones.
    if (size > 0) std::memcpy(copy, t->params, size);
    double* params = reinterpret_cast<double*>(copy);
    for (const AnimatedParam* a = t->animatedParams; a != nullptr; a = a->next) {
        double v = ExprProgramValue(*a->program, time);
        if (a->inMatrix) {
            *forward.Entry(a->index) = v;
        } else {
            params[a->index] = v;
        }
    }
    t->methods->propagate(size > 0 ? static_cast<void*>(copy) : nullptr, forward, inverse);
}

void TfChainAt(const Transform* first, double time, Transform* result) {
    if (first == nullptr) {
        TfIdentity(result);
        return;
    }
    TfAt(first, time, result->forward, result->inverse);
    Transform step;
    for (const Transform* t = first->next; t != nullptr; t = t->next) {
        TfAt(t, time, step.forward, step.inverse);
        // The running product stays on the left, so t is applied after everything before it.
        TfCombine(result, &step, result);
    }
}

void TfChainCombine(const Transform* first, Transform* result) {
    if (first == nullptr) {
        TfIdentity(result);
        return;
    }
    // Uses the matrices as they stand, so TfAnimate must already have run for the wanted time.
    // result must not be a later element of the chain, as it is overwritten before that element is
    // read.
    TfAssign(first, result);
    for (const Transform* t = first->next; t != nullptr; t = t->next) TfCombine(result, t, result);
}

// Scales, then rotates z onto the unit vector axis, then moves to origin. With origin (1, 2, 3),
// axis +z, r 2 and length 5, the point (0, 0, 1) goes to (0, 0, 5) and then to (1, 2, 8).
void AxisFrameTransform(const Vector& origin, const Vector& axis, double r, double length,
                        Transform* t) {
    Matrix step;
    MatrixForScale(r, r, length, t->forward);
    Vector rotAxis;
    // Near +z or -z the general axis below shrinks to nothing and cannot be normalised. The x axis
    // serves both cases, with an angle near zero or near a half turn.
    if ((axis.z >= 0 && 1 - axis.z < EPSILON) || (axis.z < 0 && axis.z + 1 < EPSILON)) {
        rotAxis = Vector(1, 0, 0);
    } else {
        // This is axis cross z, about which a positive angle turns axis onto z; the negative angle
        // below turns z onto axis instead.
        rotAxis = Vector(axis.y, -axis.x, 0);
    }
    // A unit axis has |z| <= 1; rounding must not take acos out of its domain.
    double angle = -std::acos(std::clamp(axis.z, -1.0, 1.0));
    MatrixForRotation(rotAxis, angle, step);
    MatrixProduct(t->forward, step, t->forward);
    MatrixForTranslation(origin.x, origin.y, origin.z, step);
    MatrixProduct(t->forward, step, t->forward);
    // The determinant is r * r * length, so neither may be zero: a singular matrix is fatal.
    MatrixInverse(t->forward, t->inverse);
}
