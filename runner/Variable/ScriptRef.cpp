/*
 * Builds method values and weak references on top of the shared object base. Each new method links
 * to one lazily made prototype, and marking extends the base pass with the values a method holds.
 * A weak reference stays out of marking, so its target can die; its "ref" accessor reads whatever
 * target is set at that moment. Objects of both classes delete themselves when freed instead of
 * waiting on a free list.
 */
#include "runner/Variable/ScriptRef.h"

#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Variable/JSObject.h"

namespace {

QXObjectBase* g_MethodPrototype = nullptr;

// The getter of a weak reference's "ref": the target as an object value, or
// undefined once it is gone. "ref" is not an array.
void WeakRef_GetRef(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t argc, RValue** args) {
    // The whole-variable index 0x80000000 truncates to INT32_MIN and passes; an index of 0 raises
    // the error and leaves result untouched.
    if (argc > 0 && args[0] != nullptr && int32_t(args[0]->v64) != INT32_MIN) {
        Error_Raise("trying to index a property which is not an array");
        return;
    }
    QXObjectBase* target =
        (self != nullptr && self->kind == OBJECT_KIND_WEAKREF) ? static_cast<CWeakRef*>(self)->target : nullptr;
    RValue_FreeIfCounted(result);
    if (target != nullptr) {
        RValue_FromObject(result, target);
    } else {
        result->v64 = 0;
        result->flags = 0;
        result->kind = VALUE_UNDEFINED;
    }
}

}  // namespace

// --- methods ---------------------------------------------------------------------

QXObjectBase* Method_GetDefaultPrototype() {
    if (g_MethodPrototype == nullptr) {
        QXObjectBase* proto =
            QXObjectBase::Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
        proto->flags |= kObjectFlagExtensible;
        proto->className = "[[Method]]";
        AddGlobalObject(proto);
        // The CScriptRef constructor calls this function, so creating "toString" while the global
        // is still null would recurse without end.
        g_MethodPrototype = proto;
        // Set after publishing: "toString" is itself a method.
        JS_InitMethodPrototype(proto, true);
    }
    return g_MethodPrototype;
}

void Method_ForgetDefaultPrototype() { g_MethodPrototype = nullptr; }

CScriptRef::CScriptRef(int32_t hint, uint32_t memberKind)
    : QXObjectBase(hint, memberKind),
      interpretedCode(nullptr),
      builtinFunction(nullptr),
      compiledFunction(nullptr),
      staticStruct(nullptr),
      callHandler(nullptr),
      constructHandler(nullptr),
      extensionFunctionId(-1) {
    // Both values get a defined state before the object enters the table that the collector works
    // from.
    RValue_InitUnset(&functionValue);
    RValue_InitUnset(&boundSelf);
    EnterObjectTable(OBJECT_KIND_SCRIPTREF);
    prototype = Method_GetDefaultPrototype();
    GC_WriteBarrier(this, prototype);
}

CScriptRef::~CScriptRef() = default;

bool CScriptRef::Mark(uint32_t* markBits, int32_t bitCount) {
    // False means the object was not newly marked, so its extra references are not queued again.
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    GC_MarkValue(&functionValue);
    GC_MarkValue(&boundSelf);
    GC_AddToMarkStack(staticStruct, false);
    return true;
}

void CScriptRef::Free(bool keepTable) {
    // ReleaseMembers does not clear weak references, so PreFree must run before the object is
    // deleted.
    PreFree();
    ReleaseMembers(keepTable);
    delete this;
}

void CScriptRef::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

// --- weak references ---------------------------------------------------------------

CWeakRef::CWeakRef() : QXObjectBase(0, kDefaultMemberKindUnset), target(nullptr) {
    EnterObjectTable(OBJECT_KIND_WEAKREF);
    // A plain script struct of class "WeakRef".
    flags |= kObjectFlagExtensible;
    prototype = Struct_GetSharedPrototype();
    GC_WriteBarrier(this, prototype);
    getOwnProperty = prototype->getOwnProperty;
    deleteProperty = prototype->deleteProperty;
    putProperty = prototype->putProperty;
    className = "WeakRef";

    // Binding the accessor to this object gives the getter its self; the null setter makes "ref"
    // read-only.
    QXObjectBase* accessor = Property_Create(this, WeakRef_GetRef, nullptr);
    if (IsExtensible()) AddObjectBySlot(Variable_FindOrAddSlot("ref"), accessor, 0);
}

CWeakRef::~CWeakRef() = default;

void CWeakRef::SetTarget(CWeakRef* weakRef, QXObjectBase* newTarget) {
    QXObjectBase* old = weakRef->target;
    // Setting the same target again keeps its existing array entry.
    if (old != nullptr && old != newTarget) old->RemoveWeakRef(weakRef);
    weakRef->target = newTarget;
}

void CWeakRef::PreFree() {
    if (target != nullptr) {
        // Without this, the target would keep a pointer to a deleted weak reference and write
        // through it in its own PreFree.
        target->RemoveWeakRef(this);
        target = nullptr;
    }
    QXObjectBase::PreFree();
}

void CWeakRef::Free(bool keepTable) {
    QXObjectBase::Free(keepTable);
    delete this;
}

void CWeakRef::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}
