#include "runner/Sprite/NineSlice.h"

#include "runner/Code/GC.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/ObjectTable.h"

// --- the settings object ---------------------------------------------------------

CNineSliceData::CNineSliceData() : QXObjectBase(0, kDefaultMemberKindUnset) {
    EnterObjectTable(OBJECT_KIND_NINESLICE);
    className = "NineSlice";
}

CNineSliceData::~CNineSliceData() { ObjectTable_Remove(this); }

void CNineSliceData::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void CNineSliceData::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void CNineSliceData::Delete(CNineSliceData* object) {
    if (object == nullptr) return;
    object->PreFree();
    delete object;
}

void CNineSliceData::Draw(float, float, float, float, float, uint32_t, float, int32_t, const CSprite*, bool) const {}

// --- the proxy ---------------------------------------------------------------------

Sprite_GCProxy::Sprite_GCProxy(CSprite* sprite_) : QXObjectBase(0, kDefaultMemberKindUnset), sprite(sprite_) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
    AddGlobalObject(this);
}

Sprite_GCProxy::~Sprite_GCProxy() { ObjectTable_Remove(this); }

bool Sprite_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked && sprite != nullptr && sprite->nineSlice != nullptr) GC_AddToMarkStack(sprite->nineSlice, false);
    return marked;
}

void Sprite_GCProxy::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void Sprite_GCProxy::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void Sprite_GCProxy::Detach() {
    sprite = nullptr;
    RemoveGlobalObject(this);
}
