// The call interface of the compiled scripts: builtins called by row index,
// values that hold something callable, methods, accessor pairs, and `with`
// statements, which change the current self and other for each target.
// Engine code that runs a script callback (iteration and sorting callbacks,
// layer and camera scripts, sequence events, dispose methods, ...) calls
// methods through the same operations.
//
// Self and other travel as CInstance* whether they name a room instance or a
// struct, as in the compiled-script signature.
//
// Every call here restores what it changes (the current builtin row, the
// call-stack head, the collector's root stack, argument copies, self and
// other after a `with`) also when a script exception passes through.
//
// Main thread only, like all script code.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

class CInstance;
class CScriptRef;
class QXObjectBase;

// Self and other as objects, and back. A room instance is a QXObjectBase
// whose base lies at its start, so the pointer is the same either way.
inline QXObjectBase* ScriptCall_Object(CInstance* p) { return reinterpret_cast<QXObjectBase*>(p); }
inline CInstance* ScriptCall_Instance(QXObjectBase* p) { return reinterpret_cast<CInstance*>(p); }

// --- builtins and callable values --------------------------------------------

// Whether function index i names something to call: a builtin row (0 to the
// row count - 1), a script that exists (100000 + n) or a known extension
// function (500001 and above). Method_Call, RValue_IsCallable and
// exception_unhandled_handler all decide with this one test.
bool ScriptCall_FunctionIndexIsValid(int32_t i);

// Calls builtin row index with the n values args point at, borrowed (no
// reference is taken). The result is made undefined first and what it held
// is released after the call, so the result may also be an argument
// (s = f(s)); the row is current during the call. Neither index nor argc is
// checked: compiled code passes only rows bound at load. Returns result.
RValue& Function_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t index,
                             RValue** args);

// Calls the value callee holds: a method, or a function index given as a
// number, int32, int64, bool or "script" ref (made into an unbound method by
// the "method" builtin). A bound method runs with self = its bound object and
// other = the caller's self; an unbound one with the caller's self and other.
// A compiled function receives args itself; other methods receive counted
// copies of the values. As with Function_CallBuiltin, the result may be one
// of the arguments: the callee reads what it held, released after the call.
// Raises "argument is not a method, unable to call" for
// anything else, preceded by "attempting to call invalid function with script
// index %d" for a number that names nothing; when errors are not thrown the
// result is left as it was. Returns result.
RValue& Method_Call(CInstance* self, CInstance* other, RValue& result, int32_t argc, const RValue* callee,
                    RValue** args);

// Method_Call of the value in a member cell, for a call site that reads the
// member only to call it (c.f()). An unbound method of a compiled function
// is called straight from the cell: nothing reads the method value once the
// function runs, so the cell may change or go during the call. Any other
// value is copied out of the cell first (released after the call, also when
// it throws) and called as Method_Call does. The cell must be current: read
// by the caller right before, with nothing run in between.
inline RValue& Method_CallMember(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                 const RValue* cell, RValue** args);
// Method_CallMember for anything its inline course does not call itself.
RValue& Method_CallMemberCopy(CInstance* self, CInstance* other, RValue& result, int32_t argc, const RValue* cell,
                              RValue** args);

// Runs method (interpreted code, builtin-style function, compiled function
// or extension function, the first it has) with self and other as given.
// Self is a collector root during native calls. Returns 2 while an
// interpreter-level exception unwinds, else 0.
int32_t Method_Invoke(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int32_t argc,
                      RValue* args);

// 1 when callee is not a method. Bound: Method_Invoke (bound object, self);
// unbound: Method_Invoke (self, other). For builtins that run a script
// callback for their caller.
int32_t Method_CallWithOther(CInstance* self, CInstance* other, RValue& result, const RValue* callee,
                             int32_t argc, RValue* args);

// 1 when callee is not a method. Bound: Method_Invoke (bound object, self);
// unbound: Method_Invoke (self, self). For native callbacks without an other.
int32_t Method_CallAsSelf(CInstance* self, RValue& result, const RValue* callee, int32_t argc, RValue* args);

// --- accessor pairs ------------------------------------------------------------

// The native form of an accessor's function, kept as a raw pointer in the
// function object's member "[[Call_Cpp_Builtin]]": (self, null, the result
// for a getter or the new value for a setter).
using AccessorNativeFn = void (*)(CInstance* self, CInstance* other, RValue* value);

// Runs the getter (member 0) of the accessor pair pair holds (an object of
// object kind 2); anything else does nothing. A pair without a getter makes
// result undefined.
void Accessor_CallGetter(CInstance* self, RValue& result, const RValue* pair);
// Runs the setter (member 1) with value as its one argument; nothing when the
// pair has no setter.
void Accessor_CallSetter(CInstance* self, RValue* value, const RValue* pair);

// The "Locals" object of an interpreted call: null below capacity 1, else a
// struct (object kind 0) of that capacity with unset default member kind.
QXObjectBase* Locals_New(int32_t capacity);

// --- `with` --------------------------------------------------------------------
//
// The compiled form of `with (t) body`:
//   {
//       WithScope with(&self, &other, &t);
//       if (with.Count() > 0) do { body } while (with.Next());
//   }
// Targets are visited in the reverse of their collection order; other is the
// self at entry in every visit; the scope puts self and other back on every
// exit.

