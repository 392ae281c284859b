// The five kinds of light: point, directional, extended (a sphere sampled over the
// disc that faces the point), spot, and the jittered cells of an area light.
#include <cmath>

#include "render/memory.h"
#include "render/messages.h"
#include "render/random.h"
#include "render/settings.h"
#include "shade/light.h"

namespace {

constexpr double PI = 3.141592653589793;

// Lights that arrive unless something blocks the shadow ray entirely.
int UnblockedIntensity(Light& light, ShadowCacheEntry* cache, Ray& ray, double dist, int noshadow,
                       Color& out) {
    return 1 - InShadow(out, light.color, cache, ray, dist, noshadow);
}

void TowardPosition(const Vector& position, const Vector& point, Vector& dir, double& dist) {
    dir = position - point;
    dist = VecUnit(dir);
}

// Point light.

int PointIntensity(void*, Light& light, ShadowCacheEntry* cache, Ray& ray, double dist,
                   int noshadow, Color& out) {
    return UnblockedIntensity(light, cache, ray, dist, noshadow, out);
}

void PointDirection(void* data, const Vector& point, Vector& dir, double& dist) {
    TowardPosition(static_cast<PointLight*>(data)->position, point, dir, dist);
}

// Directional light.

void DirectionalDirection(void* data, const Vector&, Vector& dir, double& dist) {
    dir = static_cast<DirectionalLight*>(data)->direction;
    dist = HUGE_DIST;
}

// Extended light.

void ExtendedDirection(void* data, const Vector& point, Vector& dir, double& dist) {
    TowardPosition(static_cast<ExtendedLight*>(data)->position, point, dir, dist);
}

int ExtendedIntensity(void* data, Light& light, ShadowCacheEntry* cache, Ray& ray, double,
                      int noshadow, Color& out) {
    if (noshadow) {
        out = light.color;
        return 1;
    }
    const ExtendedLight& ext = *static_cast<ExtendedLight*>(data);
    Vector d = ext.position - ray.origin;
    // The frame is built from d itself: its length does not change the two unit
    // vectors, except where d is close to the z axis, and there it is d's own
    // components that choose between the two ways of making the frame.
    Vector x, y;
    VecCoordSys(d, x, y);
    // The samples of one pixel aim at the cells of an n x n grid across the light.
    int n = gSettings.samples > 0 ? gSettings.samples : 1;
    double step = 2 * ext.radius / n;
    int s = ray.sample;
    int col = s % n, row = s / n;
    double px = -ext.radius + step * col + Uniform() * step;
    double py = -ext.radius + step * row + Uniform() * step;
    Ray jittered = ray;
    jittered.direction = d + px * y + py * x;
    double newDist = VecUnit(jittered.direction);
    return 1 - InShadow(out, light.color, cache, jittered, newDist, 0);
}

// Spot light.

void SpotDirection(void* data, const Vector& point, Vector& dir, double& dist) {
    TowardPosition(static_cast<SpotLight*>(data)->position, point, dir, dist);
}

int SpotIntensity(void* data, Light& light, ShadowCacheEntry* cache, Ray& ray, double dist,
                  int noshadow, Color& out) {
    double a = SpotAttenuation(*static_cast<SpotLight*>(data), ray.direction);
    if (a == 0) return 0;  // outside the cone: no shadow ray is traced
    if (InShadow(out, light.color, cache, ray, dist, noshadow)) return 0;
    out *= a;
    return 1;
}

// One cell of an area light.

void JitteredDirection(void* data, const Vector& point, Vector& dir, double& dist) {
    const JitteredLight& cell = *static_cast<const JitteredLight*>(data);
    double r1 = Uniform();
    double r2 = Uniform();
    // The point is the ray's own: the cell's record is shared by every thread.
    const Vector sample = cell.corner + r1 * cell.u + r2 * cell.v;
    TowardPosition(sample, point, dir, dist);
}

int JitteredIntensity(void*, Light& light, ShadowCacheEntry* cache, Ray& ray, double dist,
                      int noshadow, Color& out) {
    // The shadow ray already points at the sample drawn by the direction call.
    return UnblockedIntensity(light, cache, ray, dist, noshadow, out);
}

}  // namespace

double SmoothStep(double lo, double hi, double x) {
    if (x < lo) return 0;
    if (x > hi) return 1;
    if (lo == hi) return 0;
    double t = (x - lo) / (hi - lo);
    return t * t * (3 - 2 * t);
}

double SpotAttenuation(const SpotLight& spot, const Vector& dir) {
    double c = -Dot(dir, spot.axis);
    if (c <= 0) return 0;
    double a = spot.coef == 1 ? c : std::pow(c, spot.coef);
    if (spot.hasCone && spot.cosInner > 0) a *= SmoothStep(spot.cosOuter, spot.cosInner, c);
    return a;
}

