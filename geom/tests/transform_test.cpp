// Vectors, matrices and transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "geom/matrix.h"
#include "geom/transform.h"
#include "geom/vector.h"
#include "scene/expr.h"

namespace {

constexpr double PI = 3.141592653589793;

void ExpectNear(const Vector& a, const Vector& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectMatrixNear(const Matrix& a, const Matrix& b, double tol = 1e-12) {
    for (int k = 0; k < 12; k++) EXPECT_NEAR(a.EntryValue(k), b.EntryValue(k), tol) << "entry " << k;
}

Matrix FromValues(std::initializer_list<double> v) {
    Matrix m;
    MatrixFromValues(v.begin(), m);
    return m;
}

Vector Point(Vector p, const Matrix& m) {
    MatrixApplyPoint(p, m);
    return p;
}

// A general affine matrix: shear, scale and translation mixed.
const Matrix kGeneral = FromValues({2, 0.5, 0, -1, 3, 0.25, 0.5, 0, 1.5, 4, -2, 7});

TEST(Vector, UnitAndCross) {
    Vector tiny(0, 0, 1e-6);
    EXPECT_EQ(VecUnit(tiny), 0);
    EXPECT_EQ(tiny, Vector(0, 0, 1e-6));
    Vector v(3, 4, 0);
    EXPECT_DOUBLE_EQ(VecUnit(v), 5);
    ExpectNear(v, Vector(0.6, 0.8, 0));

    Vector out;
    VecCrossProduct(Vector(1, 2, 3), Vector(4, 5, 6), out);
    EXPECT_EQ(out, Vector(-3, 6, -3));
    EXPECT_DOUBLE_EQ(VecUnitCross(Vector(2, 0, 0), Vector(0, 3, 0), out), 6);
    EXPECT_EQ(out, Vector(0, 0, 1));
}

TEST(Vector, CoordSysIsOrthonormal) {
    const Vector axes[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0.6, 0, 0.8}, {0.48, 0.6, 0.64}};
    for (Vector a : axes) {
        SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
        Vector x, y;
        VecCoordSys(a, x, y);
        EXPECT_NEAR(Length(x), 1, 1e-12);
        EXPECT_NEAR(Length(y), 1, 1e-12);
        EXPECT_NEAR(Dot(a, x), 0, 1e-12);
        EXPECT_NEAR(Dot(a, y), 0, 1e-12);
        EXPECT_NEAR(Dot(x, y), 0, 1e-12);
        ExpectNear(Cross(a, x), y);
    }
    // Along z the first candidate vanishes and the second is taken.
    Vector x, y;
    VecCoordSys(Vector(0, 0, 1), x, y);
    EXPECT_EQ(x, Vector(1, 0, 0));
    EXPECT_EQ(y, Vector(0, 1, 0));

    testing::internal::CaptureStderr();
    VecCoordSys(Vector(0, 0, 0), x, y);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Warning: VecCoordSys passed degenerate vector.\n"),
              std::string::npos);
    EXPECT_EQ(x, Vector(0, 0, 0));
    // Too short for either candidate: x keeps the second one as it is, and y, too
    // short to normalise, is left as the bare cross product.
    testing::internal::CaptureStderr();
    VecCoordSys(Vector(1e-6, 0, 1e-6), x, y);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(x, Vector(1e-6, 0, -1e-6));
    EXPECT_EQ(y, Cross(Vector(1e-6, 0, 1e-6), Vector(1e-6, 0, -1e-6)));
}

TEST(Vector, RefractDirection) {
    Vector I(0.6, 0, -0.8), N(0, 0, 1), out;
    // Equal indices: straight through.
    EXPECT_EQ(RefractDirection(out, 1.5, 1.5, I, N, 0.8), 0);
    ExpectNear(out, I);
    // Into a denser medium the ray bends toward the normal by Snell's law.
    EXPECT_EQ(RefractDirection(out, 1.0, 1.5, I, N, 0.8), 0);
    EXPECT_NEAR(Length(out), 1, 1e-12);
    EXPECT_NEAR(out.x, 0.6 / 1.5, 1e-12);  // sin(theta_t) = sin(theta_i) / 1.5
    EXPECT_LT(out.z, 0);
    // The same from behind the normal (negative cosine) gives the same answer.
    Vector flipped;
    EXPECT_EQ(RefractDirection(flipped, 1.0, 1.5, I, -N, -0.8), 0);
    ExpectNear(flipped, out);
    // Grazing from the denser side: total internal reflection, out untouched.
    Vector grazing(0.99, 0, -std::sqrt(1 - 0.99 * 0.99));
    Vector keep(7, 7, 7);
    EXPECT_EQ(RefractDirection(keep, 1.5, 1.0, grazing, N, -grazing.z), 1);
    EXPECT_EQ(keep, Vector(7, 7, 7));
}

