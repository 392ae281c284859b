#include "texture/texture.h"

#include <atomic>
#include <cstring>

#include "geom/matrix.h"
#include "render/memory.h"
#include "render/messages.h"

namespace {

// A time-varying texture transformation whose numbers are not finite at some
// time (a division by zero at that time, an overflow) would put the texture at
// no point at all: it is reported once and the texture is left out at those
// times, as an object with such a transformation is missed.
// Rays of several threads may meet it at once: the flag is atomic.
std::atomic<bool> notFiniteReported{false};

bool FiniteAt(const Transform& t, double time) {
    if (MatrixFinite(t.forward) && MatrixFinite(t.inverse)) return true;
    if (!notFiniteReported.exchange(true)) {
        ReportMessage(MSG_WARNING,
                      "An animated texture transformation is not finite at time %g; the texture "
                      "is left out there.\n",
                      time);
    }
    return false;
}

// ApplyTextures, told whether primToOwner is the identity (an untransformed
// primitive on an untransformed path), in which case the composites are copies.
void ApplyTexturesIn(const Texture* list, const SceneObject* prim, const Ray& ray,
                     const Vector& point, Vector& normal, const Vector& geomNormal, Surface& s,
                     const Transform& primToOwner, bool primIdentity) {
    // Only the matrices of the three transforms are used.
    TextureFrame frame;
    TfAssign(&primToOwner, &frame.PrimToOwner);
    for (const Texture* t = list; t != nullptr; t = t->next) {
        Vector q = point;
        if (t->trans == nullptr) {
            TfIdentity(&frame.TexInverse);
            TfAssign(&frame.PrimToOwner, &frame.TexComposite);
        } else {
            if (t->isAnimated) {
                // The chain at the ray's own time, composed here: the texture's
                // records are left as they are.
                TfChainAt(t->trans, ray.time, &frame.TexInverse);
                TfSwap(&frame.TexInverse, &frame.TexInverse);
                if (!FiniteAt(frame.TexInverse, ray.time)) continue;
            } else {
                TfSwap(t->trans, &frame.TexInverse);
            }
            // Primitive space to owner space, then owner space to texture space.
            if (primIdentity)
                TfAssign(&frame.TexInverse, &frame.TexComposite);
            else
                TfCombine(&frame.PrimToOwner, &frame.TexInverse, &frame.TexComposite);
            MatrixApplyPoint(q, frame.TexInverse.forward);
        }
        t->methods->apply(t->data, frame, prim, ray, q, normal, geomNormal, s);
    }
}

bool IsIdentity(const Matrix& m) {
    Matrix identity;
    MatrixIdentity(identity);
    return std::memcmp(&m, &identity, sizeof m) == 0;
}

}  // namespace

Texture* TextureCreate(void* data, const TextureMethods* methods) {
    return AllocObject<Texture>(Texture{data, methods, nullptr, 0, nullptr});
}

Texture* TextureAppend(Texture* texture, Texture* list) {
    if (list == nullptr) return texture;
    Texture* last = list;
    while (last->next != nullptr) last = last->next;
    last->next = texture;
    return list;
}

bool PathHasTextures(const HitPath& path) {
    for (int i = 0; i <= path.count - 2; ++i)
        if (path.nodes[i].obj->textures != nullptr) return true;
    return false;
}

void ApplyPathTextures(const HitPath& path, const Ray& ray, PreparedHit& hit) {
    (void)ray;  // the walk follows the primitive's own ray outward instead
    Vector& point = hit.point;
    Vector& normal = hit.normal;
    Vector& geomNormal = hit.geomNormal;
    Surface& s = hit.s;
    const SceneObject* prim = path.nodes[0].obj;
    Transform primToOwner{};
    TfIdentity(&primToOwner);
    Ray local = path.nodes[0].ray;
    bool transformed = false;
    for (int i = 0; i <= path.count - 2; ++i) {
        const PathNode& node = path.nodes[i];
        if (node.hasTransform) {
            MatrixApplyNormal(normal, node.trans.inverse);
            if (transformed)
                TfCombine(&primToOwner, &node.trans, &primToOwner);
            else
                TfAssign(&node.trans, &primToOwner);
            MatrixApplyPoint(point, node.trans.forward);
            MatrixApplyRay(local, node.trans.forward);
            transformed = true;
        }
        if (node.obj->textures != nullptr) {
            ApplyTexturesIn(node.obj->textures, prim, local, point, normal, geomNormal, s,
                            primToOwner, !transformed);
        }
    }
    // The textures saw the geometric normal in the primitive's space; it goes out
    // through the whole path's composite.
    if (transformed) MatrixApplyNormal(geomNormal, primToOwner.inverse);
}

void ApplyTextures(const Texture* list, const SceneObject* prim, const Ray& ray,
                   const Vector& point, Vector& normal, const Vector& geomNormal, Surface& s,
                   const Transform& primToOwner) {
    ApplyTexturesIn(list, prim, ray, point, normal, geomNormal, s, primToOwner,
                    IsIdentity(primToOwner.forward) && IsIdentity(primToOwner.inverse));
}
