/*
 * Builds, combines, inverts and applies affine transforms, each held as a 3x3 part m and a
 * translation t. Points are row vectors: p goes to p * m + t, so row i of m is the image of axis
 * i. Points use both parts, directions drop t, and normals go through the transpose of m.
 */
#include "geom/matrix.h"

#include <cmath>

#include "render/messages.h"

void MatrixIdentity(Matrix& m) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m.m[i][j] = i == j ? 1.0 : 0.0;
        m.t[i] = 0;
    }
}

void MatrixAssign(const Matrix& from, Matrix& into) { into = from; }

void MatrixFromValues(const double values[12], Matrix& out) {
    for (int k = 0; k < 12; k++) *out.Entry(k) = values[k];
}

// The result applies a first, then b. It is built in r so that out may be a or b itself.
void MatrixProduct(const Matrix& a, const Matrix& b, Matrix& out) {
    Matrix r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    for (int j = 0; j < 3; j++) {
        // a's translation is carried through b before b's own is added: a move by 1 followed by a
        // scale by 2 gives a translation of 2.
        r.t[j] = a.t[0] * b.m[0][j] + a.t[1] * b.m[1][j] + a.t[2] * b.m[2][j] + b.t[j];
    }
    out = r;
}

void MatrixInverse(const Matrix& src, Matrix& out) {
    const auto& m = src.m;
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The limit is absolute: a uniform scale by 0.0001 has determinant 1e-12 and is refused,
    // though its axes stay independent.
    if (std::fabs(det) < 1e-10) {
        ReportFatal("Singular matrix.\n");
    }
    Matrix r;
    // The adjugate (transposed cofactors) over the determinant.
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = -(m[1][0] * m[2][2] - m[1][2] * m[2][0]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    for (int j = 0; j < 3; j++) {
        // Solving q = p * m + t for p gives (q - t) * inverse, hence -t times the finished 3x3
        // part.
        r.t[j] = -(src.t[0] * r.m[0][j] + src.t[1] * r.m[1][j] + src.t[2] * r.m[2][j]);
    }
    out = r;
}

void MatrixForRotation(const Vector& axisIn, double angle, Matrix& out) {
    Vector axis = axisIn;
    if (VecUnit(axis) == 0) ReportMessage(MSG_WARNING, "Degenerate rotation axis.\n");
    double x = axis.x, y = axis.y, z = axis.z;
    double c = std::cos(angle), s = std::sin(angle);
    double nc = 1 - c;
    MatrixIdentity(out);
    // These terms need a unit axis. About z by a quarter turn, row 0 becomes (0, 1, 0): x turns to
    // y.
    out.m[0][0] = x * x + c * (1 - x * x);
    out.m[0][1] = x * y * nc + z * s;
    out.m[0][2] = x * z * nc - y * s;
    out.m[1][0] = x * y * nc - z * s;
    out.m[1][1] = y * y + c * (1 - y * y);
    out.m[1][2] = y * z * nc + x * s;
    out.m[2][0] = x * z * nc + y * s;
    out.m[2][1] = y * z * nc - x * s;
    out.m[2][2] = z * z + c * (1 - z * z);
}

void MatrixForScale(double sx, double sy, double sz, Matrix& out) {
    MatrixIdentity(out);
    out.m[0][0] = sx;
    out.m[1][1] = sy;
    out.m[2][2] = sz;
}

void MatrixForTranslation(double tx, double ty, double tz, Matrix& out) {
    MatrixIdentity(out);
    out.t[0] = tx;
    out.t[1] = ty;
    out.t[2] = tz;
}

void MatrixApplyPoint(Vector& p, const Matrix& m) {
    Vector r(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.t[0],
             p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.t[1],
             p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.t[2]);
    p = r;
}

void MatrixApplyDir(Vector& v, const Matrix& m) {
    Vector r(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
             v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
             v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
    v = r;
}

// Pass the inverse of the transform that moves the surface. For a stretch by 2 along x, normal (1,
// 1, 0) becomes (0.5, 1, 0) before normalising, still perpendicular to the stretched tangent (2,
// -1, 0).
void MatrixApplyNormal(Vector& n, const Matrix& m) {
    Vector r(n.x * m.m[0][0] + n.y * m.m[0][1] + n.z * m.m[0][2],
             n.x * m.m[1][0] + n.y * m.m[1][1] + n.z * m.m[1][2],
             n.x * m.m[2][0] + n.y * m.m[2][1] + n.z * m.m[2][2]);
    n = r;
    VecUnit(n);
}

// Returns the direction's length before it is normalised again, the factor from old distances to
// new: with a unit direction and a scale by 2, distance 4 becomes 8.
double MatrixApplyRay(Ray& ray, const Matrix& m) {
    MatrixApplyPoint(ray.origin, m);
    MatrixApplyDir(ray.direction, m);
    return VecUnit(ray.direction);
}
