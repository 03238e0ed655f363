// The out-of-line parts of the value core: array references (they reach the
// collector through the array's holder), struct and method constructors,
// argument lists.
#include "runner/Code/RValue.h"

#include <cmath>
#include <cstring>

#include "runner/Code/Error.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/ScriptTable.h"
#include "runner/Variable/VariableNames.h"

// Array copies and releases feed two separate systems: a reference count with an owner stamp, used
// while copy-on-write is on, and the collector, which is told about the array's holder object.
// Struct and method constructors overwrite the target value without releasing it, and report the
// references they store through the write barrier. Argument lists live in one block that
// Script_CopyArguments fills and Script_FreeArguments must release with the same count.
bool g_ArrayCopyOnWrite = false;
int64_t g_ArrayOwnerStamp = 0;

RValue* RValue_AssignOutOfLine(RValue* dst, const RValue* src) { return RValue_AssignGeneral(dst, src); }
void RValue_FreeOutOfLine(RValue* v) { RValue_Free(v); }

// --- arrays ------------------------------------------------------------------

void RValue_ArrayAddRef(RefCountedArray* array) {
    // RValue_Free tests the same option before it lowers the count, so flipping it while array
    // values exist would unbalance refCount.
    if (g_ArrayCopyOnWrite) {
        ++array->refCount;
        // The first nonzero stamp sticks; while the global stamp is 0 the array stays unowned and
        // a later copy or release can still claim it.
        if (array->ownerStamp == 0) array->ownerStamp = g_ArrayOwnerStamp;
    }
    GC_WriteBarrier(RValue_BarrierContainer(), array->holder);
}

void RValue_NoteArrayGeneration(RefCountedArray* array) {
    if (array->holder != nullptr) GC_NoteGeneration(array->holder);
}

// --- structs and methods -------------------------------------------------------

void RValue_NewStruct(RValue* v) {
    v->pObj = QXObjectBase::Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    v->flags = 0;
    v->kind = VALUE_OBJECT;
}

QXObjectBase* Method_CreateStaticStruct() {
    RValue v;
    RValue_NewStruct(&v);
    // The local value needs no release, since object values hold no count.
    QXObjectBase* statics = v.pObj;
    statics->flags |= kObjectFlagExtensible;
    statics->className = "[[Method]]";
    QXObjectBase* prototype = Struct_GetSharedPrototype();
    statics->prototype = prototype;
    GC_WriteBarrier(statics, prototype);
    statics->getOwnProperty = prototype->getOwnProperty;
    AddGlobalObject(statics);
    return statics;
}

void RValue_NewMethod(RValue* v, CompiledScriptFn function, QXObjectBase* self) {
    CScriptRef* method = new CScriptRef(Variable_GetInstanceCount(), kDefaultMemberKindUnset);
    method->compiledFunction = function;
    if (self != nullptr) {
        // RValue_FromObject passes no write barrier, so the next line reports the reference with
        // the method as container.
        RValue_FromObject(&method->boundSelf, self);
        GC_WriteBarrier(method, self);
    }
    // The function's script marks constructors and owns the static struct,
    // made (and named after the script) on first use.
    ScriptTableEntry script;
    if (function != nullptr && g_ScriptTableHooks.scriptOfFunction != nullptr &&
        g_ScriptTableHooks.scriptOfFunction(function, &script)) {
        if (script.isConstructor) method->flags |= kObjectFlagConstructor;
        // A reference to the script's own slot: the struct assigned below is stored there, and
        // later methods of the same script share it.
        QXObjectBase*& statics = *script.staticStruct;
        if (statics == nullptr) {
            statics = Method_CreateStaticStruct();
            statics->className = script.name;
        }
        method->staticStruct = statics;
        GC_WriteBarrier(method, statics);
    }
    v->pObj = method;
    v->flags = 0;
    v->kind = VALUE_OBJECT;
}

// --- argument lists --------------------------------------------------------------

void Script_CopyArguments(ScriptArgumentList* list, int32_t passed, int32_t declared, RValue* const* args) {
    // With 2 passed and 4 declared, count is 4 and values 2 and 3 become undefined.
    const int32_t count = passed > declared ? passed : declared;
    list->count = count;
    list->block = nullptr;
    if (count <= 0) return;
    auto* block = static_cast<RValue**>(
        VN_ALLOC(static_cast<size_t>(count) * (sizeof(RValue*) + sizeof(RValue)), false));
    list->block = block;
    if (block == nullptr) {
        // A zero count keeps readers from indexing the null block.
        list->count = 0;
        return;
    }
    // For 4 arguments and 8-byte pointers the values start at byte 32 of 96.
    RValue* values = reinterpret_cast<RValue*>(block + count);
    for (int32_t i = 0; i < count; ++i) {
        if (i < passed) {
            // The block is raw memory, so the value is initialised; an assignment would first
            // examine a garbage kind.
            RValue_CopyInit(&values[i], args[i]);
        } else {
            values[i].v64 = 0;
            values[i].flags = 0;
            values[i].kind = VALUE_UNDEFINED;
        }
        block[i] = &values[i];
    }
}

void Script_FreeArguments(ScriptArgumentList* list) {
    if (list->block != nullptr) {
        // The count locates the values, so it must not change between copying and freeing.
        RValue* values = reinterpret_cast<RValue*>(list->block + list->count);
        for (int32_t i = 0; i < list->count; ++i) {
            RValue_FreeIfCounted(&values[i]);
            values[i].v64 = 0;
            values[i].flags = 0;
            values[i].kind = VALUE_UNDEFINED;
        }
        VN_FREE(list->block);
    }
    // Cleared fields make a second call harmless.
    list->block = nullptr;
    list->count = 0;
}

void With_FreeList(WithState* state) {
    // The cursor is left as it was and must not be followed afterwards.
    VN_FREE(state->list);
    state->list = nullptr;
}
