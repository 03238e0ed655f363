// Struct and function objects of the script language, and its object model
// by property name.
//
// Every struct gets one shared prototype (class "struct") whose "toString"
// gives the struct's text. Function objects (class "Function") wrap a native
// function of the builtin shape. Objects made here carry three property hooks
// (get own, delete, put) that the operations by name below call; those follow
// the ECMAScript 5.1 object model: attributes in the flags word of each
// member's cell, accessor properties held as accessor pairs, [[Get]],
// [[CanPut]], [[Put]], [[DefineOwnProperty]], [[Delete]] and [[DefaultValue]].
// Also here: the "Arguments" object of interpreted calls, ToPrimitive,
// ToNumber and ToString, the typeof names, and the internal "@@" builtins.
//
// Out values are written over without their old content being released,
// unless an operation says otherwise; "borrowed" means a bitwise copy that
// took no reference.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Variable/ScriptRef.h"

class CInstance;
class CScriptRef;
class QXObjectBase;

// --- property attributes (the flags word of a member's cell) ----------------

constexpr uint32_t kPropertyEnumerable = 1;
constexpr uint32_t kPropertyConfigurable = 2;
constexpr uint32_t kPropertyWritable = 4;
constexpr uint32_t kPropertyDefault = 7;  // members of @@NewObject@@, arguments, first global writes
constexpr uint32_t kPropertyBuiltin = 6;  // "toString" of the prototypes, "length" and "callee" of Arguments

// The slot that is never listed: struct text, member listings and JSON skip it.
constexpr int32_t kHiddenMemberSlot = 99999;

// Status of the conversions.
constexpr int32_t kJSDone = 0;
constexpr int32_t kJSNoPrimitive = 1;  // no primitive value could be made
constexpr int32_t kJSUnwinding = 2;    // a script-language exception is unwinding

// Conversion hints are kind numbers: 1 (string) asks for toString first.
constexpr int32_t kJSHintNumber = VALUE_NUMBER;
constexpr int32_t kJSHintString = VALUE_STRING;

// --- shared objects -------------------------------------------------------------

// The slots of "toString" and "length", looked up whenever the shared struct
// prototype is made; -1 before.
extern int32_t g_JSToStringSlot;
extern int32_t g_JSLengthSlot;

// The function prototype: kind 29, class "[[Method]]", no hooks, its own
// "toString" (Method_ToString). Made once per game run by the script
// preparation, forgotten with the shared prototypes. Function objects made
// while it does not exist have no prototype.
extern QXObjectBase* g_JSFunctionPrototype;
QXObjectBase* JS_CreateFunctionPrototype();
// Forgets the function prototype and the two slots (with the shared
// prototypes, when the collector drops the global roots).
void JS_ForgetSharedObjects();

// Gives a method prototype its "toString" member (flags 6, a function object
// of Method_ToString, argument count 0), and the get hook JS_GetOwnProperty
// when withGetHook. The default method prototype is made this way.
void JS_InitMethodPrototype(QXObjectBase* prototype, bool withGetHook);

// The shared struct prototype as made on first need (Struct_GetSharedPrototype
// keeps it): kind 29, class "struct", extensible, no prototype, the three
// hooks, and "toString" (flags 6) a function object of Struct_ToString with
// "length" 0. Referenced from the global object for the collector.
QXObjectBase* JS_CreateStructPrototype();

// value (holding nothing) becomes a new struct: kind 0, the shared struct
// prototype, class "struct", extensible, the three hooks.
void JS_NewStruct(RValue* value);
// The same with no prototype yet, for a caller that gives it its prototype
// (and that one's barrier) next, before anything can see it: `new` of a
// constructor with a static struct. The shared prototype is still made on
// first need, as JS_NewStruct makes it.
// Inline (defined below): `new` makes one per struct.
inline void JS_NewStructForConstructor(RValue* value);

// Makes the object value holds a plain script struct, as the engine's info
// structs are: extensible, class "Object", the three hooks, and as prototype
// the shared plain-struct prototype (made on first use: kind 29, class
// "___struct___", no prototype, the get hook, "toString" a function object
// of Struct_ToString; kept alive as a global object). A value holding no
// object is left alone.
void Struct_SetupPlainObject(RValue* value);
// The same in the shape of a construct handler: result becomes a new empty
// struct; the other arguments are not used.
void JS_NewStruct(RValue* result, CScriptRef* function, CInstance* other, int32_t argc, RValue* args);