TEST(Vector, NormalPerturb) {
    Vector n(0, 0, 1);
    NormalPerturb(n, Vector(1, 0, 0), Vector(0, 1, 0), 0.5, 0);
    ExpectNear(n, Vector(-0.5, 0, 1) / std::sqrt(1.25));
    n = Vector(0, 0, 1);
    NormalPerturb(n, Vector(1, 0, 0), Vector(0, 1, 0), 0, 0.5);
    ExpectNear(n, Vector(0, -0.5, 1) / std::sqrt(1.25));
}

TEST(Matrix, ProductOrderAndAliasing) {
    Matrix t, s, ts;
    MatrixForTranslation(1, 0, 0, t);
    MatrixForScale(2, 3, 4, s);
    MatrixProduct(t, s, ts);  // translate first, then scale
    ExpectNear(Point(Vector(1, 1, 1), ts), Vector(4, 3, 4));

    Matrix expected;
    MatrixProduct(kGeneral, ts, expected);
    Matrix a = kGeneral, b = ts;
    MatrixProduct(a, b, a);
    ExpectMatrixNear(a, expected, 0);
    a = kGeneral;
    MatrixProduct(a, b, b);
    ExpectMatrixNear(b, expected, 0);
    Matrix sq;
    MatrixProduct(kGeneral, kGeneral, sq);
    a = kGeneral;
    MatrixProduct(a, a, a);
    ExpectMatrixNear(a, sq, 0);
}

TEST(Matrix, InverseUndoesTheMatrix) {
    Matrix inv, prod, id;
    MatrixIdentity(id);
    MatrixInverse(kGeneral, inv);
    MatrixProduct(kGeneral, inv, prod);
    ExpectMatrixNear(prod, id);
    MatrixProduct(inv, kGeneral, prod);
    ExpectMatrixNear(prod, id);
    ExpectNear(Point(Point(Vector(1, -2, 3), kGeneral), inv), Vector(1, -2, 3));
    Matrix self = kGeneral;
    MatrixInverse(self, self);
    ExpectMatrixNear(self, inv, 0);
}

TEST(MatrixDeathTest, SingularMatrixIsFatal) {
    // Rows 0 and 1 dependent: determinant 0.
    Matrix m = FromValues({1, 2, 3, 2, 4, 6, 0, 0, 1, 5, 5, 5});
    Matrix out;
    EXPECT_EXIT(MatrixInverse(m, out), testing::ExitedWithCode(2), "Fatal error: Singular matrix\\.\n");
    // A determinant just below 1e-10 is singular too; just above is not.
    Matrix small;
    MatrixForScale(1e-4, 1e-4, 0.99e-2, small);
    EXPECT_EXIT(MatrixInverse(small, out), testing::ExitedWithCode(2), "Singular matrix");
    MatrixForScale(1e-4, 1e-4, 1.01e-2, small);
    MatrixInverse(small, out);
    EXPECT_NEAR(out.m[2][2], 1 / 1.01e-2, 1e-9);
}

TEST(Matrix, RotationTurnsCounterClockwise) {
    const struct {
        Vector axis, point, expected;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}},  // the axis is normalised
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        Matrix r;
        MatrixForRotation(c.axis, PI / 2, r);
        ExpectNear(Point(c.point, r), c.expected);
    }
    // About a diagonal: a third of a turn about (1, 1, 1) cycles the axes.
    Matrix r;
    MatrixForRotation(Vector(1, 1, 1), 2 * PI / 3, r);
    ExpectNear(Point(Vector(1, 0, 0), r), Vector(0, 1, 0));

    testing::internal::CaptureStderr();
    MatrixForRotation(Vector(0, 0, 1e-6), 1, r);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: Degenerate rotation axis.\n"),
              std::string::npos);
}

