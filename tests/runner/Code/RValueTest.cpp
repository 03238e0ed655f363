// The dynamic value: constructors, setters, copy, release and assignment with
// their reference counts and collector reports, and script argument lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableNames.h"

namespace {

// A native object a ptr value can own; counts its destruction and may hold a
// value of its own.
struct TestNative : RValueNativeObject {
    // The inner value starts as a plain number, so an untouched object holds nothing counted. The
    // destructor only bumps the counter and does not release inner, so a test that stores a string
    // there must release it before the object is deleted.
    explicit TestNative(int* counter) : destroyed(counter) { RValue_FromReal(&inner, 0.0); }
    ~TestNative() override { ++*destroyed; }
    int* destroyed;
    RValue inner{};
};

// Compares the raw bytes of payload, flags and kind together, so bits a narrower kind leaves
// unwritten count too. Values built by hand must therefore have their whole payload set first.
bool SameBytes(const RValue& a, const RValue& b) { return memcmp(&a, &b, sizeof(RValue)) == 0; }

// Saves and restores the array and collector settings a test changes.
class RValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCopyOnWrite = g_ArrayCopyOnWrite;
        savedStamp = g_ArrayOwnerStamp;
        // -1 stands for no report in these tests; the generations they give their objects are 0 or
        // higher.
        g_GCNotedGeneration = -1;
    }
    void TearDown() override {
        // The root stack is emptied before the objects go, so it does not still name one that has
        // been freed.
        GC_PopRoots(g_GCRootStack.depth);
        // Each object must be listed once, since every entry is freed here. An array is listed
        // through its holder, not its record.
        for (QXObjectBase* o : objects) GC_FreeObject(o, false);
        g_ArrayCopyOnWrite = savedCopyOnWrite;
        g_ArrayOwnerStamp = savedStamp;
        g_GCNotedGeneration = -1;
    }

    // The local value is dropped without a release: a struct is not reference counted through its
    // value here, and the objects list takes over its lifetime until TearDown.
    QXObjectBase* NewStruct(int32_t generation) {
        RValue v{};
        RValue_NewStruct(&v);
        v.pObj->generation = generation;
        objects.push_back(v.pObj);
        return v.pObj;
    }
    // An array record with its holder; counted as one value's reference.
    RefCountedArray* NewArray(int32_t generation) {
        auto* holder = new GCArrayThing();
        holder->generation = generation;
        // The count is set by hand because no value has been copied yet. The caller is expected to
        // store the record in one value, which then stands for this reference. The holder keeps
        // the record readable until TearDown, even after a test brings the count down to 0.
        holder->array->refCount = 1;
        objects.push_back(holder);
        return holder->array;
    }

    std::vector<QXObjectBase*> objects;
    bool savedCopyOnWrite = false;
    int64_t savedStamp = 0;
};

TEST_F(RValueTest, KindSetsAreBitMasksOnTheLowFiveBits) {
    // Accessor is the kind that separates the two sets: it is noted by the collector but not
    // counted. String is the reverse, counted but not noted.
    for (uint32_t kind = 0; kind <= 15; ++kind) {
        const bool counted = kind == VALUE_STRING || kind == VALUE_ARRAY || kind == VALUE_OBJECT;
        const bool noted = kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_ACCESSOR;
        EXPECT_EQ(RValue_KindIsCounted(kind), counted) << kind;
        EXPECT_EQ(RValue_KindIsGCNoted(kind), noted) << kind;
    }
    EXPECT_FALSE(RValue_KindIsCounted(VALUE_UNSET));
    EXPECT_FALSE(RValue_KindIsGCNoted(VALUE_UNSET));
}

