/*
 * Drives object lifetimes by hand and checks what each release leaves behind, for weak references,
 * methods, array holders, structs and the keep-alive container. GC_FreeObject takes no context,
 * while ThreadFree and FreeMembersDeferred can park counted values in a GCThreadContext.
 * ReleaseDeferred then drains that context in place of the main thread, after which any listed
 * cells are spliced back and the context is destroyed. The marking cases raise g_GCStamp first and
 * then read what Mark pushed on g_GCMarkStack.
 */
#include <cstring>
#include <string>

#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/MemberBlock.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace {

using ObjectFamilyTest = ObjectTest;

// The link has two directions, set separately: SetTarget stores the target in w, and AddWeakRef
// enters w in the target's weakRefs. Without the second call, freeing the target would not find w,
// and w->target would go on pointing at it.
CWeakRef* MakeWeakRef(QXObjectBase* target) {
    CWeakRef* w = new CWeakRef();
    CWeakRef::SetTarget(w, target);
    QXObjectBase::AddWeakRef(target, w);
    return w;
}

// First of the member slots that cases use by number; the largest case takes eleven in a row,
// 100950 to 100960.
constexpr int32_t kFamilySlot = 100950;

// The value a deferred entry holds (tag 2).
RValue HeldValue(const GCDeferredValue& d) {
    RValue v;
    // Copies the bits and leaves the string's reference count alone, so the result shares the
    // count the entry holds. Freeing the result gives up that count.
    std::memcpy(&v, d.held, sizeof(RValue));
    return v;
}

// What the main thread does with a context's deferred values.
void ReleaseDeferred(GCThreadContext* context) {
    for (int32_t i = 0; i < context->deferredCount; ++i) {
        GCDeferredValue& d = context->deferred[i];
        RValue held = HeldValue(d);
        // A tag 2 entry carries its value inside itself and has a null value pointer, so the local
        // copy is freed. Any other entry points at a value still in its owner's storage, which
        // must therefore outlive this call.
        RValue_FreeIfCounted(d.tag == 2 ? &held : d.value);
    }
    // Emptied so that a second call cannot release the same values again.
    context->deferredCount = 0;
}

// Goes through the ref property rather than w->target, so it also covers the getter's answer once
// the target is cleared.
uint32_t KindOfRef(CWeakRef* w) { return RValue_Kind(w->GetVariable(Variable_FindSlot("ref"))); }

// --- weak references ----------------------------------------------------------------

