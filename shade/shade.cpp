// The shading model.
#include "shade/shade.h"

#include <cmath>

#include "render/settings.h"
#include "render/stats.h"
#include "render/world.h"
#include "shade/atmosphere.h"
#include "shade/light.h"
#include "shade/prepare.h"

double worldIndex = 1.0;
double worldExtinct = 1.0;

namespace {

bool AnyAbove(const Color& c, const Color& limit) {
    return c.r > limit.r || c.g > limit.g || c.b > limit.b;
}

void Prepare(const HitPath& path, const Ray& ray, PreparedHit& hit) {
    hit.s = *SurfaceOfHit(path);
    PrepareHit(path, ray, hit);
    ++RayStats().hitRays;
}

// The colour seen along ray: the prepared hit at dist, or the background for a
// miss (hit null). Shared by eye rays and secondary rays. A ray outside every
// object (no media) then passes through the atmosphere up to its end: the hit
// point, or HUGE_DIST along the ray for a miss.
Color ShadeTraced(const PreparedHit* hit, const Ray& ray, double dist, const Color& background,
                  const Color& weight) {
    Color out;
    if (hit == nullptr) {
        out = background;
        if (ray.media == nullptr && AtmosList != nullptr) {
            AtmosApply(AtmosList, ray, HUGE_DIST, ray.origin + HUGE_DIST * ray.direction, out);
        }
        return out;
    }
    ShadePoint(*hit, ray, background, out, weight);
    if (ray.media == nullptr && AtmosList != nullptr) AtmosApply(AtmosList, ray, dist, hit->point, out);
    return out;
}

// Traces a secondary ray (dist from HUGE_DIST) and prepares its hit, if any. The
// hit path is needed only until the hit is prepared, so it lives in this frame
// and not in the frames that stay on the stack while the ray tree below is
// shaded: a path is large, and a deep tree of mirrors would run out of stack.
[[gnu::noinline]] bool TraceSecondary(const Ray& ray, double& dist, PreparedHit& hit) {
    HitPath path;
    dist = HUGE_DIST;
    if (!WorldHit(ray, path, EPSILON, dist)) return false;
    Prepare(path, ray, hit);
    return true;
}

}  // namespace

Color RayColor(const HitPath& path, const Ray& ray, double dist, const Color& background,
               const Color& weight) {
    if (path.count == 0) return ShadeTraced(nullptr, ray, dist, background, weight);
    PreparedHit hit;
    Prepare(path, ray, hit);
    return ShadeTraced(&hit, ray, dist, background, weight);
}

void LightTerms(double cos, double cosR, const Color& lc, const Color& diffuse,
                const Color& specular, double exponent, Color& out) {
    out += diffuse * (cos * lc);
    if (exponent >= EPSILON && cosR > 0) {
        double h = exponent == 1 ? cosR : std::pow(cosR, exponent);
        out += specular * (h * lc);
    }
}

void LightContribution(Light& light, const PreparedHit& hit, const Vector& R, const Ray& ray,
                       Color& out) {
    const Surface& s = hit.s;
    Ray shadow;
    double dist;
    LightDirection(light, hit.point, shadow.direction, dist);
    shadow.origin = hit.point;
    shadow.depth = ray.depth;
    shadow.sample = ray.sample;
    shadow.time = ray.time;
    shadow.media = nullptr;

    const Vector& L = shadow.direction;
    double c = Dot(L, hit.normal);
    if (hit.smooth && c <= 0) {
        double g = Dot(L, hit.geomNormal);
        if (g > 0) c = g;
    }
    Color lc;
    if (c > 0) {
        if (LightIntensity(light, shadow, dist, s.noshadow, lc)) {
            LightTerms(c, Dot(R, L), lc, s.diffuse, s.specular, s.specpow, out);
        }
    } else if (s.translu >= EPSILON) {
        // Light from behind shines through a translucent surface.
        if (LightIntensity(light, shadow, dist, s.noshadow, lc)) {
            Color t;
            LightTerms(-c, -Dot(R, L), lc, s.translucentColor, s.body, s.translucentSpecpow, t);
            out += s.translu * t;
        }
    }
}

void ShadePoint(const PreparedHit& hit, const Ray& ray, const Color& background, Color& out,
                const Color& weight) {
    const Surface& s = hit.s;
    out = s.ambient * gSettings.ambient;
    double cosI = -Dot(ray.direction, hit.normal);
    Vector R = ray.direction + (2 * cosI) * hit.normal;
    // Rounding in the hit point of a grazing hit on a small object leaves the
    // normal a little off unit length, and the mirror direction with it. The
    // primitives rely on unit directions (a sphere's reduced quadratic is wrong
    // otherwise), and the error would grow with every bounce, so R is renormalised.
    VecUnit(R);

    for (Light* light = LightList; light != nullptr; light = light->next) {
        LightContribution(*light, hit, R, ray, out);
    }

    if (ray.depth >= gSettings.maxDepth) return;

    Color refl = s.reflect * s.specular;
    if (s.transp > EPSILON) {
        Color trans = s.transp * s.body;
        Color w = trans * weight;
        if (AnyAbove(w, gSettings.cutoff)) {
            if (TraceTransmission(ray, hit, cosI, background, w, trans, out)) {
                // The light that cannot pass is reflected instead.
                refl += trans;
            }
        }
    }
    if (refl.r > EPSILON || refl.g > EPSILON || refl.b > EPSILON) {
        Color w = refl * weight;
        if (AnyAbove(w, gSettings.cutoff)) {
            TraceReflection(ray, hit.point, R, background, refl, w, out);
        }
    }
}

void TraceReflection(const Ray& ray, const Vector& point, const Vector& R,
                     const Color& background, const Color& refl, const Color& weight,
                     Color& out) {
    Ray next;
    next.origin = point;
    next.direction = R;
    next.depth = ray.depth + 1;
    next.sample = ray.sample;
    next.time = ray.time;
    next.media = ray.media;
    ++RayStats().reflectedRays;

    PreparedHit hit;
    double dist;
    bool found = TraceSecondary(next, dist, hit);
    out += ShadeTraced(found ? &hit : nullptr, next, dist, background, weight) * refl;
}

int TraceTransmission(const Ray& ray, const PreparedHit& at, double cosI, const Color& background,
                      const Color& weight, const Color& trans, Color& out) {
    const Vector& normal = at.normal;
    const double index = at.s.index;
    Ray next;
    next.origin = at.point;
    next.depth = ray.depth + 1;
    next.sample = ray.sample;
    next.time = ray.time;
    next.media = ray.media;

    // The medium the ray enters lives exactly as long as this call.
    Medium inside;
    if (at.enter) {
        double outer = ray.media != nullptr ? ray.media->index : worldIndex;
        if (RefractDirection(next.direction, outer, index, ray.direction, normal, cosI)) return 1;
        inside = MediumPush(index, at.s.extinct, ray.media);
        next.media = &inside;
    } else {
        next.media = ray.media != nullptr ? ray.media->next : nullptr;
        double outer = next.media != nullptr ? next.media->index : worldIndex;
        if (RefractDirection(next.direction, index, outer, ray.direction, normal, cosI)) return 1;
    }

    VecUnit(next.direction);  // as for the mirror direction: primitives need unit rays
    ++RayStats().refractedRays;
    PreparedHit hit;
    double dist;
    bool found = TraceSecondary(next, dist, hit);
    Color c = ShadeTraced(found ? &hit : nullptr, next, dist, background, weight) * trans;
    double e = next.media != nullptr ? next.media->extinct : worldExtinct;
    if (e != 1) c *= std::pow(e, dist);
    out += c;
    return 0;
}
