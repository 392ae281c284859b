#include "scene/expr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/memory.h"
#include "render/messages.h"

namespace {

Symbol* symbolList = nullptr;
// The same symbols by name, so that reading a scene with many definitions stays
// linear in its size.
std::unordered_map<std::string, Symbol*> symbolIndex;

// The nodes of the time and frame symbols. Until the table is built they are
// these stand-ins, so the clock can be moved and read at any moment.
Expr fallbackTime{0, 1, 1, 0, 0, -1e14, nullptr, nullptr};
Expr fallbackFrame{0, 1, 1, 0, 0, -1e14, nullptr, nullptr};
Expr* timeExpr = &fallbackTime;
Expr* frameExpr = &fallbackFrame;

// Nodes and argument arrays come from the counted allocator, which hands out
// malloc memory, so they go back with free.
void ReleaseBytes(void* p) { std::free(p); }

double Cos(const double* a) { return std::cos(a[0]); }
double Sin(const double* a) { return std::sin(a[0]); }
double Tan(const double* a) { return std::tan(a[0]); }
double Sqrt(const double* a) { return std::sqrt(a[0]); }
double Acos(const double* a) { return std::acos(a[0]); }
double Asin(const double* a) { return std::asin(a[0]); }
double Atan(const double* a) { return std::atan(a[0]); }
double Hypot(const double* a) { return std::hypot(a[0], a[1]); }

void DefineFloat(const char* name, double value, int timevar) {
    Expr* e = ExprNumber(value, timevar);
    SymbolDefine(name, SYM_FLOAT, e, nullptr, timevar, 0);
}

void DefineFunction(const char* name, ExprFn fn, int nargs, int timevar) {
    SymbolDefine(name, SYM_FUNCTION, nullptr, fn, timevar, nargs);
}

// Truncates toward zero to a 32-bit integer; fatal when out of that range.
int32_t ToInt32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        ReportFatal("Integer remainder of %g out of range.\n", v);
    }
    return static_cast<int32_t>(v);
}

}  // namespace

void SymbolTableInit() {
    symbolList = nullptr;
    symbolIndex.clear();
    DefineFloat("pi", 3.141592, 0);
    DefineFloat("dtor", 0.017453, 0);
    DefineFloat("rtod", 57.29578, 0);
    DefineFunction("cos", Cos, 1, 0);
    DefineFunction("sin", Sin, 1, 0);
    DefineFunction("tan", Tan, 1, 0);
    DefineFunction("sqrt", Sqrt, 1, 0);
    DefineFunction("acos", Acos, 1, 0);
    DefineFunction("asin", Asin, 1, 0);
    DefineFunction("atan", Atan, 1, 0);
    DefineFunction("hypot", Hypot, 2, 0);
    DefineFloat("time", 0, 1);
    DefineFloat("frame", 0, 1);
    DefineFunction("linear", ExprLinear, 4, 1);
    timeExpr = SymbolFloat("time");
    frameExpr = SymbolFloat("frame");
}

Symbol* SymbolLookup(const char* name) {
    auto found = symbolIndex.find(name);
    return found != symbolIndex.end() ? found->second : nullptr;
}

void SymbolDefine(const char* name, int kind, Expr* expr, ExprFn fn, int timevar, int nargs) {
    if (SymbolLookup(name) != nullptr) {
        ReportError("Symbol %s redefined.\n", name);
    }
    Symbol* s = AllocObject<Symbol>();
    s->name = name;
    s->kind = kind;
    s->timevar = timevar;
    s->nargs = nargs;
    if (kind == SYM_FLOAT) {
        s->expr = expr;
        if (expr != nullptr) expr->permanent = 1;
    } else {
        s->fn = fn;
    }
    s->next = symbolList;
    symbolList = s;
    symbolIndex[s->name] = s;
}

Expr* SymbolFloat(const char* name) {
    Symbol* s = SymbolLookup(name);
    if (s == nullptr) {
        ReportFatal("Symbol %s not defined!\n", name);
    }
    if (s->kind != SYM_FLOAT) {
        ReportFatal("Symbol %s is not a float expression!\n", name);
    }
    return s->expr;
}

Symbol* SymbolFunction(const char* name) {
    Symbol* s = SymbolLookup(name);
    if (s == nullptr) {
        ReportFatal("Symbol %s not defined!\n", name);
    }
    if (s->kind != SYM_FUNCTION) {
        ReportFatal("Symbol %s is not a built in function!\n", name);
    }
    return s;
}

Expr* ExprNumber(double value, int timevar) {
    Expr* e = AllocObject<Expr>();
    e->timevar = static_cast<int16_t>(timevar != 0);
    e->value = value;
    return e;
}

Expr* ExprConstant(double value) { return ExprNumber(value, 0); }