TEST_F(ObjectFamilyTest, WeakReferenceReadsItsTargetUntilTheTargetIsFreed) {
    QXObjectBase* target = NewStruct();
    CWeakRef* w = MakeWeakRef(target);
    EXPECT_EQ(w->kind, OBJECT_KIND_WEAKREF);
    EXPECT_STREQ(w->className, "WeakRef");
    ASSERT_EQ(target->weakRefCount, 1u);
    EXPECT_EQ(target->weakRefs[0], w);

    RValue* ref = w->GetVariable(Variable_FindSlot("ref"));
    ASSERT_EQ(RValue_Kind(ref), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(ref->pObj, target);

    GC_FreeObject(target, true);  // PreFree detaches the weak reference
    EXPECT_EQ(w->target, nullptr);
    EXPECT_EQ(KindOfRef(w), uint32_t(VALUE_UNDEFINED));
    // The struct is still read after its release, so this case relies on GC_FreeObject not
    // deleting plain structs, unlike methods and weak references.
    EXPECT_EQ(target->weakRefs, nullptr);
    EXPECT_EQ(target->weakRefCount, 0u);
}

TEST_F(ObjectFamilyTest, WeakReferenceRefIsNotAnArray) {
    CWeakRef* w = MakeWeakRef(NewStruct());
    // FindVariableBySlot yields the stored property object itself, where GetVariable on the same
    // slot yields the target.
    RValue* accessor = w->FindVariableBySlot(Variable_FindSlot("ref"));
    ASSERT_NE(accessor, nullptr);
    ASSERT_EQ(accessor->pObj->kind, OBJECT_KIND_PROPERTY);
    // Inside the property object, slot 1 holds the getter as a raw pointer and slot 2 the setter's
    // place.
    RValue* getterCell = accessor->pObj->FindVariableBySlot(1);
    auto getter = reinterpret_cast<PropertyAccessorFn>(getterCell->ptr);
    EXPECT_EQ(accessor->pObj->FindVariableBySlot(2)->ptr, nullptr);  // read-only

    RValue result;
    // Preloaded with 5.0 so that a result the getter leaves alone can be told from one it writes.
    RValue_FromReal(&result, 5.0);
    RValue index;
    index.v64 = 2;
    index.flags = 0;
    index.kind = VALUE_INT64;
    RValue* args[1] = {&index};
    // Compared as a difference, so errors raised earlier do not matter.
    const int errors = g_ErrorRaiseCount;
    getter(&result, w, w, 1, args);
    EXPECT_EQ(g_ErrorRaiseCount, errors + 1);
    EXPECT_STREQ(g_LastErrorMessage, "trying to index a property which is not an array");
    EXPECT_EQ(result.val, 5.0);  // left as it was
}

TEST_F(ObjectFamilyTest, SetTargetLeavesTheOldTargetsArrayOnlyWhenTheTargetChanges) {
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    CWeakRef* w1 = MakeWeakRef(a);
    CWeakRef* w2 = MakeWeakRef(a);
    CWeakRef* w3 = MakeWeakRef(a);

    // Setting the same target again must not take w1 out: the count stays 3.
    CWeakRef::SetTarget(w1, a);
    EXPECT_EQ(a->weakRefCount, 3u);

    // The first match is replaced by the last element.
    CWeakRef::SetTarget(w1, b);
    ASSERT_EQ(a->weakRefCount, 2u);
    // [w1, w2, w3] has become [w3, w2], so the array does not keep the order of entry.
    EXPECT_EQ(a->weakRefs[0], w3);
    EXPECT_EQ(a->weakRefs[1], w2);
    EXPECT_EQ(w1->target, b);
    EXPECT_EQ(b->weakRefCount, 0u);  // SetTarget does not enter the new array

    // A weak reference freed before its target leaves the target's array.
    GC_FreeObject(w2, true);
    ASSERT_EQ(a->weakRefCount, 1u);
    EXPECT_EQ(a->weakRefs[0], w3);
}

TEST_F(ObjectFamilyTest, WeakReferencesOfAWeakReferenceAreClearedWithIt) {
    QXObjectBase* target = NewStruct();
    CWeakRef* inner = MakeWeakRef(target);
    CWeakRef* outer = MakeWeakRef(inner);
    // PreFree is called alone so that inner stays allocated and can be inspected. It works in both
    // directions: inner leaves its target's array, and outer, which points at inner, is cleared.
    inner->PreFree();
    EXPECT_EQ(inner->target, nullptr);
    EXPECT_EQ(target->weakRefCount, 0u);
    EXPECT_EQ(outer->target, nullptr);
}

// --- methods --------------------------------------------------------------------------

TEST_F(ObjectFamilyTest, MethodsStartWithTheDefaultPrototypeAndMarkWhatTheyHold) {
    // Must come before the methods: their shared prototype is expected in this set, and
    // AddGlobalObject does nothing while there is no container.
    g_GCObjectContainer = new GCObjectContainer();
    CScriptRef* m = new CScriptRef(0, kDefaultMemberKindUnset);
    CScriptRef* n = new CScriptRef(0, kDefaultMemberKindUnset);
    EXPECT_EQ(m->kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_GE(m->slot, 0);
    EXPECT_EQ(m->extensionFunctionId, -1);
    EXPECT_EQ(RValue_Kind(&m->boundSelf), uint32_t(VALUE_UNSET));
    ASSERT_NE(m->prototype, nullptr);
    EXPECT_EQ(m->prototype, n->prototype);
    EXPECT_STREQ(m->prototype->className, "[[Method]]");
    EXPECT_EQ(m->prototype->kind, OBJECT_KIND_PROTOTYPE);
    EXPECT_NE(g_GCObjectContainer->set->Find(m->prototype), nullptr);

    QXObjectBase* self = NewStruct();
    QXObjectBase* statics = NewStruct();
    RValue_FromObject(&m->boundSelf, self);
    m->staticStruct = statics;
    ++g_GCStamp;
    ASSERT_TRUE(m->Mark(nullptr, 0));
    bool sawSelf = false, sawStatics = false;
    // Searched rather than compared by position, so the order of the pushes and anything else Mark
    // pushes do not matter.
    for (int32_t i = 0; i < g_GCMarkStack.count; ++i) {
        sawSelf |= g_GCMarkStack.entries[i].object == self;
        sawStatics |= g_GCMarkStack.entries[i].object == statics;
    }
    EXPECT_TRUE(sawSelf);
    EXPECT_TRUE(sawStatics);

    // A method is deleted outright when released, freeing its slot.
    const int32_t slot = n->slot;
    // n cannot be read after this, which is why its slot was copied first.
    GC_FreeObject(n, true);
    EXPECT_EQ(g_ObjectTable.slots[slot], nullptr);
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_SCRIPTREF], nullptr);
}

