#include "texture/procedural.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "render/memory.h"
#include "render/messages.h"
#include "render/sampling.h"
#include "shade/surface.h"
#include "texture/noise.h"

namespace {

// Builders refuse values that are not finite numbers (a pattern of nan would be
// a silently wrong picture): an error naming the kind.
void CheckFinite(const char* kind, std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) ReportError("The %s texture needs finite values.\n", kind);
}

// The octave sums evaluate every octave written while the amplitude lasts, and
// an amplitude ratio of 1 or more never lets it fall to 0: the count is limited,
// so that no octave count can stall a render, and amplitudes that would grow
// beyond the range of doubles over the octaves (infinite or nan sums) are
// refused as values that are not finite.
constexpr int MAX_OCTAVES = 1024;

void CheckOctaves(const char* kind, double omega, int octaves) {
    if (octaves > MAX_OCTAVES)
        ReportError("The %s texture takes at most %d octaves.\n", kind, MAX_OCTAVES);
    if (octaves > 1 && !std::isfinite(std::pow(std::fabs(omega), octaves - 1)))
        ReportError("The %s texture needs finite values.\n", kind);
}

// The colormap entry for a value scaled to 0 .. n, limited to the table.
const Color& MapEntry(const Colormap& map, double scaled) {
    int i = scaled > 0 ? (scaled < 255 ? static_cast<int>(scaled) : 255) : 0;
    return map.entry[i];
}

// The density of the sky and cloud textures: (v + m) / (2m), which tends to 1/2
// as m grows without bound. A stored m of 0 (never a value of 1 / (1 - x)) marks
// that limit, where the amplitude ratio or beta is exactly 1.
double Density(double v, double m) { return m == 0 ? 0.5 : (v + m) / (2 * m); }
double InverseOneMinus(double x) { return x == 1 ? 0 : 1 / (1 - x); }

double Beta(double h) { return 2 * h + 1; }
double Omega(double lambda, double beta) { return std::pow(lambda, -beta / 2); }

void CheckerApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&,
                  Vector q, Vector&, const Vector&, Surface& s) {
    // The cell of each coordinate: its integer part above 0, that of c - 1 at and
    // below 0. Counted in doubles, so that no coordinate overflows an int.
    double sum = 0;
    for (int a = 0; a < 3; ++a) {
        const double c = q[a];
        sum += c > 0 ? std::trunc(c) : std::trunc(c - 1);
    }
    if (std::fmod(std::fabs(sum), 2.0) == 1.0) s = *static_cast<const CheckerTexture*>(data)->surface;
}

void BlotchApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
                 Vector&, const Vector&, Surface& s) {
    const BlotchTexture& t = *static_cast<const BlotchTexture*>(data);
    const double n = LatticeNoise(q);
    // With mix 1 or more the blend weight would be infinite or negative: the
    // surface stays as it is, as it does for every noise value up to mix.
    if (n > t.mix && t.mix < 1) {
        const double w = (n - t.mix) / (1 - t.mix);
        SurfaceMix(s, *t.surface, 1 - w, w);
    }
}

void BumpApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
               Vector& normal, const Vector&, Surface&) {
    Vector d;
    LatticeNoiseVec(q, d);
    normal += static_cast<const BumpTexture*>(data)->scale * d;
    VecUnit(normal);
}

void MarbleApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
                 Vector&, const Vector&, Surface& s) {
    const MarbleTexture& t = *static_cast<const MarbleTexture*>(data);
    const double v = MarbleValue(q);
    if (t.colormap != nullptr) {
        const Color& c = MapEntry(*t.colormap, 255 * v);
        s.diffuse *= c;
        s.ambient *= c;
    } else {
        s.diffuse *= v;
        s.ambient *= v;
    }
}

void FbmApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
              Vector&, const Vector&, Surface& s) {
    const FbmTexture& t = *static_cast<const FbmTexture*>(data);
    const double v = FractalSum(q, t.omega, t.lambda, t.octaves);
    const double val = v < t.threshold ? t.offset : t.offset + t.scale * (v - t.threshold);
    if (t.colormap != nullptr) {
        const Color& c = MapEntry(*t.colormap, 255 * val);
        s.diffuse *= c;
        s.ambient *= c;
    } else {
        s.diffuse *= val;
        s.ambient *= val;
    }
}

void FbmBumpApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
                  Vector& normal, const Vector&, Surface&) {
    const FbmTexture& t = *static_cast<const FbmTexture*>(data);
    Vector d;
    FractalSumVec(q, t.omega, t.lambda, t.octaves, d);
    normal.x += t.scale * d.x + t.offset;
    normal.y += t.scale * d.y + t.offset;
    normal.z += t.scale * d.z + t.offset;
    VecUnit(normal);
}

void WoodApply(const void*, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
               Vector&, const Vector&, Surface& s) {
    const double t = NoiseOctaves(q, 7);
    const double A = std::fabs(std::sin(std::sin(8 * t + 7 * q.x + 3 * q.y)));
    const double B = std::fabs(std::sin(40 * t + 50 * q.z));
    const double c1 = 0.3 + 0.6 * B, c2 = 0.8 + 0.2 * B, c3 = 0.85 + 0.15 * B;
    const double P = std::pow(A, 0.3), Q = std::pow(0.5 + 0.5 * A, 0.6);
    const double R = c1 * Q, G = c2 * Q;
    const Color f(P * (0.5 * R + 0.35 * G), 0.5 * P * c3 * std::max(R, G),
                  P * (0.25 * R + 0.35 * G));
    s.diffuse *= f;
    s.ambient *= f;
}

void GlossApply(const void* data, const TextureFrame&, const SceneObject*, const Ray& ray,
                Vector, Vector& normal, const Vector&, Surface&) {
    const double g = static_cast<const GlossTexture*>(data)->g;
    Vector a, b;
    VecCoordSys(normal, a, b);
    const Vector p = StratumPoint(ray.sample);
    normal += g * (p.x * a + p.y * b);
    VecUnit(normal);
}

void SkyApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
              Vector&, const Vector&, Surface& s) {
    const SkyTexture& t = *static_cast<const SkyTexture*>(data);
    const double v = FractalSum(q, t.omega, t.lambda, t.octaves);
    const double d = Density(v, InverseOneMinus(t.omega));
    double a;
    if (t.cthresh != t.lthresh) {
        a = std::clamp((d - t.lthresh) / (t.cthresh - t.lthresh), 0.0, 1.0);
    } else {
        // Equal thresholds: the ramp becomes a step, full cover from the threshold on.
        a = d >= t.cthresh ? 1 : 0;
    }
    // A negative scale takes every cover above 1, a cover of 0 to an infinity:
    // the cover is held to full cover.
    if (t.scale != 0) a = std::min(std::pow(a, t.scale), 1.0);
    s.transp = 1 - a;
    s.diffuse *= a;
    s.ambient *= a;
}

void CloudApply(const void* data, const TextureFrame& frame, const SceneObject*, const Ray& ray,
                Vector q, Vector&, const Vector&, Surface& s) {
    const CloudTexture& t = *static_cast<const CloudTexture*>(data);
    // The ray in the primitive's space, where the cloud's unit sphere is: the
    // owner-space ray taken to texture space and back through TexComposite, which
    // is the way back through PrimToOwner.
    Ray r = ray;
    MatrixApplyRay(r, frame.PrimToOwner.inverse);
    const double d2 = Dot(r.origin, r.origin);
    if (d2 <= 1.00001) {  // seen from inside the sphere
        s.transp = 1;
        s.diffuse = s.ambient = Color(0, 0, 0);
        return;
    }
    const double v = FractalSum(q, t.omega, t.lambda, t.octaves);
    const double density = std::clamp(Density(v, t.m), 0.0, 1.0);
    const double D = std::sqrt(d2), k = std::sqrt(d2 - 1);
    const double c = -Dot(r.origin, r.direction) / D;
    // 0 at the centre of the silhouette, 1 at its edge. From so far away that the
    // silhouette has shrunk to a point in doubles, the whole of it is its centre.
    const double rim = 1 - k / D;
    const double e = rim > 0 ? 1 - (c - k / D) / rim : 0;
    const double u = density - t.cthresh - e * t.lrange;
    if (t.transcale != 0) {
        s.transp = std::clamp(1 - u / t.transcale, 0.0, 1.0);
    } else {
        // A zero scale makes the fade a step: opaque wherever u is positive.
        s.transp = u > 0 ? 0 : 1;
    }
    const double f = (1 - s.transp) * (1 - t.scale + t.scale * density);
    s.diffuse *= f;
    s.ambient *= f;
}

