// The shading model: the colour of a traced ray, with the ambient term, one term
// per light, and reflected and refracted rays traced recursively.
#pragma once

#include "geom/object.h"
#include "geom/vector.h"
#include "shade/hit.h"
#include "shade/surface.h"

// One level of the stack of media a ray travels through (the ray's media field
// points at the innermost). Each lives on the stack of the call that traced the
// ray entering it.
struct Medium {
    double index = 1;        // index of refraction inside the solid
    double extinct = 1;      // fraction of light left after one unit inside
    Medium* next = nullptr;  // the medium outside this one; null for the world
};

// The deepest ray tree that is traced. Each level is a nest of calls on the stack,
// so a far larger maximum depth with facing mirrors would run out of stack; a
// tree this deep leaves room to spare even in an instrumented build.
constexpr int MAX_RAY_DEPTH = 3000;

// The medium outside every object.
extern double worldIndex;
extern double worldExtinct;

// The colour of ray, whose hit (if path.count > 0) lies at dist; background for a
// ray that hits nothing. weight is the product of the reflection and transmission
// colours from the eye down to this ray (eye rays pass (1, 1, 1)).
Color RayColor(const HitPath& path, const Ray& ray, double dist, const Color& background,
               const Color& weight);

// The colour equation at a prepared hit of ray; the result overwrites out.
void ShadePoint(const PreparedHit& hit, const Ray& ray, const Color& background, Color& out,
                const Color& weight);

// Adds one light's diffuse and specular (or translucent) contribution at hit to
// out. R is the mirror direction of ray, the ray being shaded (its depth, sample
// and time go to the shadow ray).
struct Light;
void LightContribution(Light& light, const PreparedHit& hit, const Vector& R, const Ray& ray,
                       Color& out);

// out += diffuse * cos * lc, plus the highlight specular * cosR^exponent * lc.
void LightTerms(double cos, double cosR, const Color& lc, const Color& diffuse,
                const Color& specular, double exponent, Color& out);

// Traces the mirror ray in direction R and adds what it sees, times refl, to out.
void TraceReflection(const Ray& ray, const Vector& point, const Vector& R,
                     const Color& background, const Color& refl, const Color& weight,
                     Color& out);
// Traces the ray refracted at hit (into or out of the solid as hit.enter says,
// with the index and extinction of hit.s; cosI the cosine of incidence) and adds
// what it sees, times trans and the extinction of the medium it crosses, to out.
// Returns 1 on total internal reflection (nothing traced), else 0.
int TraceTransmission(const Ray& ray, const PreparedHit& hit, double cosI, const Color& background,
                      const Color& weight, const Color& trans, Color& out);

// A medium record with these fields.
inline Medium MediumPush(double index, double extinct, Medium* next) {
    return Medium{index, extinct, next};
}
