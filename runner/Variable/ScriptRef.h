// Method values and weak references.
//
// CScriptRef is the object behind a method or function value: the three ways
// it can be called, the function value, the bound self and the static
// struct. CWeakRef refers to an object without keeping it alive; the target's
// PreFree clears it, and its "ref" member then reads undefined.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Variable/QXObjectBase.h"

class CInstance;
class CScriptRef;

// The builtin signature (result, self, other, argument count, argument values).
using BuiltinScriptFn = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The compiled-script signature (self, other, result, argument count, pointers
// to the argument values).
using CompiledScriptFn = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                     RValue** args);
// Has-instance handler of function objects: 0 no, 1 yes, 2 not an object.
using ScriptHasInstanceFn = int32_t (*)(CScriptRef* function, RValue* value);
// Construct handler: (result, function object, other, argument count, argument values).
using ScriptConstructFn = void (*)(RValue* result, CScriptRef* function, CInstance* other, int32_t argc,
                                   RValue* args);

class CScriptRef : public QXObjectBase {
public:
    // Kind 3, entered in the object table, prototype the default method
    // prototype; function value and bound self unset, extension id -1.
    CScriptRef(int32_t capacityHint, uint32_t defaultMemberKind);
    ~CScriptRef() override;

    // The base marking, and what the function value, the bound self and the
    // static struct refer to.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // PreFree, the member release, then deletes itself.
    void Free(bool keepTable) override;
    // FreeMembersDeferred, then deletes itself.
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    void* interpretedCode;              // script record run by the interpreter, or null
    BuiltinScriptFn builtinFunction;    // or null
    CompiledScriptFn compiledFunction;  // or null
    RValue functionValue;
    RValue boundSelf;                   // an object value when the method is bound
    QXObjectBase* staticStruct;
    ScriptHasInstanceFn callHandler;
    ScriptConstructFn constructHandler;
    int32_t extensionFunctionId;        // -1 when not an extension function
};

// The default method prototype every new method starts with: kind 29, class
// name "[[Method]]", extensible, no prototype, kept in the keep-alive
// container, with the get hook JS_GetOwnProperty and a "toString" member
// (Method_ToString, JSObject.h). Made on the first call, the same object for
// the whole process.
QXObjectBase* Method_GetDefaultPrototype();
// Forgets the default method prototype (tests, and a process that drops
// every object).
void Method_ForgetDefaultPrototype();

class CWeakRef : public QXObjectBase {
public:
    // Kind 6, class "WeakRef", a plain struct whose read-only member "ref"
    // reads the target (undefined once it is gone). No target.
    CWeakRef();
    ~CWeakRef() override;

    // The base release, then deletes itself.
    void Free(bool keepTable) override;
    // FreeMembersDeferred, then deletes itself.
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    // Leaves the target's weak-reference array and clears the target, then
    // the base PreFree.
    void PreFree() override;

    // Making a weak reference is: construct, SetTarget, AddWeakRef.
    // Leaves the old target's array when the target changes, then stores the
    // new target. Does not enter the new target's array (AddWeakRef does).
    static void SetTarget(CWeakRef* weakRef, QXObjectBase* target);

    QXObjectBase* target;  // not counted, not marked
};
