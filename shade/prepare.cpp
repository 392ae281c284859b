// From a hit path to a prepared hit.
#include "shade/prepare.h"

#include "geom/transform.h"
#include "texture/texture.h"

const Surface* SurfaceOfHit(const HitPath& path) {
    for (int i = 0; i <= path.count - 2; ++i) {
        const Surface* s = path.nodes[i].obj->surface;
        if (s != nullptr) return s;
    }
    return &DefaultSurface;
}

int PrepareHit(const HitPath& path, const Ray& ray, PreparedHit& hit) {
    Vector& point = hit.point;
    Vector& normal = hit.normal;
    Vector& geomNormal = hit.geomNormal;
    const PathNode& node0 = path.nodes[0];
    const Vector& D = node0.ray.direction;
    point = node0.ray.origin + node0.dist * D;
    const int smooth = ObjectNormal(node0.obj, point, normal, geomNormal);
    hit.smooth = smooth;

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

    hit.enter = enter;
    // Objects with textures take the textured walk of the path, which carries the
    // point and normals to world space and applies every texture to hit.s.
    if (PathHasTextures(path)) {
        ApplyPathTextures(path, ray, hit);
        return enter;
    }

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