void StripeApply(const void* data, const TextureFrame& frame, const SceneObject* prim,
                 const Ray&, Vector q, Vector& normal, const Vector& geomNormal, Surface& s) {
    const StripeTexture& t = *static_cast<const StripeTexture*>(data);
    double u, v;
    Vector dpdu, dpdv;
    TextureMap(*t.mapping, frame, prim, q, geomNormal, u, v, &dpdu, &dpdv);
    u -= std::floor(u);
    v -= std::floor(v);
    const double w = t.width;
    if (u < w || v < w) {
        s = *t.surface;
        return;
    }
    if (!(u <= 2 * w || v <= 2 * w || u > 1 - w || v > 1 - w)) return;  // the flat middle
    // The tile is cut along its diagonals; the normal tilts toward the nearest edge.
    const double a = (u - w) / (1 - w), b = (v - w) / (1 - w), k = t.bump;
    double fu, fv;
    if (b < a) {
        if (a + b > 1) fu = k, fv = 0;
        else fu = 0, fv = -k;
    } else {
        if (a + b > 1) fu = 0, fv = k;
        else fu = -k, fv = 0;
    }
    NormalPerturb(normal, dpdu, dpdv, fu, fv);
}

void WindyApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
                Vector& normal, const Vector&, Surface&) {
    const WindyTexture& t = *static_cast<const WindyTexture*>(data);
    Vector d;
    WindyValue(q, t.windscale, t.windfactor, t.bumpscale, t.octaves, t.lambda, t.omega, t.offset,
               d);
    normal += t.scale * d;
    VecUnit(normal);
}

void MountApply(const void* data, const TextureFrame&, const SceneObject*, const Ray&, Vector q,
                Vector& normal, const Vector&, Surface& s) {
    const MountTexture& t = *static_cast<const MountTexture*>(data);
    const double n = NoiseOctaves(q, 7);
    const double val = q.z + t.turb * n - t.slope * (1 - normal.z);
    const Color& c = MapEntry(*t.colormap, 256 * val);
    s.ambient *= c;
    s.diffuse *= c;
    s.specular *= c;
}

}  // namespace

double MarbleValue(const Vector& p) {
    return std::pow(0.5 * (1 + std::sin(7 * p.z + 8 * NoiseOctaves(p, 6))), 0.77);
}

void WindyValue(const Vector& p, double windscale, double windfactor, double bumpscale,
                int octaves, double lambda, double omega, double offset, Vector& out) {
    const double wf = windfactor == 0 ? 1 : windfactor * NoiseOctaves(windscale * p, 7);
    LatticeNoiseVec(p, out);
    out = bumpscale * out;
    double a = wf, f = 1;
    // Octaves whose amplitude has fallen to 0 add nothing (and a huge count must
    // not stall the render).
    for (int i = 0; i < octaves && a != 0; ++i) {
        f *= lambda;
        Vector d;
        LatticeNoiseVec(f * p, d);
        out += a * d;
        a *= omega;
    }
    out = (wf + offset) * out;
}

CheckerTexture* CheckerCreate(const Surface* surface) {
    return AllocObject<CheckerTexture>(CheckerTexture{surface});
}

BlotchTexture* BlotchCreate(double mix, const Surface* surface) {
    CheckFinite("blotch", {mix});
    return AllocObject<BlotchTexture>(BlotchTexture{mix, surface});
}

BumpTexture* BumpCreate(double scale) {
    CheckFinite("bump", {scale});
    return AllocObject<BumpTexture>(BumpTexture{scale});
}

MarbleTexture* MarbleCreate(const char* colormap) {
    return AllocObject<MarbleTexture>(
        MarbleTexture{colormap != nullptr ? ColormapLoad(colormap) : nullptr});
}

FbmTexture* FbmCreate(double offset, double scale, double h, double lambda, int octaves,
                      double threshold, const char* colormap) {
    const double beta = Beta(h), omega = Omega(lambda, beta);
    CheckFinite("fbm", {offset, scale, h, lambda, threshold, omega});
    CheckOctaves("fbm", omega, octaves);
    return AllocObject<FbmTexture>(
        FbmTexture{beta, omega, lambda, scale, offset, threshold, octaves,
                   colormap != nullptr ? ColormapLoad(colormap) : nullptr});
}

