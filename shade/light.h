// Lights and shadows: the generic light record with its per-kind operations, the
// list of lights, the five kinds, and the one shadow test with its cache.
#pragma once

#include <cstdint>

#include "geom/object.h"
#include "geom/vector.h"

struct Light;

// World space to the space in which a cached occluder is tested.
struct ShadowCacheEntry {
    SceneObject* obj = nullptr;  // last object that fully blocked this light at this depth
    Matrix matrix;               // valid when hasTransform is set
    uint8_t hasTransform = 0;
    uint32_t generation = 0;  // the entry holds obj only while this is its thread's
    // The surface that obj and the objects around it give a hit whose own nodes
    // carry none (null: none). A cached CSG or moving object may hold parts of
    // other surfaces than the one that blocked: with transparent shadows a
    // cached hit on a transparent part does not block.
    const Surface* outerSurface = nullptr;
};

// The operations of one kind of light, shared by all lights of the kind.
struct LightMethods {
    // 1 when light arrives along the shadow ray; out = the light that reaches the point.
    int (*intensity)(void* data, Light& light, ShadowCacheEntry* cache, Ray& ray, double dist,
                     int noshadow, Color& out) = nullptr;
    // Unit direction from the point toward the light and the distance along it.
    void (*direction)(void* data, const Vector& point, Vector& dir, double& dist) = nullptr;
};

struct Light {
    Color color;
    int32_t shadow = 1;    // casts shadows; cleared by noshadow
    void* data = nullptr;  // the kind's record
    const LightMethods* methods = nullptr;
    ShadowCacheEntry* cache = nullptr;  // one entry per ray depth 0 .. maxDepth
    int32_t index = 0;                  // place in LightList, numbered by LightsPrepare
    Light* next = nullptr;              // link of LightList
};

// The kinds' records.
struct PointLight {
    Vector position;
};
struct DirectionalLight {
    Vector direction;  // unit, toward the light
};
struct ExtendedLight {
    Vector position;
    double radius = 0;
};
struct SpotLight {
    Vector position;
    Vector axis;  // unit, from the position toward the aimed point
    double coef = 0;
    double cosInner = 1, cosOuter = 1;
    bool hasCone = false;  // false when both angles were written as 0 (or left out)
};
struct JitteredLight {  // one cell of an area light
    Vector corner;
    Vector u, v;  // the cell's edges
};

// Every light, the most recently added first.
extern Light* LightList;

// Bits of ShadowFlags, fixed by LightsPrepare from the settings.
enum : unsigned {
    SHADOW_NONE = 1,         // no shadows at all
    SHADOW_TRANSPARENT = 2,  // transparent objects let attenuated light through
    SHADOW_CSG = 4,          // the scene has a CSG object
    SHADOW_CACHE = 8,        // remember the last occluder per light and depth
    SHADOW_MOTION = 16,      // the shutter is open: objects may move
};
extern unsigned ShadowFlags;

// Null when data or methods is null (a builder that rejected its arguments).
Light* LightCreate(void* data, const LightMethods* methods, const Color& color);
// Puts light (if any) at the head of LightList.
void LightAdd(Light* light);
// Once, after the scene is read: the shadow flags, the default light of an unlit
// scene and the shadow caches.
void LightsPrepare();
// Forgets every light's cached shadowing objects: their matrices hold the
// transforms of one frame's time, and the next frame of a sequence moves them.
void ShadowCachesClear();
// The kind's direction operation; always 1 (a kind without one is an error).
int LightDirection(Light& light, const Vector& point, Vector& dir, double& dist);
// The kind's intensity operation, with noshadow set when the surface or the
// light says so.
int LightIntensity(Light& light, Ray& ray, double dist, int surfaceNoshadow, Color& out);

// Builders: the kind's record, or null after an error message.
PointLight* PointLightCreate(const Vector& position);
DirectionalLight* DirectionalLightCreate(const Vector& direction);
ExtendedLight* ExtendedLightCreate(double radius, const Vector& position);
SpotLight* SpotLightCreate(const Vector& position, const Vector& at, double coef, double inner,
                           double outer);
// The most cells an area light may have along each side.
constexpr int AREA_LIGHT_MAX_SIDE = 256;

// Makes and lists u count x v count cell lights sharing color equally. Counts
// below 1 or above AREA_LIGHT_MAX_SIDE, and numbers that are not finite, are
// errors.
void AreaLightCreate(const Color& color, const Vector& corner, const Vector& uEnd, int uCount,
                     const Vector& vEnd, int vCount, int shadow);

const LightMethods* PointLightMethods();
const LightMethods* DirectionalLightMethods();
const LightMethods* ExtendedLightMethods();
const LightMethods* SpotLightMethods();
const LightMethods* JitteredLightMethods();

// The spot light's falloff toward the unit direction dir (from the point to the light).
double SpotAttenuation(const SpotLight& spot, const Vector& dir);
// 0 below lo, 1 above hi, a cubic blend between.
double SmoothStep(double lo, double hi, double x);

// 1 when the light is fully blocked along ray (up to dist); otherwise 0 and
// result = the light colour, attenuated by transparent surfaces when
// transparent shadows are on.
int InShadow(Color& result, const Color& lightColor, ShadowCacheEntry* cache, Ray& ray, double dist,
             int noshadow);
// Remembers the occluder of path in entry, with its world-to-object matrix.
void ShadowCacheStore(const HitPath& path, ShadowCacheEntry& entry);
// Shadow rays traced, shadow rays blocked, cache hits, cache misses.
void ShadowStats(uint64_t& rays, uint64_t& hits, uint64_t& cacheHits, uint64_t& cacheMisses);

// What a thread keeps while it tests shadows: its counters and its caches.
struct ShadowCounters {
    uint64_t rays = 0, hits = 0, cacheHits = 0, cacheMisses = 0;
};
struct ShadowThread {
    // One entry per light and ray depth (light index * (maxDepth + 1) + depth);
    // null for the lights' own caches.
    ShadowCacheEntry* caches = nullptr;
    // Entries stored under another generation count as empty.
    uint32_t generation = 0;
    ShadowCounters counts;
};
// The calling thread's: the main thread's record (the lights' own caches, the
// counters ShadowStats reports) unless the thread set its own.
extern thread_local constinit ShadowThread* tShadow;
// A record with caches of its own for every light (made after LightsPrepare, on
// the main thread), and its release.
ShadowThread* ShadowThreadCreate();
void ShadowThreadRelease(ShadowThread* thread);
// Empties the calling thread's caches at once (the next generation).
inline void ShadowThreadForget() {
    ++tShadow->generation;
}
// Works out, for the frame about to be rendered, what the shadow test would
// otherwise find out on its first ray (whether the World shows no transparent
// surface), so that the threads of the parallel renderer only read it.
void ShadowsPrepareFrame();
// Adds the counters of `from` to those ShadowStats reports and clears them.
void ShadowCountersCollect(ShadowThread& from);
