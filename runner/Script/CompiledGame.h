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
#include <utility>

#include "runner/Code/Array.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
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
    ~Local() { RValue_Destroy(this); }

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
    RValue m_own{};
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

inline Local Add(const Arg& a, const Arg& b) {
    Local r;
    RValue_Add(&r, a.Get(), b.Get());
    return r;
}
inline Local Sub(const Arg& a, const Arg& b) {
    Local r;
    RValue_Sub(&r, a.Get(), b.Get());
    return r;
}
inline Local Mul(const Arg& a, const Arg& b) {
    Local r;
    RValue_Mul(&r, a.Get(), b.Get());
    return r;
}
inline Local Div(const Arg& a, const Arg& b) {
    Local r;
    RValue_Div(&r, a.Get(), b.Get());
    return r;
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
// The compound assignments change a in place.
inline Local& AddTo(Local& a, const Arg& b) {
    RValue_AddAssign(&a, b.Get());
    return a;
}
inline Local& SubFrom(Local& a, const Arg& b) {
    RValue_SubAssign(&a, b.Get());
    return a;
}

inline bool Equal(const Arg& a, const Arg& b) { return RValue_Equal(a.Get(), b.Get()); }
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

// The number of times repeat (n) runs its body: n truncated, none below 1.
inline int64_t RepeatCount(const Arg& n) {
    const double d = RValue_AsReal(n.Get());
    return d >= 1 ? int64_t(d) : 0;
}

// --- calls -------------------------------------------------------------------------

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

// builtin(a, b, ...) by the row its record got at load.
template <class... A>
inline Local CallBuiltin(CInstance* self, CInstance* other, const QXCFunctionRef& f, A&&... a) {
    Local r;
    if constexpr (sizeof...(A) == 0) {
        Function_CallBuiltin(self, other, r, 0, f.index, nullptr);
    } else {
        const Arg slots[sizeof...(A)] = {Arg(std::forward<A>(a))...};
        auto p = detail::Pointers<A...>(slots);
        Function_CallBuiltin(self, other, r, int32_t(sizeof...(A)), f.index, p.p);
    }
    return r;
}

// A compiled script of the same game, called directly.
template <class... A>
inline Local CallScript(CInstance* self, CInstance* other, CompiledScriptFn fn, A&&... a) {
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
// literal, whose anonymous constructor takes the member values.
template <class... A>
inline Local New(CInstance* self, CInstance* other, const QXCFunctionRef& newObject, const QXCFunctionRef& ctor,
                 A&&... a) {
    return CallBuiltin(self, other, newObject, double(ctor.index), std::forward<A>(a)...);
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
    RValue_Assign(&result, src);
    return result;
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
inline Local GetOn(const Arg& target, const VariableRecord& v, int32_t index = kArrayIndexWhole) {
    Local r;
    if (index == kArrayIndexWhole) {
        Variable_GetOnTargetCached(&v.cache, target.Get(), v.slot, &r);
    } else {
        Variable_GetOnTarget(target.Get(), v.slot, index, &r, false, false);
    }
    return r;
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
inline void SetGlobal(const QXCVariableRef& v, const Arg& value, int32_t index = kArrayIndexWhole) {
    Variable_SetGlobal(v.slot, index, value.Get());
}

// a[i] of a value: a copy of the item (the bounds error when it is missing).
inline Local Item(const RValue& array, const Arg& i) {
    return Local(*Variable_ArrayReadSlot(const_cast<RValue*>(&array), Index(i)));
}
// a[i] = value on a local array: made, split or grown as needed.
inline void SetItem(Local& array, const Arg& i, const Arg& value) {
    const RValue copy = *value.Get();  // read before the array may move
    RValue_Assign(Variable_ArrayWriteSlot(&array, Index(i)), &copy);
}
// object.v[i][j] = value: the inner array is reached for writing (made when
// missing), and its holder stays pinned on the collector's root stack while
// the item is written, since it may be older than the value.
inline void SetItem2(CInstance* object, const QXCVariableRef& v, const Arg& i, const Arg& j, const Arg& value) {
    Local ref;
    Variable_GetOnObject(ScriptCall_Object(object), v.slot, Index(i), &ref, true, true);
    if (RValue_Kind(&ref) != VALUE_PTR || ref.ptr == nullptr) return;
    const RValue copy = *value.Get();
    const int32_t depth = g_GCRootStack.depth;
    RValue_Assign(Variable_ArrayWriteSlotPinned(static_cast<RValue*>(ref.ptr), Index(j)), &copy);
    if (g_GCRootStack.depth > depth) GC_PopRoots(g_GCRootStack.depth - depth);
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

// The state of one compiled try statement; see VNL_TRY.
class TryScope {
public:
    enum Stage : int32_t { kStart, kBody, kCatch, kFinally, kDone };

    explicit TryScope(CallStackFrame* frame) noexcept : m_frame(frame) {}
    ~TryScope() { RValue_Destroy(&m_held); }
    TryScope(const TryScope&) = delete;
    TryScope& operator=(const TryScope&) = delete;

    // Moves to the next stage to run; false when the statement is over. An
    // exception that no catch took is thrown again after the finally block.
    bool Next() {
        switch (m_stage) {
            case kStart: m_stage = kBody; return true;
            case kBody: m_stage = m_caught ? kCatch : kFinally; return true;
            case kCatch: m_stage = kFinally; return true;
            default:
                m_stage = kDone;
                if (m_holding) {
                    m_holding = false;
                    QXVNLException again(&m_held);
                    RValue_FreeIfCounted(&m_held);
                    RValue_InitUnset(&m_held);
                    throw again;
                }
                return false;
        }
    }
    Stage Current() const { return m_stage; }

    // The catch clause took e: the root stack comes back, the catch variable
    // gets the thrown value, the frame the catch's line.
    void Catch(QXVNLException& e, RValue* variable, int32_t line) {
        m_try.EnterCatch(e, variable, m_frame, line);
        m_caught = true;
    }
    // e passed a block with no catch for it: kept until the finally block ran.
    void Hold(QXVNLException& e) {
        RValue_Assign(&m_held, &e.value);
        m_holding = true;
    }

private:
    ScriptTry m_try;
    CallStackFrame* m_frame;
    RValue m_held{{0.0}, 0, VALUE_UNSET};
    Stage m_stage = kStart;
    bool m_caught = false;
    bool m_holding = false;
};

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
};

template <bool IsConstructor, bool ListedAsConstructor>
constexpr Row ScriptRow(const char* name, CompiledScriptFn fn, QXCFunctionRef* record) {
    static_assert(IsConstructor == ListedAsConstructor,
                  "a constructor is listed with VNL_ROW_CONSTRUCTOR, any other function with VNL_ROW_SCRIPT");
    return Row{name, fn, nullptr, record, IsConstructor ? RowKind::kConstructor : RowKind::kFunction, -1, -1};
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
#define VNL_DECLARE_SCRIPT(name) VNL_SCRIPT_SIGNATURE(vnl_Script_##name)

// The body is called from its wrapper only: it is always inlined there, so a
// script call is one native call (the recursion of a script that calls
// itself would otherwise keep the two apart).
#define VNL_SCRIPT_BODY(fnName, textName, bodyName)                                                    \
    [[gnu::always_inline]] static inline RValue& bodyName(CallStackScope& frame, CInstance* self,     \
                                                          CInstance* other, RValue& result,           \
                                                          int32_t argc, RValue** args);               \
    VNL_SCRIPT_SIGNATURE(fnName) {                                                                     \
        CallStackScope frame(textName, 1);                                                             \
        return bodyName(frame, self, other, result, argc, args);                                       \
    }                                                                                                  \
    static inline RValue& bodyName([[maybe_unused]] CallStackScope& frame, [[maybe_unused]] CInstance* self, \
                                   [[maybe_unused]] CInstance* other, RValue& result,                 \
                                   [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue** args)

// function name(...) { body }
#define VNL_SCRIPT(name)                                                    \
    [[maybe_unused]] QXCFunctionRef row_##name{"vnl_Script_" #name, 0};                      \
    constexpr bool vnl_isConstructor_##name = false;                        \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##name);                                \
    VNL_SCRIPT_BODY(vnl_Script_##name, "vnl_Script_" #name, vnl_Body_##name)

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
                                                               RValue& result, int32_t argc, RValue** args); \
    VNL_SCRIPT_SIGNATURE(vnl_Script_##id) {                                                                \
        CallStackScope frame(textName, 1);                                                                 \
        QXObjectBase* statics = ::vnl::BeginConstructor(self, result, row_##id);                           \
        return vnl_Body_##id(frame, statics, self, other, result, argc, args);                             \
    }                                                                                                      \
    static inline RValue& vnl_Body_##id([[maybe_unused]] CallStackScope& frame,                            \
                                        [[maybe_unused]] QXObjectBase* statics,                            \
                                        [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                                        RValue& result, [[maybe_unused]] int32_t argc,                     \
                                        [[maybe_unused]] RValue** args)

// An object event: obj_player, Step, 0 makes vnl_Object_obj_player_Step_0.
#define VNL_EVENT(object, event, sub)                                                                       \
    [[maybe_unused]] QXCFunctionRef row_##object##_##event##_##sub{"vnl_Object_" #object "_" #event "_" #sub, 0};            \
    [[gnu::always_inline]] static inline void vnl_EventBody_##object##_##event##_##sub(                     \
        CallStackScope& frame, CInstance* self, CInstance* other);                                          \
    void vnl_Object_##object##_##event##_##sub(CInstance* self, CInstance* other) {                         \
        CallStackScope frame("vnl_Object_" #object "_" #event "_" #sub, 1);                                 \
        vnl_EventBody_##object##_##event##_##sub(frame, self, other);                                       \
    }                                                                                                       \
    static inline void vnl_EventBody_##object##_##event##_##sub([[maybe_unused]] CallStackScope& frame,    \
                                                                 [[maybe_unused]] CInstance* self,          \
                                                                 [[maybe_unused]] CInstance* other)

// --- the unit's list ---------------------------------------------------------------------------

#define VNL_ROW_GLOBAL(asset) ::vnl::GlobalScriptRow("vnl_GlobalScript_" #asset, vnl_GlobalScript_##asset, &row_##asset)
#define VNL_ROW_SCRIPT(name) \
    ::vnl::ScriptRow<vnl_isConstructor_##name, false>("vnl_Script_" #name, vnl_Script_##name, &row_##name)
#define VNL_ROW_CONSTRUCTOR(name) VNL_ROW_CONSTRUCTOR_AS(name, "vnl_Script_" #name)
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
#define VNL_CALL_SCRIPT(name, ...) ::vnl::CallScript(self, other, vnl_Script_##name __VA_OPT__(, ) __VA_ARGS__)
#define VNL_CALL_METHOD(callee, ...) ::vnl::CallMethod(self, other, (callee) __VA_OPT__(, ) __VA_ARGS__)
#define VNL_NEW(ctorRecord, ...) ::vnl::New(self, other, fn_NewVNLObject, (ctorRecord) __VA_OPT__(, ) __VA_ARGS__)
// The first run of a function with static variables (see vnl::FirstRun).
#define VNL_FIRST_RUN(statics) ::vnl::FirstRun((statics), self, frame.name)
// return v; and exit.
#define VNL_RETURN(v) return ::vnl::Return(result, (v))
#define VNL_EXIT return result

// with (target) { body }
#define VNL_WITH(target) for (::vnl::WithLoop vnl_with(&self, &other, (target)); vnl_with.Visit();)

// repeat (n) { body }
#define VNL_REPEAT(n) for (int64_t vnl_repeat = ::vnl::RepeatCount(n); vnl_repeat > 0; --vnl_repeat)

// try { ... } catch (e) { ... } finally { ... }:
//   VNL_TRY { ... } VNL_CATCH(e, catchLine) { ... } VNL_FINALLY { ... }
//   VNL_TRY { ... } VNL_CATCH(e, catchLine) { ... } VNL_END_TRY
//   VNL_TRY { ... } VNL_FINALLY { ... }
// e is a vnl::Local of the function. The statement is a loop of its own:
// break and continue inside it end the stage they are in, not an enclosing
// loop (set a flag and test it after the statement). return works as usual;
// a pending exception is then dropped, as it would be by a finally's return.
#define VNL_TRY                                                                  \
    for (::vnl::TryScope vnl_try(&frame); vnl_try.Next();)                         \
        if (vnl_try.Current() == ::vnl::TryScope::kBody) try
#define VNL_CATCH(e, catchLine)                                                  \
    catch (QXVNLException & vnl_exception) {                                     \
        vnl_try.Catch(vnl_exception, &(e), (catchLine));                         \
    }                                                                            \
    else if (vnl_try.Current() == ::vnl::TryScope::kCatch) try
#define VNL_FINALLY                                                              \
    catch (QXVNLException & vnl_exception) {                                     \
        vnl_try.Hold(vnl_exception);                                             \
    }                                                                            \
    else if (vnl_try.Current() == ::vnl::TryScope::kFinally)
#define VNL_END_TRY                                                              \
    catch (QXVNLException & vnl_exception) {                                     \
        vnl_try.Hold(vnl_exception);                                             \
    }