TEST_F(RValueTest, ConstructorsSetKindPayloadAndClearFlags) {
    RValue v{};
    // The fill pattern makes any field the initialiser leaves unwritten show up in the checks
    // below.
    memset(&v, 0xAB, sizeof v);
    RValue_InitUnset(&v);
    EXPECT_EQ(v.kind, VALUE_UNSET);
    EXPECT_EQ(v.v64, 0);
    EXPECT_EQ(v.flags, 0u);

    // A nonzero value is planted before a constructor so that a zero afterwards proves the
    // constructor cleared it. The setters behave differently and keep the flags.
    v.flags = 9;
    RValue_FromInt(&v, 5);
    EXPECT_EQ(v.kind, VALUE_NUMBER) << "a number, not int32";
    EXPECT_EQ(v.val, 5.0);
    EXPECT_EQ(v.flags, 0u);

    v.flags = 9;
    RValue_FromBool(&v, true);
    EXPECT_EQ(v.kind, VALUE_BOOL);
    EXPECT_EQ(v.val, 1.0);
    EXPECT_EQ(v.flags, 0u);
    RValue_FromBool(&v, false);
    EXPECT_EQ(v.val, 0.0);

    RValue_FromFloat(&v, 0.1f);
    EXPECT_EQ(v.kind, VALUE_NUMBER);
    // 0.1f widened to double is about 0.10000000149, not 0.1, so the expected value must go
    // through the same cast.
    EXPECT_EQ(v.val, static_cast<double>(0.1f));

    RValue_FromReal(&v, -2.5);
    EXPECT_EQ(v.val, -2.5);

    QXObjectBase* o = NewStruct(0);
    // The barrier counter keeps running across tests, so checks compare against a reading taken
    // just before the call and not against zero.
    const int64_t barriers = g_GCWriteBarrierCount;
    RValue_FromObject(&v, o);
    EXPECT_EQ(v.kind, VALUE_OBJECT);
    EXPECT_EQ(v.pObj, o);
    EXPECT_EQ(g_GCWriteBarrierCount, barriers) << "no barrier";
}

TEST_F(RValueTest, AssetRefSplitsTypeByteAndIndex) {
    struct Case {
        int32_t handle;
        uint32_t type;
        int32_t index;
    };
    // The top byte of a handle is its type and the low 24 bits are its index. The stored type word
    // is not simply that byte: 3 becomes 0x01000003 and 0xFF becomes 0x010000FF, while 14 and 15
    // map to 0x04000001 and 0x04000004. The last handle is negative as an int32, so it also shows
    // that the type byte is not sign-extended.
    const Case cases[] = {
        {(14 << 24) | 7, 0x04000001, 7},         // instance
        {(3 << 24) | 2, 0x01000003, 2},          // room
        {(15 << 24) | 4, 0x04000004, 4},         // particle system instance
        {0x00FFFFFF, 0x01000000, 0x00FFFFFF},    // object, largest index
        {static_cast<int32_t>(0xFF000001u), 0x010000FF, 1},
    };
    for (const Case& c : cases) {
        RValue v{};
        v.flags = 3;
        RValue_FromAssetRef(&v, c.handle);
        EXPECT_EQ(v.kind, VALUE_REF);
        EXPECT_EQ(v.flags, 0u);
        // The type word sits in the upper half of the payload and the index in the lower half,
        // which v32 reads. The first case gives 0x0400000100000007.
        EXPECT_EQ(static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32), c.type) << std::hex << c.handle;
        EXPECT_EQ(v.v32, c.index) << std::hex << c.handle;
    }
}

TEST_F(RValueTest, SettersReleaseCountedContentAndKeepFlags) {
    RValue owner{}, v{};
    RValue_InitString(&owner, "text");
    // The second reference makes the release visible: the record outlives v's share, and its count
    // can still be read through owner.
    RValue_CopyInit(&v, &owner);
    v.flags = 6;
    ASSERT_EQ(owner.pRefString->refCount, 2u);

    // The old string has to be released before the number is written, because both share the
    // payload and the pointer would be lost. The count falls from 2 to 1.
    RValue_SetInt(&v, 3);
    EXPECT_EQ(v.kind, VALUE_NUMBER);
    EXPECT_EQ(v.val, 3.0);
    EXPECT_EQ(v.flags, 6u);
    EXPECT_EQ(owner.pRefString->refCount, 1u);

    RValue_SetBool(&v, true);
    EXPECT_EQ(v.kind, VALUE_BOOL);
    EXPECT_EQ(v.val, 1.0);
    RValue_SetFloat(&v, 0.25f);
    EXPECT_EQ(v.kind, VALUE_NUMBER);
    // 0.25 is exact in both float and double, so no cast is needed here.
    EXPECT_EQ(v.val, 0.25);
    RValue_SetReal(&v, 7.5);
    EXPECT_EQ(v.val, 7.5);
    EXPECT_EQ(v.flags, 6u);
    RValue_FreeIfCounted(&owner);
}