Expr* ExprCall(int nargs, Expr* const* args, ExprFn fn, int timevar) {
    if (nargs > EXPR_MAX_ARGS) {
        ReportFatal("Expression with > 5 args?\n");
    }
    if (nargs < 1) {
        ReportFatal("Expression without arguments.\n");
    }
    bool live = timevar != 0;
    for (int i = 0; i < nargs; i++) live = live || args[i]->timevar != 0;
    if (!live) {
        double values[EXPR_MAX_ARGS + 1] = {};
        for (int i = 0; i < nargs; i++) values[i] = args[i]->value;
        values[EXPR_ARG_TIME] = timeExpr->value;
        Expr* folded = ExprNumber(fn(values), 0);
        for (int i = 0; i < nargs; i++) ExprFree(args[i]);
        return folded;
    }
    Expr* e = AllocObject<Expr>();
    e->timevar = 1;
    e->nargs = static_cast<int16_t>(nargs);
    e->fn = fn;
    e->args = static_cast<Expr**>(AllocBytes(sizeof(Expr*) * nargs));
    for (int i = 0; i < nargs; i++) e->args[i] = args[i];
    return e;
}

Expr* ExprCall(std::initializer_list<Expr*> args, ExprFn fn, int timevar) {
    return ExprCall(static_cast<int>(args.size()), args.begin(), fn, timevar);
}

Expr* ExprCallNamed(const char* name, int nargs, Expr* const* args) {
    Symbol* s = SymbolFunction(name);
    if (s == nullptr) return ExprConstant(0);
    if (nargs != s->nargs) {
        ReportFatal("Function %s takes %d argument(s).\n", name, s->nargs);
    }
    return ExprCall(nargs, args, s->fn, s->timevar);
}

Expr* ExprCallNamed(const char* name, std::initializer_list<Expr*> args) {
    return ExprCallNamed(name, static_cast<int>(args.size()), args.begin());
}

namespace {

// The stack of ExprValue's walk: a few entries of its own, and heap memory only
// for a tree deeper than those (a long chain of operators written out).
template <class T>
class WalkStack {
public:
    bool empty() const { return size_ == 0; }
    T& back() { return size_ <= kLocal ? local_[size_ - 1] : spill_.back(); }
    void push_back(const T& v) {
        if (size_ < kLocal) {
            local_[size_] = v;
        } else {
            spill_.push_back(v);
        }
        ++size_;
    }
    void pop_back() {
        if (size_ > kLocal) spill_.pop_back();
        --size_;
    }

private:
    static constexpr size_t kLocal = 64;
    T local_[kLocal];
    std::vector<T> spill_;
    size_t size_ = 0;
};

}  // namespace

double ExprValue(Expr* e) {
    double now = timeExpr->value;
    // True when the node's value must be computed again at this time.
    auto stale = [now](const Expr* n) {
        return n->timevar != 0 && n->nargs != 0 && !(std::fabs(now - n->lasttime) < 1e-5);
    };
    if (!stale(e)) return e->value;
    // The tree is walked with a stack of its own: a chain of operators written in
    // one expression ("time + 1 + 1 + ...") makes a tree as deep as the chain is
    // long, too deep for recursion. Each entry is a node whose operands are being
    // brought up to date, last one first, before its own value is computed.
    struct Pending {
        Expr* node;
        int operand;  // the operand to look at next; below 0 when all are current
    };
    WalkStack<Pending> pending;
    auto push = [&pending](Expr* n) {
        if (n->nargs > EXPR_MAX_ARGS) ReportFatal("Expression with > 5 args?\n");
        pending.push_back(Pending{n, n->nargs - 1});
    };
    push(e);
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (top.operand >= 0) {
            Expr* operand = top.node->args[top.operand--];
            if (stale(operand)) push(operand);
            continue;
        }
        Expr* n = top.node;
        double values[EXPR_MAX_ARGS + 1] = {};
        for (int i = 0; i < n->nargs; i++) values[i] = n->args[i]->value;
        values[EXPR_ARG_TIME] = now;
        n->value = n->fn(values);
        n->lasttime = now;
        pending.pop_back();
    }
    return e->value;
}

