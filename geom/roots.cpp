/*
 * Finds real roots by dividing out the leading coefficient, shifting the variable so the
 * second-highest term vanishes, solving what remains and undoing the shift at the end. The quartic
 * solver leans on the cubic one, either for the factor left beside a zero root or for a resolvent
 * root that splits it into two quadratics.
 */
#include "geom/roots.h"

#include <cmath>

namespace {

bool IsZero(double v) { return v > -ROOT_EPS && v < ROOT_EPS; }

}  // namespace

int CubicRoots(const double c[4], double roots[3]) {
    double a = c[2] / c[3], b = c[1] / c[3], k = c[0] / c[3];
    double sqA = a * a;
    double p = (-sqA / 3 + b) / 3;
    double q = (2.0 / 27 * a * sqA - a * b / 3 + k) / 2;
    double cubeP = p * p * p;
    double d = q * q + cubeP;
    int n;
    if (IsZero(d)) {
        if (IsZero(q)) {
            roots[0] = 0;
            n = 1;
        } else {
            // A double root: x^3 - 3x + 2 gives p = -1, q = 1, d = 0, so u = -1 and the roots are
            // -2 and 1.
            double u = std::cbrt(-q);
            roots[0] = 2 * u;
            roots[1] = -u;
            n = 2;
        }
    } else if (d < 0) {
        // d < 0 forces p < 0 and q * q < -cubeP, so both square roots are real and the acos
        // argument stays within [-1, 1].
        double phi = std::acos(-q / std::sqrt(-cubeP)) / 3;
        double t = 2 * std::sqrt(-p);
        roots[0] = t * std::cos(phi);
        roots[1] = -t * std::cos(phi + 1.0471975511965976);
        roots[2] = -t * std::cos(phi - 1.0471975511965976);
        n = 3;
    } else {
        double s = std::sqrt(d);
        double u = std::cbrt(s - q);
        double v = -std::cbrt(s + q);
        roots[0] = u + v;
        n = 1;
    }
    double shift = a / 3;
    for (int i = 0; i < n; i++) roots[i] -= shift;
    return n;
}

int QuarticRoots(const double c[5], double roots[4]) {
    double a = c[3] / c[4], b = c[2] / c[4], k = c[1] / c[4], e = c[0] / c[4];
    double sqA = a * a;
    double p = -3.0 / 8 * sqA + b;
    double q = 1.0 / 8 * sqA * a - 1.0 / 2 * a * b + k;
    double r = -0.01171875 * sqA * sqA + 1.0 / 16 * sqA * b - 1.0 / 4 * a * k + e;
    int n;
    if (IsZero(r)) {
        // With no constant term y factors out, leaving y^3 + p y + q, whose roots take at most
        // three of the four slots.
        double cubic[4] = {q, p, 0, 1};
        n = CubicRoots(cubic, roots);
        roots[n++] = 0;
    } else {
        double resolvent[4] = {1.0 / 2 * r * p - 1.0 / 8 * q * q, -r, -1.0 / 2 * p, 1};
        double z3[3];
        CubicRoots(resolvent, z3);
        // CubicRoots writes at least one root, so z3[0] is set.
        double z = z3[0];
        double u = z * z - r;
        double v = 2 * z - p;
        if (IsZero(u)) {
            u = 0;
        } else if (u > 0) {
            u = std::sqrt(u);
        } else {
            return 0;
        }
        if (IsZero(v)) {
            v = 0;
        } else if (v > 0) {
            v = std::sqrt(v);
        } else {
            return 0;
        }
        // The sign of v follows q so that the product's linear term, 2uv in size, matches it. For
        // x^4 - 5x^2 + 4, z = 2, u = 0 and v = 3 give y^2 + 3y + 2 and y^2 - 3y + 2, hence -1, -2,
        // 2, 1.
        n = 0;
        // y^2 + b y + k for the two quadratics the quartic factors into.
        double quads[2][2] = {{q < 0 ? -v : v, z - u}, {q < 0 ? v : -v, z + u}};
        for (const auto& quad : quads) {
            double half = quad[0] / 2;
            double delta = half * half - quad[1];
            // A delta rounded slightly below zero still yields its double root, written once.
            if (IsZero(delta)) {
                roots[n++] = -half;
            } else if (delta > 0) {
                double s = std::sqrt(delta);
                roots[n++] = s - half;
                roots[n++] = -s - half;
            }
        }
    }
    double shift = a / 4;
    for (int i = 0; i < n; i++) roots[i] -= shift;
    return n;
}
