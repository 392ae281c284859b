// The affine Matrix: twelve doubles applied to row vectors.
//
// Storage order: the 3x3 linear part row by row, then the translation row.
// A point p maps to p' = p * M + t, that is
//   x' = x m00 + y m10 + z m20 + t0   (and likewise for y', z'),
// so in a product A * B, A is applied first.
#pragma once

#include <cmath>

#include "geom/ray.h"
#include "geom/vector.h"

// A plain record: it starts uninitialised; fill it with one of the Matrix...
// routines below.
struct Matrix {
    double m[3][3];  // linear part, m[row][column]
    double t[3];     // translation row

    // The k-th of the twelve entries in storage order (0..8 linear, 9..11 translation).
    double* Entry(int k) { return k < 9 ? &m[k / 3][k % 3] : &t[k - 9]; }
    double EntryValue(int k) const { return k < 9 ? m[k / 3][k % 3] : t[k - 9]; }
};

// True when all twelve entries are finite numbers.
inline bool MatrixFinite(const Matrix& a) {
    for (int k = 0; k < 12; k++)
        if (!std::isfinite(a.EntryValue(k))) return false;
    return true;
}

void MatrixIdentity(Matrix& m);
void MatrixAssign(const Matrix& from, Matrix& into);
// The twelve values in storage order.
void MatrixFromValues(const double values[12], Matrix& out);
// out = a * b (a applied first). out may be a or b.
void MatrixProduct(const Matrix& a, const Matrix& b, Matrix& out);
// The inverse of an affine matrix; "Singular matrix." (fatal) when |det| < 1e-10.
// out may be m.
void MatrixInverse(const Matrix& m, Matrix& out);
// Rotation by angle (radians) about axis, counter-clockwise looking down the axis
// toward the origin. A degenerate axis warns "Degenerate rotation axis." and is
// used unnormalised.
void MatrixForRotation(const Vector& axis, double angle, Matrix& out);
void MatrixForScale(double sx, double sy, double sz, Matrix& out);
void MatrixForTranslation(double tx, double ty, double tz, Matrix& out);

// p <- p * m, translation included.
void MatrixApplyPoint(Vector& p, const Matrix& m);
// v <- v * m, linear part only.
void MatrixApplyDir(Vector& v, const Matrix& m);
// n <- n * transpose(linear part), normalised. Given the inverse matrix of the
// transform that carried an object, this maps the object's normals correctly.
void MatrixApplyNormal(Vector& n, const Matrix& m);
// Carries the ray's origin and direction through m and renormalises the direction;
// returns the direction's length before normalisation, the factor by which
// distances along the new ray exceed those along the old one.
double MatrixApplyRay(Ray& ray, const Matrix& m);