// Assignment over every pair of kinds: dst takes src's kind, flags and
// payload, the new target gains the reference the old one loses, a struct or
// array passes the write barrier with the root stack's top as container, and
// undefined written over an array, struct or accessor reports the old target.
TEST_F(RValueTest, AssignmentTableOverKinds) {
    // Array counts move only while this option is on, and the table below checks them.
    g_ArrayCopyOnWrite = true;
    enum Which { kOld, kNew };
    QXObjectBase* root = NewStruct(0);
    // With root on top of the stack, the container the barrier records is a known object.
    GC_PushRoot(root);

    RValue strings[2]{}, arrays[2]{};
    QXObjectBase* structs[2];
    RValue_InitString(&strings[kOld], "old");
    RValue_InitString(&strings[kNew], "new");
    for (int w = 0; w < 2; ++w) {
        // The old targets are older than anything the table could report.
        const int32_t generation = w == kOld ? 3 : 1;
        // The value is assembled by hand to take over the single reference NewArray already
        // counted; a copy would raise it to 2.
        arrays[w].pRefArray = NewArray(generation);
        arrays[w].flags = 0;
        arrays[w].kind = VALUE_ARRAY;
        structs[w] = NewStruct(generation);
    }
    // Plain ints are enough as ptr targets, since neither assignment nor RValue_FreeIfCounted
    // destroys what a ptr names.
    static int s_native[2];

    const uint32_t kinds[] = {VALUE_NUMBER, VALUE_STRING,    VALUE_ARRAY, VALUE_PTR,  VALUE_UNDEFINED,
                              VALUE_OBJECT, VALUE_INT32,     VALUE_INT64, VALUE_BOOL, VALUE_ACCESSOR};
    // Builds a value of the given kind from the old or new set. It writes without releasing, so v
    // must be fresh. Strings and arrays are copied and so take a reference, which the loop gives
    // back at the end of each pair.
    auto make = [&](RValue* v, uint32_t kind, int w) {
        switch (kind) {
            case VALUE_STRING: RValue_CopyInit(v, &strings[w]); break;
            case VALUE_ARRAY: RValue_CopyInit(v, &arrays[w]); break;
            case VALUE_OBJECT: RValue_FromObject(v, structs[w]); break;
            case VALUE_ACCESSOR:
                v->pObj = structs[w];
                v->kind = VALUE_ACCESSOR;
                break;
            case VALUE_PTR:
                v->ptr = &s_native[w];
                v->kind = VALUE_PTR;
                break;
            case VALUE_INT32:
                // v32 covers only half the payload, and the byte comparison reads all of it, so
                // the rest is zeroed first.
                v->v64 = 0;
                v->v32 = w == kOld ? -4 : 44;
                v->kind = VALUE_INT32;
                break;
            case VALUE_INT64:
                // Both numbers need more than 32 bits, so a copy that moved only the low half
                // would fail: the new value would shrink to 3.
                v->v64 = w == kOld ? -(int64_t(1) << 40) : (int64_t(1) << 41) + 3;
                v->kind = VALUE_INT64;
                break;
            case VALUE_BOOL: RValue_FromBool(v, w == kNew); break;
            case VALUE_UNDEFINED:
                v->v64 = 0;
                v->kind = VALUE_UNDEFINED;
                break;
            default: RValue_FromReal(v, w == kOld ? 1.5 : 2.5); break;
        }
        // Set last because the constructors above clear the flags. The two sides differ, so the
        // check can tell whether dst took src's flags or kept its own.
        v->flags = w == kOld ? 0x10 : 0x20;
    };
    // References held beyond the fixtures' own: strings count values,
    // arrays count values while copy-on-write is on.
    auto counts = [&](int w) {
        return std::make_pair(strings[w].pRefString->refCount, arrays[w].pRefArray->refCount);
    };

    for (uint32_t oldKind : kinds) {
        for (uint32_t newKind : kinds) {
            SCOPED_TRACE(::testing::Message() << "old kind " << oldKind << ", new kind " << newKind);
            RValue dst{}, src{};
            make(&dst, oldKind, kOld);
            make(&src, newKind, kNew);
            // A raw copy that takes no reference, so it must not be released.
            const RValue before = src;
            // Read after both values are built, so their references are included. For string over
            // string, the old record goes from 2 to 1 and the new one from 2 to 3.
            const auto oldCounts = counts(kOld);
            const auto newCounts = counts(kNew);
            // This reading and the reset below must follow the building step, because copying an
            // array into src passes the barrier itself.
            const int64_t barriers = g_GCWriteBarrierCount;
            g_GCNotedGeneration = -1;

            EXPECT_EQ(RValue_Assign(&dst, &src), &dst);

            EXPECT_TRUE(SameBytes(dst, before));
            EXPECT_TRUE(SameBytes(src, before)) << "the source is not changed";
            const auto oldAfter = counts(kOld);
            const auto newAfter = counts(kNew);
            EXPECT_EQ(oldAfter.first, oldCounts.first - (oldKind == VALUE_STRING ? 1 : 0));
            EXPECT_EQ(oldAfter.second, oldCounts.second - (oldKind == VALUE_ARRAY ? 1 : 0));
            EXPECT_EQ(newAfter.first, newCounts.first + (newKind == VALUE_STRING ? 1 : 0));
            EXPECT_EQ(newAfter.second, newCounts.second + (newKind == VALUE_ARRAY ? 1 : 0));

            // An accessor is not counted but names an object: it passes the
            // barrier too.
            const bool barrier = newKind == VALUE_ARRAY || newKind == VALUE_OBJECT || newKind == VALUE_ACCESSOR;
            // Only the new kind decides. An array overwritten by a number causes no barrier, while
            // a number overwritten by an array causes one.
            EXPECT_EQ(g_GCWriteBarrierCount - barriers, barrier ? 1 : 0);
            if (barrier) {
                // Checked only when a barrier ran, since otherwise these globals still hold the
                // values of an earlier one. For an array the object seen is the record's holder,
                // not the record.
                EXPECT_EQ(g_GCLastBarrierContainer, root);
                EXPECT_EQ(g_GCLastBarrierObject,
                          newKind == VALUE_ARRAY ? static_cast<QXObjectBase*>(arrays[kNew].pRefArray->holder)
                                                 : structs[kNew]);
            }
            const bool noted = newKind == VALUE_UNDEFINED &&
                               (oldKind == VALUE_ARRAY || oldKind == VALUE_OBJECT || oldKind == VALUE_ACCESSOR);
            // The old targets have generation 3 and the new ones 1, so a 3 proves that the
            // overwritten object was the one reported. Writing a number over an array reports
            // nothing and leaves -1.
            EXPECT_EQ(g_GCNotedGeneration, noted ? 3 : -1);

            // Returns the references of this pair, so every pair starts from the same counts.
            RValue_FreeIfCounted(&dst);
            RValue_FreeIfCounted(&src);
        }
    }
    // Back at one reference each after all the pairs: no combination of kinds gained or lost one.
    // The arrays need no release here because their holders are freed in TearDown.
    EXPECT_EQ(strings[kOld].pRefString->refCount, 1u);
    EXPECT_EQ(strings[kNew].pRefString->refCount, 1u);
    EXPECT_EQ(arrays[kOld].pRefArray->refCount, 1);
    EXPECT_EQ(arrays[kNew].pRefArray->refCount, 1);
    RValue_FreeIfCounted(&strings[kOld]);
    RValue_FreeIfCounted(&strings[kNew]);
}

