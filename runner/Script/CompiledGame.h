// The kit for writing compiled game code: scripts and object events as C++
// functions on the runner's value model, one or two lines per statement and
// nothing released by hand. game/README.md is the guide; this header is the
// reference.
//
// A unit (one script asset or one object) lives in its own namespace, so the
// names the macros make (records, constants, row records) never meet those of
// another unit, also when several units are compiled as one:
//
//   namespace scr_heal {
//   VNL_UNIT();
//   VNL_BUILTIN(min, "min");
//   VNL_VAR(hp);
//   VNL_STRING(healed, "healed");
//
//   VNL_SCRIPT(scr_heal) {
//       VNL_LINE(2);
//       vnl::Set(self, var_hp, VNL_BUILTIN_CALL(min, vnl::Add(vnl::Get(self, var_hp), VNL_ARG(0)),
//                                               vnl::Get(self, var_max_hp)));
//       return result;
//   }
//
//   VNL_ROWS(scr_heal, VNL_ROW_SCRIPT(scr_heal));
//   }  // namespace scr_heal
//
// Inside a function made by VNL_SCRIPT, VNL_CONSTRUCTOR, VNL_GLOBAL_SCRIPT or
// VNL_EVENT the names self, other, frame (the call-stack frame), and for
// scripts result, argc and args are in scope.
//
// Values: vnl::Local is an RValue that starts undefined and is released when
// it goes out of scope, also when an error is thrown through it. Every helper
// that makes a value returns a new Local, so an operator's result is never
// one of its operands and a call's result is never one of its arguments.
//
// Main thread only, like all script code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/MethodCallCache.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"

namespace vnl {

// --- values ---------------------------------------------------------------------

inline const RValue kUndefinedValue = {{0.0}, 0, VALUE_UNDEFINED};

// The out-of-line courses of the kit's values and operators take and give
// values, not addresses: a local whose address no call sees can live in
// registers for its whole life (a number course then stores nothing).
namespace detail {
// Releases what v holds (a copy of a value going out of scope).
void ReleaseValue(RValue v) noexcept;
// Adds the reference a copy of v holds (v's words copied without a count).
void RetainValue(RValue v) noexcept;
// Whether a value going out of scope has anything to release: a string or an
// array. An object value holds no count (the collector frees objects), so a
// local holding a struct or a method leaves without a call.
inline bool HoldsRelease(uint32_t kind) { return ((1u << (kind & 31)) & kRValueReleasedMask) != 0; }
// old = src with every count, release and report of an assignment; the new
// content of old.
RValue AssignValue(RValue old, RValue src);
RValue AddValues(RValue a, RValue b);
RValue SubValues(RValue a, RValue b);
RValue MulValues(RValue a, RValue b);
RValue DivValues(RValue a, RValue b);
RValue AddNumberValue(RValue a, double d);
RValue SubNumberValue(RValue a, double d);
RValue MulNumberValue(RValue a, double d);
RValue DivNumberValue(RValue a, double d);
bool LessNumberValue(RValue a, double d);
bool GreaterNumberValue(RValue a, double d);
}  // namespace detail

// A borrowed copy of v (nothing counted), as its payload and tag words.
[[gnu::always_inline]] inline RValue Borrow(const RValue* v) {
    RValue out;
    std::memcpy(&out, v, sizeof out);
    return out;
}
// The language's constant pi (a number written into the code, not a
// variable).
constexpr double kPi = 3.141592653589793;

// A script local or temporary: undefined at first, released on every exit.
// Moving hands the content on and leaves the source undefined; assigning
// from an RValue takes a counted copy.
class Local : public RValue {
public:
    Local() noexcept : RValue{{0.0}, 0, VALUE_UNDEFINED} {}
    Local(double d) noexcept : RValue{{d}, 0, VALUE_NUMBER} {}  // NOLINT: `Local n = 3;`
    Local(int d) noexcept : RValue{{double(d)}, 0, VALUE_NUMBER} {}  // NOLINT
    explicit Local(const RValue& v) { RValue_CopyInit(this, &v); }
    Local(Local&& o) noexcept : RValue(o) { o.Forget(); }
    Local(const Local& o) { RValue_CopyInit(this, &o); }
    ~Local() {
        if (detail::HoldsRelease(kind)) detail::ReleaseValue(Borrow(this));
    }

    Local& operator=(Local&& o) noexcept {
        if (this != &o) {
            RValue old = *this;
            *static_cast<RValue*>(this) = o;
            o.Forget();
            RValue_Destroy(&old);
        }
        return *this;
    }
    Local& operator=(const Local& o) {
        RValue_Assign(this, &o);
        return *this;
    }
    Local& operator=(const RValue& v) {
        RValue_Assign(this, &v);
        return *this;
    }
    Local& operator=(double d) {
        RValue_FreeIfCounted(this);
        RValue_FromReal(this, d);
        return *this;
    }

    // A local that takes over v's content (no count is added): a value that
    // a call handed out. The direct entries' kNoResult becomes undefined.
    static Local Adopt(const RValue& v) noexcept {
        Local r;
        uint64_t payload, tag;
        std::memcpy(&payload, &v.v64, sizeof payload);
        std::memcpy(&tag, &v.flags, sizeof tag);
        tag &= ~(uint64_t(~kRValueKindMask) << 32);
        // Stored as two words from general registers: merged into one
        // vector store, a later read of the kind alone waits for it.
        asm("" : "+r"(payload), "+r"(tag));
        RValue_StoreWords(&r, payload, tag);
        return r;
    }

    // A local that takes over a value a read handed back (its reference
    // comes with it; no count is added).
    static Local Take(const RValue& v) noexcept {
        Local r;
        RValue_CopyWords(&r, &v);
        return r;
    }

    // The content handed out as a plain value (its reference goes with it);
    // the local is undefined again.
    RValue Hand() noexcept {
        const RValue out = *this;
        Forget();
        return out;
    }
    // Undefined again, releasing what it held.
    void Clear() {
        RValue_FreeIfCounted(this);
        Forget();
    }
    // Undefined again without a release: the content was handed on.
    void Forget() noexcept {
        v64 = 0;
        flags = 0;
        kind = VALUE_UNDEFINED;
    }
};

namespace detail {
// The object an array's writes pass the barrier with: its record's holder
// (null for a null record).
QXObjectBase* ArrayRootObject(const RValue& v) noexcept;
}  // namespace detail

// Keeps what a local holds on the collector's root stack for a scope, as the
// container of the writes made into it: a struct's or method's object, an
// array's holder (an array record is no object). A value of any other kind
// puts null there, so the scope's writes name no stale container.
class RootScope {
public:
    explicit RootScope(const RValue& value) : m_scope(RootObject(value)) {}
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;

    static QXObjectBase* RootObject(const RValue& value) noexcept {
        switch (RValue_Kind(&value)) {
        case VALUE_OBJECT: return value.pObj;
        case VALUE_ARRAY: return detail::ArrayRootObject(value);
        default: return nullptr;
        }
    }

private:
    GCRootScope m_scope;
};

// A string constant of a unit: made during static initialisation over the
// literal's text (nothing is copied), released at exit. A use takes a
// counted copy.
class ConstString : public RValue {
public:
    explicit ConstString(const char* text) {
        RValue_InitUnset(this);
        RValue_SetConstString(this, text);
    }
    ~ConstString() { RValue_Destroy(this); }
    ConstString(const ConstString&) = delete;
    ConstString& operator=(const ConstString&) = delete;
};

// One operand or argument: a value (borrowed, not counted) or a number or
// bool made in place. Only lives for the call it is passed to.
class Arg {
public:
    Arg(const RValue& v) noexcept : m_p(const_cast<RValue*>(&v)) {}   // NOLINT
    Arg(const RValue* v) noexcept : m_p(const_cast<RValue*>(v)) {}   // NOLINT
    Arg(double d) noexcept : m_own{{d}, 0, VALUE_NUMBER}, m_p(&m_own) {}  // NOLINT
    Arg(int d) noexcept : m_own{{double(d)}, 0, VALUE_NUMBER}, m_p(&m_own) {}  // NOLINT
    Arg(bool b) noexcept : m_own{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}, m_p(&m_own) {}  // NOLINT
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;