TEST(Matrix, NormalsAndRays) {
    // Squash z by 4: the plane x + z = 0 becomes x + 4z' = 0 (z' = z / 4), whose
    // normal is (1, 0, 4) normalised; the inverse matrix carries normals.
    Matrix f, inv;
    MatrixForScale(1, 1, 0.25, f);
    MatrixInverse(f, inv);
    Vector n(1, 0, 1);
    MatrixApplyNormal(n, inv);
    ExpectNear(n, Vector(1, 0, 4) / std::sqrt(17.0));
    // A shear x' = x + z carries the plane x = 0 onto x' = z', whose normal is
    // (1, 0, -1): only the transpose of the inverse gives it, the inverse itself
    // leaves (1, 0, 0).
    Matrix shear = FromValues({1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0});
    MatrixInverse(shear, inv);
    n = Vector(1, 0, 0);
    MatrixApplyNormal(n, inv);
    ExpectNear(n, Vector(1, 0, -1) / std::sqrt(2.0));

    Ray ray;
    ray.origin = Vector(1, 2, 3);
    ray.direction = Vector(0, 0.6, 0.8);
    Matrix s;
    MatrixForScale(2, 2, 2, s);
    s.t[0] = 10;
    EXPECT_DOUBLE_EQ(MatrixApplyRay(ray, s), 2);
    ExpectNear(ray.origin, Vector(12, 4, 6));
    ExpectNear(ray.direction, Vector(0, 0.6, 0.8));
}

// Builds a transform of a kind from written numbers, as the scene reader does.
Transform* Make(const TfKindOps* kind, std::initializer_list<Expr*> numbers) {
    void* params = kind->createParams ? kind->createParams() : nullptr;
    Transform* t = TfNew(params, kind);
    double* dest[12];
    int n = 0;
    if (kind == TfRotate()) {
        auto* p = static_cast<TfRotateParams*>(params);
        for (double* d : {&p->axis.x, &p->axis.y, &p->axis.z, &p->angle}) dest[n++] = d;
    } else if (kind == TfScale()) {
        auto* p = static_cast<TfScaleParams*>(params);
        for (double* d : {&p->factors.x, &p->factors.y, &p->factors.z}) dest[n++] = d;
    } else if (kind == TfTranslate()) {
        auto* p = static_cast<TfTranslateParams*>(params);
        for (double* d : {&p->offset.x, &p->offset.y, &p->offset.z}) dest[n++] = d;
    } else {
        for (int k = 0; k < 12; k++) dest[n++] = t->forward.Entry(k);
    }
    int i = 0;
    for (Expr* e : numbers) TfBindParam(t, dest[i++], e);
    if (!t->animated) TfUpdate(t);
    return t;
}

Expr* C(double v) { return ExprConstant(v); }

class TransformTest : public testing::Test {
protected:
    void SetUp() override {
        SymbolTableInit();
        SetTime(0);
    }
};

TEST_F(TransformTest, KindsBuildTheirMatrices) {
    Transform* r = Make(TfRotate(), {C(0), C(0), C(1), C(90)});
    ExpectNear(Point(Vector(1, 0, 0), r->forward), Vector(0, 1, 0));
    ExpectNear(Point(Vector(0, 1, 0), r->inverse), Vector(1, 0, 0));
    Transform* s = Make(TfScale(), {C(2), C(4), C(-5)});
    ExpectNear(Point(Vector(1, 1, 1), s->forward), Vector(2, 4, -5));
    ExpectNear(Point(Vector(1, 1, 1), s->inverse), Vector(0.5, 0.25, -0.2));
    Transform* t = Make(TfTranslate(), {C(1), C(2), C(3)});
    ExpectNear(Point(Vector(0, 0, 0), t->forward), Vector(1, 2, 3));
    ExpectNear(Point(Vector(0, 0, 0), t->inverse), Vector(-1, -2, -3));
    Transform* g = Make(TfGeneral(), {C(2), C(0.5), C(0), C(-1), C(3), C(0.25), C(0.5), C(0), C(1.5),
                                      C(4), C(-2), C(7)});
    ExpectMatrixNear(g->forward, kGeneral, 0);
    Matrix inv;
    MatrixInverse(kGeneral, inv);
    ExpectMatrixNear(g->inverse, inv, 0);
    // Nine numbers: the translation stays zero.
    Transform* g9 = Make(TfGeneral(), {C(1), C(0), C(0), C(0), C(2), C(0), C(0), C(0), C(3)});
    ExpectNear(Point(Vector(1, 1, 1), g9->forward), Vector(1, 2, 3));
}