TEST_F(RValueTest, SelfAssignmentChangesNothing) {
    g_ArrayCopyOnWrite = true;
    RValue values[4]{};
    RValue_InitString(&values[0], "self");
    values[1].pRefArray = NewArray(0);
    values[1].flags = 0;
    values[1].kind = VALUE_ARRAY;
    RValue_FromObject(&values[2], NewStruct(0));
    RValue_FromReal(&values[3], 4.0);
    for (RValue& v : values) {
        // Set after construction so that a path that clears or rewrites the flags changes the
        // bytes compared below.
        v.flags = 5;
        const RValue before = v;
        const uint32_t stringCount = values[0].pRefString->refCount;
        const int32_t arrayCount = values[1].pRefArray->refCount;
        const int64_t barriers = g_GCWriteBarrierCount;
        // The string has just one reference. Releasing the destination before reading the source
        // would drop it to 0 and leave the copy with a dead record. The array and struct cases
        // also pass no barrier.
        EXPECT_EQ(RValue_Assign(&v, &v), &v);
        EXPECT_TRUE(SameBytes(v, before));
        EXPECT_EQ(values[0].pRefString->refCount, stringCount);
        EXPECT_EQ(values[1].pRefArray->refCount, arrayCount);
        EXPECT_EQ(g_GCWriteBarrierCount, barriers);
    }
    EXPECT_EQ(values[0].pRefString->refCount, 1u);
    RValue_FreeIfCounted(&values[0]);
}

