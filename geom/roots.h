// Real roots of cubic and quartic polynomials in closed form.
#pragma once

// A value v counts as zero when -ROOT_EPS < v < ROOT_EPS.
constexpr double ROOT_EPS = 1e-9;

// c[0] + c[1] x + c[2] x^2 + c[3] x^3 with c[3] != 0. Writes 1, 2 or 3 real roots
// (a double root once), unsorted, and returns their number.
int CubicRoots(const double c[4], double roots[3]);
// c[0] + ... + c[4] x^4 with c[4] != 0. Writes 0 to 4 real roots, unsorted, and
// returns their number.
int QuarticRoots(const double c[5], double roots[4]);