// --- array holders ----------------------------------------------------------------------

// Gives a holder n items: item 0 a string, the rest numbers.
RefCountedString* FillArray(GCArrayThing* holder, int32_t n) {
    // The record must still be empty, since its items pointer is overwritten without a free. n
    // must be at least 1, because item 0 is written in any case.
    RefCountedArray* a = holder->array;
    a->items = static_cast<RValue*>(MemoryManager::AllocArray(size_t(n), sizeof(RValue), __FILE__, __LINE__));
    a->capacity = n;
    a->length = n;
    RValue_InitString(Array_ElementPtr(a, 0), "item");
    for (int32_t i = 1; i < n; ++i) RValue_FromReal(Array_ElementPtr(a, i), i);
    // Borrowed: the string's one count belongs to item 0.
    return a->items[0].pRefString;
}

TEST_F(ObjectFamilyTest, ArrayHolderOwnsAZeroedRecordThatPointsBack) {
    GCArrayThing* holder = new GCArrayThing();
    EXPECT_EQ(holder->kind, OBJECT_KIND_ARRAY);
    ASSERT_NE(holder->array, nullptr);
    EXPECT_EQ(holder->array->holder, holder);
    EXPECT_EQ(holder->array->items, nullptr);
    EXPECT_EQ(Array_GetLength(holder->array), 0);
    EXPECT_EQ(holder->array->ownerStamp, 0);
}

TEST_F(ObjectFamilyTest, ArrayHolderMarksItsItems) {
    GCArrayThing* holder = new GCArrayThing();
    FillArray(holder, 3);
    QXObjectBase* inner = NewStruct();
    // Overwrites the number 2.0, which holds nothing counted and so needs no free first.
    RValue_FromObject(Array_ElementPtr(holder->array, 2), inner);
    ++g_GCStamp;
    ASSERT_TRUE(holder->Mark(nullptr, 0));
    // Only the object is pushed; the string and the number add no entry.
    ASSERT_EQ(g_GCMarkStack.count, 1);
    EXPECT_EQ(g_GCMarkStack.entries[0].object, inner);
}