TEST_F(RValueTest, UndefinedOverNullTargetsReportsNothing) {
    RValue undefinedValue{};
    undefinedValue.v64 = 0;
    undefinedValue.flags = 0;
    undefinedValue.kind = VALUE_UNDEFINED;
    for (uint32_t kind : {VALUE_ARRAY, VALUE_OBJECT, VALUE_ACCESSOR}) {
        RValue v{};
        // These kinds normally name an object whose generation gets reported. With a null payload
        // there is none to read, so the assignment must skip the report and still write undefined.
        v.ptr = nullptr;
        v.flags = 0;
        v.kind = kind;
        RValue_Assign(&v, &undefinedValue);
        EXPECT_EQ(v.kind, VALUE_UNDEFINED);
        EXPECT_EQ(g_GCNotedGeneration, -1) << kind;
    }
}

TEST_F(RValueTest, CopyOverReleasedSkipsTheRelease) {
    RValue owner{}, dst{}, src{};
    RValue_InitString(&owner, "kept");
    RValue_CopyInit(&dst, &owner);
    RValue_InitString(&src, "incoming");
    // Requires a dst whose old content is already released or not counted. Here it still holds a
    // reference, which is left counted on purpose to show that the call does not touch it.
    RValue_CopyOverReleased(&dst, &src);
    EXPECT_EQ(owner.pRefString->refCount, 2u) << "dst's old content is not released";
    EXPECT_EQ(dst.pRefString, src.pRefString);
    EXPECT_EQ(src.pRefString->refCount, 2u);
    owner.pRefString->refCount -= 1;  // the reference dst dropped without release

    // Here both halves happen: "incoming" falls from 2 to 1 as dst lets go, and "kept" rises from
    // 1 to 2.
    RValue_ReleaseThenCopy(&dst, &owner);
    EXPECT_EQ(src.pRefString->refCount, 1u);
    EXPECT_EQ(owner.pRefString->refCount, 2u);
    for (RValue* v : {&owner, &dst, &src}) RValue_FreeIfCounted(v);
}

TEST_F(RValueTest, OwnedPtrIsDestroyedOnlyByRelease) {
    int destroyed = 0;
    RValue v{};
    v.ptr = new TestNative(&destroyed);
    // Ownership is decided by this flag, not by the kind. Without it, release leaves the object
    // and the pointer alone, as the last part of the test shows.
    v.flags = kRValueFlagOwnsPtr;
    v.kind = VALUE_PTR;
    RValue_FreeIfCounted(&v);
    EXPECT_EQ(destroyed, 0) << "a ptr is not a counted kind";
    RValue_Free(&v);
    EXPECT_EQ(destroyed, 1);
    // The pointer is cleared while the kind stays ptr; the null is what makes a repeated release
    // harmless.
    EXPECT_EQ(v.ptr, nullptr);
    EXPECT_EQ(v.kind, VALUE_PTR);
    RValue_Free(&v);
    EXPECT_EQ(destroyed, 1) << "a second release finds nothing";

    // This object lives on the stack, so deleting it through v would be invalid. Its own
    // destructor raises the counter only at the end of the test, after the checks.
    TestNative notOwned(&destroyed);
    v.ptr = &notOwned;
    v.flags = 0;
    RValue_Free(&v);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(v.ptr, &notOwned);
}

