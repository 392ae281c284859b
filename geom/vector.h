// Vector and Color: the small value types every subsystem passes around, and the
// vector operations of the geometry code.
#pragma once

#include <cmath>

// A length or factor whose magnitude is below EPSILON counts as zero; it is also
// the distance by which secondary rays start past a surface and by which bounding
// boxes are padded.
constexpr double EPSILON = 1e-5;
// The distance that stands for "no hit so far" and for infinite extent.
constexpr double HUGE_DIST = 1e14;

struct Vector {
    double x = 0, y = 0, z = 0;

    constexpr Vector() = default;
    constexpr Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector operator-() const { return {-x, -y, -z}; }
    constexpr Vector operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vector operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vector& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vector&) const = default;

    // Component by axis number: 0 x, 1 y, 2 z.
    constexpr double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    constexpr double& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
};

constexpr Vector operator*(double s, const Vector& v) { return v * s; }
constexpr double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Length(const Vector& v) { return std::sqrt(Dot(v, v)); }
// True when every component is a finite number (no NaN, no infinity).
inline bool VecFinite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
constexpr Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Normalises v in place and returns its former length. A vector shorter than
// EPSILON is left unchanged and 0 is returned: callers test for that. Inline:
// it is on every ray's path (eye, mirror and light directions).
inline double VecUnit(Vector& v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (std::fabs(len) < EPSILON) return 0;
    v.x /= len;
    v.y /= len;
    v.z /= len;
    return len;
}
// out = a x b.
void VecCrossProduct(const Vector& a, const Vector& b, Vector& out);
// out = a x b, normalised; returns what VecUnit returned.
double VecUnitCross(const Vector& a, const Vector& b, Vector& out);
// Two unit vectors x and y perpendicular to the unit vector a (and to each other).
// Warns "VecCoordSys passed degenerate vector." when a has no usable perpendicular.
void VecCoordSys(const Vector& a, Vector& x, Vector& y);
// The refracted direction of I at a surface with normal N by Snell's law, going
// from index `from` to index `to`; cos is the cosine between -I and N (a negative
// cos flips N). Returns 1 on total internal reflection (out untouched), else 0.
int RefractDirection(Vector& out, double from, double to, const Vector& I, const Vector& N,
                     double cos);
// Bump mapping: n <- n + fu (n x b) - fv (n x a), normalised when not degenerate;
// a and b are the surface derivatives along u and v.
void NormalPerturb(Vector& n, const Vector& a, const Vector& b, double fu, double fv);

// Colour channels are nominally in [0, 1] but are never clamped while shading;
// products of colours are per channel.
struct Color {
    double r = 0, g = 0, b = 0;

    constexpr Color() = default;
    constexpr Color(double r_, double g_, double b_) : r(r_), g(g_), b(b_) {}

    constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b}; }
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr Color operator*(double s) const { return {r * s, g * s, b * s}; }
    constexpr Color& operator+=(const Color& o) { r += o.r; g += o.g; b += o.b; return *this; }
    constexpr Color& operator*=(const Color& o) { r *= o.r; g *= o.g; b *= o.b; return *this; }
    constexpr Color& operator*=(double s) { r *= s; g *= s; b *= s; return *this; }
    constexpr bool operator==(const Color&) const = default;
};

constexpr Color operator*(double s, const Color& c) { return c * s; }
// True when every channel is a finite number.
inline bool ColorFinite(const Color& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}
