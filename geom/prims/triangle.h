// The triangle primitive in its three forms: flat; smooth, with a normal per
// vertex interpolated for shading; and smooth with a (u, v) pair per vertex
// interpolated for texturing. Everything that does not depend on the ray is
// worked out when the triangle is made.
#pragma once

#include <cstdint>

#include "geom/object.h"
#include "geom/vector.h"

struct Triangle {
    // What the intersection reads comes first, to share as few cache lines as
    // it can.
    Vector normal;      // unit geometric normal
    double d;           // plane constant: normal . p1
    // The barycentric weights of p1, p2, p3 at a point P of the plane:
    // weight k is Dot(weightPlane[k], P) - weightOffset[k]. It is component
    // `index` of e x (P - V) for the edge e from vertex V opposite the weighted
    // vertex (p3 - p2 from p2, p1 - p3 from p3, p2 - p1 from p1), with the edge
    // divided by that component of the unnormalised normal; written as a plane
    // in P, it costs one dot product and no choice of components per ray.
    Vector weightPlane[3];
    double weightOffset[3];
    Vector p1, p2, p3;  // the vertices
    Vector* vnorm;      // three unit vertex normals, smooth triangles only (else null)
    Vector* dpdu;       // surface derivatives, only with vertex (u, v) pairs (else null)
    Vector* dpdv;
    UV* uvs;            // three vertex (u, v) pairs, or null
    uint8_t index;      // projection axis
    uint8_t smooth;     // 1: shading normal interpolated from vnorm
};

// The triangle type's table ("triangle"; box test first; not solid).
const ObjectMethods* TriangleMethods();

// A triangle record for ObjectCreate, or null. smooth 0 makes a flat triangle
// (the normals and pairs are not read); smooth 1 takes the three vertex normals
// nrm1..nrm3, normalised in place (the caller's vectors change), and the three
// pairs uv1..uv3 when all are given. flip turns every normal over.
// Refusals: "Degenerate triangle." (suppressed by the quiet option) for collinear
// vertices, "Degenerate vertex normal." for a zero vertex normal. A number that is
// NaN or infinite ends the run with the error "Triangle with a vertex, normal or
// (u, v) pair that is not a finite number." A first vertex normal
// facing away from the face (without flip) gives "Inconsistant triangle normals."
// (also quiet-suppressed) and turns the face to agree.
Triangle* TriangleCreate(int smooth, const Vector& p1, const Vector& p2, const Vector& p3,
                         Vector* nrm1, Vector* nrm2, Vector* nrm3, const UV* uv1, const UV* uv2,
                         const UV* uv3, bool flip);

// The directions of growing u (dpdu) and growing v (dpdv) over the triangle of
// the three vertices with the three pairs, each normalised; (0, 0, 0) when the
// other coordinate does not change over the triangle.
void TriangleUVBasis(const Vector vertices[3], const UV uvs[3], Vector& dpdu, Vector& dpdv);