FbmTexture* FbmBumpCreate(double offset, double scale, double h, double lambda, int octaves) {
    const double beta = Beta(h), omega = Omega(lambda, beta);
    CheckFinite("fbmbump", {offset, scale, h, lambda, omega});
    CheckOctaves("fbmbump", omega, octaves);
    return AllocObject<FbmTexture>(
        FbmTexture{beta, omega, lambda, scale, offset, 0, octaves, nullptr});
}

void* WoodCreate() { return nullptr; }

GlossTexture* GlossCreate(double glossiness) {
    CheckFinite("gloss", {glossiness});
    return AllocObject<GlossTexture>(GlossTexture{1 - glossiness});
}

CloudTexture* CloudCreate(double scale, double h, double lambda, int octaves, double cthresh,
                          double lthresh, double transcale) {
    const double beta = Beta(h), omega = Omega(lambda, beta);
    CheckFinite("cloud", {scale, h, lambda, cthresh, lthresh, transcale, omega});
    CheckOctaves("cloud", omega, octaves);
    return AllocObject<CloudTexture>(CloudTexture{beta, omega, lambda, scale, cthresh,
                                                  lthresh - cthresh, transcale,
                                                  InverseOneMinus(beta), octaves});
}

SkyTexture* SkyCreate(double scale, double h, double lambda, int octaves, double cthresh,
                      double lthresh) {
    const double beta = Beta(h), omega = Omega(lambda, beta);
    CheckFinite("sky", {scale, h, lambda, cthresh, lthresh, omega});
    CheckOctaves("sky", omega, octaves);
    return AllocObject<SkyTexture>(
        SkyTexture{beta, omega, lambda, scale, cthresh, lthresh, octaves});
}

StripeTexture* StripeCreate(const Surface* surface, double width, double bump,
                            const Mapping* mapping) {
    CheckFinite("stripe", {width, bump});
    return AllocObject<StripeTexture>(StripeTexture{surface, mapping, width, bump});
}

WindyTexture* WindyCreate(double scale, double windscale, double windfactor, double bumpscale,
                          int octaves, double lambda, double omega, double offset) {
    CheckFinite("windy", {scale, windscale, windfactor, bumpscale, lambda, omega, offset});
    CheckOctaves("windy", omega, octaves);
    return AllocObject<WindyTexture>(WindyTexture{scale, windscale, windfactor, bumpscale,
                                                  octaves, lambda, omega, offset});
}

MountTexture* MountCreate(const char* colormap, double turb, double slope) {
    CheckFinite("mount", {turb, slope});
    return AllocObject<MountTexture>(MountTexture{turb, slope, ColormapLoad(colormap)});
}

const TextureMethods* CheckerMethods() {
    static const TextureMethods table{.name = "checker", .apply = CheckerApply};
    return &table;
}
const TextureMethods* BlotchMethods() {
    static const TextureMethods table{.name = "blotch", .apply = BlotchApply};
    return &table;
}
const TextureMethods* BumpMethods() {
    static const TextureMethods table{.name = "bump", .apply = BumpApply};
    return &table;
}
const TextureMethods* MarbleMethods() {
    static const TextureMethods table{.name = "marble", .apply = MarbleApply};
    return &table;
}
const TextureMethods* FbmMethods() {
    static const TextureMethods table{.name = "fbm", .apply = FbmApply};
    return &table;
}
const TextureMethods* FbmBumpMethods() {
    static const TextureMethods table{.name = "fbmbump", .apply = FbmBumpApply};
    return &table;
}
const TextureMethods* WoodMethods() {
    static const TextureMethods table{.name = "wood", .apply = WoodApply};
    return &table;
}
const TextureMethods* GlossMethods() {
    static const TextureMethods table{.name = "gloss", .apply = GlossApply};
    return &table;
}
const TextureMethods* CloudMethods() {
    static const TextureMethods table{.name = "cloud", .apply = CloudApply};
    return &table;
}
const TextureMethods* SkyMethods() {
    static const TextureMethods table{.name = "sky", .apply = SkyApply};
    return &table;
}
const TextureMethods* StripeMethods() {
    static const TextureMethods table{.name = "stripe", .apply = StripeApply};
    return &table;
}
const TextureMethods* WindyMethods() {
    static const TextureMethods table{.name = "windy", .apply = WindyApply};
    return &table;
}
const TextureMethods* MountMethods() {
    static const TextureMethods table{.name = "mount", .apply = MountApply};
    return &table;
}