TEST_F(RValueTest, AssignFromInsideTheOwnedNativeObject) {
    int destroyed = 0;
    auto* native = new TestNative(&destroyed);
    RValue_InitString(&native->inner, "inside");
    // Kept aside so that the record can be compared after dst's payload has been overwritten.
    RefCountedString* record = native->inner.pRefString;

    RValue dst{};
    dst.ptr = native;
    dst.flags = kRValueFlagOwnsPtr;
    dst.kind = VALUE_PTR;
    // The source lies inside the object dst points to. Destroying that object before the copy
    // would take the source with it.
    RValue_Assign(&dst, &native->inner);
    EXPECT_EQ(dst.kind, VALUE_STRING);
    EXPECT_EQ(dst.pRefString, record);
    // One reference belongs to the inner value and one to dst.
    EXPECT_EQ(record->refCount, 2u);
    EXPECT_STREQ(record->text, "inside");
    EXPECT_EQ(destroyed, 0) << "assignment releases counted kinds only";

    // The assignment overwrote dst's owning pointer, so the test must delete the object itself.
    // The inner reference goes first because the destructor does not release it; dst then holds
    // the last one.
    RValue_FreeIfCounted(&native->inner);
    delete native;
    RValue_FreeIfCounted(&dst);
}

TEST_F(RValueTest, ArrayCountsFollowTheCopyOnWriteOption) {
    RefCountedArray* array = NewArray(0);
    RValue a{};
    a.pRefArray = array;
    a.flags = 0;
    a.kind = VALUE_ARRAY;

    // With the option off, copy and release leave both the count and the owner stamp alone. The
    // stamp is set to 9 so that an unwanted write would show.
    g_ArrayCopyOnWrite = false;
    g_ArrayOwnerStamp = 9;
    const int64_t barriers = g_GCWriteBarrierCount;
    RValue b{};
    RValue_CopyInit(&b, &a);
    RValue_Free(&b);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->ownerStamp, 0);
    EXPECT_EQ(g_GCWriteBarrierCount - barriers, 1) << "the copy still passes the barrier";

    g_ArrayCopyOnWrite = true;
    // The earlier release left b's payload in place, so this writes over a stale pointer without
    // releasing it again. The count goes from 1 to 2.
    RValue_CopyInit(&b, &a);
    EXPECT_EQ(array->refCount, 2);
    EXPECT_EQ(array->ownerStamp, 9) << "an unstamped record takes the current stamp";
    // A different current stamp tells a kept 9 from a freshly written one.
    g_ArrayOwnerStamp = 4;
    RValue_Free(&b);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->ownerStamp, 9) << "a stamped record keeps its stamp";
    EXPECT_EQ(b.pRefArray, array) << "an array release leaves the payload";

    // 0 marks a record as unstamped, which lets the next counted operation stamp it.
    array->ownerStamp = 0;
    // b still names the record, so this second release drops the reference that stood for a, from
    // 1 to 0. The record can still be read because its holder is alive.
    RValue_Free(&b);
    EXPECT_EQ(array->refCount, 0);
    EXPECT_EQ(array->ownerStamp, 4) << "a release stamps too";
}

