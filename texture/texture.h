// The texture framework: textures attached to objects, the walk that applies the
// textures of every object on a hit path in that object's space, and the
// mappings that give a point (u, v) coordinates and tangents.
#pragma once

#include <cstdint>

#include "geom/object.h"
#include "geom/transform.h"
#include "geom/vector.h"
#include "shade/hit.h"

struct Surface;
struct Mapping;

// The frames in which one texture runs, rebuilt on the caller's stack before each
// texture is applied (the ray path writes nothing shared):
// - PrimToOwner: the primitive's own space out to the space of the texture's
//   owner (the object the texture is attached to, after its own transforms);
// - TexInverse: owner space to texture space (the inverse of the texture's own
//   transform; identity for an untransformed texture);
// - TexComposite: the primitive's space to texture space, that is PrimToOwner and
//   then TexInverse; its inverse goes from texture space back to the primitive.
struct TextureFrame {
    Transform PrimToOwner;
    Transform TexInverse;
    Transform TexComposite;
};

// The apply operation of a texture kind. prim is the primitive hit; ray the hit
// ray in the owner's space; q the hit point in texture space (a copy); normal the
// shading normal in the owner's space, which bump textures tilt; geomNormal the
// geometric normal in the primitive's space; s the per-hit surface copy.
using TextureApplyFn = void (*)(const void* data, const TextureFrame& frame,
                                const SceneObject* prim, const Ray& ray, Vector q,
                                Vector& normal, const Vector& geomNormal, Surface& s);

// The operations of one texture kind: one shared table per kind.
struct TextureMethods {
    const char* name = nullptr;  // the keyword of the kind ("checker", "wood", ...)
    TextureApplyFn apply = nullptr;
};

// One texture of an object, made while the scene is read and kept for the run.
struct Texture {
    void* data = nullptr;                     // the kind's record (null for wood)
    const TextureMethods* methods = nullptr;  // the kind
    Transform* trans = nullptr;               // first of the texture's own chain; null: none
    int16_t isAnimated = 0;                   // the chain varies with time or has several elements
    Texture* next = nullptr;                  // the object's next texture, in the order written
};

// A texture of the kind with its record, no transform and no successor.
Texture* TextureCreate(void* data, const TextureMethods* methods);
// Appends texture (and whatever follows it) at the end of list; returns the head.
Texture* TextureAppend(Texture* texture, Texture* list);

// True when an object on nodes 0 .. count - 2 of the path carries textures.
bool PathHasTextures(const HitPath& path);

// The textured walk of a hit path. On entry hit.point, hit.normal and
// hit.geomNormal are in the primitive's space (the normals facing the ray); every
// object's textures are applied to hit.s (and may tilt hit.normal) in that
// object's own placed space, innermost object first, and on return the point and
// both normals are in world space.
void ApplyPathTextures(const HitPath& path, const Ray& ray, PreparedHit& hit);

// Applies one object's texture list in order; point and normal are in the owner's
// space, primToOwner carries the primitive's space there.
void ApplyTextures(const Texture* list, const SceneObject* prim, const Ray& ray,
                   const Vector& point, Vector& normal, const Vector& geomNormal, Surface& s,
                   const Transform& primToOwner);

// The kinds of mapping: one shared table per kind.
struct MappingMethods {
    const char* name = nullptr;
    // (u, v) of the point p (the primitive's space for the uv mapping, the owner's
    // otherwise); the tangents are written when given.
    void (*map)(const Mapping& m, const SceneObject* prim, const Vector& p,
                const Vector& normal, UV& uv, Vector* dpdu, Vector* dpdv) = nullptr;
};

constexpr uint32_t MAP_UV = 1;     // the mapping needs the primitive's own parameterisation
constexpr uint32_t MAP_SPACE = 2;  // the mapping works on points of the owner's space

struct Mapping {
    uint32_t flags = 0;
    Vector center{0, 0, 0};
    Vector uaxis{1, 0, 0};  // planar: unit u direction; else the reference of u = 0
    Vector vaxis{0, 1, 0};  // planar: unit v direction; else the side of positive u
    Vector axis{0, 0, 1};   // spherical and cylindrical: the pole axis
    Matrix matrix;          // planar: space to the mapping's frame
    const MappingMethods* methods = nullptr;
};

// Mapping builders; null vectors stand for vectors not written.
Mapping* UVMappingCreate();
Mapping* PlanarMappingCreate(const Vector* center, const Vector* second, const Vector* third);
// "Degenerate mapping vector." (error) when up is zero or parallel to reference.
Mapping* SphericalMappingCreate(const Vector* center, const Vector* up, const Vector* reference);
Mapping* CylindricalMappingCreate(const Vector* center, const Vector* up,
                                  const Vector* reference);

// (u, v) of the texture-space point q through mapping m, with the texture's own
// transform acting on the (u, v) plane. When both dpdu and dpdv are given they
// receive unit tangents along u and v in the owner's space.
void TextureMap(const Mapping& m, const TextureFrame& frame, const SceneObject* prim,
                const Vector& q, const Vector& normal, double& u, double& v, Vector* dpdu,
                Vector* dpdv);
