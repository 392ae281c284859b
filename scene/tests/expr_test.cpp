/*
 * Checks expression trees built directly through the node functions, without any scene text. A
 * call on constants is folded to a leaf as it is built, unless its function varies with time;
 * other calls stay live and are computed by ExprValue from the global time and frame. Live calls
 * cache their value by time, so a test has to move the clock with SetTime before it can expect a
 * new result. Symbols tie trees together: expressions that use the same symbol share its node, and
 * with it the cached value. Calls that end the run are tried in child processes, by exit status
 * and message.
 */
#include "scene/expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ExprTest : public ::testing::Test {
protected:
    // Time and frame are globals, so both go back to 0 lest a value set by an earlier test be read
    // here.
    void SetUp() override {
        SymbolTableInit();
        SetTime(0);
        SetFrame(0);
    }
};

Expr* Num(double v) { return ExprConstant(v); }
// Goes through ExprCall, so two constant operands fold at once. The 0 says that the operator does
// not vary with time by itself: the result is live only if an operand is.
Expr* Bin(Expr* a, ExprFn fn, Expr* b) { return ExprCall({a, b}, fn, 0); }

TEST_F(ExprTest, ConstantCallsFoldToLeaves) {
    struct Case {
        const char* what;
        Expr* expr;
        double value;
    };
    Expr* pi = SymbolFloat("pi");
    // Folding happens while this table is filled; the loop below only inspects the results.
    // Remainder cuts its operands to integers first, so 7.9 % 3 is 7 % 3 = 1, and the sign follows
    // the dividend: -7 % 3 is -1. The pair -2147483648 and -1 is listed because its quotient does
    // not fit a 32-bit int; the remainder must still be 0.
    const Case cases[] = {
        {"1 + 2 * 3", Bin(Num(1), ExprAdd, Bin(Num(2), ExprMultiply, Num(3))), 7},
        {"7 % 2", Bin(Num(7), ExprRemainder, Num(2)), 1},
        {"-7 % 2", Bin(ExprCall({Num(7)}, ExprNegate, 0), ExprRemainder, Num(2)), -1},
        {"7.9 % 3", Bin(Num(7.9), ExprRemainder, Num(3)), 1},
        {"-7 % 3", Bin(Num(-7), ExprRemainder, Num(3)), -1},
        {"-2147483648 % -1", Bin(Num(-2147483648.0), ExprRemainder, Num(-1)), 0},
        {"2 ^ 10", Bin(Num(2), ExprPower, Num(10)), 1024},
        {"9 / 2 - 1", Bin(Bin(Num(9), ExprDivide, Num(2)), ExprSubtract, Num(1)), 3.5},
        {"hypot(3, 4)", ExprCallNamed("hypot", {Num(3), Num(4)}), 5},
        {"pi * 2", Bin(pi, ExprMultiply, Num(2)), 6.283184},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No arguments left means the call became a leaf.
        EXPECT_EQ(c.expr->nargs, 0);
        EXPECT_EQ(c.expr->timevar, 0);
        EXPECT_EQ(c.expr->permanent, 0);
        EXPECT_DOUBLE_EQ(ExprValue(c.expr), c.value);
    }
    // Folding released its operands but not the symbol's own node.
    EXPECT_EQ(SymbolFloat("pi"), pi);
    EXPECT_EQ(pi->value, 3.141592);
}

TEST_F(ExprTest, SineOfHalfPiShowsTheShortConstant) {
    Expr* e = ExprCallNamed("sin", {Bin(SymbolFloat("pi"), ExprDivide, Num(2))});
    double v = ExprValue(e);
    EXPECT_NE(v, 1.0);
    // The symbol pi is 3.141592, about 6.54e-7 short, so half of it misses the top of the sine by
    // d = 3.27e-7. The sine is then lower than 1 by about d * d / 2 = 5.3e-14. A more exact pi
    // would break this check.
    EXPECT_NEAR(1 - v, 5.3e-14, 0.1e-14);
    EXPECT_DOUBLE_EQ(SymbolFloat("dtor")->value, 0.017453);
    EXPECT_DOUBLE_EQ(SymbolFloat("rtod")->value, 57.29578);
}

TEST_F(ExprTest, TimeDependentExpressionIsCachedByTime) {
    Expr* e = Bin(SymbolFloat("time"), ExprMultiply, Num(2));
    EXPECT_EQ(e->timevar, 1);
    EXPECT_EQ(e->nargs, 2);
    SetTime(0.5);
    EXPECT_DOUBLE_EQ(ExprValue(e), 1);
    // A fresh evaluation would give 1.00001, which EXPECT_DOUBLE_EQ tells apart from the cached 1.
    SetTime(0.5 + 5e-6);
    EXPECT_DOUBLE_EQ(ExprValue(e), 1);  // within 1e-5 of the cached time
    SetTime(0.6);
    EXPECT_DOUBLE_EQ(ExprValue(e), 1.2);
    EXPECT_DOUBLE_EQ(ExprCurrentTime(), 0.6);
}