TEST_F(RValueTest, NewStructAndStaticStruct) {
    RValue v{};
    v.flags = 3;
    RValue_NewStruct(&v);
    ASSERT_EQ(v.kind, VALUE_OBJECT);
    EXPECT_EQ(v.flags, 0u);
    QXObjectBase* s = v.pObj;
    objects.push_back(s);
    EXPECT_EQ(s->kind, OBJECT_KIND_STRUCT);
    EXPECT_EQ(s->capacityHint, Variable_GetInstanceCount());
    EXPECT_EQ(s->prototype, nullptr);
    EXPECT_EQ(s->className, nullptr);
    EXPECT_GE(s->slot, 0) << "entered in the object table";
    EXPECT_EQ(s->GetOrCreateVariable(100000)->kind, VALUE_UNSET) << "members are created unset";

    GCObjectContainer* savedContainer = g_GCObjectContainer;
    // A fresh container takes the global's place, so the entry found below can only have come from
    // this test.
    auto* container = new GCObjectContainer();
    g_GCObjectContainer = container;
    QXObjectBase* statics = Method_CreateStaticStruct();
    objects.push_back(statics);
    EXPECT_EQ(statics->kind, OBJECT_KIND_STRUCT);
    EXPECT_TRUE(statics->IsExtensible());
    EXPECT_STREQ(statics->className, "[[Method]]");
    QXObjectBase* prototype = Struct_GetSharedPrototype();
    EXPECT_EQ(statics->prototype, prototype);
    EXPECT_EQ(statics->getOwnProperty, prototype->getOwnProperty);
    // The removal doubles as the check, as it succeeds only if the struct was entered. It also
    // takes the struct out of the container, whose lifetime ends before the struct's.
    EXPECT_TRUE(HashMap_RemovePointer(container->set, statics)) << "kept alive in the container";
    // The global is restored before the container is freed, so it does not point at a freed
    // object.
    g_GCObjectContainer = savedContainer;
    GC_FreeObject(container, false);
}

// Not called by these tests; only its address is compared, to show which function a method holds.
RValue& CompiledStub(CInstance*, CInstance*, RValue& result, int32_t, RValue**) { return result; }

TEST_F(RValueTest, NewMethodBindsSelf) {
    QXObjectBase* self = NewStruct(0);
    RValue m{};
    RValue_NewMethod(&m, &CompiledStub, self);
    ASSERT_EQ(m.kind, VALUE_OBJECT);
    ASSERT_EQ(m.pObj->kind, OBJECT_KIND_SCRIPTREF);
    auto* method = static_cast<CScriptRef*>(m.pObj);
    objects.push_back(method);
    EXPECT_EQ(method->compiledFunction, &CompiledStub);
    EXPECT_EQ(method->boundSelf.kind, VALUE_OBJECT);
    EXPECT_EQ(method->boundSelf.pObj, self);
    // The container is the method itself and not the top of the root stack, because self is stored
    // in a field of the method.
    EXPECT_EQ(g_GCLastBarrierContainer, method);
    EXPECT_EQ(g_GCLastBarrierObject, self);

    RValue unbound{};
    // A null self leaves the bound value unset instead of making an object value with a null
    // pointer.
    RValue_FromMethod(&unbound, &CompiledStub, nullptr);
    auto* plain = static_cast<CScriptRef*>(unbound.pObj);
    objects.push_back(plain);
    EXPECT_EQ(plain->boundSelf.kind, VALUE_UNSET);
}

TEST_F(RValueTest, CopyArgumentsFillsDeclaredWithUndefined) {
    RValue arg{};
    RValue_InitString(&arg, "argument");
    RValue* passed[] = {&arg};

    ScriptArgumentList list;
    // One argument is passed and three are declared. The list takes the larger number and fills
    // the places after the passed ones.
    Script_CopyArguments(&list, 1, 3, passed);
    ASSERT_EQ(list.count, 3);
    ASSERT_NE(list.block, nullptr);
    // Pointers and values share one block: first a pointer for each argument, then the values they
    // point to. With three 8-byte pointers the values begin at byte 24, so the offset depends on
    // the count.
    RValue* values = reinterpret_cast<RValue*>(list.block + 3);
    EXPECT_EQ(reinterpret_cast<char*>(values) - reinterpret_cast<char*>(list.block), 24) << "3 pointers first";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.block[i], &values[i]) << i;
    EXPECT_EQ(values[0].kind, VALUE_STRING);
    EXPECT_EQ(values[0].pRefString, arg.pRefString);
    EXPECT_EQ(arg.pRefString->refCount, 2u);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(values[i].kind, VALUE_UNDEFINED);
        EXPECT_EQ(values[i].v64, 0);
        EXPECT_EQ(values[i].flags, 0u);
    }
    // Releases the copied values as well as the block, which is why the string's count returns to
    // 1. Clearing the pointer lets the same list be filled again below.
    Script_FreeArguments(&list);
    EXPECT_EQ(arg.pRefString->refCount, 1u);
    EXPECT_EQ(list.block, nullptr);

    RValue second{};
    RValue_FromReal(&second, 8.0);
    RValue* two[] = {&arg, &second};
    Script_CopyArguments(&list, 2, 1, two);
    ASSERT_EQ(list.count, 2) << "more passed than declared";
    EXPECT_EQ(list.block[1]->val, 8.0);
    Script_FreeArguments(&list);

    // With nothing passed or declared, a null argument array is accepted, and the empty list can
    // still go through the normal release.
    Script_CopyArguments(&list, 0, 0, nullptr);
    EXPECT_EQ(list.count, 0);
    Script_FreeArguments(&list);
    EXPECT_EQ(arg.pRefString->refCount, 1u);
    RValue_FreeIfCounted(&arg);
}