PointLight* PointLightCreate(const Vector& position) {
    if (!VecFinite(position)) {
        ReportError("Point light with a position that is not a finite number.\n");
        return nullptr;
    }
    PointLight* p = AllocObject<PointLight>();
    p->position = position;
    return p;
}

DirectionalLight* DirectionalLightCreate(const Vector& direction) {
    Vector dir = direction;
    if (!VecFinite(direction)) {
        ReportError("Directional light with a direction that is not a finite number.\n");
        return nullptr;
    }
    if (VecUnit(dir) == 0) {
        ReportError("Invalid directional light.\n");
    }
    DirectionalLight* d = AllocObject<DirectionalLight>();
    d->direction = dir;
    return d;
}

ExtendedLight* ExtendedLightCreate(double radius, const Vector& position) {
    if (!std::isfinite(radius) || !VecFinite(position)) {
        ReportError("Extended light with a radius or position that is not a finite number.\n");
        return nullptr;
    }
    ExtendedLight* e = AllocObject<ExtendedLight>();
    e->radius = radius;
    e->position = position;
    return e;
}

SpotLight* SpotLightCreate(const Vector& position, const Vector& at, double coef, double inner,
                           double outer) {
    Vector axis = at - position;
    if (!VecFinite(position) || !VecFinite(at) || !std::isfinite(coef) || !std::isfinite(inner) ||
        !std::isfinite(outer)) {
        ReportError("Spotlight with a number that is not finite.\n");
        return nullptr;
    }
    if (VecUnit(axis) == 0 || inner > outer) {
        ReportError("Invalid spotlight specification.\n");
    }
    SpotLight* s = AllocObject<SpotLight>();
    s->position = position;
    s->axis = axis;
    s->coef = coef;
    s->cosInner = std::cos(inner * PI / 180);
    s->cosOuter = std::cos(outer * PI / 180);
    s->hasCone = !(inner == 0 && outer == 0);
    return s;
}

void AreaLightCreate(const Color& color, const Vector& corner, const Vector& uEnd, int uCount,
                     const Vector& vEnd, int vCount, int shadow) {
    if (uCount < 1 || vCount < 1) {
        ReportError("Invalid area light specification.\n");
    }
    if (!ColorFinite(color) || !VecFinite(corner) || !VecFinite(uEnd) || !VecFinite(vEnd)) {
        ReportError("Area light with a number that is not finite.\n");
        return;
    }
    // One light is made per cell: the grid is held to a size whose lights fit in
    // memory and can be traced (65,536 cells at most).
    if (uCount > AREA_LIGHT_MAX_SIDE || vCount > AREA_LIGHT_MAX_SIDE) {
        ReportError("Area light of %d x %d cells; at most %d x %d are possible.\n", uCount, vCount,
                    AREA_LIGHT_MAX_SIDE, AREA_LIGHT_MAX_SIDE);
        return;
    }
    Color cellColor = color * (1.0 / (static_cast<double>(uCount) * vCount));
    Vector u = uEnd - corner;
    Vector v = vEnd - corner;
    Vector eu = u, ev = v;
    double lu = VecUnit(u);
    double lv = VecUnit(v);
    if (lu < EPSILON || lv < EPSILON) {
        ReportError("Degenerate area light source.\n");
    }
    eu = eu * (1.0 / uCount);
    ev = ev * (1.0 / vCount);
    for (int j = 0; j < vCount; ++j) {
        for (int i = 0; i < uCount; ++i) {
            JitteredLight* cell = AllocObject<JitteredLight>();
            cell->corner = corner + static_cast<double>(i) * eu + static_cast<double>(j) * ev;
            cell->u = eu;
            cell->v = ev;
            Light* light = LightCreate(cell, JitteredLightMethods(), cellColor);
            light->shadow = shadow;
            LightAdd(light);
        }
    }
}

const LightMethods* PointLightMethods() {
    static const LightMethods m{.intensity = PointIntensity, .direction = PointDirection};
    return &m;
}
const LightMethods* DirectionalLightMethods() {
    // The same intensity as the point light: light arrives unless blocked.
    static const LightMethods m{.intensity = PointIntensity, .direction = DirectionalDirection};
    return &m;
}
const LightMethods* ExtendedLightMethods() {
    static const LightMethods m{.intensity = ExtendedIntensity, .direction = ExtendedDirection};
    return &m;
}
const LightMethods* SpotLightMethods() {
    static const LightMethods m{.intensity = SpotIntensity, .direction = SpotDirection};
    return &m;
}
const LightMethods* JitteredLightMethods() {
    static const LightMethods m{.intensity = JitteredIntensity, .direction = JitteredDirection};
    return &m;
}