TEST_F(ExprTest, LinearStaysLiveAndInterpolates) {
    // The arguments are start time, start value, end time, end value. At 0.25 the ramp gives 10 +
    // 0.25 * (20 - 10) = 12.5, and outside its times it holds the nearer end value. The step has
    // equal times, so it jumps: 5 up to and including time 2, then 7.
    Expr* ramp = ExprCallNamed("linear", {Num(0), Num(10), Num(1), Num(20)});
    Expr* step = ExprCallNamed("linear", {Num(2), Num(5), Num(2), Num(7)});
    // Live although all four arguments are constants, because the result depends on the current
    // time; folding would freeze it.
    EXPECT_EQ(ramp->timevar, 1);
    EXPECT_EQ(ramp->nargs, 4);
    const struct {
        Expr* expr;
        double time, value;
    } cases[] = {
        {ramp, -1, 10}, {ramp, 0.25, 12.5}, {ramp, 3, 20}, {ramp, 0, 10}, {ramp, 1, 20},
        {step, 2, 5},   {step, 1, 5},       {step, 2.5, 7},
    };
    for (const auto& c : cases) {
        SetTime(c.time);
        EXPECT_DOUBLE_EQ(ExprValue(c.expr), c.value) << "at time " << c.time;
    }
}

TEST_F(ExprTest, FrameExpressionRefreshesOnlyWhenTimeMoves) {
    // Makes x another name for the node of frame, marked as varying with time by the 1, so that
    // the sum below stays live.
    SymbolDefine("x", SYM_FLOAT, SymbolFloat("frame"), nullptr, 1, 0);
    Expr* e = Bin(SymbolFloat("x"), ExprAdd, Num(0.5));
    SetTime(1);
    SetFrame(3);
    EXPECT_DOUBLE_EQ(ExprValue(e), 3.5);
    // Only the time decides whether the sum is computed again, so a new frame shows up in it only
    // once the time has moved too.
    SetFrame(4);
    EXPECT_DOUBLE_EQ(ExprValue(e), 3.5);  // same time: the cached value
    SetTime(2);
    EXPECT_DOUBLE_EQ(ExprValue(e), 4.5);
    // The symbol's leaf itself always holds the current frame.
    EXPECT_DOUBLE_EQ(ExprValue(SymbolFloat("x")), 4);
}

// A global, because an expression function is a plain function pointer and cannot carry state of
// its own.
int countCalls = 0;
double Counted(const double* a) {
    countCalls++;
    return a[0] * 10;
}

TEST_F(ExprTest, SharedSymbolNodeIsEvaluatedOncePerTime) {
    SymbolDefine("count", SYM_FUNCTION, nullptr, Counted, 0, 1);
    Expr* z = ExprCallNamed("count", {SymbolFloat("time")});
    // Hands the node to the symbol table, which marks it permanent; both a and b below then hold
    // this same node as an operand.
    SymbolDefine("z", SYM_FLOAT, z, nullptr, z->timevar, 0);
    EXPECT_EQ(z->permanent, 1);
    Expr* a = Bin(SymbolFloat("z"), ExprAdd, Num(1));
    Expr* b = Bin(SymbolFloat("z"), ExprMultiply, Num(2));
    countCalls = 0;
    SetTime(0.25);
    EXPECT_DOUBLE_EQ(ExprValue(a), 3.5);
    EXPECT_DOUBLE_EQ(ExprValue(b), 5);
    // At 0.25 the shared node is 2.5, giving 2.5 + 1 and 2.5 * 2. The second expression takes it
    // from the cache, hence one call for two values. The next round asks in the opposite order to
    // show that it does not matter which user comes first.
    EXPECT_EQ(countCalls, 1);
    SetTime(0.5);
    EXPECT_DOUBLE_EQ(ExprValue(b), 10);
    EXPECT_DOUBLE_EQ(ExprValue(a), 6);
    EXPECT_EQ(countCalls, 2);
    // Releasing a user of the symbol leaves the symbol's node alone.
    ExprFree(a);
    ExprFree(z);
    EXPECT_DOUBLE_EQ(ExprValue(b), 10);
}

std::vector<double> order;
// Logs and returns the second argument. The first is there to receive the time, which keeps the
// call live; with constants alone it would be folded, and logged, while the tree is built.
double Record(const double* a) {
    order.push_back(a[1]);
    return a[1];
}

TEST_F(ExprTest, ArgumentsAreEvaluatedLastFirstAndPassedInWrittenOrder) {
    SymbolDefine("rec", SYM_FUNCTION, nullptr, Record, 0, 2);
    Expr* t = SymbolFloat("time");
    Expr* e = ExprCall({ExprCallNamed("rec", {t, Num(1)}), ExprCallNamed("rec", {t, Num(2)}),
                        ExprCallNamed("rec", {t, Num(3)})},
                       [](const double* a) { return a[0] * 100 + a[1] * 10 + a[2]; }, 0);
    order.clear();
    SetTime(1);
    // 1 * 100 + 2 * 10 + 3: the function sees its arguments as written, although the log shows the
    // third was computed first.
    EXPECT_DOUBLE_EQ(ExprValue(e), 123);
    EXPECT_EQ(order, (std::vector<double>{3, 2, 1}));
}

