// Constructors, per-function statics, `new` and `instanceof`.
//
// Compiled code builds structs through the builtin @@NewVNLObject@@: a `new`
// expression passes the constructor (a method value or a function index) as
// argument 0 and the constructor's arguments after it; a struct literal
// passes its anonymous constructor and the member values; {} passes nothing.
// Every compiled constructor starts like this:
//
//   CallStackScope frame("vnl_Script_Point", 1);
//   static ScriptStatics held;
//   QXObjectBase* statics = held.Get(g_FUNC_vnl_Script_Point.index);
//   Constructor_Begin(self, statics);
//   if (held.FirstRun()) { ... SetClassName, initialise the static variables ... }
//
// Constructor_Begin checks that the call came through `new` and makes the
// function's static struct the new struct's prototype, so statics and
// methods stored as statics are shared by every struct the constructor
// made. The static struct is fetched once per game run: a restart forgets
// every static struct, and ScriptStatics then fetches the new run's.
//
// Also here: the small object and scope builtins the compiler and the
// interpreter emit (@@This@@, @@Global@@, @@NewObject@@, ...). All of them
// belong to the internal builtin set of JSObject.h.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Variable/QXObjectBase.h"

class CInstance;
class CScriptRef;

// --- constructors ------------------------------------------------------------

// The pending-new counter: 1 while @@NewVNLObject@@ runs a constructor,
// which takes it back to 0 in Constructor_Begin. @@NewVNLObject@@ saves and
// restores it around each call, so `new` nests (also when the constructor
// throws).
extern int32_t g_PendingNewCount;

// The prologue of a compiled constructor: takes one from the pending-new
// counter and raises "calling a constructor directly - constructors should
// only be called using new\n" when it goes below 0; self's prototype then
// becomes statics (when the raise returns, errors being suppressed).
inline void Constructor_Begin(CInstance* self, QXObjectBase* statics);
// The raise of a constructor called without new (out of line, rare).
void Constructor_RaiseDirectCall();

// The static struct of function index k (100000 + a script), made on first
// use and cached for the run: the script record's, else that of the code
// object with that index; null below 100000 or when neither exists (a miss
// is cached too).
QXObjectBase* Script_GetStaticObject(int32_t k);
// What a restart calls once the game's objects are dropped: empties the
// static-struct cache, clears the static struct of every script record and
// code object (taking it out of the keep-alive container when that still
// exists), and starts a new run for ScriptStatics, so no pointer to a static
// struct of the run that ended survives.
void Script_ForgetStaticObjects();

// The run of the static structs: 1 at start, advanced by
// Script_ForgetStaticObjects.
extern uint32_t g_StaticObjectRun;

// A compiled function's hold on its static struct (a static of the
// function, constant-initialised). Get fetches Script_GetStaticObject once
// per run (and again when the function's index changes, as when another
// game is bound), answering what Script_GetStaticObject would; FirstRun is true once per run, where the function names its
// static struct and initialises its static variables (after
// Constructor_Begin, so a refused call leaves that to the next one). Main
// thread only.
struct ScriptStatics {
    QXObjectBase* object = nullptr;
    uint32_t run = 0;       // the run object was fetched in; 0: never
    uint32_t readyRun = 0;  // the run the static variables were set up in
    int32_t index = 0;      // the function index object was fetched for

    QXObjectBase* Get(int32_t functionIndex) {
        if (run == g_StaticObjectRun && index == functionIndex) return object;
        return Fetch(functionIndex);
    }
    QXObjectBase* Fetch(int32_t functionIndex);
    bool FirstRun() {
        if (readyRun == g_StaticObjectRun) return false;
        readyRun = g_StaticObjectRun;
        return true;
    }
};

// value (holding nothing) becomes an object value of a new method with
// nothing set: no function, unbound, no static struct.
void RValue_NewEmptyMethod(RValue* value);

// --- builtins (builtin signature: result, self, other, count, arguments) -----

// @@NewVNLObject@@ (constructor, arguments...): a new struct ("struct", the
// shared prototype) run through the constructor, whose own result is
// dropped. The constructor is a method value, or a function index whose
// method is looked up in (or stored into) the global object under the
// script's short name. Raises "Trying to construct something that isn't a
// function" for anything else and "target function for 'new' must be a
// constructor" for a method that is not one (the construction goes on when
// that raise returns). No arguments: the empty struct.
void F_JSNewVNLObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// What @@NewVNLObject@@ does when its argument 0 is the function index
// constructorIndex and args[0 .. argc) follow it: compiled code's
// `new Ctor(...)` of a constructor it knows by its record, without building
// the builtin's argument array or reading the index back from a value.
void Constructor_New(RValue& result, CInstance* self, CInstance* other, int32_t constructorIndex, int32_t argc,
                     RValue* args);
// The same with the arguments by pointer, as a compiled call passes them: a
// compiled constructor reads them in place (no copy of their words), an
// interpreted one gets counted copies.
void Constructor_NewArgs(RValue& result, CInstance* self, CInstance* other, int32_t constructorIndex, int32_t argc,
                         RValue** args);
// @@new@@ (function object, arguments...): runs the function object's
// construct handler. "Trying to construct something that isn't a function",
// "Trying to construct something that does not have a constructor",
// "Trying to construct something which isn't an object"; an unset target
// raises "Trying to find a constructor which does not exist".
void F_JSNew(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@instanceof@@ (constructor, value): a bool, from the constructor's
// has-instance handler (Function_HasInstance for function objects).
void F_JSInstanceOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// @@NewObject@@ (name, value, name, value, ...): a new struct holding a copy
// of each value under its name, property flags 7. A trailing name without a
// value and a name that is not a string are skipped.
void F_JSNewObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@NewProperty@@ (setter, getter): an accessor pair (object kind 2) holding
// the getter's object in member 0 and the setter's in member 1, as accessor
// values; an argument that holds no object leaves its member unset.
void F_JSNewProperty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@Null@@: null. @@NullObject@@: an object value holding no object.
void F_JSNull(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JSNullObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@This@@, @@Other@@: object values of self and other.
void F_JSThis(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JSOther(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@Global@@ and @@GlobalScope@@: the global object (one object serves as
// both).
void F_JSGlobal(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JSGlobalScope(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@GetInstance@@ (target): the first instance the target (as int32) names
// for this self and other, as an object value (holding nothing when none).
void F_JSGetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@CopyStatic@@ (script index) and @@SetStatic@@: link the static structs
// of the running interpreted function (the innermost bytecode frame):
// CopyStatic gives its static struct the given script's as prototype when
// that exists; SetStatic makes it self's prototype. Each makes the running
// function's static struct when missing, named after the function. The
// interpreter does the work through the two hooks (installed with the core
// hooks); each answers false when no bytecode runs, and the builtin then
// says so on the debug console.
void F_JSCopyStatic(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JSSetStatic(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
extern bool (*g_JSCopyStaticHook)(int32_t scriptIndex);
extern bool (*g_JSSetStaticHook)(CInstance* self);

inline void Constructor_Begin(CInstance* self, QXObjectBase* statics) {
    if (--g_PendingNewCount < 0) Constructor_RaiseDirectCall();
    QXObjectBase* o = ScriptCall_Object(self);
    // `new` of a compiled constructor has already made statics the new
    // struct's prototype, barrier and all: storing the same reference again
    // changes nothing the collector tracks, so it is skipped.
    if (o == nullptr || o->prototype == statics) return;
    o->prototype = statics;
    if (statics != nullptr) GC_WriteBarrier(o, statics);
}