TEST_F(ObjectFamilyTest, ArrayHolderReleasedOnTheCollectorThreadKeepsStringsForTheMainThread) {
    GCArrayThing* holder = new GCArrayThing();
    RefCountedString* s = FillArray(holder, 3);
    RValue keep{};
    // A second count, so that s can still be read after the holder has given up its own.
    RValue_CopyInit(&keep, &holder->array->items[0]);
    ASSERT_EQ(s->refCount, 2u);
    holder->AddString("h6_holder_member", "member", 0);
    RValue* member = holder->FindVariable("h6_holder_member");
    ObjectTable_Remove(holder);

    GCThreadContext context{};
    holder->ThreadFree(true, &context);
    EXPECT_EQ(s->refCount, 2u);  // untouched on the thread
    // The member's string comes first, then item 0. Items 1 and 2 are numbers and need no deferred
    // release.
    ASSERT_EQ(context.deferredCount, 2);
    // The member's string moved into the list; its cell is free already.
    EXPECT_EQ(context.deferred[0].value, nullptr);
    EXPECT_EQ(context.deferred[0].tag, 2);
    EXPECT_EQ(HeldValue(context.deferred[0]).pRefString->text, std::string("member"));
    EXPECT_EQ(RValue_Kind(member), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(context.deferred[1].value, &holder->array->items[0]);
    EXPECT_EQ(context.deferred[1].tag, 0);
    // The length is already 0, but the item storage has to stay, since deferred[1] points into it.
    // That is why the holder is deleted only after ReleaseDeferred.
    EXPECT_EQ(holder->array->length, 0);
    ASSERT_EQ(context.arraysToDeleteCount, 1);
    EXPECT_EQ(context.arraysToDelete[0], holder);

    // The main thread's step releases the deferred values, then the holder.
    ReleaseDeferred(&context);
    EXPECT_EQ(s->refCount, 1u);
    ValueCell_SpliceFreeList(&context.cells);
    delete holder;
    GCThreadContext_Destroy(&context);
    RValue_Free(&keep);
}

TEST_F(ObjectFamilyTest, ArrayHolderReleasedWithoutAContextReleasesItsItems) {
    GCArrayThing* holder = new GCArrayThing();
    RefCountedString* s = FillArray(holder, 2);
    RValue keep{};
    RValue_CopyInit(&keep, &holder->array->items[0]);
    ObjectTable_Remove(holder);
    holder->ThreadFree(false, nullptr);  // deletes itself
    // With no context the string is released at once, taking the count from 2 to 1.
    EXPECT_EQ(s->refCount, 1u);
    RValue_Free(&keep);

    GCArrayThing* other = new GCArrayThing();
    RefCountedString* t = FillArray(other, 2);
    // keep was freed just above, so copying into it again loses no count.
    RValue_CopyInit(&keep, &other->array->items[0]);
    GC_FreeObject(other, false);
    EXPECT_EQ(t->refCount, 1u);
    RValue_Free(&keep);
}

// --- deferred member release ---------------------------------------------------------------

TEST_F(ObjectFamilyTest, DeferredMemberReleaseHandsStringsToTheContextAndKeepsCellsThere) {
    QXObjectBase* o = NewStruct();
    RValue* text = o->AddString("h6_deferred_text", "t", 0);
    RValue* number = o->AddReal("h6_deferred_number", 1.0, 0);
    const int32_t globalBefore = ValueCell_GetFreeListCount();

    GCThreadContext context{};
    QXObjectBase::FreeMembersDeferred(o, true, &context);
    EXPECT_EQ(o->members->count, 0);
    // One entry for two members: the number has nothing to release.
    ASSERT_EQ(context.deferredCount, 1);
    EXPECT_EQ(context.deferred[0].tag, 2);
    RefCountedString* record = HeldValue(context.deferred[0]).pRefString;
    EXPECT_EQ(record->refCount, 1u) << "the count is the main thread's";
    EXPECT_EQ(RValue_Kind(text), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(number), uint32_t(VALUE_UNDEFINED));
    // Both cells are the object's block cells: none goes to a list.
    EXPECT_EQ(context.cells.count, 0);
    EXPECT_EQ(ValueCell_GetFreeListCount(), globalBefore);
    // Reused, the object takes the same cells again.
    RValue* again[2] = {o->CreateVariableDirect(kFamilySlot), o->CreateVariableDirect(kFamilySlot + 1)};
    // The block may hand out its two cells in either order, so both pairings pass.
    EXPECT_TRUE((again[0] == text && again[1] == number) || (again[0] == number && again[1] == text));

    ReleaseDeferred(&context);
    // No splice is needed before this, as the context's cell list is empty.
    GCThreadContext_Destroy(&context);
}

// Released on the collector thread, an object that grew past its block cells
// gives the cells it allocated on their own to the context's list, its block
// cells to the block; with its map dropped, nothing in the list points into
// the freed block, and the strings it held are released on the main thread.
TEST_F(ObjectFamilyTest, DeferredReleaseOfAGrownObjectLeavesNothingPointingIntoItsBlock) {
    // Both settings must end alike: a grown map is dropped even when the caller asks to keep the
    // table.
    for (const bool keepTable : {true, false}) {
        SCOPED_TRACE(keepTable);
        QXObjectBase* o = NewStruct();
        RValue text{};
        RValue_InitString(&text, "grown");
        RefCountedString* record = text.pRefString;
        constexpr int32_t kMembers = 11;
        for (int32_t i = 0; i < kMembers; ++i) o->AddBySlot(kFamilySlot + i, &text, 0);
        ASSERT_GT(o->members->capacity, 8);
        // One count for each of the 11 members and one for text, 12 in all.
        ASSERT_EQ(record->refCount, uint32_t(kMembers + 1));

        GCThreadContext context{};
        QXObjectBase::FreeMembersDeferred(o, keepTable, &context);
        EXPECT_EQ(o->members, nullptr) << "a grown map is dropped";
        ASSERT_EQ(context.deferredCount, kMembers);
        for (int32_t i = 0; i < context.deferredCount; ++i) {
            EXPECT_EQ(context.deferred[i].tag, 2);
            EXPECT_EQ(context.deferred[i].value, nullptr);
        }
        EXPECT_EQ(context.cells.count, kMembers - kBlockCells) << "the cells past the block";
        EXPECT_EQ(record->refCount, uint32_t(kMembers + 1));
        ReleaseDeferred(&context);
        // Draining the 11 entries takes the count from 12 to 1, the one text still holds.
        EXPECT_EQ(record->refCount, 1u);
        ValueCell_SpliceFreeList(&context.cells);
        GCThreadContext_Destroy(&context);
        RValue_Free(&text);
    }
}

// --- the keep-alive container ----------------------------------------------------------------

TEST_F(ObjectFamilyTest, ContainerAddsRemovesAndMarksItsObjects) {
    QXObjectBase* o = NewStruct();
    AddGlobalObject(o);  // no container yet: nothing happens
    g_GCObjectContainer = new GCObjectContainer();
    EXPECT_EQ(g_GCObjectContainer->kind, OBJECT_KIND_CONTAINER);
    EXPECT_EQ(g_GCObjectContainer->set->capacity, 8);
    EXPECT_EQ(g_GCObjectContainer->set->Count(), 0);

    AddGlobalObject(o);
    // A duplicate: the set still counts one object.
    AddGlobalObject(o);
    EXPECT_EQ(g_GCObjectContainer->set->Count(), 1);
    // Adding also goes through the write barrier, which records its last container and object
    // here.
    EXPECT_EQ(g_GCLastBarrierContainer, g_GCObjectContainer);
    EXPECT_EQ(g_GCLastBarrierObject, o);

    ++g_GCStamp;
    ASSERT_TRUE(g_GCObjectContainer->Mark(nullptr, 0));
    ASSERT_EQ(g_GCMarkStack.count, 1);
    EXPECT_EQ(g_GCMarkStack.entries[0].object, o);

    QXObjectBase* absent = NewStruct();
    RemoveGlobalObject(absent);
    EXPECT_EQ(g_GCObjectContainer->set->Count(), 1);
    RemoveGlobalObject(o);
    EXPECT_EQ(g_GCObjectContainer->set->Count(), 0);
    EXPECT_EQ(g_GCObjectContainer->set->Find(o), nullptr);
}

TEST_F(ObjectFamilyTest, ContainerShrinksWhenItFallsBelowAQuarter) {
    g_GCObjectContainer = new GCObjectContainer();
    PointerHashMap* set = g_GCObjectContainer->set;
    std::vector<QXObjectBase*> objects;
    for (int i = 0; i < 30; ++i) {
        objects.push_back(NewStruct());
        AddGlobalObject(objects.back());
    }
    // 30 objects would fit in 32 buckets, so the set grows before it is full.
    ASSERT_EQ(set->capacity, 64);

    while (set->Count() > 16) {
        RemoveGlobalObject(objects.back());
        objects.pop_back();
    }
    EXPECT_EQ(set->capacity, 64);  // 64 is not above 4 x 16
    // Leaves 15 objects, and 4 x 15 = 60 is below 64, so this removal rebuilds the set.
    RemoveGlobalObject(objects.back());
    objects.pop_back();
    EXPECT_EQ(set->capacity, 32);  // trunc(15 x 1.6666666) = 24 -> 32
    EXPECT_EQ(set->Count(), 15);
    for (QXObjectBase* o : objects) EXPECT_NE(set->Find(o), nullptr);

    // Small sets rebuild at no fewer than 8 buckets.
    while (set->Count() > 1) {
        RemoveGlobalObject(objects.back());
        objects.pop_back();
    }
    // On the way down, 7 objects in 32 buckets (4 x 7 = 28) give trunc(11.67) = 11 -> 16, and 3 in
    // 16 (4 x 3 = 12) give the minimum of 8.
    EXPECT_EQ(set->capacity, 8);
    EXPECT_NE(set->Find(objects[0]), nullptr);
}

TEST_F(ObjectFamilyTest, ContainerAndWeakReferencesDeleteThemselvesWhenFreed) {
    g_GCObjectContainer = new GCObjectContainer();
    GCObjectContainer* c = g_GCObjectContainer;
    const int32_t slot = c->slot;
    // Cleared before the free so that the global does not keep pointing at a deleted container.
    g_GCObjectContainer = nullptr;
    GC_FreeObject(c, false);  // would be a leak or a double free under ASan otherwise
    EXPECT_EQ(g_ObjectTable.slots[slot], nullptr);
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_CONTAINER], nullptr);

    CWeakRef* w = MakeWeakRef(NewStruct());
    GC_FreeObject(w, false);
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_WEAKREF], nullptr);
}

}  // namespace