TEST_F(ExprTest, TimeVaryingFunctionKeepsConstantCallLive) {
    double (*tick)(const double*) = [](const double* a) { return a[0] + ExprCurrentTime(); };
    // The 1 after the function marks it as varying with time. With 0 there, the call on a constant
    // would be folded to its value at the time of building.
    SymbolDefine("tick", SYM_FUNCTION, nullptr, tick, 1, 1);
    Expr* e = ExprCallNamed("tick", {Num(1)});
    EXPECT_EQ(e->timevar, 1);
    SetTime(2);
    EXPECT_DOUBLE_EQ(ExprValue(e), 3);
}

TEST_F(ExprTest, LongOperatorChainIsEvaluatedAtEveryTime) {
    // "time + 1 + 1 + ..." written out: each operator takes the chain so far as
    // its first operand, so the tree is as deep as the chain is long.
    const int length = 500000;
    Expr* e = SymbolFloat("time");
    // Evaluation that recursed once per operator would need half a million nested calls here and
    // could exhaust the stack.
    for (int i = 0; i < length; i++) e = Bin(e, ExprAdd, Num(1));
    SetTime(0.5);
    EXPECT_DOUBLE_EQ(ExprValue(e), length + 0.5);
    // The new time makes every cached value in the chain stale, so the whole depth is computed a
    // second time.
    SetTime(2);
    EXPECT_DOUBLE_EQ(ExprValue(e), length + 2);
}

using ExprDeathTest = ExprTest;

// gtest runs suites whose name ends in DeathTest ahead of the others. Each row runs in a child
// process, so a failed redefinition cannot disturb the table of this one. The messages are regular
// expressions searched for in standard error, hence the escaped signs and the missing program
// prefix. Errors exit with 1, fatal errors with 2.
TEST_F(ExprDeathTest, ErrorsEndTheRunWithTheirMessage) {
    struct Case {
        const char* what;
        void (*run)();
        int status;
        const char* message;
    };
    // The remainder rows follow from cutting to integers: a divisor of 0.5 becomes 0, and 1e10
    // does not fit an int.
    const Case cases[] = {
        {"redefine pi", [] { SymbolDefine("pi", SYM_FLOAT, ExprConstant(3), nullptr, 0, 0); }, 1,
         "Error: Symbol pi redefined\\.\n"},
        {"redefine sin", [] { SymbolDefine("sin", SYM_FLOAT, ExprConstant(3), nullptr, 0, 0); }, 1,
         "Error: Symbol sin redefined\\.\n"},
        {"undefined float", [] { SymbolFloat("foo"); }, 2, "Fatal error: Symbol foo not defined!\n"},
        {"undefined function", [] { SymbolFunction("foo"); }, 2,
         "Fatal error: Symbol foo not defined!\n"},
        {"function as value", [] { SymbolFloat("sin"); }, 2,
         "Fatal error: Symbol sin is not a float expression!\n"},
        {"value as function", [] { SymbolFunction("pi"); }, 2,
         "Fatal error: Symbol pi is not a built in function!\n"},
        {"names are case-sensitive", [] { SymbolFloat("PI"); }, 2,
         "Fatal error: Symbol PI not defined!\n"},
        {"too few arguments", [] { ExprCallNamed("hypot", {ExprConstant(1)}); }, 2,
         "Fatal error: Function hypot takes 2 argument\\(s\\)\\.\n"},
        {"too many arguments", [] { ExprCallNamed("sin", {ExprConstant(1), ExprConstant(2)}); },
         2, "Fatal error: Function sin takes 1 argument\\(s\\)\\.\n"},
        {"remainder by zero", [] { Bin(Num(7), ExprRemainder, Num(0.5)); }, 2,
         "Fatal error: Integer remainder by zero\\.\n"},
        {"remainder out of range", [] { Bin(Num(1e10), ExprRemainder, Num(3)); }, 2,
         "Fatal error: Integer remainder of 1e\\+10 out of range\\.\n"},
        {"remainder of NaN", [] { Bin(Num(NAN), ExprRemainder, Num(3)); }, 2,
         "Fatal error: Integer remainder of .*out of range\\.\n"},
        {"six arguments", [] {
             Expr* a[6] = {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)};
             ExprCall(6, a, ExprAdd, 0);
         }, 2, "Fatal error: Expression with > 5 args\\?\n"},
        {"six arguments at evaluation", [] {
             Expr* e = ExprCall({SymbolFloat("time")}, ExprNegate, 0);
             // Building a call with six arguments is refused already, so the count is forced
             // afterwards to reach the check in the evaluation. The operand is time, since a
             // folded call would be a leaf, and the new time keeps a cached value from being
             // returned.
             e->nargs = 6;
             SetTime(3);
             ExprValue(e);
         }, 2, "Fatal error: Expression with > 5 args\\?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(c.status), c.message);
    }
}

}  // namespace
