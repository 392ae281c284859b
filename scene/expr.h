// Expressions over named symbols and built-in functions, and the animation clock.
//
// Numbers in a scene may be written as expressions. Everything that does not
// depend on the animation time is folded to a constant leaf while the scene is
// read; the rest stays a live tree, re-evaluated by ExprValue whenever the time
// changes (the result of each node is cached and keyed by the time alone).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// The most arguments an operation node may have.
constexpr int EXPR_MAX_ARGS = 5;

// Every function of an expression takes its argument values in written order as
// an array. Evaluation always passes an array of EXPR_MAX_ARGS entries (unused
// ones zero), so a function never reads outside it whatever its arity, followed
// by one more: the animation time the expression is evaluated at (args[EXPR_ARG_TIME]),
// for the functions whose result depends on the time by itself.
using ExprFn = double (*)(const double* args);
constexpr int EXPR_ARG_TIME = EXPR_MAX_ARGS;

// One node of an expression tree (one heap record per node).
struct Expr {
    int16_t type = 0;       // 0: a float expression (the only kind)
    int16_t timevar = 0;    // 1 when the value depends on the animation time
    int16_t permanent = 0;  // 1 when the node is a symbol's value: never released
    int16_t nargs = 0;      // 0 for a leaf, 1..5 for an operation
    double value = 0;       // a leaf's value, or an operation's last result
    double lasttime = -1e14;  // the time at which value was last computed
    ExprFn fn = nullptr;    // the operation; none for a leaf
    Expr** args = nullptr;  // the nargs operands in written order
};

enum SymbolKind : int {
    SYM_FLOAT = 0,     // a named expression
    SYM_FUNCTION = 1,  // a built-in function
};

// One entry of the symbol table: a singly linked list, most recent first.
struct Symbol {
    std::string name;
    Expr* expr = nullptr;  // SYM_FLOAT: the symbol's expression
    ExprFn fn = nullptr;   // SYM_FUNCTION: the function
    int kind = SYM_FLOAT;
    int timevar = 0;       // float: copied from the expression; function: its result
                           // depends on the time by itself
    int nargs = 0;         // arguments a function takes (0 for float symbols)
    Symbol* next = nullptr;
};

// Starts a fresh symbol table holding the built-ins (pi, dtor, rtod, cos, sin,
// tan, sqrt, acos, asin, atan, hypot, time, frame, linear) and makes its time and
// frame symbols the ones SetTime and SetFrame move.
void SymbolTableInit();
// Defines a symbol; "Symbol %s redefined." (error) when the name exists. For
// SYM_FLOAT the expression becomes permanent.
void SymbolDefine(const char* name, int kind, Expr* expr, ExprFn fn, int timevar, int nargs);
// The first symbol of that name, or null.
Symbol* SymbolLookup(const char* name);
// A float symbol's expression; fatal when missing or a function.
Expr* SymbolFloat(const char* name);
// A built-in function's symbol; fatal when missing or a float symbol.
Symbol* SymbolFunction(const char* name);

// A leaf: not permanent, nargs 0.
Expr* ExprNumber(double value, int timevar);
// ExprNumber(value, 0).
Expr* ExprConstant(double value);
// An operation or function call over 1..5 arguments. A call whose function and
// arguments are all constant is folded into a constant leaf at once and the
// arguments are released; otherwise a live node holding the arguments is made.
Expr* ExprCall(int nargs, Expr* const* args, ExprFn fn, int timevar);
Expr* ExprCall(std::initializer_list<Expr*> args, ExprFn fn, int timevar);
// A call of the built-in function named `name` (SymbolFunction), with its count of
// arguments checked: "Function %s takes %d argument(s)." (fatal) otherwise.
Expr* ExprCallNamed(const char* name, std::initializer_list<Expr*> args);
Expr* ExprCallNamed(const char* name, int nargs, Expr* const* args);
// The value at the current animation time. Operation nodes keep their last result
// (keyed by the time), so this writes into the tree: it is for reading the scene,
// not for the ray path, which uses an ExprProgram.
double ExprValue(Expr* e);

// A time-varying expression flattened for evaluation at any given time: the
// nodes in an order that needs few values at once (each operation's most
// demanding operand first), evaluated on a small stack of the caller's own. It
// reads the tree's leaves but writes nothing, so any number of evaluations at
// different times may share it.
struct ExprStep {
    const Expr* node;                // a leaf (its value, or the time) or an operation
    uint8_t order[EXPR_MAX_ARGS];    // operation: the operand each stacked value is
};
struct ExprProgram {
    const ExprStep* steps = nullptr;
    int count = 0;
};
// The most values an evaluation holds at once, and the most steps of a program.
constexpr int EXPR_STACK_MAX = 256;
constexpr int EXPR_PROGRAM_MAX = 1 << 16;
// The program of e, in counted memory; "Expression too large." (fatal) when the
// expression written out in full takes more than EXPR_PROGRAM_MAX steps.
ExprProgram* ExprCompile(const Expr* e);
// The value of the program's expression at the given animation time (the frame
// is the frame symbol's current value). Allocates nothing.
double ExprProgramValue(const ExprProgram& program, double time);
// Releases a node unless it is permanent (its operands are not released).
void ExprFree(Expr* e);

// The animation clock: the values of the time and frame symbols.
void SetTime(double t);
void SetFrame(double f);
// The current animation time (the value of the time symbol).
double ExprCurrentTime();

// The operators of the scene language (none of them time-varying).
double ExprAdd(const double* a);        // a0 + a1
double ExprSubtract(const double* a);   // a0 - a1
double ExprMultiply(const double* a);   // a0 * a1
double ExprDivide(const double* a);     // a0 / a1
// Both operands truncated toward zero to 32-bit integers; the remainder with the
// sign of the dividend. A zero divisor or an operand outside the 32-bit range is
// fatal.
double ExprRemainder(const double* a);
double ExprNegate(const double* a);     // -a0
double ExprPower(const double* a);      // a0 raised to a1
// linear(t0, a, t1, b): a before t0, b after t1, linear in between (time-varying).
double ExprLinear(const double* a);