TEST_F(RValueTest, WithFreeListClearsTheList) {
    WithState state{};
    state.list = static_cast<QXObjectBase**>(VN_ALLOC(4 * sizeof(QXObjectBase*), true));
    state.cursor = state.list + 4;
    With_FreeList(&state);
    EXPECT_EQ(state.list, nullptr);
    // The first call cleared the pointer, so this one shows that a state with no list is accepted.
    With_FreeList(&state);
    EXPECT_EQ(state.list, nullptr);
}

TEST_F(RValueTest, ForwardersOnNumberLikeKinds) {
    struct Case {
        uint32_t kind;
        double real;
        int64_t integer;
        double asReal;
        int32_t asInt32;
        int64_t asInt64;
        bool asBool;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Integers truncate toward zero, so -3.9 gives -3, and a real outside int32 gives INT32_MIN:
    // 3e9 fits int64 but not int32. For int64, 1e19 gives INT64_MIN while positive infinity gives
    // INT64_MAX. Truth is not a test for nonzero: -3.9 and -7 are false, and 0.6 is true although
    // its integer is 0. An int64 narrows to its low 32 bits, so 2^32 + 5 becomes 5.
    const Case cases[] = {
        {VALUE_NUMBER, -3.9, 0, -3.9, -3, -3, false},
        {VALUE_NUMBER, 0.6, 0, 0.6, 0, 0, true},
        {VALUE_NUMBER, 3e9, 0, 3e9, INT32_MIN, 3000000000, true},
        {VALUE_NUMBER, -inf, 0, -inf, INT32_MIN, INT64_MIN, false},
        {VALUE_NUMBER, inf, 0, inf, INT32_MIN, INT64_MAX, true},
        {VALUE_NUMBER, 1e19, 0, 1e19, INT32_MIN, INT64_MIN, true},
        {VALUE_BOOL, 1.0, 0, 1.0, 1, 1, true},
        {VALUE_INT32, 0, -7, -7.0, -7, -7, false},
        {VALUE_INT64, 0, (int64_t(1) << 32) + 5, 4294967301.0, 5, (int64_t(1) << 32) + 5, true},
        {VALUE_UNDEFINED, 0, 0, 0.0, 0, 0, false},
    };
    for (const Case& c : cases) {
        RValue v{};
        // Clears the half of the payload that the int32 case does not write.
        v.v64 = 0;
        if (c.kind == VALUE_NUMBER || c.kind == VALUE_BOOL) {
            v.val = c.real;
        } else if (c.kind == VALUE_INT32) {
            v.v32 = static_cast<int32_t>(c.integer);
        } else {
            v.v64 = c.integer;
        }
        v.flags = 0;
        v.kind = c.kind;
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " real " << c.real << " int " << c.integer);
        EXPECT_EQ(RValue_AsReal(&v), c.asReal);
        EXPECT_EQ(RValue_AsInt32(&v), c.asInt32);
        EXPECT_EQ(RValue_AsInt64(&v), c.asInt64);
        EXPECT_EQ(RValue_AsBool(&v), c.asBool);
    }
    RValue v{};
    // NaN stays out of the table because it does not compare equal to itself. The two integer
    // conversions also differ: INT32_MIN for 32 bits, but 0 for 64.
    RValue_FromReal(&v, nan);
    EXPECT_TRUE(std::isnan(RValue_AsReal(&v)));
    EXPECT_EQ(RValue_AsInt32(&v), INT32_MIN);
    EXPECT_EQ(RValue_AsInt64(&v), 0);
}

}  // namespace