// A new function object: a method of class "Function" with the function
// prototype, extensible, the three hooks, builtin-style function f,
// has-instance handler Function_HasInstance, construct handler JS_NewStruct
// when isConstructor, and "length" = argumentCount (flags 0).
CScriptRef* JS_NewNativeFunction(BuiltinScriptFn f, int32_t argumentCount, bool isConstructor);

// Has-instance handler of function objects: 0 when value is not an object
// value or the prototype chain of its object misses the function's member 0;
// 1 when it meets it; 2 when member 0 holds no object.
int32_t Function_HasInstance(CScriptRef* function, RValue* value);

// result (holding nothing) becomes the "Arguments" object of a call of
// function with n arguments: "length" n (flags 6), member slot 1 a backing
// object whose members 0 .. n-1 are counted copies of args (flags 7), sized
// max(function's "length", n), and "callee" the function (flags 6) unless
// noCallee.
void Arguments_Create(RValue* result, QXObjectBase* function, int32_t n, const RValue* args, bool noCallee);

// --- builtin-style functions -------------------------------------------------------

// The struct text of self: "{ name : value, ... }", "{  }" when empty.
// Members that are unset, named "@@...", or in the hidden slot are left out;
// the "Property" accessors of self's prototypes are listed after the own
// members. A struct already being printed further up shows
// "\"Warning: recursive struct found\"".
void Struct_ToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The text of a method: "function", then " " and its name when it has one.
void Method_ToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// --- property hooks ----------------------------------------------------------------

// out becomes a borrowed copy of o's own member name (value and attributes),
// or unset. The name gets a slot when new.
void JS_GetOwnProperty(QXObjectBase* o, RValue* out, const char* name);
// [[Delete]]: out becomes the bool answer, which is also returned. A fixed
// (non-configurable) member is kept; with strict that raises "Trying to
// delete a non-configurable variable in a strict mode script.".
bool JS_DeleteProperty(QXObjectBase* o, RValue* out, const char* name, bool strict);
// [[DefineOwnProperty]] with descriptor d (value, attributes in its flags):
// 1 accepted; a rejection changes nothing and answers 2 with throwOnReject,
// else 0. Raises only for two accessor properties.
int32_t JS_DefineOwnProperty(QXObjectBase* o, const char* name, RValue* d, bool throwOnReject);

// The get hook of "Arguments": digit names below the backing capacity read
// the backing object (borrowed), others as JS_GetOwnProperty.
void Arguments_Get(QXObjectBase* o, RValue* out, const char* name);
// Digit names store a counted copy into the backing object; others go to the
// nearest put hook without throwing.
void Arguments_Put(QXObjectBase* o, const RValue* value, const char* name);

// --- operations by name ------------------------------------------------------------
// The nearest hook of a kind is o's own or that of the first prototype up the
// chain that has one; it is always called with o.

// Borrowed; unset when no get hook exists.
void JS_GetProperty(QXObjectBase* o, RValue* out, const char* name);
// The nearest get hook of o, then of each prototype (called with that
// prototype); the first set answer wins. Borrowed.
void JS_GetPropertyChain(QXObjectBase* o, RValue* out, const char* name);
bool JS_HasProperty(QXObjectBase* o, const char* name);
// [[CanPut]].
bool JS_CanPut(QXObjectBase* o, const char* name);
// [[Put]]: a refused write raises "NoMessage" with throwOnReject, else does
// nothing. An accessor property runs its setter.
void JS_Put(QXObjectBase* o, const RValue* value, const char* name, bool throwOnReject);
// [[Get]]: out holds its own reference (counted copy, or what the getter of
// an accessor property gave; undefined for an accessor without getter).
void JS_GetValue(QXObjectBase* o, RValue* out, const char* name);
// Element read: ov must be an object value. "Array" objects read their
// backing object by index (undefined past it); others the member named by the
// key's text, false when there is none. out gets a counted copy.
bool JS_GetElement(const RValue* ov, const RValue* key, RValue* out);

