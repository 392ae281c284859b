// Helpers shared by the primitives: argument checks for the builders (a number
// that is not finite, NaN or an infinity, makes no shape, so every builder
// refuses it) and normals carried out of a primitive's canonical space.
#pragma once

#include <cmath>

#include "geom/matrix.h"
#include "geom/vector.h"

inline bool IsFinite(double v) { return std::isfinite(v); }
inline bool IsFinite(const Vector& v) { return VecFinite(v); }
inline bool IsFinite(const Matrix& m) {
    for (int k = 0; k < 12; k++)
        if (!std::isfinite(m.EntryValue(k))) return false;
    return true;
}

// Normalises v in place; false when it is shorter than EPSILON or so long that
// its length overflows (then v is not a usable direction).
inline bool UnitLength(Vector& v) {
    const double len = VecUnit(v);
    return len != 0 && std::isfinite(len);
}

// True when every argument is finite.
template <class... T>
bool AllFinite(const T&... values) {
    return (IsFinite(values) && ...);
}

// The unit normal in object space of a canonical normal n, given the inverse of
// the canonical-to-object matrix. Unlike MatrixApplyNormal alone, the result is
// unit length however large the shape's scale makes it or however short n is;
// a zero n stays zero.
inline Vector UnitNormalThrough(Vector n, const Matrix& inverse) {
    const double big = std::fmax(std::fabs(n.x), std::fmax(std::fabs(n.y), std::fabs(n.z)));
    if (!(big > 0)) return n;
    n = n / big;
    MatrixApplyNormal(n, inverse);
    const double len = Length(n);
    if (len > 0) n = n / len;
    return n;
}