TEST_F(TransformTest, ScaleAtTheToleranceIsAccepted) {
    Transform* s = Make(TfScale(), {C(1e-5), C(1), C(-1e-5)});
    EXPECT_NEAR(s->inverse.m[0][0], 1e5, 1e-6);
    EXPECT_NEAR(s->inverse.m[2][2], -1e5, 1e-6);
}

using TransformDeathTest = TransformTest;

TEST_F(TransformDeathTest, DegenerateScaleIsFatal) {
    EXPECT_EXIT(Make(TfScale(), {C(0.9e-5), C(1), C(1)}), testing::ExitedWithCode(2),
                "Fatal error: Degenerate scale 9e-06 1 1\n");
    EXPECT_EXIT(Make(TfScale(), {C(1), C(-0.9e-5), C(2)}), testing::ExitedWithCode(2),
                "Fatal error: Degenerate scale 1 -9e-06 2\n");
    // An animated scale is checked when it is brought to a time.
    EXPECT_EXIT(
        {
            Transform* s = Make(TfScale(), {SymbolFloat("time"), C(1), C(1)});
            SetTime(0);
            TfAnimate(s);
        },
        testing::ExitedWithCode(2), "Degenerate scale 0 1 1\n");
}

TEST_F(TransformTest, SwapCombineAndAssign) {
    Transform* a = Make(TfGeneral(), {C(2), C(0.5), C(0), C(-1), C(3), C(0.25), C(0.5), C(0), C(1.5),
                                      C(4), C(-2), C(7)});
    Matrix f = a->forward, i = a->inverse;
    TfSwap(a, a);
    ExpectMatrixNear(a->forward, i, 0);
    ExpectMatrixNear(a->inverse, f, 0);
    TfSwap(a, a);
    ExpectMatrixNear(a->forward, f, 0);
    ExpectMatrixNear(a->inverse, i, 0);

    Transform* t = Make(TfTranslate(), {C(1), C(0), C(0)});
    Transform* s = Make(TfScale(), {C(2), C(2), C(2)});
    Transform* into = TfNew(nullptr, TfGeneral());
    TfSwap(t, into);
    ExpectNear(Point(Vector(0, 0, 0), into->forward), Vector(-1, 0, 0));
    TfCombine(t, s, t);  // t first, into t itself
    ExpectNear(Point(Vector(0, 0, 0), t->forward), Vector(2, 0, 0));
    ExpectNear(Point(Vector(2, 0, 0), t->inverse), Vector(0, 0, 0));
    TfAssign(t, into);
    ExpectMatrixNear(into->forward, t->forward, 0);
    ExpectMatrixNear(into->inverse, t->inverse, 0);
    TfIdentity(into);
    ExpectNear(Point(Vector(5, 6, 7), into->forward), Vector(5, 6, 7));
}

TEST_F(TransformTest, StaticChainsCollapse) {
    TfChain chain;
    TfChainAppend(chain, Make(TfTranslate(), {C(1), C(0), C(0)}));
    TfChainAppend(chain, Make(TfRotate(), {C(0), C(0), C(1), C(90)}));
    ASSERT_EQ(chain.first, chain.last);
    EXPECT_EQ(chain.first->next, nullptr);
    EXPECT_EQ(TfChainIsAnimated(chain), 0);
    // Translated to (1, 0, 0) first, then turned onto (0, 1, 0).
    ExpectNear(Point(Vector(0, 0, 0), chain.first->forward), Vector(0, 1, 0));
    ExpectNear(Point(Vector(0, 1, 0), chain.first->inverse), Vector(0, 0, 0));

    TfChain scales;
    for (double f : {2.0, 3.0, -0.5}) TfChainAppend(scales, Make(TfScale(), {C(f), C(f), C(1)}));
    ASSERT_EQ(scales.first, scales.last);
    EXPECT_DOUBLE_EQ(scales.first->forward.m[0][0], -3);
    EXPECT_DOUBLE_EQ(scales.first->forward.m[1][1], -3);
    EXPECT_DOUBLE_EQ(scales.first->inverse.m[0][0], -1.0 / 3);
}

