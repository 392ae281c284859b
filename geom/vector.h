// Vector and Color: the small value types every subsystem passes around.
#pragma once

#include <cmath>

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
};

constexpr Vector operator*(double s, const Vector& v) { return v * s; }
constexpr double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Length(const Vector& v) { return std::sqrt(Dot(v, v)); }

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
