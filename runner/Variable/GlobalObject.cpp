#include "runner/Variable/GlobalObject.h"

#include "runner/Code/GC.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

QXObjectBase* g_GlobalObject = nullptr;

QXObjectBase* GlobalObject_Create(int32_t capacity) {
    QXObjectBase* global = QXObjectBase::Alloc(capacity, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    global->prototype = Struct_GetSharedPrototype();
    GC_WriteBarrier(global, global->prototype);
    g_GlobalObject = global;

    g_GCObjectContainer = new GCObjectContainer();
    // The struct prototype's "toString" made the default method prototype
    // while there was no container to keep it in; nothing else refers to it.
    AddGlobalObject(Method_GetDefaultPrototype());
    global->AddObject("@@ObjectContainer@@", g_GCObjectContainer, 0);

    if (g_GCActive) GC_RegisterGlobalObject(global);
    return global;
}
