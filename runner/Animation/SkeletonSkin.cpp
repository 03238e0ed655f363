/*
 * Keeps a runtime skin alive for its holders: the constructor enters the object in the object
 * table, the first Retain adds it to the global objects, the last Release removes it, and PreFree
 * disposes the skin if owned.
 */
#include "runner/Animation/SkeletonSkin.h"

#include "platform/spine/Skeleton.h"
#include "runner/Variable/ObjectTable.h"

CSkeletonSkin::CSkeletonSkin(spine::Skin* s, bool own) : QXObjectBase(0, kDefaultMemberKindUnset), skin(s), owns(own) {
    EnterObjectTable(OBJECT_KIND_SKELETON_SKIN);
}

CSkeletonSkin::~CSkeletonSkin() { ObjectTable_Remove(this); }

void CSkeletonSkin::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void CSkeletonSkin::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void CSkeletonSkin::PreFree() {
    QXObjectBase::PreFree();
    if (owns && skin != nullptr) spine::Skin_Dispose(skin);
    // Cleared so that a repeated PreFree cannot dispose the skin twice.
    skin = nullptr;
}

void CSkeletonSkin::Retain() {
    if (refCount++ == 0) AddGlobalObject(this);
}

void CSkeletonSkin::Release() {
    if (refCount > 0 && --refCount == 0) RemoveGlobalObject(this);
}
