/*
 * Checks CubicRoots and QuarticRoots against polynomials with hand-written roots and against a
 * bisection solver on 3000 random ones. Coefficients run from the constant term up, so four of
 * them mean a cubic and five a quartic. Solve picks the solver and ExpectRoots compares sorted
 * copies, so the order of the roots matters only where a test looks at it directly.
 */
#include "geom/roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Roots = std::vector<double>;

// c must hold 4 or 5 coefficients, since every size but 4 is taken for a quartic. The root count
// may not exceed the degree, which is size - 1.
Roots Solve(const std::vector<double>& c) {
    double r[4];
    int n = c.size() == 4 ? CubicRoots(c.data(), r) : QuarticRoots(c.data(), r);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, static_cast<int>(c.size()) - 1);
    return Roots(r, r + n);
}

Roots Sorted(Roots r) {
    std::sort(r.begin(), r.end());
    return r;
}

void ExpectRoots(const Roots& got, const Roots& want, double tol) {
    // A size mismatch returns from here, so the loop below never indexes past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    Roots g = Sorted(got), w = Sorted(want);
    for (size_t i = 0; i < g.size(); i++) EXPECT_NEAR(g[i], w[i], tol) << "root " << i;
}

TEST(Roots, KnownPolynomials) {
    const struct {
        const char* what;
        std::vector<double> coefficients;  // constant term first
        // A repeated root is listed once here: x^3 expects {0}.
        Roots roots;
    } cases[] = {
        {"(x-1)(x-2)(x-3)", {-6, 11, -6, 1}, {1, 2, 3}},
        {"2(x-1)(x-2)(x-3)", {-12, 22, -12, 2}, {1, 2, 3}},
        {"x^3", {0, 0, 0, 1}, {0}},
        {"(x-1)^2 (x+2)", {2, -3, 0, 1}, {-2, 1}},
        {"(x-1)(x^2+1)", {-1, 1, -1, 1}, {1}},
        {"x^4 - 5x^2 + 4", {4, 0, -5, 0, 1}, {-2, -1, 1, 2}},
        {"x^4 + 1", {1, 0, 0, 0, 1}, {}},
        {"x^4 - 1", {-1, 0, 0, 0, 1}, {-1, 1}},
        {"(x-1)(x-2)(x-3)(x-4)", {24, -50, 35, -10, 1}, {1, 2, 3, 4}},
        {"-(x+1)(x-0.5)(x^2+4)", {2, -2, -3.5, -0.5, -1}, {-1, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRoots(Solve(c.coefficients), c.roots, 1e-9);
    }
}

TEST(Roots, QuarticWithoutConstantTermAppendsZeroLast) {
    // x^4 - x^2: the depressed quartic has r = 0, so the cubic's roots come first.
    Roots r = Solve({0, 0, -1, 0, 1});
    // Zero counts twice: x^4 - x^2 = x(x^3 - x), where the cubic gives -1, 0, 1 and the factor x
    // adds another 0.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r.back(), 0);
    ExpectRoots(r, {-1, 0, 0, 1}, 1e-12);
}

// ---- A numeric reference ----

double Eval(const std::vector<double>& c, double x) {
    double v = 0;
    // Horner's scheme from the highest coefficient down; i is compared before it is decremented,
    // so the unsigned index stops after 0.
    for (size_t i = c.size(); i-- > 0;) v = v * x + c[i];
    return v;
}

// The distinct real roots of c in [lo, hi]: bisection between consecutive real
// roots of the derivative, where the polynomial is monotonic.
Roots NumericRoots(const std::vector<double>& c, double lo, double hi) {
    size_t n = c.size() - 1;
    // The recursion ends here, one derivative per level. The leading coefficient must not be zero.
    if (n == 1) {
        double x = -c[0] / c[1];
        return x >= lo && x <= hi ? Roots{x} : Roots{};
    }
    std::vector<double> d(n);
    for (size_t i = 1; i <= n; i++) d[i - 1] = c[i] * static_cast<double>(i);
    Roots edges = NumericRoots(d, lo, hi);
    edges.insert(edges.begin(), lo);
    edges.push_back(hi);
    Roots roots;
    for (size_t i = 0; i + 1 < edges.size(); i++) {
        double a = edges[i], b = edges[i + 1];
        double fa = Eval(c, a), fb = Eval(c, b);
        // No sign change means no crossing. A double root only touches zero and can be missed, so
        // callers need simple roots.
        if ((fa < 0) == (fb < 0)) continue;
        for (int k = 0; k < 200; k++) {
            double m = (a + b) / 2;
            if ((Eval(c, m) < 0) == (fa < 0)) a = m; else b = m;
        }
        roots.push_back((a + b) / 2);
    }
    return roots;
}

std::vector<double> Multiply(const std::vector<double>& p, const std::vector<double>& q) {
    std::vector<double> r(p.size() + q.size() - 1, 0);
    for (size_t i = 0; i < p.size(); i++)
        for (size_t j = 0; j < q.size(); j++) r[i + j] += p[i] * q[j];
    return r;
}

TEST(Roots, AgreeWithNumericRootsOnRandomPolynomials) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> place(-5, 5), spread(0.5, 3), lead(0.5, 3);
    for (int trial = 0; trial < 3000; trial++) {
        int degree = 3 + trial % 2;
        // Complex roots come in pairs, so a cubic gets 3 or 1 real roots and a quartic 4, 2 or 0.
        int real = degree - 2 * static_cast<int>(gen() % (degree / 2 + 1));
        // Real roots at least 0.3 apart, so each is simple and well conditioned.
        Roots wanted;
        while (static_cast<int>(wanted.size()) < real) {
            double x = place(gen);
            bool apart = std::all_of(wanted.begin(), wanted.end(),
                                     [&](double w) { return std::fabs(w - x) > 0.3; });
            if (apart) wanted.push_back(x);
        }
        // The product starts as the leading coefficient alone; the factors below are monic and
        // leave it unchanged.
        std::vector<double> c{gen() % 2 ? lead(gen) : -lead(gen)};
        for (double x : wanted) c = Multiply(c, {-x, 1});
        for (int k = real; k < degree; k += 2) {
            double re = place(gen), im = spread(gen);  // roots re +- i im
            c = Multiply(c, {re * re + im * im, -2 * re, 1});
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        Roots reference = NumericRoots(c, -50, 50);
        // The count is checked against the chosen roots before the reference is used to judge the
        // solver.
        ASSERT_EQ(reference.size(), wanted.size());
        ExpectRoots(Solve(c), reference, 1e-6);
    }
}

}  // namespace