TEST_F(TransformTest, AnimatedChainsKeepTheirElementsInOrder) {
    TfChain chain;
    Transform* t = Make(TfTranslate(), {C(1), C(0), C(0)});
    Transform* r = Make(TfRotate(), {C(0), C(0), C(1), ExprCall({SymbolFloat("time"), C(90)}, ExprMultiply, 0)});
    EXPECT_EQ(r->animated, 1);
    TfChainAppend(chain, t);
    TfChainAppend(chain, r);
    // A static scale after the animated rotation stays a third element; another
    // static one merges into it.
    Transform* s = Make(TfScale(), {C(2), C(2), C(2)});
    TfChainAppend(chain, s);
    TfChainAppend(chain, Make(TfScale(), {C(1.5), C(1.5), C(1.5)}));
    ASSERT_EQ(chain.first, t);
    ASSERT_EQ(t->next, r);
    ASSERT_EQ(r->next, s);
    EXPECT_EQ(chain.last, s);
    EXPECT_EQ(s->prev, r);
    EXPECT_EQ(r->prev, t);
    EXPECT_EQ(TfChainIsAnimated(chain), 1);

    Transform composite;
    SetTime(1);
    TfAnimate(chain.first);
    TfChainCombine(chain.first, &composite);
    // (0,0,0) -> translate (1,0,0) -> turn 90 degrees -> (0,1,0) -> scale 3 -> (0,3,0).
    ExpectNear(Point(Vector(0, 0, 0), composite.forward), Vector(0, 3, 0));
    ExpectNear(Point(Vector(0, 3, 0), composite.inverse), Vector(0, 0, 0));
    SetTime(2);
    TfAnimate(chain.first);
    TfChainCombine(chain.first, &composite);
    ExpectNear(Point(Vector(0, 0, 0), composite.forward), Vector(-3, 0, 0));
    // The static translation was left alone.
    ExpectNear(Point(Vector(0, 0, 0), t->forward), Vector(1, 0, 0));

    // An animated first element alone makes its owner animated too.
    TfChain single;
    TfChainAppend(single, Make(TfTranslate(), {SymbolFloat("time"), C(0), C(0)}));
    EXPECT_EQ(TfChainIsAnimated(single), 1);
}

TEST_F(TransformTest, AxisFrameTransformPlacesTheCanonicalShape) {
    const struct {
        Vector axis;
    } cases[] = {{{0, 0, 1}}, {{0, 0, -1}}, {{1, 0, 0}}, {{0.48, 0.6, 0.64}}, {{0, -0.6, -0.8}}};
    const Vector origin(1, 2, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axis.x << " " << c.axis.y << " " << c.axis.z);
        Transform* t = TfNew(nullptr, TfGeneral());
        AxisFrameTransform(origin, c.axis, 2, 5, t);
        ExpectNear(Point(Vector(0, 0, 0), t->forward), origin);
        ExpectNear(Point(Vector(0, 0, 1), t->forward), origin + 5 * c.axis);
        // A point of the unit rim lands at distance 2 from the axis, in the base plane.
        Vector rim = Point(Vector(1, 0, 0), t->forward) - origin;
        EXPECT_NEAR(Dot(rim, c.axis), 0, 1e-12);
        EXPECT_NEAR(Length(rim), 2, 1e-12);
        ExpectNear(Point(origin + 5 * c.axis, t->inverse), Vector(0, 0, 1));
    }
    // Along +z the rotation is the identity: the matrix is the scale and the move.
    Transform* t = TfNew(nullptr, TfGeneral());
    AxisFrameTransform(origin, Vector(0, 0, 1), 2, 5, t);
    Matrix expected = FromValues({2, 0, 0, 0, 2, 0, 0, 0, 5, 1, 2, 3});
    ExpectMatrixNear(t->forward, expected);
    // Along -z it is a half turn about x: y flips as well as z.
    AxisFrameTransform(Vector(0, 0, 0), Vector(0, 0, -1), 1, 1, t);
    ExpectNear(Point(Vector(0, 1, 0), t->forward), Vector(0, -1, 0));
}

}  // namespace
