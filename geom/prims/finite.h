// Argument checks shared by the primitive builders: a number that is not finite
// (NaN or an infinity) makes no shape, so every builder refuses it.
#pragma once

#include <cmath>

#include "geom/matrix.h"
#include "geom/vector.h"

inline bool IsFinite(double v) { return std::isfinite(v); }
inline bool IsFinite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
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
