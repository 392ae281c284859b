// The mappings: the primitive's own (u, v), planar, spherical and cylindrical.
#include <cmath>

#include "render/memory.h"
#include "render/messages.h"
#include "texture/texture.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

bool Finite(const Vector* v) {
    return v == nullptr || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

void CheckFinite(const char* kind, const Vector* a, const Vector* b, const Vector* c) {
    if (!Finite(a) || !Finite(b) || !Finite(c))
        ReportError("The %s mapping needs finite vectors.\n", kind);
}

void UVMap(const Mapping&, const SceneObject* prim, const Vector& p, const Vector& normal, UV& uv,
           Vector* dpdu, Vector* dpdv) {
    ObjectUV(prim, p, normal, &uv, dpdu, dpdv);
}

void PlanarMap(const Mapping& m, const SceneObject*, const Vector& p, const Vector&, UV& uv,
               Vector* dpdu, Vector* dpdv) {
    Vector f = p;
    MatrixApplyPoint(f, m.matrix);
    uv.u = f.x;
    uv.v = f.y;
    if (dpdu != nullptr) *dpdu = m.uaxis;
    if (dpdv != nullptr) *dpdv = m.vaxis;
}

// The sphere gives no tangents of its own; those of the parameterisation are
// used: u grows around the axis (axis x d) and v toward the pole along the axis.
// Where they vanish (at the poles) the frame's uaxis and vaxis stay.
void SphericalMap(const Mapping& m, const SceneObject*, const Vector& p, const Vector&, UV& uv,
                  Vector* dpdu, Vector* dpdv) {
    Vector d = p - m.center;
    if (VecUnit(d) == 0) {
        uv.u = uv.v = 0;
        return;
    }
    const double c = Dot(d, m.axis);
    const double phi = c > 1 ? M_PI : c < -1 ? 0 : std::acos(-c);
    uv.v = phi / M_PI;
    if (dpdu != nullptr) {
        Vector t;
        if (VecUnitCross(m.axis, d, t) != 0) *dpdu = t;
    }
    if (dpdv != nullptr) {
        Vector t = m.axis - c * d;
        if (VecUnit(t) != 0) *dpdv = t;
    }
    if (std::fabs(uv.v) < EPSILON || std::fabs(uv.v - 1) < EPSILON) {
        uv.u = 0;
        return;
    }
    const double t = Dot(d, m.uaxis) / std::sin(phi);
    uv.u = t > 1 ? 0 : t < -1 ? 0.5 : std::acos(t) / TWO_PI;
    if (Dot(d, m.vaxis) <= 0) uv.u = 1 - uv.u;
}

void CylindricalMap(const Mapping& m, const SceneObject*, const Vector& p, const Vector&, UV& uv,
                    Vector* dpdu, Vector* dpdv) {
    const Vector d = p - m.center;
    const double a = Dot(d, m.uaxis), b = Dot(d, m.vaxis);
    uv.v = Dot(d, m.axis);
    const double r = std::sqrt(a * a + b * b);
    if (r < EPSILON) {
        uv.u = 0;
        return;
    }
    const double x = a / r;
    uv.u = x > 1 ? 0 : x < -1 ? 0.5 : std::acos(x) / TWO_PI;
    if (b / r < 0) uv.u = 1 - uv.u;
    if (dpdv != nullptr) *dpdv = m.axis;
    if (dpdu != nullptr) VecUnitCross(m.axis, d, *dpdu);
}

const MappingMethods* UVMethods() {
    static const MappingMethods table{.name = "uv", .map = UVMap};
    return &table;
}
const MappingMethods* PlanarMethods() {
    static const MappingMethods table{.name = "planar", .map = PlanarMap};
    return &table;
}
const MappingMethods* SphericalMethods() {
    static const MappingMethods table{.name = "spherical", .map = SphericalMap};
    return &table;
}
const MappingMethods* CylindricalMethods() {
    static const MappingMethods table{.name = "cylindrical", .map = CylindricalMap};
    return &table;
}

Mapping* NewMapping(uint32_t flags, const MappingMethods* methods, const Vector* center) {
    Mapping* m = AllocObject<Mapping>();
    m->flags = flags;
    m->methods = methods;
    if (center != nullptr) m->center = *center;
    MatrixIdentity(m->matrix);
    return m;
}

// The frame of the spherical and cylindrical mappings: the pole axis and the
// reference direction of u = 0 made perpendicular to it.
Mapping* AxialMapping(const MappingMethods* methods, const Vector* center, const Vector* up,
                      const Vector* reference) {
    CheckFinite(methods->name, center, up, reference);
    Mapping* m = NewMapping(MAP_SPACE, methods, center);
    if (up != nullptr && reference != nullptr) {
        m->axis = *up;
        if (VecUnit(m->axis) == 0 || VecUnitCross(*up, *reference, m->vaxis) == 0)
            ReportError("Degenerate mapping vector.\n");
        VecUnitCross(m->vaxis, *up, m->uaxis);
    }
    return m;
}

}  // namespace

