// The shading model.
#include "shade/shade.h"

#include <cmath>

#include "render/settings.h"
#include "render/stats.h"
#include "render/world.h"
#include "shade/light.h"

double worldIndex = 1.0;
double worldExtinct = 1.0;

namespace {

bool AnyAbove(const Color& c, const Color& limit) {
    return c.r > limit.r || c.g > limit.g || c.b > limit.b;
}

// A hit made ready for shading: the copy of its surface and its world-space point
// and normals.
struct PreparedHit {
    Surface s;
    Vector point, normal, geomNormal;
    int smooth = 0;
    int enter = 0;
};

void Prepare(const HitPath& path, const Ray& ray, PreparedHit& hit) {
    hit.s = *SurfaceOfHit(path);
    hit.enter = PrepareHit(path, ray, hit.point, hit.normal, hit.geomNormal, hit.s, hit.smooth);
    ++gStats.hitRays;
}

// The colour seen along ray: the prepared hit at dist, or the background for a
// miss (hit null). Shared by eye rays and secondary rays.
Color ShadeTraced(const PreparedHit* hit, const Ray& ray, double dist, const Color& background,
                  const Color& weight) {
    if (hit == nullptr) {
        // Atmospheric effects over HUGE_DIST (rays outside every object) go here.
        return background;
    }
    Color out;
    ShadePoint(hit->point, ray, hit->normal, hit->geomNormal, hit->smooth, hit->enter, hit->s,
               background, out, weight);
    // Atmospheric effects over dist (rays outside every object) go here.
    (void)dist;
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

const Surface* SurfaceOfHit(const HitPath& path) {
    for (int i = 0; i <= path.count - 2; ++i) {
        const Surface* s = path.nodes[i].obj->surface;
        if (s != nullptr) return s;
    }
    return &DefaultSurface;
}

int PrepareHit(const HitPath& path, const Ray& ray, Vector& point, Vector& normal,
               Vector& geomNormal, Surface& s, int& smooth) {
    const PathNode& node0 = path.nodes[0];
    const Vector& D = node0.ray.direction;
    point = node0.ray.origin + node0.dist * D;
    smooth = ObjectNormal(node0.obj, point, normal, geomNormal);

    // Which side was hit, in the primitive's space. Where an interpolated normal
    // and the true surface disagree about the side, the geometric normal decides.
    double c = Dot(D, normal);
    if (smooth) {
        double g = Dot(D, geomNormal);
        if ((c <= 0 && g > 0) || (c >= 0 && g < 0)) c = g;
    }
    int enter;
    if (c > 0) {  // the ray arrives from behind the normal
        normal = -normal;
        geomNormal = -geomNormal;
        enter = node0.enterState == 2 ? 1 : 0;
    } else {
        enter = node0.enterState == 1 ? 0 : 1;
    }

    // Objects with textures take the textured walk of the path, which carries the
    // point and normals to world space and applies every texture to s; it arrives
    // with the texture framework. Until then every path takes the untextured walk.
    (void)s;

    // Untextured: compose the transforms on the path, primitive outward, and carry
    // the normals through the composite's inverse.
    const Transform* single = nullptr;
    Transform composite;
    int transforms = 0;
    for (int i = 0; i <= path.count - 2; ++i) {
        const PathNode& node = path.nodes[i];
        if (!node.hasTransform) continue;
        if (transforms == 0) {
            single = &node.trans;
        } else {
            if (transforms == 1) TfAssign(single, &composite);
            TfCombine(&composite, &node.trans, &composite);
        }
        ++transforms;
    }
    if (transforms > 0) {
        const Matrix& inverse = transforms == 1 ? single->inverse : composite.inverse;
        MatrixApplyNormal(normal, inverse);
        MatrixApplyNormal(geomNormal, inverse);
        // The hit point recomputed from the world ray.
        point = ray.origin + path.nodes[path.count - 1].dist * ray.direction;
    }
    return enter;
}

void LightTerms(double cos, double cosR, const Color& lc, const Color& diffuse,
                const Color& specular, double exponent, Color& out) {
    out += diffuse * (cos * lc);
    if (exponent >= EPSILON && cosR > 0) {
        double h = exponent == 1 ? cosR : std::pow(cosR, exponent);
        out += specular * (h * lc);
    }
}

void LightContribution(Light& light, const Vector& point, const Vector& normal,
                       const Vector& geomNormal, int smooth, const Vector& R, const Surface& s,
                       int depth, int sample, double time, Color& out) {
    Ray shadow;
    double dist;
    LightDirection(light, point, shadow.direction, dist);
    shadow.origin = point;
    shadow.depth = depth;
    shadow.sample = sample;
    shadow.time = time;
    shadow.media = nullptr;

    const Vector& L = shadow.direction;
    double c = Dot(L, normal);
    if (smooth && c <= 0) {
        double g = Dot(L, geomNormal);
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

void ShadePoint(const Vector& point, const Ray& ray, const Vector& normal,
                const Vector& geomNormal, int smooth, int enter, const Surface& s,
                const Color& background, Color& out, const Color& weight) {
    out = s.ambient * gSettings.ambient;
    double cosI = -Dot(ray.direction, normal);
    Vector R = ray.direction + (2 * cosI) * normal;
    // Rounding in the hit point of a grazing hit on a small object leaves the
    // normal a little off unit length, and the mirror direction with it. The
    // primitives rely on unit directions (a sphere's reduced quadratic is wrong
    // otherwise), and the error would grow with every bounce, so R is renormalised.
    VecUnit(R);

    for (Light* light = LightList; light != nullptr; light = light->next) {
        LightContribution(*light, point, normal, geomNormal, smooth, R, s, ray.depth,
                          ray.sample, ray.time, out);
    }

    if (ray.depth >= gSettings.maxDepth) return;

    Color refl = s.reflect * s.specular;
    if (s.transp > EPSILON) {
        Color trans = s.transp * s.body;
        Color w = trans * weight;
        if (AnyAbove(w, gSettings.cutoff)) {
            if (TraceTransmission(ray, point, normal, cosI, s.index, s.extinct, enter,
                                  background, w, trans, out)) {
                // The light that cannot pass is reflected instead.
                refl += trans;
            }
        }
    }
    if (refl.r > EPSILON || refl.g > EPSILON || refl.b > EPSILON) {
        Color w = refl * weight;
        if (AnyAbove(w, gSettings.cutoff)) {
            TraceReflection(ray, point, R, background, refl, w, out);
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
    ++gStats.reflectedRays;

    PreparedHit hit;
    double dist;
    bool found = TraceSecondary(next, dist, hit);
    out += ShadeTraced(found ? &hit : nullptr, next, dist, background, weight) * refl;
}

int TraceTransmission(const Ray& ray, const Vector& point, const Vector& normal, double cosI,
                      double index, double extinct, int enter, const Color& background,
                      const Color& weight, const Color& trans, Color& out) {
    Ray next;
    next.origin = point;
    next.depth = ray.depth + 1;
    next.sample = ray.sample;
    next.time = ray.time;
    next.media = ray.media;

    // The medium the ray enters lives exactly as long as this call.
    Medium inside;
    if (enter) {
        double outer = ray.media != nullptr ? ray.media->index : worldIndex;
        if (RefractDirection(next.direction, outer, index, ray.direction, normal, cosI)) return 1;
        inside = MediumPush(index, extinct, ray.media);
        next.media = &inside;
    } else {
        next.media = ray.media != nullptr ? ray.media->next : nullptr;
        double outer = next.media != nullptr ? next.media->index : worldIndex;
        if (RefractDirection(next.direction, index, outer, ray.direction, normal, cosI)) return 1;
    }

    VecUnit(next.direction);  // as for the mirror direction: primitives need unit rays
    ++gStats.refractedRays;
    PreparedHit hit;
    double dist;
    bool found = TraceSecondary(next, dist, hit);
    Color c = ShadeTraced(found ? &hit : nullptr, next, dist, background, weight) * trans;
    double e = next.media != nullptr ? next.media->extinct : worldExtinct;
    if (e != 1) c *= std::pow(e, dist);
    out += c;
    return 0;
}