// SameValue: equal kinds and equal values (NaN never equal; objects by
// identity; undefined and null always).
bool JS_SameValue(const RValue* a, const RValue* b);

// --- conversions and tests ---------------------------------------------------------

// Primitive kinds are copied (counted); objects go to JS_DefaultValue; other
// kinds raise "unhandled type for F_JS_ToPrimitive (%d)" and give 1.
int32_t F_JS_ToPrimitive(RValue* out, const RValue* v, int32_t hint);
// [[DefaultValue]] through the object's valueOf and toString methods.
int32_t JS_DefaultValue(QXObjectBase* o, RValue* out, int32_t hint);
// ToNumber: out becomes a real, or an int64 for hexadecimal text outside the
// int32 range (or any hexadecimal text with wantInt64). Text that is not a
// number gives NaN; kinds that are not values leave out untouched.
int32_t JS_ToNumber(RValue* out, const RValue* v, bool wantInt64);
// ToString: out becomes a string (out starts unset).
int32_t JS_ToString(RValue* out, const RValue* v);
// A method value; raises "unhandled type for JS_IsCallable %d" for kinds
// that are not values.
bool JS_IsCallable(const RValue* v);
bool JS_IsMethodObject(const QXObjectBase* o);

// The counted copy (kind, flags, payload, reference); the write barrier
// names the top of the collector's root stack as holder.
void JS_CopyCounted(RValue* dst, const RValue* src);

// --- internal builtins ----------------------------------------------------------

// @@typeof@@ (value): "number", "string", "undefined", "function", "object",
// "boolean" or "[[unknown]]".
void F_JSTypeOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@delete@@ (value): the argument becomes undefined; the result is
// undefined. Builtins borrow their arguments, so nothing is released here:
// the caller's variable keeps its reference until it is overwritten.
void F_JSDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// @@NewVNLArray@@ (elements...): a new array of copies of the arguments.
void F_JSNewVNLArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Registers the internal builtin set with Function_Add, in its fixed order:
// the object and scope builtins (Constructor.h), $PRINT and the $FAIL
// aliases, @@typeof@@, @@delete@@ and exception_unhandled_handler. The
// interpreter's exception builtins (@@throw@@, @@try_hook@@,
// @@try_unhook@@, @@finish_catch@@, @@finish_finally@@) are registered
// between @@Global@@ and $PRINT through g_JSRegisterTryBuiltins.
void JS_RegisterBuiltins();
// Registers the interpreter's exception builtins; filled by the interpreter
// (Runner_InstallCoreHooks). Null: they are not registered.
extern void (*g_JSRegisterTryBuiltins)();

// --- JSON ------------------------------------------------------------------------

// The JSON library's side of Struct_ToJSONObject. The JSON layer installs it;
// until then Struct_ToJSONObject gives null.
struct StructJSONInterface {
    void* (*newObject)();                               // a new empty JSON object
    bool (*hasKey)(void* object, const char* key);
    // Converts value (JSON_ValueToObject with key) and adds it under key.
    void (*addMember)(void* object, const char* key, const RValue* value);
};
extern StructJSONInterface g_StructJSON;

// A new JSON object of o's members: own members, and for objects that are
// neither structs nor instances those of the prototype chain too (nearest
// first, a name only once). Unset members and the hidden slot are skipped;
// values are read whole, through "Property" accessors.
void* Struct_ToJSONObject(QXObjectBase* o);

// The three hooks of the script-language layer (get, delete, put).
inline void JS_SetHooks(QXObjectBase* o) {
    o->getOwnProperty = JS_GetOwnProperty;
    o->deleteProperty = JS_DeleteProperty;
    o->putProperty = JS_DefineOwnProperty;
}

inline void JS_NewStructForConstructor(RValue* value) {
    QXObjectBase* s = QXObjectBase::Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    value->pObj = s;
    value->flags = 0;
    value->kind = VALUE_OBJECT;
    Struct_GetSharedPrototype();
    s->className = "struct";
    // Alloc has made it extensible.
    JS_SetHooks(s);
}