ExprProgram* ExprCompile(const Expr* e) {
    // First the stack each node needs and the steps it takes written out in full
    // (a symbol used twice is written twice), bottom up without recursion: trees
    // may be very deep. Both are kept per node, as nodes may be shared.
    struct Need {
        int stack = 1;
        int steps = 1;
    };
    std::unordered_map<const Expr*, Need> need;
    std::vector<std::pair<const Expr*, bool>> work{{e, false}};
    while (!work.empty()) {
        auto [n, operandsDone] = work.back();
        work.pop_back();
        if (need.count(n) != 0) continue;
        if (n->nargs < 0 || n->nargs > EXPR_MAX_ARGS) {
            ReportFatal("Expression with > 5 args?\n");
        }
        if (n->nargs == 0) {
            need[n] = Need{};
            continue;
        }
        if (!operandsDone) {
            work.push_back({n, true});
            for (int i = 0; i < n->nargs; i++) work.push_back({n->args[i], false});
            continue;
        }
        int stacks[EXPR_MAX_ARGS];
        Need own{0, 1};
        for (int i = 0; i < n->nargs; i++) {
            const Need& c = need.at(n->args[i]);
            stacks[i] = c.stack;
            own.steps = std::min(own.steps + c.steps, EXPR_PROGRAM_MAX + 1);
        }
        // The operands in decreasing need: the j-th one evaluated has j values below it.
        for (int a = 1; a < n->nargs; a++) {
            for (int b = a; b > 0 && stacks[b - 1] < stacks[b]; b--) std::swap(stacks[b - 1], stacks[b]);
        }
        own.stack = n->nargs;
        for (int j = 0; j < n->nargs; j++) own.stack = std::max(own.stack, stacks[j] + j);
        need[n] = own;
    }
    const Need& whole = need.at(e);
    if (whole.steps > EXPR_PROGRAM_MAX || whole.stack > EXPR_STACK_MAX) {
        ReportFatal("Expression too large.\n");
    }

    // Then the steps: each operation after its operands, most demanding first.
    auto* steps = static_cast<ExprStep*>(AllocBytes(sizeof(ExprStep) * whole.steps));
    int count = 0;
    struct Frame {
        const Expr* node;
        uint8_t order[EXPR_MAX_ARGS];
        int next;
    };
    std::vector<Frame> frames;
    auto visit = [&](const Expr* n) {
        if (n->nargs == 0) {
            steps[count++] = ExprStep{n, {}};
            return;
        }
        Frame f{n, {}, 0};
        int stacks[EXPR_MAX_ARGS];
        for (int i = 0; i < n->nargs; i++) {
            f.order[i] = static_cast<uint8_t>(i);
            stacks[i] = need.at(n->args[i]).stack;
        }
        for (int a = 1; a < n->nargs; a++) {  // stable: equal needs keep written order
            for (int b = a; b > 0 && stacks[b - 1] < stacks[b]; b--) {
                std::swap(stacks[b - 1], stacks[b]);
                std::swap(f.order[b - 1], f.order[b]);
            }
        }
        frames.push_back(f);
    };
    visit(e);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next < top.node->nargs) {
            const Expr* operand = top.node->args[top.order[top.next++]];
            visit(operand);  // may move the frames: top is not used after this
            continue;
        }
        ExprStep step{top.node, {}};
        std::memcpy(step.order, top.order, sizeof step.order);
        steps[count++] = step;
        frames.pop_back();
    }
    return AllocObject<ExprProgram>(ExprProgram{steps, count});
}

double ExprProgramValue(const ExprProgram& program, double time) {
    double stack[EXPR_STACK_MAX];
    int top = 0;
    for (int k = 0; k < program.count; k++) {
        const ExprStep& step = program.steps[k];
        const Expr* n = step.node;
        if (n->nargs == 0) {
            stack[top++] = n == timeExpr ? time : n->value;
            continue;
        }
        double values[EXPR_MAX_ARGS + 1] = {};
        const int base = top - n->nargs;
        for (int j = 0; j < n->nargs; j++) values[step.order[j]] = stack[base + j];
        values[EXPR_ARG_TIME] = time;
        stack[base] = n->fn(values);
        top = base + 1;
    }
    return top > 0 ? stack[top - 1] : 0;
}

void ExprFree(Expr* e) {
    if (e == nullptr || e->permanent) return;
    e->~Expr();
    ReleaseBytes(e);
}

void SetTime(double t) { timeExpr->value = t; }
void SetFrame(double f) { frameExpr->value = f; }
double ExprCurrentTime() { return timeExpr->value; }

double ExprAdd(const double* a) { return a[0] + a[1]; }
double ExprSubtract(const double* a) { return a[0] - a[1]; }
double ExprMultiply(const double* a) { return a[0] * a[1]; }
double ExprDivide(const double* a) { return a[0] / a[1]; }

double ExprRemainder(const double* a) {
    int32_t x = ToInt32(a[0]);
    int32_t y = ToInt32(a[1]);
    if (y == 0) {
        ReportFatal("Integer remainder by zero.\n");
    }
    // INT32_MIN % -1 overflows in the hardware division; its remainder is 0.
    if (y == -1) return 0;
    return static_cast<double>(x % y);
}

double ExprNegate(const double* a) { return -a[0]; }
double ExprPower(const double* a) { return std::pow(a[0], a[1]); }

double ExprLinear(const double* a) {
    double t0 = a[0], from = a[1], t1 = a[2], to = a[3];
    double now = a[EXPR_ARG_TIME];
    if (now < t0) return from;
    if (now > t1) return to;
    if (std::fabs(t1 - t0) < 1e-5) return from;
    return from + (to - from) * (now - t0) / (t1 - t0);
}
