#include "shade/atmosphere.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "render/memory.h"
#include "render/messages.h"
#include "texture/noise.h"

AtmosEffect* AtmosList = nullptr;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

void CheckFinite(const char* kind, std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) ReportError("The %s effect needs finite values.\n", kind);
}

// color = a color + (1 - a) tint with one falloff for all channels when the
// half-distances agree, else one per channel.
void Tint(Color& color, const Color& tint, double d, const Color& half) {
    if (half.g == half.r && half.b == half.r) {
        const double a = ExpFalloff(d, half.r);
        ColorMix(color, tint, a, 1 - a);
        return;
    }
    const double ar = ExpFalloff(d, half.r), ag = ExpFalloff(d, half.g),
                 ab = ExpFalloff(d, half.b);
    color = Color(ar * color.r + (1 - ar) * tint.r, ag * color.g + (1 - ag) * tint.g,
                  ab * color.b + (1 - ab) * tint.b);
}

void FogApply(const void* data, const Ray&, const Vector&, double dist, Color& color) {
    const FogEffect& f = *static_cast<const FogEffect*>(data);
    Tint(color, f.color, dist, f.trans);
}

// The mean density of the mist between heights z0 and z1.
double MistDensity(const MistEffect& m, double z0, double z1) {
    const double k = m.scaleInverse;
    if (std::isinf(k)) {
        // A scale of 0: a layer of infinite density on one side of z = 0 (below
        // it for +0, above it for -0) and none on the other.
        const bool dense = k > 0 ? std::fmin(z0, z1) < 0 : std::fmax(z0, z1) > 0;
        return dense ? INF : 0;
    }
    const double delta = (z1 - z0) * k;
    const double density = std::fabs(delta) > EPSILON
                               ? (std::exp(m.zero - z0 * k) - std::exp(m.zero - z1 * k)) / delta
                               : std::exp(m.zero - z1 * k);
    // Both ends so dense that the exponentials overflow: the mist is opaque.
    return std::isnan(density) ? INF : density;
}

void MistApply(const void* data, const Ray& ray, const Vector& end, double dist, Color& color) {
    const MistEffect& m = *static_cast<const MistEffect*>(data);
    Tint(color, m.color, dist * MistDensity(m, ray.origin.z, end.z), m.trans);
}

void FogDeckApply(const void* data, const Ray& ray, const Vector&, double dist, Color& color) {
    const FogDeckEffect& f = *static_cast<const FogDeckEffect*>(data);
    if (std::fabs(ray.direction.z) < EPSILON) return;  // parallel to the plane
    const double t = (f.alt - ray.origin.z) / ray.direction.z;
    if (t < EPSILON || t > dist) return;  // the plane is behind, or beyond the ray's end
    const Vector X = ray.origin + t * ray.direction;
    const double density =
        f.offset +
        f.chaoscale * AbsOctaveSum(Vector(X.x * f.scale.x, X.y * f.scale.y, X.z * f.scale.z),
                                   f.octaves);
    // No density, no fog (the half-distances would be infinite).
    if (!(density >= EPSILON)) return;
    const double inv = 1 / density;
    Tint(color, f.color, dist - t, f.trans * inv);
}

}  // namespace

AtmosEffect* AtmosEffectCreate(const void* data, const AtmosMethods* methods) {
    return AllocObject<AtmosEffect>(AtmosEffect{data, methods, nullptr});
}

void AtmosApply(const AtmosEffect* list, const Ray& ray, double dist, const Vector& end,
                Color& color) {
    for (const AtmosEffect* e = list; e != nullptr; e = e->next) {
        e->methods->apply(e->data, ray, end, dist, color);
    }
}

double ExpFalloff(double d, double half) {
    if (half < EPSILON) return 0;
    const double t = -0.69314718 * d / half;
    if (!(t >= -10)) return 0;  // far beyond the half-distance (or no number)
    return std::exp(t);
}

void ColorMix(Color& c1, const Color& c2, double w1, double w2) {
    c1 = Color(w1 * c1.r + w2 * c2.r, w1 * c1.g + w2 * c2.g, w1 * c1.b + w2 * c2.b);
}

FogEffect* FogCreate(const Color& color, const Color& trans) {
    CheckFinite("fog", {color.r, color.g, color.b, trans.r, trans.g, trans.b});
    return AllocObject<FogEffect>(FogEffect{color, trans});
}

MistEffect* MistCreate(const Color& color, const Color& trans, double zero, double scale) {
    CheckFinite("mist", {color.r, color.g, color.b, trans.r, trans.g, trans.b, zero, scale});
    return AllocObject<MistEffect>(MistEffect{color, trans, 1 / scale, zero});
}

FogDeckEffect* FogDeckCreate(double alt, double offset, const Vector& scale, double chaoscale,
                             int octaves, const Color& color, const Color& trans) {
    CheckFinite("fogdeck", {alt, offset, scale.x, scale.y, scale.z, chaoscale, color.r, color.g,
                            color.b, trans.r, trans.g, trans.b});
    return AllocObject<FogDeckEffect>(
        FogDeckEffect{alt, offset, chaoscale, scale, color, trans, octaves});
}

const AtmosMethods* FogMethods() {
    static const AtmosMethods table{.name = "fog", .apply = FogApply};
    return &table;
}
const AtmosMethods* MistMethods() {
    static const AtmosMethods table{.name = "mist", .apply = MistApply};
    return &table;
}
const AtmosMethods* FogDeckMethods() {
    static const AtmosMethods table{.name = "fogdeck", .apply = FogDeckApply};
    return &table;
}
