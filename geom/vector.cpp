/*
 * Derives perpendicular axes, refracted directions and perturbed normals from the header's inline
 * operations.
 */
#include "geom/vector.h"

#include "render/messages.h"

void VecCrossProduct(const Vector& a, const Vector& b, Vector& out) { out = Cross(a, b); }

double VecUnitCross(const Vector& a, const Vector& b, Vector& out) {
    out = Cross(a, b);
    return VecUnit(out);
}

void VecCoordSys(const Vector& a, Vector& x, Vector& y) {
    x = Vector(-a.y, a.x, 0);
    // Zero when a lies along z: (0, 0, 1) takes the fallback, giving x = (1, 0, 0) and y = (0, 1,
    // 0).
    if (VecUnit(x) == 0) {
        x = Vector(a.z, 0, -a.x);
        if (VecUnit(x) == 0) ReportMessage(MSG_WARNING, "VecCoordSys passed degenerate vector.\n");
    }
    y = Cross(a, x);
    VecUnit(y);
}

int RefractDirection(Vector& out, double from, double to, const Vector& I, const Vector& N,
                     double cos) {
    Vector n = N;
    if (cos < 0) {
        n = -n;
        cos = -cos;
    }
    double eta = from / to;
    // Squared cosine of the refracted angle: from 1.5 to 1 with cos 0.5 it is -0.6875, so no ray
    // passes.
    double k = 1 - (1 - cos * cos) * eta * eta;
    if (k < 0) return 1;
    out = eta * I + (eta * cos - std::sqrt(k)) * n;
    return 0;
}

void NormalPerturb(Vector& n, const Vector& a, const Vector& b, double fu, double fv) {
    // Both products need n as it was before the update.
    Vector nb = Cross(n, b);
    Vector na = Cross(n, a);
    n = n + fu * nb - fv * na;
    VecUnit(n);
}