    RValue* Get() const noexcept { return m_p; }

private:
    // Written only when the argument is made in place: a borrowed value
    // leaves it untouched (two stores fewer per argument).
    union {
        RValue m_own;
    };
    RValue* m_p;
};

// Argument i of a script call, undefined when the caller passed fewer.
inline const RValue& Argument(int32_t argc, RValue** args, int32_t i) {
    return i >= 0 && i < argc ? *args[i] : kUndefinedValue;
}

// A bool value (the result of a comparison as a script value).
inline Local Bool(bool b) {
    Local r;
    RValue_FromBool(&r, b);
    return r;
}

// --- operators and conditions ---------------------------------------------------
//
// An operator with a number course and an out-of-line one makes its value in
// registers on both and stores the local once, after they join: a read of
// the result that follows (a return, an argument, the next operator) is then
// answered from the registers, where a local stored on each course would be
// read back from memory after the join.

inline Local Add(const Arg& a, const Arg& b) {
    const RValue* x = a.Get();
    const RValue* y = b.Get();
    RValue v;
    if (((x->kind | y->kind) & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val + y->val}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::AddValues(Borrow(x), Borrow(y));
    }
    return Local::Take(v);
}
inline Local Sub(const Arg& a, const Arg& b) {
    const RValue* x = a.Get();
    const RValue* y = b.Get();
    RValue v;
    if (((x->kind | y->kind) & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val - y->val}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::SubValues(Borrow(x), Borrow(y));
    }
    return Local::Take(v);
}
inline Local Mul(const Arg& a, const Arg& b) {
    const RValue* x = a.Get();
    const RValue* y = b.Get();
    RValue v;
    if (((x->kind | y->kind) & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val * y->val}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::MulValues(Borrow(x), Borrow(y));
    }
    return Local::Take(v);
}
inline Local Div(const Arg& a, const Arg& b) {
    const RValue* x = a.Get();
    const RValue* y = b.Get();
    RValue v;
    if (((x->kind | y->kind) & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val / y->val}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::DivValues(Borrow(x), Borrow(y));
    }
    return Local::Take(v);
}
inline Local Mod(const Arg& a, const Arg& b) {
    Local r;
    RValue_Mod(&r, a.Get(), b.Get());
    return r;
}
// a div b
inline Local IntDiv(const Arg& a, const Arg& b) {
    Local r;
    RValue_IntDiv(&r, a.Get(), b.Get());
    return r;
}
// A number written into the code as the right operand (an int or a double,
// never a bool): the same value an Arg would make, but made only where the
// operator leaves its number path, so the common course stores nothing.
template <class N>
concept CodeNumber = std::is_same_v<N, int> || std::is_same_v<N, double>;

template <CodeNumber N>
inline Local Add(const Arg& a, N n) {
    const RValue* x = a.Get();
    RValue v;
    if ((x->kind & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val + double(n)}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::AddNumberValue(Borrow(x), double(n));
    }
    return Local::Take(v);
}
// The same with the number as the left operand (1 + x): the value Arg (n)
// would make, made only off the number path.
template <CodeNumber N>
inline Local Add(N n, const Arg& b) {
    const RValue* y = b.Get();
    RValue v;
    if ((y->kind & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{double(n) + y->val}, 0, VALUE_NUMBER};
    } else {
        v = detail::AddValues(RValue{{double(n)}, 0, VALUE_NUMBER}, Borrow(y));
    }
    return Local::Take(v);
}
template <CodeNumber N>
inline Local Sub(const Arg& a, N n) {
    const RValue* x = a.Get();
    RValue v;
    if ((x->kind & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val - double(n)}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::SubNumberValue(Borrow(x), double(n));
    }
    return Local::Take(v);
}
template <CodeNumber N>
inline Local Mul(const Arg& a, N n) {
    const RValue* x = a.Get();
    RValue v;
    if ((x->kind & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val * double(n)}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::MulNumberValue(Borrow(x), double(n));
    }
    return Local::Take(v);
}
template <CodeNumber N>
inline Local Div(const Arg& a, N n) {
    const RValue* x = a.Get();
    RValue v;
    if ((x->kind & kRValueKindMask) == VALUE_NUMBER) {
        v = RValue{{x->val / double(n)}, x->flags, VALUE_NUMBER};
    } else {
        v = detail::DivNumberValue(Borrow(x), double(n));
    }
    return Local::Take(v);
}

// The compound assignments change a in place.
inline Local& AddTo(Local& a, const Arg& b) {
    RValue_AddAssign(&a, b.Get());
    return a;
}
inline Local& SubFrom(Local& a, const Arg& b) {
    RValue_SubAssign(&a, b.Get());
    return a;
}
inline Local& MulBy(Local& a, const Arg& b) {
    RValue_MulAssign(&a, b.Get());
    return a;
}
inline Local& DivBy(Local& a, const Arg& b) {
    RValue_DivAssign(&a, b.Get());
    return a;
}
inline Local& ModBy(Local& a, const Arg& b) {
    RValue_ModAssign(&a, b.Get());
    return a;
}

// -a: a number (or bool) negated as a number, an int32 or int64 in its own
// kind (wrapping at its width); any other kind converted to a number first,
// which raises the conversion's error (a string is parsed).
Local Neg(const Arg& a);
// !a: the bool that is the opposite of a's truth.
inline Local Not(const Arg& a) {
    Local r;
    RValue_FromBool(&r, !RValue_AsBool(a.Get()));
    return r;
}

// The integer operators &, |, ^, ~, << and >>. Each operand becomes a 64-bit
// integer: a number is truncated toward zero, saturating outside the 64-bit
// range (NaN gives 0); other kinds convert as RValue_ToInt64 does (undefined
// raises "I64 argument is undefined"). The result is an int64 when an
// operand is one, else a number. << and >> shift the two's-complement value
// (>> is arithmetic); a count outside 0..63 shifts every bit out (0, or -1
// for >> of a negative value).
Local BitAnd(const Arg& a, const Arg& b);
Local BitOr(const Arg& a, const Arg& b);
Local BitXor(const Arg& a, const Arg& b);
Local BitNot(const Arg& a);
Local ShiftLeft(const Arg& a, const Arg& b);
Local ShiftRight(const Arg& a, const Arg& b);

// ++v and --v on a local: v changes in place (an int32 or int64 stays one,
// a number stays a number; a string or undefined raises the += type error).
inline Local& Inc(Local& v) {
    RValue_AddAssignInt(&v, 1);
    return v;
}
inline Local& Dec(Local& v) {
    RValue_AddAssignInt(&v, -1);
    return v;
}
// v++ and v--: the value before the change.
inline Local PostInc(Local& v) {
    Local before(v);
    RValue_AddAssignInt(&v, 1);
    return before;
}
inline Local PostDec(Local& v) {
    Local before(v);
    RValue_AddAssignInt(&v, -1);
    return before;
}

// a ?? b: true when a is undefined or a null pointer (then b is taken).
inline bool IsNullish(const Arg& a) {
    const RValue* v = a.Get();
    const uint32_t kind = RValue_Kind(v);
    return kind == VALUE_UNDEFINED || (kind == VALUE_PTR && v->ptr == nullptr);
}
// A counted copy of a value, as a new local (the ternary's arms, ??).
inline Local Value(const Arg& v) { return Local(*v.Get()); }
// a ?? b with b evaluated only when taken: VNL_NULLISH(a, b).
template <class F>
inline Local Nullish(const Arg& a, F&& otherwise) {
    if (IsNullish(a)) return otherwise();
    return Value(a);
}

inline bool Equal(const Arg& a, const Arg& b) { return RValue_Equal(a.Get(), b.Get()); }
template <CodeNumber N>
inline bool Less(const Arg& a, N n) {
    const RValue* x = a.Get();
    if ((x->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_LessReals(x->val, double(n));
    return detail::LessNumberValue(Borrow(x), double(n));
}
template <CodeNumber N>
inline bool Greater(const Arg& a, N n) {
    const RValue* x = a.Get();
    if ((x->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_GreaterReals(x->val, double(n));
    return detail::GreaterNumberValue(Borrow(x), double(n));
}
inline bool NotEqual(const Arg& a, const Arg& b) { return RValue_NotEqual(a.Get(), b.Get()); }
inline bool Less(const Arg& a, const Arg& b) { return RValue_Less(a.Get(), b.Get()); }
inline bool LessEqual(const Arg& a, const Arg& b) { return RValue_LessEqual(a.Get(), b.Get()); }
inline bool Greater(const Arg& a, const Arg& b) { return RValue_Greater(a.Get(), b.Get()); }
inline bool GreaterEqual(const Arg& a, const Arg& b) { return RValue_GreaterEqual(a.Get(), b.Get()); }
// The truth of a value in a condition.
inline bool Truth(const Arg& v) { return RValue_AsBool(v.Get()); }
inline double Real(const Arg& v) { return RValue_AsReal(v.Get()); }

// switch (v) { case c0: ... case c1: ... }: the position of the first case
// equal to v, -1 for none (the default). Used as
//   switch (vnl::Match(v, 1, 2, str_three)) { case 0: ...; case 1: ...; default: ... }
template <class... C>
inline int32_t Match(const Arg& v, C&&... cases) {
    int32_t i = 0, found = -1;
    ((found < 0 && RValue_Equal(v.Get(), Arg(std::forward<C>(cases)).Get()) ? (void)(found = i) : (void)0, ++i), ...);
    return found;
}

// The number of times repeat (n) runs its body: n truncated toward zero,
// none below 1. A count the 64-bit conversion cannot hold (NaN, infinity,
// 2^63 and more) converts as the engine's truncation does, to the lowest
// integer, so the body runs no time: never a cast out of range.
inline int64_t RepeatCount(const Arg& n) {
    const double d = RValue_AsReal(n.Get());
    return d >= 1 && d < 9223372036854775808.0 ? int64_t(d) : 0;
}

// --- calls -------------------------------------------------------------------------
//
// Every script made by VNL_SCRIPT has two entries of the same name:
//   RValue& vnl_Script_f(self, other, result, argc, args)       the call interface
//   RValue  vnl_Script_f(vnl::DirectCall, self, other, argc, args)  the direct entry
// The direct entry returns its result in registers instead of writing it
// through the caller's value; compiled callers that name the script
// (vnl::CallScript, VNL_CALL_SCRIPT) take it, everything else (the runner,
// methods, function indices) reaches the first, which runs the second and
// stores its result. A result the body never set comes back as the
// kNoResult word and leaves the caller's value as it was.

struct DirectCall {};
using DirectScriptFn = RValue (*)(DirectCall, CInstance* self, CInstance* other, int32_t argc, RValue** args);

// The kind word of a direct result that the body never set: undefined for
// every kind test (the kind bits are VALUE_UNDEFINED), told apart by the
// high bit, which no stored value has.
constexpr uint32_t kNoResult = 0x80000000u | VALUE_UNDEFINED;

// The direct entry's result while the body runs: released when an error
// passes through it, handed out by value at the end.
class DirectResult : public RValue {
public:
    DirectResult() noexcept : RValue{{0.0}, 0, kNoResult} {}
    ~DirectResult() {
        if (detail::HoldsRelease(kind)) detail::ReleaseValue(Borrow(this));
    }
    DirectResult(const DirectResult&) = delete;
    DirectResult& operator=(const DirectResult&) = delete;
    RValue Hand() noexcept {
        const RValue out = *this;
        kind = kNoResult;
        v64 = 0;
        return out;
    }
    // The end of the entry: what its body handed back goes out, and result
    // keeps nothing of it (see BodyResult).
    RValue HandOver(const struct BodyResult& body) noexcept;
};

// What the body of a direct or fixed entry ends with: the words of the
// value it hands out (with the reference they hold). A return at the body's
// own level makes them in registers, so the entry's returns join there
// instead of in the result's memory; `return result;` (the body's end,
// VNL_EXIT, a try statement's return) hands out what result holds, which
// is then either nothing yet (the kNoResult word) or a value a try block
// stored. Where the words are new, result holds nothing: a return at the
// body's level never stores into it.
struct BodyResult {
    RValue value;
    // `return result;`: only the entry's own result converts (a local
    // returned this way would hand out words it is about to release).
    BodyResult(DirectResult& r) noexcept : value(Borrow(&r)) {}  // NOLINT
    static BodyResult Words(RValue v) noexcept {
        BodyResult b;
        b.value = v;
        return b;
    }

private:
    BodyResult() = default;
};
inline RValue DirectResult::HandOver(const BodyResult& body) noexcept {
    kind = kNoResult;
    v64 = 0;
    return body.value;
}

// A script of one or two parameters that reads its arguments only through
// VNL_ARG (0) and VNL_ARG (1) (VNL_SCRIPT_FIXED) has a fixed entry instead of
// the direct one: the arguments come by value, in registers, undefined when
// not passed, with the caller's call-stack frame:
//   RValue  vnl_Script_f(vnl::FixedCall, self, other, a0)        one parameter
//   RValue  vnl_Script_f(vnl::FixedCall, self, other, a0, a1)    two
// The values are the caller's, copied without a count: the callee reads them
// and never releases or writes them, so the caller's values never change;
// the kit's callers hold a counted one for the call (the callee may replace
// the variable it came from). Its call interface unpacks args into it.
struct FixedCall {
    CallStackFrame* caller;  // the head at the call: the calling function's frame
};
// A script whose body, for arguments of the number kind, makes only numbers
// and can raise nothing (no call but to such courses, no variable but its
// parameters) may also have a number entry that the compiler calls where it
// knows the arguments are numbers: the arguments and the result as doubles,
// in registers, with no kind to check, and only the caller's frame besides:
//   double  vnl_Script_f(vnl::NumberCall, double a0, ...)
// Its frame links to the caller's as a fixed entry's does.
struct NumberCall {
    CallStackFrame* caller;  // the head at the call: the calling function's frame
};
using FixedScriptFn1 = RValue (*)(FixedCall, CInstance* self, CInstance* other, RValue a0);
using FixedScriptFn2 = RValue (*)(FixedCall, CInstance* self, CInstance* other, RValue a0, RValue a1);

// What a fixed entry's body has in place of argc and args: VNL_ARG reads its
// two arguments, anything else that would need the call's count or list
// does not compile there.
struct FixedCount {};
struct FixedArgs {
    const RValue& a0;
    const RValue& a1;
};
inline const RValue& Argument(FixedCount, const FixedArgs& args, int32_t i) {
    return i == 0 ? args.a0 : i == 1 ? args.a1 : kUndefinedValue;
}

// Argument i of the call interface, borrowed, for its fixed entry.
[[gnu::always_inline]] inline RValue BorrowArgument(int32_t argc, RValue** args, int32_t i) {
    return i < argc ? Borrow(args[i]) : kUndefinedValue;
}

// The rare course of StoreDirectResult: result = r with every release and
// report of an assignment, then r's own reference released.
RValue& StoreDirectResultGeneral(RValue& result, RValue r);

// The call interface's end: result takes what the direct entry returned.
[[gnu::always_inline]] inline RValue& StoreDirectResult(RValue& result, RValue r) {
    if (r.kind == kNoResult) return result;
    if ((r.kind & kRValueKindMask) == VALUE_NUMBER && !RValue_IsCounted(&result)) {
        RValue_StoreWords(&result, static_cast<uint64_t>(r.v64), RValue_TagWord(r.flags, r.kind));
        return result;
    }
    return StoreDirectResultGeneral(result, r);
}

namespace detail {
template <std::size_t N>
struct ArgPointers {
    RValue* p[N];
};
template <class... A>
inline ArgPointers<sizeof...(A)> Pointers(const Arg (&slots)[sizeof...(A)]) {
    ArgPointers<sizeof...(A)> out;
    for (std::size_t i = 0; i < sizeof...(A); ++i) out.p[i] = slots[i].Get();
    return out;
}
}  // namespace detail

// --- builtin calls -------------------------------------------------------------
//
// A builtin call from compiled code runs the row its record got at load from
// the call site: the argument values are copied once, straight into the
// array the builtin receives (borrowed words, no count taken, so a builtin
// writing into its array changes no caller's value), and the result is a
// fresh local, so nothing it held needs setting aside. What a script can see
// is Function_CallBuiltin's: the row is current while it runs (argument
// errors name it), and the current row and the call-stack head are put back
// on every exit, also when an error passes.

// The row of a builtin call made current for the call's duration.
class BuiltinRowScope {
public:
    explicit BuiltinRowScope(int32_t index) noexcept
        : m_row(&g_BuiltinFunctions[index]),
          m_savedRow(g_CurrentBuiltin),
          m_head(g_ppCallStackHead),
          m_savedHead(*g_ppCallStackHead) {
        g_CurrentBuiltin = m_row;
    }
    ~BuiltinRowScope() {
        *m_head = m_savedHead;
        g_CurrentBuiltin = m_savedRow;
    }
    BuiltinRowScope(const BuiltinRowScope&) = delete;
    BuiltinRowScope& operator=(const BuiltinRowScope&) = delete;

    BuiltinFunctionEntry* Row() const noexcept { return m_row; }

private:
    BuiltinFunctionEntry* m_row;
    BuiltinFunctionEntry* m_savedRow;
    CallStackFrame** m_head;
    CallStackFrame* m_savedHead;
};

namespace detail {
// The words of an argument, as the builtin's array holds them.
inline RValue ArgWords(const Arg& a) noexcept { return *a.Get(); }
}  // namespace detail

// builtin(a, b, ...) by the row its record got at load.
template <class... A>
inline Local CallBuiltin(CInstance* self, CInstance* other, const QXCFunctionRef& f, A&&... a) {
    Local r;
    BuiltinRowScope scope(f.index);
    if constexpr (sizeof...(A) == 0) {
        RValue none{{0.0}, 0, VALUE_UNDEFINED};  // an array to point at, as with arguments
        scope.Row()->function(r, self, other, 0, &none);
    } else {
        RValue values[sizeof...(A)] = {detail::ArgWords(Arg(std::forward<A>(a)))...};
        scope.Row()->function(r, self, other, int32_t(sizeof...(A)), values);
    }
    return r;
}

// A compiled script of the same game, called directly through its direct
// entry (the script is named: scr_x::vnl_Script_y).
template <class... A>
inline Local CallScript(CInstance* self, CInstance* other, DirectScriptFn fn, A&&... a) {
    if constexpr (sizeof...(A) == 0) {
        return Local::Adopt(fn(DirectCall{}, self, other, 0, nullptr));
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = detail::Pointers<A...>(slots);
        return Local::Adopt(fn(DirectCall{}, self, other, int32_t(sizeof...(A)), p.p));
    }
}

// A script with a fixed entry (VNL_SCRIPT_FIXED): the arguments it has
// parameters for go by value, the rest are evaluated and dropped (the script
// never reads them). VNL_CALL_SCRIPT passes the calling function's frame,
// other callers the head.
namespace detail {
// Argument i of a fixed call, held for the call: a string or an array gets
// a reference of its own, since the callee may change the variable the
// caller passed (a global, a member) and so release what it was given. A
// struct or method holds no count (the collector, which runs between
// frames, frees objects): it goes borrowed, as a direct entry's arguments.
class HeldArgument {
public:
    template <class... A>
    HeldArgument(const Arg (&slots)[sizeof...(A)], std::size_t i, std::type_identity<A>...)
        : value_(i < sizeof...(A) ? Borrow(slots[i < sizeof...(A) ? i : 0].Get()) : kUndefinedValue) {
        // The words are already copied: only the count is added (value_'s
        // address is never taken, so it stays in registers).
        if (HoldsRelease(value_.kind)) [[unlikely]]
            RetainValue(value_);
    }
    ~HeldArgument() {
        if (HoldsRelease(value_.kind)) [[unlikely]]
            ReleaseValue(value_);
    }
    HeldArgument(const HeldArgument&) = delete;
    HeldArgument& operator=(const HeldArgument&) = delete;
    RValue Get() const noexcept { return value_; }

private:
    RValue value_;
};
}  // namespace detail
template <class... A>
inline Local CallScriptFrom(CallStackFrame* caller, CInstance* self, CInstance* other, FixedScriptFn1 fn, A&&... a) {
    if constexpr (sizeof...(A) == 0) {
        return Local::Adopt(fn(FixedCall{caller}, self, other, kUndefinedValue));
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        const detail::HeldArgument a0(slots, 0, std::type_identity<A>{}...);
        return Local::Adopt(fn(FixedCall{caller}, self, other, a0.Get()));
    }
}
template <class... A>
inline Local CallScriptFrom(CallStackFrame* caller, CInstance* self, CInstance* other, FixedScriptFn2 fn, A&&... a) {
    if constexpr (sizeof...(A) == 0) {
        return Local::Adopt(fn(FixedCall{caller}, self, other, kUndefinedValue, kUndefinedValue));
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        const detail::HeldArgument a0(slots, 0, std::type_identity<A>{}...);
        const detail::HeldArgument a1(slots, 1, std::type_identity<A>{}...);
        return Local::Adopt(fn(FixedCall{caller}, self, other, a0.Get(), a1.Get()));
    }
}
template <class... A>
inline Local CallScript(CInstance* self, CInstance* other, FixedScriptFn1 fn, A&&... a) {
    return CallScriptFrom(CallStack_Head(), self, other, fn, std::forward<A>(a)...);
}
template <class... A>
inline Local CallScript(CInstance* self, CInstance* other, FixedScriptFn2 fn, A&&... a) {
    return CallScriptFrom(CallStack_Head(), self, other, fn, std::forward<A>(a)...);
}

// A compiled function known only by its pointer (a callback, a function
// written without the kit), called through the call interface.
template <class Fn, class... A>
    requires std::is_same_v<Fn, CompiledScriptFn>
inline Local CallScript(CInstance* self, CInstance* other, Fn fn, A&&... a) {
    Local r;
    if constexpr (sizeof...(A) == 0) {
        fn(self, other, r, 0, nullptr);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = detail::Pointers<A...>(slots);
        fn(self, other, r, int32_t(sizeof...(A)), p.p);
    }
    return r;
}

// The caller's frame VNL_CALL_SCRIPT passes: a compiled function's own
// frame, or, in a unit's helper function (which has none), the head.
struct NoCallerFrame {};
inline CallStackFrame* CallerFrame(CallStackScope* frame) { return frame; }
inline CallStackFrame* CallerFrame(const NoCallerFrame*) { return CallStack_Head(); }

// VNL_CALL_SCRIPT of a script without a fixed entry: the frame is not needed.
template <class... A>
inline Local CallScriptFrom(CallStackFrame*, CInstance* self, CInstance* other, DirectScriptFn fn, A&&... a) {
    return CallScript(self, other, fn, std::forward<A>(a)...);
}
template <class Fn, class... A>
    requires std::is_same_v<Fn, CompiledScriptFn>
inline Local CallScriptFrom(CallStackFrame*, CInstance* self, CInstance* other, Fn fn, A&&... a) {
    return CallScript(self, other, fn, std::forward<A>(a)...);
}

// A script or builtin known by its function index (a record, a number in a
// variable): the arguments become current for the call.
template <class... A>
inline Local CallIndex(CInstance* self, CInstance* other, int32_t index, A&&... a) {
    Local r;
    if constexpr (sizeof...(A) == 0) {
        Script_Call(index, self, other, 0, &r, nullptr);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        RValue values[sizeof...(A)];  // borrowed copies: Script_Call takes no references
        for (std::size_t i = 0; i < sizeof...(A); ++i) values[i] = *slots[i].Get();
        Script_Call(index, self, other, int32_t(sizeof...(A)), &r, values);
    }
    return r;
}

// callee(a, b, ...) for a value that holds a method.
template <class... A>
inline Local CallMethod(CInstance* self, CInstance* other, const RValue& callee, A&&... a) {
    Local r;
    if constexpr (sizeof...(A) == 0) {
        Method_Call(self, other, r, 0, &callee, nullptr);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = detail::Pointers<A...>(slots);
        Method_Call(self, other, r, int32_t(sizeof...(A)), &callee, p.p);
    }
    return r;
}

// new Ctor(a, b, ...) through @@NewVNLObject@@ (newObject is the unit's
// record of it); ctor is the constructor's function record. Also the struct
// literal, whose anonymous constructor takes the member values. The row is
// current for the call as with any builtin; when it runs the runtime's own
// builtin, the constructor's index goes to it as a number and the arguments
// by pointer, as to a compiled script (Constructor_NewArgs), instead of
// through the builtin's argument array.
template <class... A>
inline Local New(CInstance* self, CInstance* other, const QXCFunctionRef& newObject, const QXCFunctionRef& ctor,
                 A&&... a) {
    Local r;
    BuiltinRowScope scope(newObject.index);
    if (scope.Row()->function != F_JSNewVNLObject) {
        RValue values[sizeof...(A) + 1] = {detail::ArgWords(Arg(double(ctor.index))),
                                           detail::ArgWords(Arg(std::forward<A>(a)))...};
        scope.Row()->function(r, self, other, int32_t(sizeof...(A) + 1), values);
    } else if constexpr (sizeof...(A) == 0) {
        Constructor_NewArgs(r, self, other, ctor.index, 0, nullptr);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = detail::Pointers<A...>(slots);
        Constructor_NewArgs(r, self, other, ctor.index, int32_t(sizeof...(A)), p.p);
    }
    return r;
}
// {}: an empty struct.
inline Local EmptyStruct(CInstance* self, CInstance* other, const QXCFunctionRef& newObject) {
    return CallBuiltin(self, other, newObject);
}

// [a, b, ...]: a new array of copies of the elements.
template <class... A>
inline Local Array(CInstance* self, A&&... a) {
    Local r;
    if constexpr (sizeof...(A) == 0) {
        RValue_NewArrayLiteral(&r, ScriptCall_Object(self), 0);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            RValue_NewArrayLiteral(&r, ScriptCall_Object(self), int32_t(sizeof...(A)),
                                   static_cast<const RValue*>(slots[I].Get())...);
        }(std::index_sequence_for<A...>{});
    }
    return r;
}

// A method value of a compiled function bound to self (method(self, fn) and
// function members of constructors), or unbound when self is null.
inline Local Method(CInstance* self, CompiledScriptFn fn) {
    Local r;
    RValue_NewMethod(&r, fn, ScriptCall_Object(self));
    return r;
}

// return v: result = v. A number over a result that holds nothing counted
// is copied as the two 8-byte words its writer (an operator, a call's
// result) stored: reading the kind field alone out of such a store is not
// forwarded on every processor and waits for the store to retire.
inline RValue& Return(RValue& result, const Arg& v) {
    const RValue* src = v.Get();
    uint64_t payload, tag;
    RValue_LoadWords(src, &payload, &tag);
    if ((static_cast<uint32_t>(tag >> 32) & kRValueKindMask) == VALUE_NUMBER && !RValue_IsCounted(&result)) {
        RValue_StoreWords(&result, payload, tag);
        return result;
    }
    const RValue now = detail::AssignValue(Borrow(&result), Borrow(src));
    RValue_CopyWords(&result, &now);
    return result;
}

// return of a temporary (an operator's or a call's result): a number over a
// result that holds nothing counted moves over, and the temporary's release
// test folds away. So does a struct (`return new C(...)`), which the
// assignment would copy and pass to the write barrier: it is passed to the
// barrier here, as that copy would. Anything else is copied as above.
template <class L>
    requires std::is_same_v<L, Local>
inline RValue& Return(RValue& result, L&& v) {
    uint64_t payload, tag;
    RValue_LoadWords(&v, &payload, &tag);
    const uint32_t kind = static_cast<uint32_t>(tag >> 32) & kRValueKindMask;
    if (kind == VALUE_NUMBER && !RValue_IsCounted(&result)) {
        RValue_StoreWords(&result, payload, tag);
        v.Forget();
        return result;
    }
    if (kind == VALUE_OBJECT && !RValue_IsCounted(&result)) [[likely]] {
        RValue_StoreWords(&result, payload, tag);
        v.Forget();
        if (payload != 0) GC_WriteBarrier(RValue_BarrierContainer(), reinterpret_cast<QXObjectBase*>(payload));
        return result;
    }
    return Return(result, static_cast<const RValue&>(v));
}

// --- member method calls ----------------------------------------------------------
//
// target.f(a, b, ...): the member f of target read whole and called, with
// target as self and the caller's self as other (a bound method runs with
// its own self; a target that is not a struct or instance value, an id say,
// reads the member as GetOn does and calls it as CallMethod calls a value,
// with the caller's self). Each call site keeps its cache of the member and
// its method (VNL_CALL_MEMBER makes one per call site).
//
// A hit whose method has a direct entry (a script of the game's tables)
// calls that entry with the target's object as self and takes its result by
// value; any other call takes the cache's own course.
namespace detail {
// Every call but a direct hit, out of line: its result comes back by value,
// so the site's result stays in registers on both courses.
[[gnu::noinline]] inline RValue CallMemberOther(CInstance* self, MethodCallCache& site, const RValue* t, int32_t slot,
                                                int32_t argc, RValue** args) {
    Local r;
    CInstance* const runSelf = RValue_Kind(t) == VALUE_OBJECT ? ScriptCall_Instance(t->pObj) : self;
    Method_CallMemberCached(&site, runSelf, self, r, t, slot, argc, args);
    return r.Hand();
}
[[gnu::always_inline]] inline RValue CallMemberRun(CInstance* self, MethodCallCache& site, const RValue* t,
                                                   int32_t slot, int32_t argc, RValue** args) {
    if (MethodCallCache_DirectHit(&site, t, slot)) {
        return site.direct(DirectCall{}, ScriptCall_Instance(t->pObj), self, argc, args);
    }
    return CallMemberOther(self, site, t, slot, argc, args);
}
}  // namespace detail
template <class... A>
inline Local CallMember(CInstance* self, MethodCallCache& site, const Arg& target, const QXCVariableRef& f,
                        A&&... a) {
    if constexpr (sizeof...(A) == 0) {
        return Local::Adopt(detail::CallMemberRun(self, site, target.Get(), f.slot, 0, nullptr));
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = detail::Pointers<A...>(slots);
        return Local::Adopt(detail::CallMemberRun(self, site, target.Get(), f.slot, int32_t(sizeof...(A)), p.p));
    }
}

// CallMember where the compiler expects the member to hold the unbound
// method of one compiled script (a constructor's static method), named as
// both entries of the script: while the site's cache holds that very method
// in the target's cell, the script's direct entry is called by name (the
// C++ compiler may inline it); anything else takes CallMember's course,
// results and errors alike. The result is handed out by value, as a direct
// entry's (kNoResult when the method set none).
namespace detail {
// The general course of a member call into a fresh result, handed out.
inline RValue CallMemberGeneral(CInstance* self, MethodCallCache& site, const RValue* t, int32_t slot, int32_t argc,
                                RValue** args) {
    Local r;
    Method_CallMemberCachedSlow(&site, RValue_Kind(t) == VALUE_OBJECT ? ScriptCall_Instance(t->pObj) : self, self, r,
                                t, slot, argc, args);
    const RValue out = r;
    r.Forget();
    return out;
}
// The expected call or the general course; with Drop the result is
// released where it arrives (each course on its own, so that the direct
// entry's result stays in registers).
// Releases a result handed out by value (out of line, so that the caller
// never needs the value in memory).
[[gnu::noinline]] inline void ReleaseHanded(RValue v) { RValue_FreeOutOfLine(&v); }
template <CompiledScriptFn Expected, DirectScriptFn Direct, bool Drop>
[[gnu::always_inline]] inline RValue CallMemberExpectRun(CInstance* self, MethodCallCache& site, const RValue* t,
                                                         int32_t slot, int32_t argc, RValue** args) {
    if (MethodCallCache_Expect(&site, t, slot, Expected)) {
        const RValue r = Direct(DirectCall{}, ScriptCall_Instance(t->pObj), self, argc, args);
        if constexpr (Drop) {
            if (RValue_KindIsCounted(r.kind)) ReleaseHanded(r);
            return kUndefinedValue;
        }
        return r;
    }
    const RValue r = CallMemberGeneral(self, site, t, slot, argc, args);
    if constexpr (Drop) {
        if (RValue_KindIsCounted(r.kind)) ReleaseHanded(r);
        return kUndefinedValue;
    }
    return r;
}
template <CompiledScriptFn Expected, DirectScriptFn Direct, bool Drop, class... A>
[[gnu::always_inline]] inline RValue CallMemberExpectWith(CInstance* self, MethodCallCache& site, const Arg& target,
                                                          const QXCVariableRef& f, A&&... a) {
    if constexpr (sizeof...(A) == 0) {
        return CallMemberExpectRun<Expected, Direct, Drop>(self, site, target.Get(), f.slot, 0, nullptr);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = Pointers<A...>(slots);
        return CallMemberExpectRun<Expected, Direct, Drop>(self, site, target.Get(), f.slot, int32_t(sizeof...(A)),
                                                           p.p);
    }
}
}  // namespace detail

// CallMember where the compiler expects the member to hold the unbound
// method of one compiled script (a constructor's static method), named as
// both entries of the script: while the site's cache holds that very method
// in the target's cell, the script's direct entry is called by name (the
// C++ compiler may inline it: see VNL_METHOD_AS); anything else takes
// CallMember's course, results and errors alike.
template <CompiledScriptFn Expected, DirectScriptFn Direct, class... A>
inline Local CallMemberExpect(CInstance* self, MethodCallCache& site, const Arg& target, const QXCVariableRef& f,
                              A&&... a) {
    return Local::Adopt(
        detail::CallMemberExpectWith<Expected, Direct, false>(self, site, target, f, std::forward<A>(a)...));
}
// The same as a statement (target.f(...);): the result is released where it
// arrives, with no local to hold it.
template <CompiledScriptFn Expected, DirectScriptFn Direct, class... A>
inline void CallMemberExpectForEffect(CInstance* self, MethodCallCache& site, const Arg& target,
                                      const QXCVariableRef& f, A&&... a) {
    detail::CallMemberExpectWith<Expected, Direct, true>(self, site, target, f, std::forward<A>(a)...);
}

// A number member held in a register: the own cell of (object, slot) that
// the member cache answers for, while it holds a number and no
// managed-instance checks run (the cases in which o.m += d adds in place:
// Variable_AddRealOnObjectCached). value starts as the member's number and
// is written back into the cell when the holder ends. Compiled code holds a
// member this way only over code that reads and writes it through value
// alone and does nothing else the member could be seen by (no call, no
// other variable access, no allocation, no error): between the two ends
// nothing can tell the register from the cell.
class HeldNumber {
public:
    HeldNumber(MemberCache& cache, QXObjectBase* object, int32_t slot) noexcept {
        if (g_ManagedCheckEnabled) return;
        RValue* const cell = MemberCache_Probe(&cache, object, slot);
        if (cell == nullptr || cache.owner != object || RValue_Kind(cell) != VALUE_NUMBER) return;
        cell_ = cell;
        value = cell->val;
    }
    ~HeldNumber() {
        if (cell_ != nullptr) cell_->val = value;
    }
    HeldNumber(const HeldNumber&) = delete;
    HeldNumber& operator=(const HeldNumber&) = delete;
    explicit operator bool() const noexcept { return cell_ != nullptr; }

    double value = 0;

private:
    RValue* cell_ = nullptr;
};

// repeat (n) target.f(); where the compiler expects f to be the unbound
// method of one compiled script whose body it knows (as CallMemberExpect)
// and target stays the same over the loop. Each call the site would run
// as expected on the target's object o may instead be run by held (o, left),
// the method's body written for a run of calls at once (its members held in
// registers, HeldNumber); it runs up to left calls and answers how many are
// left, which it does only while nothing of the method's own body, the
// call site or the target could tell the calls apart from one by one (the
// call-stack frames of the calls included: such a body raises nothing and
// calls nothing). Every call held does not take is the site's own
// (CallMemberExpectForEffect): results, errors and frames alike.
template <CompiledScriptFn Expected, DirectScriptFn Direct, class Held>
inline void RepeatMemberExpect(CInstance* self, MethodCallCache& site, const Arg& target, const QXCVariableRef& f,
                               int64_t n, Held&& held) {
    while (n > 0) {
        if (MethodCallCache_Expect(&site, target.Get(), f.slot, Expected)) {
            n = held(target.Get()->pObj, n);
            if (n <= 0) return;
        }
        CallMemberExpectForEffect<Expected, Direct>(self, site, target, f);
        --n;
    }
}

// --- variables -------------------------------------------------------------------
//
// Members of self, of other and of structs (builtin-named ones included) go
// through the object: on a room instance a builtin slot reaches its row's
// getter or setter, on a struct it is an ordinary member. index is
// kArrayIndexWhole for the whole variable, else the item (alarm[0], a[i]).

class UnitRecords;

// A variable record of a unit; declared ones are the game's declared
// variables (globalvar and global.name), bound first and in order. Its
// member cache serves the unit's whole-variable accesses of that name
// (runner/Variable/MemberCache.h): the last object met and its cell.
struct VariableRecord : QXCVariableRef {
    VariableRecord(UnitRecords& unit, const char* recordName, bool isDeclared, int32_t fixedSlot = -1);
    VariableRecord* next = nullptr;
    int32_t preset;
    bool declared;
    mutable MemberCache cache;
};

// self.v, other.v, s.v for an object (self or other passed as CInstance*).
inline Local Get(CInstance* object, const QXCVariableRef& v, int32_t index = kArrayIndexWhole) {
    Local r;
    Variable_GetOnObject(ScriptCall_Object(object), v.slot, index, &r, false, false);
    return r;
}
inline Local Get(QXObjectBase* object, const QXCVariableRef& v, int32_t index = kArrayIndexWhole) {
    return Get(ScriptCall_Instance(object), v, index);
}
inline void Set(CInstance* object, const QXCVariableRef& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    Variable_SetOnObject(ScriptCall_Object(object), v.slot, index, value.Get());
}
inline void Set(QXObjectBase* object, const QXCVariableRef& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    Variable_SetOnObject(object, v.slot, index, value.Get());
}
// The same through a unit's record: whole values go through its cache.
inline Local Get(CInstance* object, const VariableRecord& v, int32_t index = kArrayIndexWhole) {
    Local r;
    if (index == kArrayIndexWhole) {
        Variable_GetOnObjectCached(&v.cache, ScriptCall_Object(object), v.slot, &r);
    } else {
        Variable_GetOnObject(ScriptCall_Object(object), v.slot, index, &r, false, false);
    }
    return r;
}
inline Local Get(QXObjectBase* object, const VariableRecord& v, int32_t index = kArrayIndexWhole) {
    return Get(ScriptCall_Instance(object), v, index);
}
inline void Set(QXObjectBase* object, const VariableRecord& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    if (index == kArrayIndexWhole) {
        Variable_SetOnObjectCached(&v.cache, object, v.slot, value.Get());
    } else {
        Variable_SetOnObject(object, v.slot, index, value.Get());
    }
}
inline void Set(CInstance* object, const VariableRecord& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    Set(ScriptCall_Object(object), v, value, index);
}
// self.v += d (and -=) for a number d through a unit's record: in place when
// the record's cache holds the member's own cell with a number in it.
// Always inline: the in-place course is a few tests, less than the call.
[[gnu::always_inline]] inline void AddTo(QXObjectBase* object, const VariableRecord& v, double d) {
    Variable_AddRealOnObjectCached(&v.cache, object, v.slot, d);
}
[[gnu::always_inline]] inline void AddTo(CInstance* object, const VariableRecord& v, double d) {
    AddTo(ScriptCall_Object(object), v, d);
}
// An item index from a script value.
inline int32_t Index(const Arg& i) { return RValue_AsInt32(i.Get()); }

// target.v, where target is a value: a struct or instance, an instance id,
// an object index, global (-5) or noone (-4). Raises the access messages.
inline Local GetOn(const Arg& target, const QXCVariableRef& v, int32_t index = kArrayIndexWhole) {
    Local r;
    Variable_GetOnTarget(target.Get(), v.slot, index, &r, false, false);
    return r;
}
// target.v = value: builtin variables through their rows' setters, the
// game's own variables straight into each target's member.
inline void SetOn(const Arg& target, const QXCVariableRef& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    if (v.slot >= 0 && v.slot < 100000) {
        Variable_SetOnTarget(target.Get(), v.slot, index, value.Get());
    } else {
        Variable_SetOnTargetQuiet(target.Get(), v.slot, index, value.Get());
    }
}
// The same through a unit's record: whole values go through its cache.
// target's whole member slot through cache: a hit is copied out of the
// target held by value; a miss reads into the local as
// Variable_GetOnTargetCached does. Always inline: the read is the hot part
// of a walk over structs (GetOn through a record stays the compiler's pick).
[[gnu::always_inline]] inline Local GetOnCached(const Arg& target, MemberCache* cache, int32_t slot) {
    RValue hit;
    if (Variable_ReadOnTargetHit(cache, Borrow(target.Get()), slot, &hit)) return Local::Take(hit);
    Local r;
    MemberCache_GetOnTargetGeneral(cache, target.Get(), slot, &r);
    return r;
}
inline Local GetOn(const Arg& target, const VariableRecord& v, int32_t index) {
    if (index == kArrayIndexWhole) return GetOnCached(target, &v.cache, v.slot);
    Local r;
    Variable_GetOnTarget(target.Get(), v.slot, index, &r, false, false);
    return r;
}
// The whole member (target.v), the commonest read of compiled code: one
// out-of-line copy of the cached read, its result handed back in registers
// rather than through the caller's memory.
namespace detail {
// A miss: the general read into a local. Apart, so that the hit needs no
// frame (the miss is a tail call).
[[gnu::noinline]] inline RValue GetOnWholeMiss(const RValue* target, const VariableRecord& v) {
    Local r;
    MemberCache_GetOnTargetGeneral(&v.cache, target, v.slot, &r);
    return r.Hand();
}
[[gnu::noinline]] inline RValue GetOnWhole(const RValue* target, const VariableRecord& v) {
    RValue hit;
    if (Variable_ReadOnTargetHit(&v.cache, Borrow(target), v.slot, &hit)) return hit;
    return GetOnWholeMiss(target, v);
}
}  // namespace detail
inline Local GetOn(const Arg& target, const VariableRecord& v) {
    return Local::Take(detail::GetOnWhole(target.Get(), v));
}
inline void SetOn(const Arg& target, const VariableRecord& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    if (index != kArrayIndexWhole) {
        SetOn(target, static_cast<const QXCVariableRef&>(v), value, index);
        return;
    }
    Variable_SetOnTargetCached(&v.cache, target.Get(), v.slot, value.Get(), !(v.slot >= 0 && v.slot < 100000));
}

// global.v
inline Local GetGlobal(const QXCVariableRef& v, int32_t index = kArrayIndexWhole) {
    Local r;
    Variable_GetGlobal(v.slot, index, &r, false, false);
    return r;
}
// The same through a unit's record: whole values go through its cache.
inline Local GetGlobal(const VariableRecord& v, int32_t index = kArrayIndexWhole) {
    Local r;
    if (index == kArrayIndexWhole) {
        Variable_GetGlobalCached(&v.cache, v.slot, &r);
    } else {
        Variable_GetGlobal(v.slot, index, &r, false, false);
    }
    return r;
}
inline void SetGlobal(const QXCVariableRef& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    Variable_SetGlobal(v.slot, index, value.Get());
}

// A global builtin variable (room_speed, fps, current_time, infinity, pi,
// mouse_x, view_xview[i], ...), its record declared with VNL_VAR: read and
// written through its row; self is the running instance (mouse_x, the
// argument rows read it). index is the item for the indexed rows (view_*),
// kArrayIndexWhole otherwise. A read that gives nothing is undefined; a row
// without setter raises "unable to set built in variable %s\n".
Local GetBuiltin(CInstance* self, const QXCVariableRef& v, int32_t index = kArrayIndexWhole);
void SetBuiltin(CInstance* self, const QXCVariableRef& v, const Arg& value, int32_t index = kArrayIndexWhole);

// a[i] of a value: a copy of the item (the bounds error when it is missing).
inline Local Item(const RValue& array, const Arg& i) {
    return Local(*Variable_ArrayReadSlot(const_cast<RValue*>(&array), Index(i)));
}
// a[i] = value on a local array: made, split or grown as needed.
// The value is held by a counted copy across the write: it may be the
// array itself or an item of it (s[0] = s, a[1] = a[0]), which the write
// may release or move while it makes, splits or grows the array.
inline void SetItem(Local& array, const Arg& i, const Arg& value) {
    const Local copy(*value.Get());
    RValue_Assign(Variable_ArrayWriteSlot(&array, Index(i)), &copy);
}
// a[i][j] = value on a local: the row is reached for writing (made when
// missing), then its item.
inline void SetItem2(Local& array, const Arg& i, const Arg& j, const Arg& value) {
    const Local copy(*value.Get());
    RValue* row = Variable_ArrayWriteSlot(&array, Index(i));
    RValue_Assign(Variable_ArrayWriteSlot(row, Index(j)), &copy);
}
// ++a[i], --a[i] on a local array: the new item.
inline Local IncItem(Local& array, const Arg& i, int32_t by = 1) {
    Local x = Item(array, i);
    RValue_AddAssignInt(&x, by);
    SetItem(array, i, x);
    return x;
}
// object.v[i][j] = value: the inner array is reached for writing (made when
// missing), and its holder stays pinned on the collector's root stack while
// the item is written, since it may be older than the value.
inline void SetItem2(CInstance* object, const QXCVariableRef& v, const Arg& i, const Arg& j, const Arg& value) {
    Local ref;
    Variable_GetOnObject(ScriptCall_Object(object), v.slot, Index(i), &ref, true, true);
    if (RValue_Kind(&ref) != VALUE_PTR || ref.ptr == nullptr) return;
    const Local copy(*value.Get());
    const int32_t depth = g_GCRootStack.depth;
    RValue_Assign(Variable_ArrayWriteSlotPinned(static_cast<RValue*>(ref.ptr), Index(j)), &copy);
    if (g_GCRootStack.depth > depth) GC_PopRoots(g_GCRootStack.depth - depth);
}

// ++object.v and --object.v (++hp, --alarm[0], ++statics.made): the new
// value. PostInc and PostDec give the value before the change (hp++).
template <class O, class V>
inline Local Inc(O* object, const V& v, int32_t index = kArrayIndexWhole, int32_t by = 1) {
    Local x = Get(object, v, index);
    RValue_AddAssignInt(&x, by);
    Set(object, v, x, index);
    return x;
}
template <class O, class V>
inline Local Dec(O* object, const V& v, int32_t index = kArrayIndexWhole) {
    return Inc(object, v, index, -1);
}
template <class O, class V>
inline Local PostInc(O* object, const V& v, int32_t index = kArrayIndexWhole, int32_t by = 1) {
    Local before = Get(object, v, index);
    Local x(before);
    RValue_AddAssignInt(&x, by);
    Set(object, v, x, index);
    return before;
}
template <class O, class V>
inline Local PostDec(O* object, const V& v, int32_t index = kArrayIndexWhole) {
    return PostInc(object, v, index, -1);
}
// ++target.v on a value target (a struct, an instance id, an object index).
template <class V>
inline Local IncOn(const Arg& target, const V& v, int32_t index = kArrayIndexWhole, int32_t by = 1) {
    Local x = GetOn(target, v, index);
    RValue_AddAssignInt(&x, by);
    SetOn(target, v, x, index);
    return x;
}

// --- constructors and statics ------------------------------------------------------

// The prologue of a compiled constructor: result undefined, the call checked
// to come through new, and the function's static struct made the prototype
// of the new struct. Returns the static struct.
inline QXObjectBase* BeginConstructor(CInstance* self, RValue& result, const QXCFunctionRef& row) {
    RValue_Assign(&result, &kUndefinedValue);
    QXObjectBase* statics = Script_GetStaticObject(row.index);
    Constructor_Begin(self, statics);
    return statics;
}
// The same with the constructor's own hold on its static struct (what
// VNL_CONSTRUCTOR writes), which asks the static-struct table once per run.
inline QXObjectBase* BeginConstructor(CInstance* self, RValue& result, ScriptStatics& held,
                                      const QXCFunctionRef& row) {
    RValue_Assign(&result, &kUndefinedValue);
    QXObjectBase* statics = held.Get(row.index);
    Constructor_Begin(self, statics);
    return statics;
}
// The first run of a function with static variables: names its static
// struct and self after the function and answers true, so the caller then
// initialises the statics. The mark is the static struct's fixed class name,
// so a new run of the game (new static structs) initialises them again.
inline bool FirstRun(QXObjectBase* statics, CInstance* self, const char* name) {
    if (statics == nullptr || (statics->flags & kObjectFlagClassNameFixed) != 0) return false;
    QXObjectBase::SetClassName(statics, name);
    QXObjectBase::SetClassName(ScriptCall_Object(self), name);
    return true;
}
// The statics of a plain function (static variables outside constructors).
inline QXObjectBase* Statics(const QXCFunctionRef& row) { return Script_GetStaticObject(row.index); }

// --- with -----------------------------------------------------------------------------

// with (target) body, as a loop: self is each target in turn, other the self
// at entry; both come back on every exit (break, return, a throw).
class WithLoop {
public:
    WithLoop(CInstance** self, CInstance** other, const Arg& target)
        : m_self(self), m_other(other), m_count(With_Begin(&m_state, self, other, target.Get())) {}
    ~WithLoop() { With_End(&m_state, m_self, m_other); }
    WithLoop(const WithLoop&) = delete;
    WithLoop& operator=(const WithLoop&) = delete;

    // True before each visit.
    bool Visit() {
        if (m_first) {
            m_first = false;
            return m_count > 0;
        }
        return With_Next(&m_state, m_self);
    }

private:
    WithState m_state;
    CInstance** m_self;
    CInstance** m_other;
    int32_t m_count;
    bool m_first = true;
};

// --- try / catch / finally -----------------------------------------------------------
//
// A try statement runs its blocks as lambdas (see VNL_TRY), so every way of
// leaving a block goes through the statement: the finally block runs on a
// return, exit, break or continue out of the try block or the catch, as on
// an error. Inside the blocks plain return, break and continue do not
// compile (except a loop's own, inside the block); VNL_RETURN, VNL_EXIT,
// VNL_BREAK and VNL_CONTINUE leave through the finally. Each function made
// by the macros has vnl_flow in scope, which tells these where they are.

enum class TryFlow : int32_t { kNormal, kReturn, kBreak, kContinue };

// vnl_flow in a script's body (a function written by hand that uses the
// statements declares `vnl::ScriptFlow vnl_flow{&result};`), in an event's,
// and in the blocks of a try statement.
struct ScriptFlow {
    RValue* result;
};
// vnl_flow in the body of a direct or fixed entry (VNL_SCRIPT,
// VNL_SCRIPT_FIXED, VNL_METHOD_AS), whose result is the entry's own.
struct DirectFlow {
    DirectResult* result;
};
struct EventFlow {};
struct TryBlockFlow {};

inline RValue& ReturnVia(ScriptFlow, RValue& result, const Arg& v) { return Return(result, v); }
// A temporary Local (not an lvalue, not a number made in place) moves.
template <class L>
    requires std::is_same_v<L, Local>
inline RValue& ReturnVia(ScriptFlow, RValue& result, L&& v) {
    return Return(result, std::move(v));
}
inline TryFlow ReturnVia(TryBlockFlow, RValue& result, const Arg& v) {
    Return(result, v);
    return TryFlow::kReturn;
}
template <class L>
    requires std::is_same_v<L, Local>
inline TryFlow ReturnVia(TryBlockFlow, RValue& result, L&& v) {
    Return(result, std::move(v));
    return TryFlow::kReturn;
}
// return v at a direct entry's body level: the words result = v would
// hold (result holds nothing there), handed back without storing them.
inline BodyResult ReturnVia(DirectFlow, RValue& result, const Arg& v) {
    const RValue* src = v.Get();
    uint64_t payload, tag;
    RValue_LoadWords(src, &payload, &tag);
    if ((static_cast<uint32_t>(tag >> 32) & kRValueKindMask) == VALUE_NUMBER) {
        RValue out;
        RValue_StoreWords(&out, payload, tag);
        return BodyResult::Words(out);
    }
    return BodyResult::Words(detail::AssignValue(Borrow(&result), Borrow(src)));
}
namespace detail {
// A temporary that is not a number, its words taken over from it: a struct
// moves over and is passed to the write barrier, as the assignment's copy
// would be; anything else is copied as from a variable, and the temporary's
// reference released. Out of line and given the words, not the temporary,
// so that a return keeps only the number course in place and stores nothing.
[[gnu::noinline]] inline BodyResult ReturnTemporary(RValue& result, RValue words) {
    if (RValue_Kind(&words) == VALUE_OBJECT) {
        if (words.pObj != nullptr) GC_WriteBarrier(RValue_BarrierContainer(), words.pObj);
        return BodyResult::Words(words);
    }
    const Local held = Local::Take(words);
    return BodyResult::Words(AssignValue(Borrow(&result), Borrow(&held)));
}
}  // namespace detail
// return of a temporary at a direct entry's body level: a number moves over
// (the temporary's release test folds away), the rest as ReturnTemporary.
template <class L>
    requires std::is_same_v<L, Local>
[[gnu::always_inline]] inline BodyResult ReturnVia(DirectFlow, RValue& result, L&& v) {
    uint64_t payload, tag;
    RValue_LoadWords(&v, &payload, &tag);
    v.Forget();
    RValue words;
    RValue_StoreWords(&words, payload, tag);
    if ((static_cast<uint32_t>(tag >> 32) & kRValueKindMask) == VALUE_NUMBER) return BodyResult::Words(words);
    return detail::ReturnTemporary(result, words);
}
inline RValue& ExitVia(ScriptFlow f) { return *f.result; }
inline BodyResult ExitVia(DirectFlow f) { return *f.result; }
inline void ExitVia(EventFlow) {}
inline TryFlow ExitVia(TryBlockFlow) { return TryFlow::kReturn; }
// VNL_BREAK and VNL_CONTINUE belong in try blocks; elsewhere write break
// and continue.
TryFlow BreakVia(ScriptFlow) = delete;
TryFlow BreakVia(DirectFlow) = delete;
TryFlow BreakVia(EventFlow) = delete;
inline TryFlow BreakVia(TryBlockFlow) { return TryFlow::kBreak; }
TryFlow ContinueVia(ScriptFlow) = delete;
TryFlow ContinueVia(DirectFlow) = delete;
TryFlow ContinueVia(EventFlow) = delete;
inline TryFlow ContinueVia(TryBlockFlow) { return TryFlow::kContinue; }

// Raises the error of a break or continue that reached a VNL_END_TRY at the
// function's own level (it needs VNL_END_TRY_IN_LOOP).
void TryBreakOutsideLoop();
// The end of a statement left by flow: out of the function, or on to the
// enclosing try block.
inline RValue& LeaveVia(ScriptFlow f, TryFlow flow) {
    if (flow != TryFlow::kReturn) TryBreakOutsideLoop();
    return *f.result;
}
inline BodyResult LeaveVia(DirectFlow f, TryFlow flow) {
    if (flow != TryFlow::kReturn) TryBreakOutsideLoop();
    return *f.result;
}
inline void LeaveVia(EventFlow, TryFlow flow) {
    if (flow != TryFlow::kReturn) TryBreakOutsideLoop();
}
inline TryFlow LeaveVia(TryBlockFlow, TryFlow flow) { return flow; }

// The catch clause: its variable and line.
struct CatchInto {
    RValue* variable;
    int32_t line;
};
struct FinallyMark {};
inline constexpr FinallyMark kFinallyBlock{};

namespace detail {

// An exception that passed a block with no catch for it, kept until the
// finally block ran; released when the statement ends another way.
class HeldException {
public:
    HeldException() = default;
    ~HeldException() { RValue_Destroy(&m_value); }
    HeldException(const HeldException&) = delete;
    HeldException& operator=(const HeldException&) = delete;

    void Hold(ScriptTry& attempt, QXVNLException& e) {
        attempt.EnterCatch(e, &m_value, nullptr, 0);  // the root stack as at the try
        m_holding = true;
    }
    bool Holding() const { return m_holding; }
    [[noreturn]] void Rethrow() {
        m_holding = false;
        QXVNLException again(&m_value);
        RValue_FreeIfCounted(&m_value);
        RValue_InitUnset(&m_value);
        throw again;
    }

private:
    RValue m_value{{0.0}, 0, VALUE_UNSET};
    bool m_holding = false;
};

struct NoBlock {
    TryFlow operator()(TryBlockFlow) const { return TryFlow::kNormal; }
};

template <bool HasCatch, class B, class C, class F>
inline TryFlow TryStatement(CallStackFrame* frame, B& body, const CatchInto& into, C& handler, F& finally) {
    ScriptTry attempt;
    HeldException held;
    TryFlow flow = TryFlow::kNormal;
    bool caught = false;
    try {
        flow = body(TryBlockFlow{});
    } catch (QXVNLException& e) {
        if constexpr (HasCatch) {
            attempt.EnterCatch(e, into.variable, frame, into.line);
            caught = true;
        } else {
            held.Hold(attempt, e);
        }
    }
    if (caught) {
        try {
            flow = handler(TryBlockFlow{});
        } catch (QXVNLException& e) {
            held.Hold(attempt, e);
        }
    }
    // An error the finally block raises replaces the held one; a way out of
    // it (return, break, continue) drops it.
    const TryFlow after = finally(TryBlockFlow{});
    if (after != TryFlow::kNormal) return after;
    if (held.Holding()) held.Rethrow();
    return flow;
}

}  // namespace detail

// throw v: any value, caught by a try statement's catch as it was thrown.
[[noreturn]] inline void Throw(const Arg& v) { throw QXVNLException(v.Get()); }

// The statement's runner, one form per shape of the statement.
template <class B, class C>
inline TryFlow RunTry(CallStackFrame* frame, B&& body, const CatchInto& into, C&& handler) {
    detail::NoBlock none;
    return detail::TryStatement<true>(frame, body, into, handler, none);
}
template <class B, class C, class F>
inline TryFlow RunTry(CallStackFrame* frame, B&& body, const CatchInto& into, C&& handler, FinallyMark, F&& finally) {
    return detail::TryStatement<true>(frame, body, into, handler, finally);
}
template <class B, class F>
inline TryFlow RunTry(CallStackFrame* frame, B&& body, FinallyMark, F&& finally) {
    detail::NoBlock none;
    return detail::TryStatement<false>(frame, body, CatchInto{nullptr, 0}, none, finally);
}

}  // namespace vnl

// The frame VNL_CALL_SCRIPT finds outside a compiled function (a function
// the macros made has its own frame, which hides this one).
[[maybe_unused]] inline constexpr vnl::NoCallerFrame frame{};

namespace vnl {

// --- the event numbering ----------------------------------------------------------------

enum EventType : int32_t {
    kEvent_Create = 0,
    kEvent_Destroy = 1,
    kEvent_Alarm = 2,
    kEvent_Step = 3,
    kEvent_Collision = 4,
    kEvent_Keyboard = 5,
    kEvent_Mouse = 6,
    kEvent_Other = 7,
    kEvent_Draw = 8,
    kEvent_KeyPress = 9,
    kEvent_KeyRelease = 10,
    kEvent_CleanUp = 12,
    kEvent_Gesture = 13,
    kEvent_PreCreate = 14,
};

// --- records and rows ----------------------------------------------------------------------

class UnitRecords;

// A function-index record of a unit (a builtin, a script or method name).
struct FunctionRecord : QXCFunctionRef {
    FunctionRecord(UnitRecords& unit, const char* recordName);
    FunctionRecord* next = nullptr;
};

// The records a unit declared, in declaration order.
class UnitRecords {
public:
    constexpr UnitRecords() = default;
    UnitRecords(const UnitRecords&) = delete;
    UnitRecords& operator=(const UnitRecords&) = delete;

    void Add(FunctionRecord* r) {
        *m_functionTail = r;
        m_functionTail = &r->next;
    }
    void Add(VariableRecord* r) {
        *m_variableTail = r;
        m_variableTail = &r->next;
    }
    FunctionRecord* Functions() const { return m_functions; }
    VariableRecord* Variables() const { return m_variables; }

private:
    FunctionRecord* m_functions = nullptr;
    FunctionRecord** m_functionTail = &m_functions;
    VariableRecord* m_variables = nullptr;
    VariableRecord** m_variableTail = &m_variables;
};

inline FunctionRecord::FunctionRecord(UnitRecords& unit, const char* recordName) : QXCFunctionRef{recordName, 0} {
    unit.Add(this);
}
inline VariableRecord::VariableRecord(UnitRecords& unit, const char* recordName, bool isDeclared, int32_t fixedSlot)
    : QXCVariableRef{recordName, fixedSlot}, preset(fixedSlot), declared(isDeclared) {
    unit.Add(this);
}

enum class RowKind : uint8_t { kGlobalScript, kFunction, kConstructor, kEvent };

// One row of a unit's list: a compiled function, its kind, its record (the
// compiler's 100000 + row preset is written when the game's tables are
// built) and, for events, the event type and sub-type.
struct Row {
    const char* name;
    CompiledScriptFn script;
    CompiledEventFn event;
    QXCFunctionRef* record;
    RowKind kind;
    int32_t eventType;
    int32_t eventSub;
    // The script's direct entry, whose result its call interface only
    // stores (null for a script without one): member call sites that find
    // the script's method call it (MethodCallCache_AddDirectEntry).
    DirectScriptFn direct = nullptr;
};

template <bool IsConstructor, bool ListedAsConstructor>
constexpr Row ScriptRow(const char* name, CompiledScriptFn fn, QXCFunctionRef* record) {
    static_assert(IsConstructor == ListedAsConstructor,
                  "a constructor is listed with VNL_ROW_CONSTRUCTOR, any other function with VNL_ROW_SCRIPT");
    return Row{name, fn, nullptr, record, IsConstructor ? RowKind::kConstructor : RowKind::kFunction, -1, -1};
}
// The same with the script's name given twice (VNL_ROW_SCRIPT): the second
// picks its direct entry where it has one (VNL_SCRIPT, VNL_METHOD_AS);
// a fixed entry (VNL_SCRIPT_FIXED) or a function with one entry only (a
// constructor, which the static assertion then names) gives none.
template <bool IsConstructor, bool ListedAsConstructor>
constexpr Row ScriptRow(const char* name, CompiledScriptFn fn, DirectScriptFn direct, QXCFunctionRef* record) {
    Row row = ScriptRow<IsConstructor, ListedAsConstructor>(name, fn, record);
    row.direct = direct;
    return row;
}
template <bool IsConstructor, bool ListedAsConstructor>
constexpr Row ScriptRow(const char* name, CompiledScriptFn fn, FixedScriptFn1, QXCFunctionRef* record) {
    return ScriptRow<IsConstructor, ListedAsConstructor>(name, fn, record);
}
template <bool IsConstructor, bool ListedAsConstructor>
constexpr Row ScriptRow(const char* name, CompiledScriptFn fn, FixedScriptFn2, QXCFunctionRef* record) {
    return ScriptRow<IsConstructor, ListedAsConstructor>(name, fn, record);
}
// A name with one entry only is deduced here; a script with two entries is
// not (its name names two functions), so it never meets this overload.
template <bool IsConstructor, bool ListedAsConstructor, class F>
    requires std::is_same_v<F, CompiledScriptFn>
constexpr Row ScriptRow(const char* name, CompiledScriptFn fn, F, QXCFunctionRef* record) {
    return ScriptRow<IsConstructor, ListedAsConstructor>(name, fn, record);
}
constexpr Row GlobalScriptRow(const char* name, CompiledScriptFn fn, QXCFunctionRef* record) {
    return Row{name, fn, nullptr, record, RowKind::kGlobalScript, -1, -1};
}
constexpr Row EventRow(const char* name, CompiledEventFn fn, QXCFunctionRef* record, int32_t type, int32_t sub) {
    return Row{name, nullptr, fn, record, RowKind::kEvent, type, sub};
}

// One script asset or object: its name and its rows in order.
struct Unit {
    const char* asset;
    bool isObject;
    const Row* rows;
    int32_t rowCount;
    const UnitRecords* records;
};

}  // namespace vnl

// --- declarations (at namespace scope of a unit) -------------------------------------------

// Starts a unit: its record list. Once per unit namespace, before any record.
#define VNL_UNIT() ::vnl::UnitRecords vnl_unit
// fn_<id>: a builtin by its registered name ("show_debug_message", "@@NewVNLObject@@").
#define VNL_BUILTIN(id, name) ::vnl::FunctionRecord fn_##id{vnl_unit, name}
// fn_<name>: a script of the game named as a value or called by index.
#define VNL_SCRIPT_REF(name) ::vnl::FunctionRecord fn_##name{vnl_unit, "vnl_Script_" #name}
// var_<id>: a variable name (a member, a builtin variable such as x or alarm).
#define VNL_VAR(id) ::vnl::VariableRecord var_##id{vnl_unit, #id, false}
// var_<id> with a slot the compiler fixed (100000 or more).
#define VNL_VAR_FIXED(id, slot) ::vnl::VariableRecord var_##id{vnl_unit, #id, false, (slot)}
// var_<id>: a declared global variable (bound first, in declaration order).
#define VNL_GLOBALVAR(id) ::vnl::VariableRecord var_##id{vnl_unit, #id, true}
// str_<id>: a string constant.
#define VNL_STRING(id, text) const ::vnl::ConstString str_##id{text}

// --- functions ---------------------------------------------------------------------------------
//
// Each macro declares the row record row_<name> and the compiled function,
// whose body follows in braces. The call-stack frame (and for constructors
// the prologue) is made around the body.

#define VNL_SCRIPT_SIGNATURE(fn) \
    RValue& fn(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args)

// Declares a script of another unit for direct calls: vnl::CallScript(self, other, vnl_Script_<name>, ...).
#define VNL_DECLARE_SCRIPT(name)         \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##name); \
    VNL_DIRECT_SIGNATURE(vnl_Script_##name)
// The same for a script made by VNL_SCRIPT_FIXED.
#define VNL_DECLARE_FIXED_SCRIPT(name, count) \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##name);   \
    VNL_FIXED_SIGNATURE_##count(vnl_Script_##name)

// The body is called from its wrapper only: it is always inlined there, so a
// script call is one native call (the recursion of a script that calls
// itself would otherwise keep the two apart).
#define VNL_SCRIPT_BODY(fnName, textName, bodyName)                                                    \
    [[gnu::always_inline]] static inline RValue& bodyName(CallStackScope& frame, CInstance* self,     \
                                                          CInstance* other, RValue& result,           \
                                                          int32_t argc, RValue** args,                \
                                                          ::vnl::ScriptFlow vnl_flow);                \
    VNL_SCRIPT_SIGNATURE(fnName) {                                                                     \
        CallStackScope frame(textName, 1);                                                             \
        return bodyName(frame, self, other, result, argc, args, ::vnl::ScriptFlow{&result});          \
    }                                                                                                  \
    static inline RValue& bodyName([[maybe_unused]] CallStackScope& frame, [[maybe_unused]] CInstance* self, \
                                   [[maybe_unused]] CInstance* other, RValue& result,                 \
                                   [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue** args,     \
                                   [[maybe_unused]] ::vnl::ScriptFlow vnl_flow)

// The direct entry of a script (see "calls" above).
#define VNL_DIRECT_SIGNATURE(fn) \
    RValue fn(::vnl::DirectCall, CInstance* self, CInstance* other, int32_t argc, RValue** args)

// The script and method forms below: id names the function (vnl_Script_<id>)
// and its record, textName its row and frame, directSpec is empty or inline.
#define VNL_DIRECT_SCRIPT_(id, textName, directSpec)                                                               \
    [[maybe_unused]] QXCFunctionRef row_##id{textName, 0};                                                         \
    constexpr bool vnl_isConstructor_##id = false;                                                                 \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##id);                                                                         \
    directSpec VNL_DIRECT_SIGNATURE(vnl_Script_##id);                                                              \
    [[gnu::always_inline]] static inline ::vnl::BodyResult vnl_Body_##id(CallStackScope& frame, CInstance* self,   \
                                                                 CInstance* other, ::vnl::DirectResult& result,    \
                                                                 int32_t argc, RValue** args,                      \
                                                                 ::vnl::DirectFlow vnl_flow);                      \
    directSpec VNL_DIRECT_SIGNATURE(vnl_Script_##id) {                                                             \
        CallStackScope frame(textName, 1);                                                                         \
        ::vnl::DirectResult result;                                                                                \
        return result.HandOver(vnl_Body_##id(frame, self, other, result, argc, args, ::vnl::DirectFlow{&result})); \
    }                                                                                                              \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##id) {                                                                        \
        return ::vnl::StoreDirectResult(result, vnl_Script_##id(::vnl::DirectCall{}, self, other, argc, args));    \
    }                                                                                                              \
    static inline ::vnl::BodyResult vnl_Body_##id([[maybe_unused]] CallStackScope& frame,                          \
                                          [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,     \
                                          ::vnl::DirectResult& result, [[maybe_unused]] int32_t argc,              \
                                          [[maybe_unused]] RValue** args,                                          \
                                          [[maybe_unused]] ::vnl::DirectFlow vnl_flow)

// function name(...) { body }. The body is inlined into the direct entry;
// the call interface runs the direct entry and stores its result.
#define VNL_SCRIPT(name) VNL_DIRECT_SCRIPT_(name, "vnl_Script_" #name, )

// The fixed entries of a script of one and of two parameters (see "calls" above).
#define VNL_FIXED_SIGNATURE_1(fn) \
    RValue fn(::vnl::FixedCall vnl_call, CInstance* self, CInstance* other, RValue a0)
#define VNL_FIXED_SIGNATURE_2(fn) \
    RValue fn(::vnl::FixedCall vnl_call, CInstance* self, CInstance* other, RValue a0, RValue a1)
#define VNL_FIXED_SECOND_1 ::vnl::kUndefinedValue
#define VNL_FIXED_SECOND_2 a1
#define VNL_FIXED_UNPACK_1(argc, args) ::vnl::BorrowArgument(argc, args, 0)
#define VNL_FIXED_UNPACK_2(argc, args) ::vnl::BorrowArgument(argc, args, 0), ::vnl::BorrowArgument(argc, args, 1)

// function name(a) { body } and function name(a, b) { body } (count 1 or 2)
// for a body that reads its arguments only as VNL_ARG (0) and VNL_ARG (1)
// (it never reads argument_count or argument[i]): the body is inlined into
// the fixed entry, which takes them by value; the call interface unpacks
// into it. Callers with any number of arguments reach it through
// VNL_CALL_SCRIPT and vnl::CallScript.
#define VNL_SCRIPT_FIXED(name, count)                                                                              \
    [[maybe_unused]] QXCFunctionRef row_##name{"vnl_Script_" #name, 0};                                            \
    constexpr bool vnl_isConstructor_##name = false;                                                               \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##name);                                                                       \
    VNL_FIXED_SIGNATURE_##count(vnl_Script_##name);                                                                \
    [[gnu::always_inline]] static inline ::vnl::BodyResult vnl_Body_##name(CallStackScope& frame, CInstance* self, \
                                                                 CInstance* other, ::vnl::DirectResult& result,    \
                                                                 ::vnl::FixedCount argc,                           \
                                                                 const ::vnl::FixedArgs& args,                     \
                                                                 ::vnl::DirectFlow vnl_flow);                      \
    VNL_FIXED_SIGNATURE_##count(vnl_Script_##name) {                                                               \
        CallStackScope frame(vnl_call.caller, "vnl_Script_" #name, 1);                                             \
        ::vnl::DirectResult result;                                                                                \
        return result.HandOver(vnl_Body_##name(frame, self, other, result, ::vnl::FixedCount{},                    \
                        ::vnl::FixedArgs{a0, VNL_FIXED_SECOND_##count}, ::vnl::DirectFlow{&result}));              \
    }                                                                                                              \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##name) {                                                                      \
        return ::vnl::StoreDirectResult(result, vnl_Script_##name(::vnl::FixedCall{CallStack_Head()}, self,        \
                                                                  other, VNL_FIXED_UNPACK_##count(argc, args)));   \
    }                                                                                                              \
    static inline ::vnl::BodyResult vnl_Body_##name([[maybe_unused]] CallStackScope& frame,                        \
                                          [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,     \
                                          ::vnl::DirectResult& result, [[maybe_unused]] ::vnl::FixedCount argc,    \
                                          [[maybe_unused]] const ::vnl::FixedArgs& args,                           \
                                          [[maybe_unused]] ::vnl::DirectFlow vnl_flow)

// A method function (a constructor's static method, a function literal):
// a script whose row name is not an identifier, "vnl_Script_anon_increment@Counter@scr_x"
// (the function is vnl_Script_<id>, its record row_<id>). As VNL_SCRIPT, but
// its direct entry is declared inline: a call site that expects the method
// (vnl::CallMemberExpect) calls it by name and the C++ compiler may inline
// the body there. Such sites live in the file that defines the method; code
// elsewhere calls it through VNL_CALL_MEMBER or its value.
#define VNL_METHOD_AS(id, textName) VNL_DIRECT_SCRIPT_(id, textName, inline)

// The global code of a script asset.
#define VNL_GLOBAL_SCRIPT(asset)                                                  \
    [[maybe_unused]] QXCFunctionRef row_##asset{"vnl_GlobalScript_" #asset, 0};                    \
    VNL_SCRIPT_SIGNATURE(vnl_GlobalScript_##asset);                               \
    VNL_SCRIPT_BODY(vnl_GlobalScript_##asset, "vnl_GlobalScript_" #asset, vnl_GlobalBody_##asset)

// function Name(...) constructor { body }: statics (the function's static
// struct) is in scope; the prologue has run.
#define VNL_CONSTRUCTOR(name) VNL_CONSTRUCTOR_AS(name, "vnl_Script_" #name)
// A constructor whose row name is not an identifier: the anonymous
// constructor of a struct literal, "vnl_Script____struct___0@make_pair@scr_shapes"
// (the function is vnl_Script_<id>, its record row_<id>).
#define VNL_CONSTRUCTOR_AS(id, textName)                                                                   \
    [[maybe_unused]] QXCFunctionRef row_##id{textName, 0};                                                                  \
    constexpr bool vnl_isConstructor_##id = true;                                                          \
    [[gnu::always_inline]] static inline RValue& vnl_Body_##id(CallStackScope& frame, QXObjectBase* statics, \
                                                               CInstance* self, CInstance* other,        \
                                                               RValue& result, int32_t argc, RValue** args, \
                                                               ::vnl::ScriptFlow vnl_flow);               \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##id) {                                                                \
        CallStackScope frame(textName, 1);                                                                 \
        static ScriptStatics vnl_held;                                                                     \
        QXObjectBase* statics = ::vnl::BeginConstructor(self, result, vnl_held, row_##id);                 \
        return vnl_Body_##id(frame, statics, self, other, result, argc, args, ::vnl::ScriptFlow{&result}); \
    }                                                                                                      \
    static inline RValue& vnl_Body_##id([[maybe_unused]] CallStackScope& frame,                            \
                                        [[maybe_unused]] QXObjectBase* statics,                            \
                                        [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                                        RValue& result, [[maybe_unused]] int32_t argc,                     \
                                        [[maybe_unused]] RValue** args,                                    \
                                        [[maybe_unused]] ::vnl::ScriptFlow vnl_flow)

// An object event: obj_player, Step, 0 makes vnl_Object_obj_player_Step_0.
#define VNL_EVENT(object, event, sub)                                                                       \
    [[maybe_unused]] QXCFunctionRef row_##object##_##event##_##sub{"vnl_Object_" #object "_" #event "_" #sub, 0};            \
    [[gnu::always_inline]] static inline void vnl_EventBody_##object##_##event##_##sub(                     \
        CallStackScope& frame, CInstance* self, CInstance* other, ::vnl::EventFlow vnl_flow);               \
    void vnl_Object_##object##_##event##_##sub(CInstance* self, CInstance* other) {                         \
        CallStackScope frame("vnl_Object_" #object "_" #event "_" #sub, 1);                                 \
        vnl_EventBody_##object##_##event##_##sub(frame, self, other, ::vnl::EventFlow{});                   \
    }                                                                                                       \
    static inline void vnl_EventBody_##object##_##event##_##sub([[maybe_unused]] CallStackScope& frame,    \
                                                                 [[maybe_unused]] CInstance* self,          \
                                                                 [[maybe_unused]] CInstance* other,         \
                                                                 [[maybe_unused]] ::vnl::EventFlow vnl_flow)

// --- the unit's list ---------------------------------------------------------------------------

#define VNL_ROW_GLOBAL(asset) ::vnl::GlobalScriptRow("vnl_GlobalScript_" #asset, vnl_GlobalScript_##asset, &row_##asset)
#define VNL_ROW_SCRIPT(name)                                                                                  \
    ::vnl::ScriptRow<vnl_isConstructor_##name, false>("vnl_Script_" #name, vnl_Script_##name, vnl_Script_##name, \
                                                      &row_##name)
#define VNL_ROW_CONSTRUCTOR(name) VNL_ROW_CONSTRUCTOR_AS(name, "vnl_Script_" #name)
// The row of a VNL_METHOD_AS function.
#define VNL_ROW_METHOD_AS(id, textName) \
    ::vnl::ScriptRow<vnl_isConstructor_##id, false>(textName, vnl_Script_##id, vnl_Script_##id, &row_##id)
#define VNL_ROW_CONSTRUCTOR_AS(id, textName) \
    ::vnl::ScriptRow<vnl_isConstructor_##id, true>(textName, vnl_Script_##id, &row_##id)
#define VNL_ROW_EVENT(object, event, sub)                                                     \
    ::vnl::EventRow("vnl_Object_" #object "_" #event "_" #sub, vnl_Object_##object##_##event##_##sub, \
                    &row_##object##_##event##_##sub, ::vnl::kEvent_##event, sub)

// The unit's list: its rows in order (a script asset: its global code, then
// its functions; an object: each event followed by the functions defined in
// it). Defines <unit>::kUnit for the game's registration point.
#define VNL_SCRIPT_ROWS(asset, ...)                                   \
    const ::vnl::Row kRows[] = {__VA_ARGS__};                         \
    extern const ::vnl::Unit kUnit;                                   \
    const ::vnl::Unit kUnit = {#asset, false, kRows, int32_t(sizeof kRows / sizeof kRows[0]), &vnl_unit}
#define VNL_OBJECT_ROWS(object, ...)                                  \
    const ::vnl::Row kRows[] = {__VA_ARGS__};                         \
    extern const ::vnl::Unit kUnit;                                   \
    const ::vnl::Unit kUnit = {#object, true, kRows, int32_t(sizeof kRows / sizeof kRows[0]), &vnl_unit}

// --- statements (inside a compiled function) ----------------------------------------------------

// The line about to run, for error reports.
#define VNL_LINE(n) (frame.line = (n))
// Argument i (undefined when not passed).
#define VNL_ARG(i) ::vnl::Argument(argc, args, (i))
// Calls with the function's own self and other.
#define VNL_CALL(id, ...) ::vnl::CallBuiltin(self, other, fn_##id __VA_OPT__(, ) __VA_ARGS__)
#define VNL_CALL_SCRIPT(name, ...)                                                         \
    ::vnl::CallScriptFrom(::vnl::CallerFrame(&frame), self, other, vnl_Script_##name __VA_OPT__(, ) \
                          __VA_ARGS__)
#define VNL_CALL_METHOD(callee, ...) ::vnl::CallMethod(self, other, (callee) __VA_OPT__(, ) __VA_ARGS__)
// target.member(a, ...), the call site's own cache made in place; and the
// same where the member is expected to hold the unbound method of script
// name (see vnl::CallMemberExpect).
#define VNL_CALL_SITE() ([]() -> ::MethodCallCache& { static ::MethodCallCache vnl_site; return vnl_site; }())
#define VNL_CALL_MEMBER(target, member, ...) \
    ::vnl::CallMember(self, VNL_CALL_SITE(), (target), var_##member __VA_OPT__(, ) __VA_ARGS__)
#define VNL_CALL_MEMBER_EXPECT(target, member, name, ...)                                       \
    ::vnl::CallMemberExpect<vnl_Script_##name, vnl_Script_##name>(self, VNL_CALL_SITE(), (target), \
                                                                  var_##member __VA_OPT__(, ) __VA_ARGS__)
// The same as a statement, its result dropped.
#define VNL_CALL_MEMBER_EXPECT_STATEMENT(target, member, name, ...)                                        \
    ::vnl::CallMemberExpectForEffect<vnl_Script_##name, vnl_Script_##name>(self, VNL_CALL_SITE(), (target), \
                                                                           var_##member __VA_OPT__(, ) __VA_ARGS__)
#define VNL_NEW(ctorRecord, ...) ::vnl::New(self, other, fn_NewVNLObject, (ctorRecord) __VA_OPT__(, ) __VA_ARGS__)
// The first run of a function with static variables (see vnl::FirstRun).
#define VNL_FIRST_RUN(statics) ::vnl::FirstRun((statics), self, frame.name)
// return v; and exit.
#define VNL_RETURN(v) return ::vnl::ReturnVia(vnl_flow, result, (v))
#define VNL_EXIT return ::vnl::ExitVia(vnl_flow)
// a ?? b, b evaluated only when a is undefined or a null pointer.
#define VNL_NULLISH(a, b) ::vnl::Nullish((a), [&]() -> ::vnl::Local { return ::vnl::Value(b); })

// with (target) { body }
#define VNL_WITH(target) for (::vnl::WithLoop vnl_with(&self, &other, (target)); vnl_with.Visit();)

// repeat (n) { body }
#define VNL_REPEAT(n) for (int64_t vnl_repeat = ::vnl::RepeatCount(n); vnl_repeat > 0; --vnl_repeat)

// try { ... } catch (e) { ... } finally { ... }:
//   VNL_TRY { ... } VNL_CATCH(e, catchLine) { ... } VNL_FINALLY { ... } VNL_END_TRY;
//   VNL_TRY { ... } VNL_CATCH(e, catchLine) { ... } VNL_END_TRY;
//   VNL_TRY { ... } VNL_FINALLY { ... } VNL_END_TRY;
// e is a vnl::Local of the function. The blocks are lambdas: inside them
// leave with VNL_RETURN(v), VNL_EXIT, VNL_BREAK and VNL_CONTINUE (plain
// return, break and continue do not compile there), which run the finally
// block first; a return or exit in the finally drops a pending error. A
// statement whose blocks use VNL_BREAK or VNL_CONTINUE for the loop around
// it ends with VNL_END_TRY_IN_LOOP. Only QXVNLException is caught: another
// C++ exception (std::bad_alloc) passes without running the finally.
#define VNL_TRY                                                                                  \
    if (const ::vnl::TryFlow vnl_tryFlow = ::vnl::RunTry(                                         \
            &frame, [&]([[maybe_unused]] ::vnl::TryBlockFlow vnl_flow) -> ::vnl::TryFlow {
#define VNL_CATCH(e, catchLine)                                                                  \
    return ::vnl::TryFlow::kNormal;                                                              \
    }, ::vnl::CatchInto{&(e), (catchLine)}, [&]([[maybe_unused]] ::vnl::TryBlockFlow vnl_flow) -> ::vnl::TryFlow {
#define VNL_FINALLY                                                                              \
    return ::vnl::TryFlow::kNormal;                                                              \
    }, ::vnl::kFinallyBlock, [&]([[maybe_unused]] ::vnl::TryBlockFlow vnl_flow) -> ::vnl::TryFlow {
#define VNL_END_TRY                                                                              \
    return ::vnl::TryFlow::kNormal;                                                              \
    });                                                                                          \
    vnl_tryFlow != ::vnl::TryFlow::kNormal) return ::vnl::LeaveVia(vnl_flow, vnl_tryFlow);        \
    else (void)0
#define VNL_END_TRY_IN_LOOP                                                                      \
    return ::vnl::TryFlow::kNormal;                                                              \
    });                                                                                          \
    vnl_tryFlow == ::vnl::TryFlow::kBreak) break;                                                \
    else if (vnl_tryFlow == ::vnl::TryFlow::kContinue) continue;                                 \
    else if (vnl_tryFlow == ::vnl::TryFlow::kReturn) return ::vnl::LeaveVia(vnl_flow, vnl_tryFlow); \
    else (void)0
// break and continue out of a try block, for the loop around the statement.
#define VNL_BREAK return ::vnl::BreakVia(vnl_flow)
#define VNL_CONTINUE return ::vnl::ContinueVia(vnl_flow)