Mapping* UVMappingCreate() { return NewMapping(MAP_UV, UVMethods(), nullptr); }

Mapping* PlanarMappingCreate(const Vector* center, const Vector* second, const Vector* third) {
    CheckFinite("planar", center, second, third);
    Mapping* m = NewMapping(MAP_SPACE, PlanarMethods(), center);
    if (second != nullptr && third != nullptr) {
        const Vector w = Cross(*third, *second);
        const double values[12] = {third->x,  third->y,  third->z,  second->x,
                                   second->y, second->z, w.x,       w.y,
                                   w.z,       m->center.x, m->center.y, m->center.z};
        Matrix frame;
        MatrixFromValues(values, frame);
        MatrixInverse(frame, m->matrix);
        m->uaxis = *third;
        m->vaxis = *second;
        VecUnit(m->uaxis);
        VecUnit(m->vaxis);
    } else {
        MatrixForTranslation(-m->center.x, -m->center.y, -m->center.z, m->matrix);
    }
    return m;
}

Mapping* SphericalMappingCreate(const Vector* center, const Vector* up, const Vector* reference) {
    return AxialMapping(SphericalMethods(), center, up, reference);
}

Mapping* CylindricalMappingCreate(const Vector* center, const Vector* up,
                                  const Vector* reference) {
    return AxialMapping(CylindricalMethods(), center, up, reference);
}

void TextureMap(const Mapping& m, const TextureFrame& frame, const SceneObject* prim,
                const Vector& q, const Vector& normal, double& u, double& v, Vector* dpdu,
                Vector* dpdv) {
    // Back from texture space: to the primitive's space for its own
    // parameterisation, to the owner's space for the others.
    Vector p = q;
    MatrixApplyPoint(p, (m.flags & MAP_UV) ? frame.TexComposite.inverse : frame.TexInverse.inverse);

    const bool tangents = dpdu != nullptr && dpdv != nullptr;
    UV uv;
    Vector du = m.uaxis, dv = m.vaxis;  // where a mapping has no tangents of its own
    m.methods->map(m, prim, p, normal, uv, tangents ? &du : nullptr, tangents ? &dv : nullptr);

    // The texture's own transform acts on the (u, v) plane.
    Vector w(uv.u, uv.v, 0);
    MatrixApplyPoint(w, frame.TexInverse.forward);
    u = w.x;
    v = w.y;

    if (tangents) {
        const double values[12] = {du.x,     du.y,     du.z,     dv.x, dv.y, dv.z,
                                   normal.x, normal.y, normal.z, 0,    0,    0};
        Matrix t;
        MatrixFromValues(values, t);
        // The primitive's own tangents are in its space; the other mappings'
        // already lie in the owner's space.
        if (m.flags & MAP_UV) MatrixProduct(t, frame.PrimToOwner.forward, t);
        MatrixProduct(frame.TexInverse.inverse, t, t);
        *dpdu = Vector(t.m[0][0], t.m[0][1], t.m[0][2]);
        *dpdv = Vector(t.m[1][0], t.m[1][1], t.m[1][2]);
        VecUnit(*dpdu);
        VecUnit(*dpdv);
    }
}
