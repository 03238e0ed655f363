#include "runner/Sequence/KeyframeStore.h"

#include "runner/Code/RValue.h"

namespace keyframe_store_impl {

QXObjectBase* g_KeyframePrototype = nullptr;
QXObjectBase* g_StorePrototype = nullptr;

// The "keyframes" accessor's getter answers undefined until the store's
// script properties are built; its setter does nothing.
void Keyframes_GetUndefined(RValue* result, QXObjectBase*, QXObjectBase*, int32_t, RValue**) {
    if (result != nullptr) {
        RValue_FreeIfCounted(result);
        RValue_InitUndefined(result);
    }
}
void Keyframes_SetIgnored(RValue*, QXObjectBase*, QXObjectBase*, int32_t, RValue**) {}

}  // namespace keyframe_store_impl
using namespace keyframe_store_impl;

void Keyframe_SetupScriptClass(QXObjectBase* keyframe) {
    SequenceFamily_InitClass(keyframe, &g_KeyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype");
}

IKeyframeStore::IKeyframeStore() {
    SetKind(OBJECT_KIND_KEYFRAME_STORE);
    SequenceFamily_InitClass(this, &g_StorePrototype, "SequenceKeyframeStore", "SequenceKeyframeStorePrototype");
    QXObjectBase* accessor = Property_Create(this, Keyframes_GetUndefined, Keyframes_SetIgnored);
    if (accessor != nullptr) {
        GC_WriteBarrier(this, accessor);
        AddObject("keyframes", accessor, 0);
    }
}