// Starts a `with` over target: undefined, noone (-4) and global (-5) give -1
// and no visit; an object value one visit of that struct or instance; self
// (-1) one visit with self unchanged; other (-2) one visit with self and
// other exchanged; all (-3), an instance id (100000 and above) or an object
// index the room instances they name (see g_WithCollectInstances). Other
// kinds raise "invalid with reference" and give -1. Returns the number of
// visits (0 or -1: none); self holds the first target.
int32_t With_Begin(WithState* state, CInstance** self, CInstance** other, const RValue* target);
// Moves self to the next target; false when there is none left.
bool With_Next(WithState* state, CInstance** self);
// Frees the target list and puts self and other back. Runs after every
// With_Begin, also when no visit was made.
void With_End(WithState* state, CInstance** self, CInstance** other);

class WithScope {
public:
    WithScope(CInstance** self, CInstance** other, const RValue* target)
        : m_self(self), m_other(other), m_count(With_Begin(&m_state, self, other, target)) {}
    ~WithScope() { With_End(&m_state, m_self, m_other); }
    WithScope(const WithScope&) = delete;
    WithScope& operator=(const WithScope&) = delete;

    int32_t Count() const { return m_count; }
    bool Next() { return With_Next(&m_state, m_self); }

private:
    WithState m_state;
    CInstance** m_self;
    CInstance** m_other;
    int32_t m_count;
};

// --- what other layers provide ---------------------------------------------------
//
// Tables and runtimes this layer calls into but does not own. Each is null
// until its owner installs it; the null behaviour is stated with it.

// Gathers the room instances a numeric `with` target names: all (-3), an
// instance id (100000 and above) or an object index (0 to 99999), keeping
// those that finished their Pre-Create step and are neither destroyed,
// deactivated nor destroy-deferred. Returns -1 when target is all and there
// is no current room, 0 when nothing passes, else k, with *targets set to a
// memory-manager array of k + 1 entries: null, then the targets c1 ... ck in
// collection order (instance list order; for an object index its instances,
// then those of the pending object-change list and of the pending
// activation-change set that are of it or of a child of it, each once).
// Installed by the room and instance layer; while it is null there is no
// current room and no instance: all gives -1, ids and object indices 0.
using WithCollectInstancesFn = int32_t (*)(int32_t target, QXObjectBase*** targets);
extern WithCollectInstancesFn g_WithCollectInstances;

// Whether a script exists at function index (100000 + its table index).
// Installed by the script table when it loads; while it is null no script
// index is callable.
using ScriptCallScriptExistsFn = bool (*)(int32_t functionIndex);
extern ScriptCallScriptExistsFn g_ScriptCallScriptExists;

// The name of extension function id, or null when no extension knows it; and
// the call of one (self, other, id, argument count, argument values, result).
// Installed by the extension layer; while they are null no extension
// function exists and an extension method does nothing.
using ExtensionGetFunctionNameFn = const char* (*)(int32_t id);
using ExtensionCallFunctionFn = void (*)(CInstance* self, CInstance* other, int32_t id, int32_t argc,
                                         RValue* args, RValue& result);
extern ExtensionGetFunctionNameFn g_ExtensionGetFunctionName;
extern ExtensionCallFunctionFn g_ExtensionCallFunction;

// Runs a method's interpreted code in the bytecode interpreter (locals
// object, padded arguments, "Arguments" object, profiler entry, the run).
// Installed by the interpreter; while it is null interpreted code does not
// run (the game's scripts are compiled, so none exists).
using ScriptCallInterpretedFn = void (*)(CInstance* self, CInstance* other, RValue& result, CScriptRef* method,
                                         int32_t argc, RValue* args);
extern ScriptCallInterpretedFn g_ScriptCallInterpreted;

// Set by the interpreter's handler search while a script-language exception
// unwinds; Method_Invoke then answers 2.
extern bool g_VMExceptionUnwinding;

// The current call arguments: the value array and count that a script call
// (Script_Call) makes current for its duration (argument, argument0 ... and
// argument_count read and write them).
extern RValue* g_CurrentArguments;
extern int32_t g_CurrentArgumentCount;
// The runtime's relative switch (argument_relative reads it); event code runs
// with it cleared.
extern bool g_ArgumentRelative;

// The collector's dispose call (GCDisposeCallFn): Method_CallAsSelf with the
// object as self and no arguments; false when the cell holds no method.
// Loading the game installs it in g_GCDisposeCall.
bool ScriptCall_CallDispose(QXObjectBase* self, RValue* method);

// --- inline courses ----------------------------------------------------------

inline RValue& Method_CallMember(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                 const RValue* cell, RValue** args) {
    // In place: an unbound method of a compiled function, into a result that
    // holds nothing to release afterwards and is none of the arguments (so it
    // is only made undefined, as the general course would leave it).
    const uint32_t resultKind = RValue_Kind(&result);
    if (RValue_Kind(cell) == VALUE_OBJECT && cell->pObj != nullptr && cell->pObj->kind == OBJECT_KIND_SCRIPTREF &&
        !RValue_KindIsCounted(resultKind) && resultKind != VALUE_PTR) {
        const auto* m = static_cast<const CScriptRef*>(cell->pObj);
        const CompiledScriptFn fn = m->compiledFunction;
        bool inPlace = fn != nullptr && !(RValue_Kind(&m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr);
        for (int32_t i = 0; inPlace && i < argc; ++i) inPlace = args[i] != &result;
        if (inPlace) {
            result.v64 = 0;
            result.flags = 0;
            result.kind = VALUE_UNDEFINED;
            fn(self, other, result, argc, args);
            return result;
        }
    }
    return Method_CallMemberCopy(self, other, result, argc, cell, args);
}
