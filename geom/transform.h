// Transforms: forward/inverse matrix pairs built from a scene transformation
// (rotate, scale, translate or an explicit matrix), possibly with time-varying
// parameters, and chains of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geom/matrix.h"
#include "geom/vector.h"

struct Expr;
struct ExprProgram;

// The operations of one kind of transform: one shared `static const` table per
// kind, written with designated initializers and returned by the kind's function.
struct TfKindOps {
    // Allocates and initialises the kind's parameter record; null for a kind
    // without one (the explicit matrix).
    void* (*createParams)() = nullptr;
    // Recomputes both matrices from the parameter record.
    void (*propagate)(void* params, Matrix& forward, Matrix& inverse) = nullptr;
    // The size of the parameter record (a trivially copyable record of doubles).
    size_t paramsSize = 0;
};

// A parameter bound to a time-varying expression.
struct AnimatedParam {
    double* destination;  // a field of the parameter record, or a forward-matrix entry
    Expr* expr;
    AnimatedParam* next;
    const ExprProgram* program;  // expr flattened, for evaluation at a given time
    int16_t inMatrix;            // destination is a forward-matrix entry, not a parameter
    int16_t index;               // its place, in doubles from the record's (or matrix's) start
};

// A plain record made by TfNew (or filled in place, as in a hit path node).
struct Transform {
    void* params;                    // the kind's parameter record, null for TfGeneral
    const TfKindOps* methods;        // the kind
    AnimatedParam* animatedParams;   // empty when static
    int16_t animated;                // 1 when animatedParams is non-empty
    Matrix forward;                  // object space to the enclosing space
    Matrix inverse;                  // enclosing space to object space
    Transform* next;                 // chain links, in order of application
    Transform* prev;
};

// Parameter records of the kinds. Bind destinations in the order the scene writes
// the numbers: rotate axis x, y, z then angle; scale and translate x, y, z;
// general: forward.Entry(k) for k in storage order.
struct TfRotateParams {
    Vector axis{0, 0, 1};
    double angle = 0;  // degrees
};
struct TfScaleParams {
    Vector factors{1, 1, 1};  // "Degenerate scale %g %g %g" (fatal) below EPSILON
};
struct TfTranslateParams {
    Vector offset{0, 0, 0};
};

// The kinds' tables.
const TfKindOps* TfRotate();
const TfKindOps* TfScale();
const TfKindOps* TfTranslate();
const TfKindOps* TfGeneral();  // parameters are the forward matrix's entries

// A record with the parameter record and kind, no animated parameters, both
// matrices identity and no links.
Transform* TfNew(void* params, const TfKindOps* methods);
void TfIdentity(Transform* t);
// Copies both matrices, nothing else.
void TfAssign(const Transform* from, Transform* into);
// into.forward = from.inverse, into.inverse = from.forward; from may be into.
void TfSwap(const Transform* from, Transform* into);
// result = t1 then t2 (t1 applied first); result may be t1 or t2.
void TfCombine(const Transform* t1, const Transform* t2, Transform* result);
// Releases the parameter record and the record itself (both as made by TfNew and
// the kinds' createParams, from the counted allocator).
void TfRelease(Transform* t);
// Recomputes the matrices from the parameters through the kind's propagate.
void TfUpdate(Transform* t);
// A time-varying expression is kept and t becomes animated; any other is written
// to the destination at once.
void TfBindParam(Transform* t, double* destination, Expr* expr);

// The first and last element of a chain being built.
struct TfChain {
    Transform* first = nullptr;
    Transform* last = nullptr;
};
// Appends t. Two static transforms in a row merge into the earlier one (t is
// released), so a chain has more than one element only when something in it is
// animated.
void TfChainAppend(TfChain& chain, Transform* t);
// The owner's animated-transform flag: the first element has animated parameters
// or the chain has more than one element.
int TfChainIsAnimated(const TfChain& chain);
// Brings every animated transform of the chain to the current animation time,
// writing the parameters and matrices of the chain (for reading the scene and
// computing bounds; the ray path uses TfAt and TfChainAt instead).
void TfAnimate(Transform* first);
// t's matrices at the given time, into forward and inverse; writes nothing else.
// A static transform gives its own matrices.
void TfAt(const Transform* t, double time, Matrix& forward, Matrix& inverse);
// result's matrices become the whole chain at the given time, composed in chain
// order as TfChainCombine does; the chain itself is left as it is.
void TfChainAt(const Transform* first, double time, Transform* result);
// result's matrices become the whole chain composed in chain order.
void TfChainCombine(const Transform* first, Transform* result);

// Fills both matrices of t so that the canonical shape (axis +z, unit radius,
// unit length, base at the origin) is scaled by (r, r, length), turned onto the
// unit vector axis and moved to origin.
void AxisFrameTransform(const Vector& origin, const Vector& axis, double r, double length,
                        Transform* t);
