// A reference model of CSG solids made of spheres, for the tests: a solid as the
// set of intervals of a ray that lie inside it, combined by plain set operations.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geom/vector.h"

namespace csgref {

enum Op { BOX = -2, SPHERE = -1, UNION = 0, INTERSECTION = 1, DIFFERENCE = 2 };

struct Node {
    int op = SPHERE;
    double radius = 0;
    Vector center;            // a box: its low corner
    const Node* a = nullptr;  // operands of a combination (a minus b for a difference)
    const Node* b = nullptr;
    Vector high = Vector(0, 0, 0);  // a box: its high corner
};

// Sorted, disjoint open intervals of the ray origin + t direction (unit) inside.
using Intervals = std::vector<std::pair<double, double>>;

inline Intervals Inside(const Node& n, const Vector& o, const Vector& d) {
    if (n.op == BOX) {
        double t0 = -1e300, t1 = 1e300;
        const double lo[3] = {n.center.x, n.center.y, n.center.z};
        const double hi[3] = {n.high.x, n.high.y, n.high.z};
        const double oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
        for (int a = 0; a < 3; ++a) {
            if (dd[a] == 0) {
                if (oo[a] <= lo[a] || oo[a] >= hi[a]) return {};
                continue;
            }
            double u = (lo[a] - oo[a]) / dd[a], v = (hi[a] - oo[a]) / dd[a];
            if (u > v) std::swap(u, v);
            t0 = std::max(t0, u);
            t1 = std::min(t1, v);
        }
        if (!(t0 < t1)) return {};
        return {{t0, t1}};
    }
    if (n.op == SPHERE) {
        const Vector oc = o - n.center;
        const double b = Dot(oc, d), c = Dot(oc, oc) - n.radius * n.radius;
        const double disc = b * b - c;
        if (disc <= 0) return {};
        return {{-b - std::sqrt(disc), -b + std::sqrt(disc)}};
    }
    const Intervals a = Inside(*n.a, o, d), b = Inside(*n.b, o, d);
    std::vector<double> cuts;
    for (auto& i : a) cuts.insert(cuts.end(), {i.first, i.second});
    for (auto& i : b) cuts.insert(cuts.end(), {i.first, i.second});
    std::sort(cuts.begin(), cuts.end());
    auto in = [](const Intervals& s, double t) {
        for (auto& i : s)
            if (t > i.first && t < i.second) return true;
        return false;
    };
    Intervals out;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double mid = (cuts[k] + cuts[k + 1]) / 2;
        const bool ia = in(a, mid), ib = in(b, mid);
        const bool v = n.op == UNION ? ia || ib : n.op == INTERSECTION ? ia && ib : ia && !ib;
        if (!v) continue;
        if (!out.empty() && out.back().second == cuts[k])
            out.back().second = cuts[k + 1];
        else
            out.push_back({cuts[k], cuts[k + 1]});
    }
    return out;
}

// The first boundary of the solid beyond nearLimit: its distance (HUGE when
// none) and whether the ray enters the solid there.
struct Boundary {
    double t = 1e300;
    bool entering = false;
    bool found() const { return t < 1e299; }
};
inline Boundary FirstBoundary(const Node& n, const Vector& o, const Vector& d, double nearLimit) {
    for (auto& i : Inside(n, o, d)) {
        if (i.first > nearLimit) return {i.first, true};
        if (i.second > nearLimit) return {i.second, false};
    }
    return {};
}

}  // namespace csgref
