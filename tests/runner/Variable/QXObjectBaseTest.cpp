#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/Nursery.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemberEpoch.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/MemberBlock.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace {

using QXObjectBaseTest = ObjectTest;

constexpr int32_t kSlotA = 100900;
constexpr int32_t kSlotB = 100901;

// --- members by slot and name ---------------------------------------------------

TEST_F(QXObjectBaseTest, PrototypeHitReturnsThePrototypesCellAndCreatesNothing) {
    QXObjectBase* grand = NewStruct();
    QXObjectBase* parent = NewStruct();
    QXObjectBase* child = NewStruct();
    parent->prototype = grand;
    child->prototype = parent;
    RValue* inGrand = grand->AddRealBySlot(kSlotA, 4.5, 0);
    RValue* inParent = parent->AddRealBySlot(kSlotB, 1.0, 0);

    EXPECT_EQ(child->GetVariable(kSlotA), inGrand);
    EXPECT_EQ(child->GetVariable(kSlotB), inParent);
    ASSERT_NE(child->members, nullptr);
    EXPECT_EQ(child->members->count, 0);
    EXPECT_EQ(child->FindVariableBySlot(kSlotA), nullptr);

    // The nearer prototype wins over the farther one.
    RValue* shadow = parent->AddRealBySlot(kSlotA, 2.0, 0);
    EXPECT_EQ(child->GetVariable(kSlotA), shadow);

    // Get-or-create never looks at the prototype.
    RValue* own = child->GetOrCreateVariable(kSlotA);
    EXPECT_NE(own, shadow);
    EXPECT_EQ(child->members->count, 1);
    EXPECT_EQ(child->GetVariable(kSlotA), own);
}

// Members made one after another land in the map exactly where the map's
// own insertion puts them (bucket by bucket, same capacity and count, same
// member-added epoch steps): a free home bucket, a home taken by an earlier
// member, the last bucket wrapping to the first, a slot made twice, a map
// that grows past its first entries, and more members than the block holds.
TEST_F(QXObjectBaseTest, NewMembersLandWhereTheMapsInsertPutsThem) {
    constexpr int32_t kBase = 1007;  // (slot + 1) is a multiple of 8: offset k has home bucket k % 8
    const std::vector<std::vector<int32_t>> cases = {
        {0},
        {0, 1},
        {0, 8},           // the second's home holds the first
        {7, 15},          // the last bucket, then a wrap to the first
        {0, 8, 1},        // a home taken by a displaced member
        {3, 3},           // the same slot made twice
        {0, 1, 2, 3, 4, 5, 6, 7, 8},  // grows, and outlasts the block's cells
        {5, 13, 21, 29, 6},
    };
    for (const std::vector<int32_t>& offsets : cases) {
        std::string name;
        for (int32_t k : offsets) name += std::to_string(k) + ",";
        SCOPED_TRACE(name);
        QXObjectBase* o = NewStruct();
        VariableMap reference(VariableMap::FirstEntriesInside{});
        for (int32_t k : offsets) {
            const int32_t slot = kBase + k;
            const uint64_t epochBefore = g_MemberAddEpoch;
            RValue* cell = o->CreateVariableDirect(slot);
            const uint64_t madeSteps = g_MemberAddEpoch - epochBefore;
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(RValue_Kind(cell), VALUE_UNSET);
            const uint64_t refBefore = g_MemberAddEpoch;
            reference.Insert(slot, cell);
            EXPECT_EQ(madeSteps, g_MemberAddEpoch - refBefore) << "member-added epoch steps, slot " << slot;
            EXPECT_EQ(o->FindVariableBySlot(slot), cell);
        }
        ASSERT_NE(o->members, nullptr);
        const VariableMap& m = *o->members;
        // Up to the block's cells (five) of distinct slots the map stays
        // compact, homes shared or not.
        const bool distinct = std::set<int32_t>(offsets.begin(), offsets.end()).size() == offsets.size();
        EXPECT_EQ(m.IsCompact(), distinct && offsets.size() <= size_t(VariableMap::kBlockCells));
        ASSERT_EQ(m.capacity, reference.capacity);
        EXPECT_EQ(m.count, reference.count);
        EXPECT_EQ(m.growThreshold, reference.growThreshold);
        for (int32_t i = 0; i < m.capacity; ++i) {
            const VariableMapEntry e = m.EntryAt(i);
            EXPECT_EQ(e.hash, reference.entries[i].hash) << "bucket " << i;
            if (e.hash == 0) continue;
            EXPECT_EQ(e.key, reference.entries[i].key) << "bucket " << i;
            EXPECT_EQ(e.value, reference.entries[i].value) << "bucket " << i;
        }
    }
}

// Random runs of member makes and deletes on a struct keep its buckets, its
// count and its lookups exactly those of the plain map given the same
// inserts and removes, whether the struct's map is still compact, expanded
// in its block or grown past it; emptied and reused, the struct starts
// compact again and still matches.
TEST_F(QXObjectBaseTest, MembersMatchThePlainMapThroughDeletesGrowthAndReuse) {
    std::mt19937 rng(107);
    // Slots 8 apart share a home bucket; the last ones have hashes of 16 bits
    // and more.
    const std::vector<int32_t> pool = {1007, 1008, 1009, 1015, 1016, 1023, 1030, 1041,
                                       0xFFFE, 0x10007, 100017, 0x7FFFFFFD};
    QXObjectBase* o = NewStruct();
    for (int run = 0; run < 300; ++run) {
        SCOPED_TRACE(run);
        VariableMap reference(VariableMap::FirstEntriesInside{});
        const int ops = 1 + int(rng() % 12);
        // Small runs draw from the first slots only: they mostly stay compact.
        const size_t choices = run % 3 == 0 ? pool.size() : 5;
        for (int op = 0; op < ops; ++op) {
            const int32_t slot = pool[rng() % choices];
            if (rng() % 4 == 0) {
                if (o->members != nullptr) o->members->Remove(slot);
                reference.Remove(slot);
            } else if (o->FindVariableBySlot(slot) == nullptr) {
                RValue* cell = o->CreateVariableDirect(slot);
                ASSERT_NE(cell, nullptr);
                reference.Insert(slot, cell);
            }
        }
        if (o->members == nullptr) continue;
        const VariableMap& m = *o->members;
        ASSERT_EQ(m.capacity, reference.capacity);
        ASSERT_EQ(m.count, reference.count);
        for (int32_t i = 0; i < m.capacity; ++i) {
            const VariableMapEntry e = m.EntryAt(i);
            ASSERT_EQ(e.hash, reference.entries[i].hash) << "bucket " << i;
            if (e.hash != 0) {
                ASSERT_EQ(e.value, reference.entries[i].value) << "bucket " << i;
            }
        }
        std::vector<int32_t> walked, expected;
        for (const VariableMapEntry& e : m) walked.push_back(e.key);
        for (const VariableMapEntry& e : reference) expected.push_back(e.key);
        EXPECT_EQ(walked, expected);
        for (int32_t slot : pool) EXPECT_EQ(o->FindVariableBySlot(slot), reference.Find(slot)) << slot;
        o->Free(true);
        if (o->members != nullptr) {
            EXPECT_TRUE(o->members->IsCompact()) << "a kept map starts compact again";
        }
    }
}

// A struct of up to five members is made, read, marked and freed within the
// first 128 bytes of its member block.
TEST_F(QXObjectBaseTest, ACompactStructLeavesTheSecondHalfOfItsBlockAlone) {
    QXObjectBase* o = NewStruct();
    ASSERT_EQ(o->members, nullptr);
    const int32_t slots[] = {1007, 1016, 1010, 1013};  // home buckets 0, 1, 3, 6
    RValue* cell = o->CreateVariableDirect(slots[0]);
    unsigned char* block = reinterpret_cast<unsigned char*>(o->members);
    std::memset(block + VariableMap::kBlockEntriesAt, 0xA5, VariableMap::kBlockBytes - VariableMap::kBlockEntriesAt);
    RValue_FromReal(cell, 1.0);
    for (int k = 1; k < 4; ++k) RValue_FromReal(o->CreateVariableDirect(slots[k]), k + 1.0);
    EXPECT_TRUE(o->members->IsCompact());
    for (int k = 0; k < 4; ++k) {
        RValue* c = o->FindVariableBySlot(slots[k]);
        ASSERT_NE(c, nullptr);
        EXPECT_LT(reinterpret_cast<unsigned char*>(c) - block, ptrdiff_t(VariableMap::kBlockEntriesAt));
        EXPECT_EQ(c->val, k + 1.0);
    }
    int visited = 0;
    for (const VariableMapEntry& e : *o->members) visited += e.hash == uint32_t(e.key) + 1 ? 1 : 0;
    EXPECT_EQ(visited, 4);
    o->MarkChildren(nullptr, 0);
    o->Free(true);
    for (size_t at = VariableMap::kBlockEntriesAt; at < VariableMap::kBlockBytes; ++at)
        ASSERT_EQ(block[at], 0xA5) << "byte " << at;
    // A fifth member whose home is taken stays compact, its cell in the
    // block's second line; a sixth expands the map: the cells stay where
    // they were.
    RValue* kept[5];
    for (int k = 0; k < 4; ++k) kept[k] = o->CreateVariableDirect(slots[k]);
    kept[4] = o->CreateVariableDirect(1015);  // home bucket 0, taken
    EXPECT_TRUE(o->members->IsCompact());
    EXPECT_LT(reinterpret_cast<unsigned char*>(kept[4]) - block, ptrdiff_t(VariableMap::kBlockEntriesAt));
    EXPECT_EQ(o->FindVariableBySlot(1015), kept[4]);
    RValue* sixth = o->CreateVariableDirect(1008);  // home bucket 1, taken
    EXPECT_FALSE(o->members->IsCompact());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(o->FindVariableBySlot(slots[k]), kept[k]);
    EXPECT_EQ(o->FindVariableBySlot(1015), kept[4]);
    EXPECT_EQ(o->FindVariableBySlot(1008), sixth);
    EXPECT_EQ(o->members->count, 6);
}

// Two members are made, read, marked and freed within the first line of the
// block (the map's fields and the first two cells): the rest of the block is
// not written.
TEST_F(QXObjectBaseTest, ATwoMemberStructStaysInTheFirstLineOfItsBlock) {
    QXObjectBase* o = NewStruct();
    RValue* first = o->CreateVariableDirect(1007);
    unsigned char* block = reinterpret_cast<unsigned char*>(o->members);
    std::vector<unsigned char> rest(block + 64, block + VariableMap::kBlockBytes);
    RValue_FromReal(first, 1.0);
    RValue_FromReal(o->CreateVariableDirect(1016), 2.0);
    ASSERT_TRUE(o->members->IsCompact());
    for (int32_t slot : {1007, 1016}) {
        RValue* c = o->FindVariableBySlot(slot);
        ASSERT_NE(c, nullptr);
        EXPECT_LT(reinterpret_cast<unsigned char*>(c) - block, 64) << slot;
    }
    o->MarkChildren(nullptr, 0);
    o->Free(true);
    ASSERT_EQ(reinterpret_cast<unsigned char*>(o->members), block);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), block + 64)) << "the block's second line was written";

    // User slots (from 100000) stay compact, the range's ends included, as
    // do the builtin ones; a slot past them is looked for and added in full.
    const int32_t slots[] = {100000, 161439, 4094, 5001};  // home buckets 1, 0, 7, 2
    for (int k = 0; k < 3; ++k) RValue_FromReal(o->CreateVariableDirect(slots[k]), 10.0 + k);
    ASSERT_TRUE(o->members->IsCompact());
    for (int32_t absent : {161440, 5001, 4095 + 65536, 99999}) EXPECT_EQ(o->FindVariableBySlot(absent), nullptr) << absent;
    RValue_FromReal(o->CreateVariableDirect(slots[3]), 13.0);
    EXPECT_EQ(o->members->count, 4);
    std::vector<int32_t> walked;
    for (const VariableMapEntry& e : *o->members) walked.push_back(e.key);
    EXPECT_EQ(walked, (std::vector<int32_t>{161439, 100000, 5001, 4094})) << "bucket order";
    for (int k = 0; k < 4; ++k) {
        RValue* c = o->FindVariableBySlot(slots[k]);
        ASSERT_NE(c, nullptr) << slots[k];
        EXPECT_EQ(c->val, 10.0 + k);
    }
}

TEST_F(QXObjectBaseTest, MissedReadCreatesAnOwnUnsetMemberThatHasVariableDenies) {
    QXObjectBase* o = NewStruct();
    const int32_t id = Variable_FindOrAddSlot("h6_missed_read");
    RValue* cell = o->GetVariable(id);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(RValue_Kind(cell), uint32_t(VALUE_UNSET));
    EXPECT_EQ(cell->v64, 0);
    EXPECT_EQ(o->FindVariable("h6_missed_read"), cell);
    EXPECT_FALSE(o->HasVariable("h6_missed_read"));

    o->AddReal("h6_missed_read", 3.0, 7);
    EXPECT_TRUE(o->HasVariable("h6_missed_read"));

    // A creator may ask for another default kind.
    QXObjectBase* u = QXObjectBase::Alloc(0, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    EXPECT_EQ(RValue_Kind(u->GetVariable(id)), uint32_t(VALUE_UNDEFINED));
    EXPECT_TRUE(u->HasVariable("h6_missed_read"));
}

TEST_F(QXObjectBaseTest, NamesWithoutASlotFindNothingAndAddNothing) {
    QXObjectBase* o = NewStruct();
    o->AddReal("h6_present", 1.0, 0);
    EXPECT_EQ(o->FindVariable("h6_never_named"), nullptr);
    EXPECT_FALSE(o->HasVariable("h6_never_named"));
    EXPECT_EQ(Variable_FindUserSlot("h6_never_named"), -1);

    // A named slot the object lacks, and an object without members.
    Variable_FindOrAddSlot("h6_named_elsewhere");
    EXPECT_EQ(o->FindVariable("h6_named_elsewhere"), nullptr);
    EXPECT_EQ(NewStruct()->FindVariable("h6_present"), nullptr);

    RValue* cell = o->FindOrAllocVariable("h6_alloc_by_name");
    EXPECT_EQ(o->FindVariable("h6_alloc_by_name"), cell);
    EXPECT_EQ(o->FindOrAllocVariable("h6_alloc_by_name"), cell);
}

// --- the Add family ---------------------------------------------------------------

struct AddCase {
    const char* name;
    std::function<RValue*(QXObjectBase*, int32_t)> add;
    uint32_t kind;
    std::function<void(const RValue*)> check;
};

TEST_F(QXObjectBaseTest, AddFamilyStoresKindPayloadAndPropertyFlags) {
    int marker = 0;
    QXObjectBase* target = NewStruct();
    const AddCase cases[] = {
        {"int", [](QXObjectBase* o, int32_t s) { return o->AddIntBySlot(s, -3, 5); }, VALUE_NUMBER,
         [](const RValue* v) { EXPECT_EQ(v->val, -3.0); }},
        {"real", [](QXObjectBase* o, int32_t s) { return o->AddRealBySlot(s, 0.25, 5); }, VALUE_NUMBER,
         [](const RValue* v) { EXPECT_EQ(v->val, 0.25); }},
        {"int64", [](QXObjectBase* o, int32_t s) { return o->AddInt64BySlot(s, int64_t(1) << 40, 5); }, VALUE_INT64,
         [](const RValue* v) { EXPECT_EQ(v->v64, int64_t(1) << 40); }},
        {"bool", [](QXObjectBase* o, int32_t s) { return o->AddBoolBySlot(s, true, 5); }, VALUE_BOOL,
         [](const RValue* v) { EXPECT_EQ(v->val, 1.0); }},
        {"ref", [](QXObjectBase* o, int32_t s) { return o->AddRefBySlot(s, 0x01000003, -2, 5); }, VALUE_REF,
         [](const RValue* v) {
             EXPECT_EQ(uint32_t(uint64_t(v->v64) >> 32), 0x01000003u);
             EXPECT_EQ(int32_t(v->v64), -2);
         }},
        {"string", [](QXObjectBase* o, int32_t s) { return o->AddStringBySlot(s, "hello", 5); }, VALUE_STRING,
         [](const RValue* v) { EXPECT_STREQ(RefCountedString_Text(v->pRefString), "hello"); }},
        {"object", [target](QXObjectBase* o, int32_t s) { return o->AddObjectBySlot(s, target, 5); }, VALUE_OBJECT,
         [target](const RValue* v) { EXPECT_EQ(v->pObj, target); }},
        {"ptr", [&marker](QXObjectBase* o, int32_t s) { return o->AddPtr(Variable_GetName(s), &marker, 5); },
         VALUE_PTR, [&marker](const RValue* v) { EXPECT_EQ(v->ptr, &marker); }},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        QXObjectBase* o = NewStruct();
        const int32_t id = Variable_FindOrAddSlot((std::string("h6_add_") + c.name).c_str());
        o->AddStringBySlot(id, "old", 0);  // replaced: its string is released
        RValue* cell = c.add(o, id);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell, o->FindVariableBySlot(id));
        EXPECT_EQ(RValue_Kind(cell), c.kind);
        EXPECT_EQ(cell->flags, 5u);
        c.check(cell);
    }
    // The object case went through the barrier with the holder as container.
    EXPECT_EQ(g_GCLastBarrierObject, target);
}

TEST_F(QXObjectBaseTest, AddFamilyRefusesNonExtensibleObjectsEvenForExistingMembers) {
    QXObjectBase* o = NewStruct();
    RValue* cell = o->AddReal("h6_locked", 9.0, 3);
    ASSERT_NE(cell, nullptr);
    o->flags &= ~kObjectFlagExtensible;
    EXPECT_FALSE(o->IsExtensible());

    RValue number;
    RValue_FromReal(&number, 1.0);
    const int32_t id = Variable_FindSlot("h6_locked");
    EXPECT_EQ(o->AddInt("h6_locked", 1, 0), nullptr);
    EXPECT_EQ(o->AddReal("h6_locked", 1.0, 0), nullptr);
    EXPECT_EQ(o->Add("h6_locked", &number, 0), nullptr);
    EXPECT_EQ(o->AddString("h6_locked", "x", 0), nullptr);
    EXPECT_EQ(o->AddObject("h6_locked", o, 0), nullptr);
    EXPECT_EQ(o->AddBool("h6_locked", true, 0), nullptr);
    EXPECT_EQ(o->AddInt64("h6_locked", 1, 0), nullptr);
    EXPECT_EQ(o->AddRef("h6_locked", 1, 1, 0), nullptr);
    EXPECT_EQ(o->AddPtr("h6_locked", o, 0), nullptr);
    EXPECT_EQ(o->AddIntBySlot(id, 1, 0), nullptr);
    EXPECT_EQ(o->AddBySlot(id, &number, 0), nullptr);
    EXPECT_EQ(RValue_Kind(cell), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(cell->val, 9.0);
    EXPECT_EQ(cell->flags, 3u);

    // A refused add by name gives no slot to a new name either.
    EXPECT_EQ(o->AddInt("h6_locked_new_name", 1, 0), nullptr);
    EXPECT_EQ(Variable_FindUserSlot("h6_locked_new_name"), -1);
    EXPECT_EQ(o->members->count, 1);
}

TEST_F(QXObjectBaseTest, AddBySlotCountsStringsAndReleasesTheOldContent) {
    QXObjectBase* o = NewStruct();
    RValue first;
    RValue_InitString(&first, "first");
    RValue second;
    RValue_InitString(&second, "second");
    RefCountedString* a = first.pRefString;
    RefCountedString* b = second.pRefString;
    first.flags = 1;

    RValue* cell = o->AddBySlot(kSlotA, &first, 6);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->pRefString, a);
    EXPECT_EQ(a->refCount, 2u);
    EXPECT_EQ(cell->flags, 6u);  // the caller's property flags, not the source's

    EXPECT_EQ(o->AddBySlot(kSlotA, &second, 6), cell);
    EXPECT_EQ(a->refCount, 1u);
    EXPECT_EQ(b->refCount, 2u);

    // Adding the member's own value is harmless.
    EXPECT_EQ(o->AddBySlot(kSlotA, cell, 2), cell);
    EXPECT_EQ(b->refCount, 2u);
    EXPECT_EQ(cell->flags, 2u);
    EXPECT_EQ(g_GCRootStack.depth, 0);

    RValue_Free(&first);
    RValue_Free(&second);
}

TEST_F(QXObjectBaseTest, AddBySlotReportsTheHolderToTheBarrierAndNotesUndefinedOverObjects) {
    QXObjectBase* o = NewStruct();
    QXObjectBase* target = NewStruct();
    target->generation = 3;
    RValue v;
    RValue_FromObject(&v, target);
    o->AddBySlot(kSlotA, &v, 0);
    EXPECT_EQ(g_GCLastBarrierContainer, o);
    EXPECT_EQ(g_GCLastBarrierObject, target);

    RValue undefinedValue;
    undefinedValue.v64 = 0;
    undefinedValue.flags = 0;
    undefinedValue.kind = VALUE_UNDEFINED;
    EXPECT_EQ(g_GCNotedGeneration, -1);
    o->AddBySlot(kSlotA, &undefinedValue, 0);
    EXPECT_EQ(g_GCNotedGeneration, 3);
}

// --- class names, hooks, native classes --------------------------------------------

TEST_F(QXObjectBaseTest, SetClassNameOnlyTheFirstTime) {
    QXObjectBase* o = NewStruct();
    QXObjectBase::SetClassName(o, "Point");
    QXObjectBase::SetClassName(o, "Other");
    QXObjectBase::SetClassName(nullptr, "Ignored");
    EXPECT_STREQ(o->className, "Point");
    EXPECT_NE(o->flags & kObjectFlagClassNameFixed, 0u);
}

int g_GetterCalls = 0;
QXObjectBase* g_GetterSelf = nullptr;

void ReadWidth(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t argc, RValue** args) {
    ++g_GetterCalls;
    g_GetterSelf = self;
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(int32_t(args[0]->v64), INT32_MIN);
    RValue_FromReal(result, 640.0);
}

TEST_F(QXObjectBaseTest, NativeClassesShareOnePrototypeOfAccessors) {
    g_GCObjectContainer = new GCObjectContainer();
    g_GetterCalls = 0;
    QXObjectBase* shared = nullptr;
    const NativeClassProperty rows[] = {{"h6_width", ReadWidth, nullptr}};
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    a->flags = 0;
    QXObjectBase::InitNativeClass(a, &shared, "Camera", "CameraPrototype", rows, 1);
    QXObjectBase* first = shared;
    QXObjectBase::InitNativeClass(b, &shared, "Camera", "CameraPrototype", rows, 1);

    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, first);
    EXPECT_EQ(a->prototype, shared);
    EXPECT_EQ(b->prototype, shared);
    EXPECT_TRUE(a->IsExtensible());
    EXPECT_STREQ(a->className, "Camera");
    EXPECT_EQ(shared->kind, OBJECT_KIND_PROTOTYPE);
    EXPECT_STREQ(shared->className, "CameraPrototype");
    ASSERT_NE(shared->prototype, nullptr);
    EXPECT_STREQ(shared->prototype->className, "struct");
    EXPECT_NE(g_GCObjectContainer->set->Find(shared), nullptr);

    const int32_t id = Variable_FindSlot("h6_width");
    RValue* accessorCell = shared->FindVariableBySlot(id);
    ASSERT_NE(accessorCell, nullptr);
    EXPECT_EQ(RValue_Kind(accessorCell), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(accessorCell->pObj->kind, OBJECT_KIND_PROPERTY);
    EXPECT_EQ(accessorCell->flags, 0u);

    // Read through the accessor, with the object as self; nothing is created.
    RValue* width = b->GetVariable(id);
    EXPECT_EQ(g_GetterCalls, 1);
    EXPECT_EQ(g_GetterSelf, b);
    EXPECT_EQ(RValue_Kind(width), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(width->val, 640.0);
    EXPECT_EQ(b->FindVariableBySlot(id), nullptr);

    // On the prototype itself the getter is not called.
    RValue* onPrototype = shared->GetVariable(id);
    EXPECT_EQ(g_GetterCalls, 1);
    EXPECT_EQ(RValue_Kind(onPrototype), uint32_t(VALUE_UNSET));
}

// A row named like a builtin variable keys the prototype's member by the
// builtin's row, even when the name also has a variable slot.
TEST_F(QXObjectBaseTest, NativeClassRowsNamedLikeBuiltinsUseTheBuiltinRow) {
    g_GCObjectContainer = new GCObjectContainer();
    const int32_t userSlot = Variable_FindOrAddSlot("h6_builtin_width");
    Variable_BuiltIn_Init();
    Variable_BuiltIn_Add("h6_builtin_width", nullptr, nullptr, 0);
    const int32_t row = Variable_BuiltIn_Find("h6_builtin_width");
    ASSERT_GE(row, 0);
    ASSERT_NE(row, userSlot);
    QXObjectBase* shared = nullptr;
    const NativeClassProperty rows[] = {{"h6_builtin_width", ReadWidth, nullptr}, {"h6_plain", ReadWidth, nullptr}};
    QXObjectBase::InitNativeClass(NewStruct(), &shared, "Camera", "CameraPrototype", rows, 2);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->FindVariableBySlot(row), nullptr);
    EXPECT_EQ(shared->FindVariableBySlot(row)->pObj->kind, OBJECT_KIND_PROPERTY);
    EXPECT_EQ(shared->FindVariableBySlot(userSlot), nullptr);
    const int32_t plain = Variable_FindSlot("h6_plain");
    ASSERT_GE(plain, 0);
    EXPECT_NE(shared->FindVariableBySlot(plain), nullptr);
    Variable_BuiltIn_Init();
}

// The temporary an accessor read hands out is aligned for a value, whatever
// the nursery handed out before it.
TEST_F(QXObjectBaseTest, AccessorReadsGiveAlignedTemporaries) {
    QXObjectBase* o = NewStruct();
    o->AddObjectBySlot(kSlotA, Property_Create(nullptr, ReadWidth, nullptr), 0);
    for (size_t before = 1; before <= 16; ++before) {
        Nursery_Alloc(before);
        RValue* v = o->GetVariable(kSlotA);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % alignof(RValue), 0u) << "after " << before << " bytes";
        EXPECT_EQ(v->val, 640.0);
    }
    Nursery_Reset();
}

// Adding a member's own text again reads it before the old string goes.
TEST_F(QXObjectBaseTest, AddingAMembersOwnTextKeepsIt) {
    QXObjectBase* o = NewStruct();
    o->AddString("h6_title", "a title long enough to need its own block", 0);
    for (int round = 0; round < 2; ++round) {
        const RValue* cell = o->FindVariable("h6_title");
        ASSERT_NE(cell, nullptr);
        if (round == 0) {
            o->AddString("h6_title", cell->pRefString->text, 0);
        } else {
            o->AddStringBySlot(Variable_FindSlot("h6_title"), cell->pRefString->text, 0);
        }
        EXPECT_STREQ(o->FindVariable("h6_title")->pRefString->text, "a title long enough to need its own block");
    }
}

TEST_F(QXObjectBaseTest, AccessorWithoutGetterRaisesAndReadsNothing) {
    QXObjectBase* o = NewStruct();
    o->AddObjectBySlot(kSlotA, Property_Create(nullptr, nullptr, nullptr), 0);
    const int errors = g_ErrorRaiseCount;
    RValue* r = o->GetVariable(kSlotA);
    EXPECT_EQ(g_ErrorRaiseCount, errors + 1);
    EXPECT_STREQ(g_LastErrorMessage, "Unable to get property");
    EXPECT_EQ(RValue_Kind(r), uint32_t(VALUE_UNSET));
}

// --- recycling ----------------------------------------------------------------------

TEST_F(QXObjectBaseTest, FreedObjectsAreReusedPerKindWithAFreshState) {
    QXObjectBase* proto = NewStruct();
    QXObjectBase* s = QXObjectBase::Alloc(4, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    s->prototype = proto;
    s->className = "Point";
    s->AddReal("h6_recycled", 1.0, 0);
    s->flags &= ~kObjectFlagExtensible;
    const int32_t oldSlot = s->slot;

    GC_FreeObject(s, true);
    EXPECT_EQ(s->slot, -1);
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], s);

    // Another kind does not take it.
    QXObjectBase* pair = QXObjectBase::Alloc(2, kDefaultMemberKindUnset, OBJECT_KIND_ACCESSOR_PAIR);
    EXPECT_NE(pair, s);
    EXPECT_EQ(pair->slot, oldSlot);  // the freed slot went to the next object made

    QXObjectBase* again = QXObjectBase::Alloc(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    EXPECT_EQ(again, s);
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], nullptr);
    EXPECT_EQ(again->prototype, nullptr);
    EXPECT_EQ(again->className, nullptr);
    EXPECT_EQ(again->flags, kObjectFlagExtensible);
    EXPECT_GE(again->slot, 0);
    EXPECT_NE(again->slot, oldSlot);
    EXPECT_EQ(g_ObjectTable.slots[again->slot], again);
    EXPECT_EQ(again->capacityHint, 2);
    EXPECT_EQ(again->largestCapacityHint, 4);  // never decreases
    EXPECT_EQ(again->defaultMemberKind, uint32_t(VALUE_UNDEFINED));
    // No members, but the small emptied map stayed.
    ASSERT_NE(again->members, nullptr);
    EXPECT_EQ(again->members->count, 0);
    EXPECT_FALSE(again->HasVariable("h6_recycled"));

    // Property accessors are recycled too; other kinds are not.
    QXObjectBase* accessor = Property_Create(nullptr, nullptr, nullptr);
    GC_FreeObject(accessor, true);
    EXPECT_EQ(Property_Create(nullptr, nullptr, nullptr), accessor);
}

// Several freed structs come back last freed first, each unlinked from the
// list as it goes (the next one heads the list with nothing before it), with
// its member block usable again.
TEST_F(QXObjectBaseTest, SeveralFreedStructsComeBackInTurnUnlinked) {
    QXObjectBase* freed[3];
    for (QXObjectBase*& s : freed) {
        s = QXObjectBase::Alloc(4, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        s->AddReal("h6_recycled", 1.0, 0);
    }
    for (QXObjectBase* s : freed) GC_FreeObject(s, true);
    ASSERT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], freed[2]);

    for (int32_t k = 2; k >= 0; --k) {
        QXObjectBase* again = QXObjectBase::Alloc(4, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        ASSERT_EQ(again, freed[k]);
        EXPECT_EQ(again->freeNext, nullptr);
        EXPECT_EQ(again->freePrev, nullptr);
        QXObjectBase* head = g_ObjectFreeLists[OBJECT_KIND_STRUCT];
        EXPECT_EQ(head, k > 0 ? freed[k - 1] : nullptr);
        if (head != nullptr) {
            EXPECT_EQ(head->freePrev, nullptr);
        }
        EXPECT_FALSE(again->HasVariable("h6_recycled"));
        again->AddReal("h6_recycled", double(k), 0);
        EXPECT_EQ(RValue_AsReal(again->FindVariableBySlot(Variable_FindSlot("h6_recycled"))), double(k));
    }
}

TEST_F(QXObjectBaseTest, FreeKeepsOnlySmallEmptiedMapsAndRecyclesTheCells) {
    QXObjectBase* small = NewStruct();
    small->AddReal("h6_keep_a", 1.0, 0);
    small->AddString("h6_keep_b", "text", 0);
    ASSERT_EQ(small->members->capacity, 8);
    RValue* numberCell = small->FindVariable("h6_keep_a");
    RValue* stringCell = small->FindVariable("h6_keep_b");

    const int32_t freeBefore = ValueCell_GetFreeListCount();
    small->Free(true);
    // The first cells live in the map's block: they stay there, free, and
    // the object's next members take them again.
    EXPECT_EQ(ValueCell_GetFreeListCount(), freeBefore);
    ASSERT_NE(small->members, nullptr);
    EXPECT_EQ(small->members->count, 0);
    EXPECT_EQ(small->prototype, nullptr);
    RValue* reused[2] = {small->CreateVariableDirect(kSlotA), small->CreateVariableDirect(kSlotA + 1)};
    EXPECT_TRUE((reused[0] == stringCell && reused[1] == numberCell) ||
                (reused[0] == numberCell && reused[1] == stringCell));
    small->Free(true);

    // Cells past the block are allocated on their own and go back to the
    // free list, most recent first.
    QXObjectBase* wide = NewStruct();
    for (int32_t i = 0; i < kBlockCells + 2; ++i) wide->AddRealBySlot(kSlotA + i, i, 0);
    RValue* beyond[2] = {wide->FindVariableBySlot(kSlotA + kBlockCells),
                         wide->FindVariableBySlot(kSlotA + kBlockCells + 1)};
    const int32_t wideBefore = ValueCell_GetFreeListCount();
    wide->Free(true);
    EXPECT_EQ(ValueCell_GetFreeListCount(), wideBefore + 2);
    RValue* taken[2] = {ValueCell_Alloc(), ValueCell_Alloc()};
    EXPECT_TRUE((taken[0] == beyond[0] && taken[1] == beyond[1]) ||
                (taken[0] == beyond[1] && taken[1] == beyond[0]));
    for (RValue* cell : taken) ValueCell_Free(cell, nullptr);

    QXObjectBase* large = NewStruct();
    for (int32_t i = 0; i < 6; ++i) large->AddRealBySlot(kSlotA + i, i, 0);
    ASSERT_EQ(large->members->capacity, 16);
    large->Free(true);
    EXPECT_EQ(large->members, nullptr);

    QXObjectBase* dropped = NewStruct();
    dropped->AddReal("h6_keep_a", 1.0, 0);
    dropped->Free(false);
    EXPECT_EQ(dropped->members, nullptr);
}

// A struct made by Alloc keeps its member map in its arena block, also once
// the map has grown past its first entries, dropped and been made again; its
// members, their values and their bucket order (the order names are listed
// in) are those of an object made elsewhere with the same members.
TEST_F(QXObjectBaseTest, ArenaStructsKeepTheirMapInTheirBlockAndListMembersAsAnyObject) {
    if (!ObjectArena::kEnabled) GTEST_SKIP() << "the object arena is off under AddressSanitizer";
    struct Member {
        int32_t slot;
        double value;
    };
    auto entriesOf = [](const QXObjectBase* o) {
        std::vector<Member> out;
        for (const VariableMapEntry& e : *o->members) out.push_back({e.key, e.value->val});
        return out;
    };
    auto same = [](const std::vector<Member>& a, const std::vector<Member>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].slot != b[i].slot || a[i].value != b[i].value) return false;
        return true;
    };
    QXObjectBase* s = NewStruct();
    ASSERT_TRUE(ObjectArena::Holds(s));
    QXObjectBase apart(0, kDefaultMemberKindUnset);
    ASSERT_FALSE(ObjectArena::Holds(&apart));
    const int32_t slots[] = {kSlotB + 7, kSlotA, kSlotB + 15, kSlotA + 3, kSlotB, kSlotA + 8,
                             kSlotA + 1, kSlotB + 2, kSlotA + 30, kSlotA + 16};
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int32_t n = 0;
        for (int32_t slot : slots) {
            s->AddRealBySlot(slot, slot + round, 0);
            apart.AddRealBySlot(slot, slot + round, 0);
            ++n;
            ASSERT_EQ(static_cast<void*>(s->members), ObjectArena::BlockOf(s)) << n;
            ASSERT_EQ(s->members->capacity, apart.members->capacity) << n;
            ASSERT_TRUE(same(entriesOf(s), entriesOf(&apart))) << n;
        }
        ASSERT_GT(s->members->capacity, 8);
        for (int32_t slot : slots) EXPECT_EQ(s->FindVariableBySlot(slot)->val, slot + round);
        // A grown map is dropped on release; the next member makes the map
        // again in the same block.
        s->Free(true);
        apart.Free(true);
        EXPECT_EQ(s->members, nullptr);
    }
    s->AddRealBySlot(kSlotA, 1, 0);
    EXPECT_EQ(static_cast<void*>(s->members), ObjectArena::BlockOf(s));
    EXPECT_EQ(s->members->count, 1);
    EXPECT_EQ(s->members->capacity, 8);
}

TEST_F(QXObjectBaseTest, ReleasedMemberCellsAreUndefined) {
    QXObjectBase* o = NewStruct();
    RValue* cell = o->AddString("h6_undef_after", "abc", 7);
    RefCountedString* record = cell->pRefString;
    RValue extra{};
    RValue_CopyInit(&extra, cell);
    EXPECT_EQ(record->refCount, 2u);
    o->Free(true);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(RValue_Kind(cell), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(cell->flags, 0u);
    RValue_Free(&extra);
}

TEST_F(QXObjectBaseTest, ValueCellListsTakeTheirFirstCellAsTail) {
    RValue* a = ValueCell_Alloc();
    RValue* b = ValueCell_Alloc();
    ValueCellList list{};
    ValueCell_Free(a, &list);
    ValueCell_Free(b, &list);
    EXPECT_EQ(list.head, b);
    EXPECT_EQ(list.tail, a);
    EXPECT_EQ(list.count, 2);

    const int32_t before = ValueCell_GetFreeListCount();
    const int64_t bytes = ValueCell_GetFreeBytes();
    ValueCell_SpliceFreeList(&list);
    EXPECT_EQ(ValueCell_GetFreeListCount(), before + 2);
    EXPECT_EQ(ValueCell_GetFreeBytes(), bytes + 32);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(ValueCell_Alloc(), b);
    EXPECT_EQ(ValueCell_Alloc(), a);
    ValueCell_Free(a, nullptr);
    ValueCell_Free(b, nullptr);
}

// --- marking --------------------------------------------------------------------------

bool Queued(const QXObjectBase* o) {
    for (int32_t i = 0; i < g_GCMarkStack.count; ++i) {
        if (g_GCMarkStack.entries[i].object == o) return true;
    }
    return false;
}

TEST_F(QXObjectBaseTest, MarkStampsSetsTheBitAndQueuesWhatTheObjectRefersTo) {
    QXObjectBase* proto = NewStruct();
    QXObjectBase* child = NewStruct();
    QXObjectBase* o = NewStruct();
    o->prototype = proto;
    o->AddObjectBySlot(kSlotA, child, 0);
    o->AddRealBySlot(kSlotB, 1.0, 0);
    CWeakRef* weak = new CWeakRef();
    CWeakRef::SetTarget(weak, o);
    QXObjectBase::AddWeakRef(o, weak);
    o->flags |= kObjectFlagDisposed;

    ++g_GCStamp;
    uint32_t bits[8] = {};
    ASSERT_TRUE(o->Mark(bits, 256));
    EXPECT_EQ(o->lastMarkStamp, g_GCStamp);
    EXPECT_EQ(g_GCMarkedCount, 1);
    EXPECT_EQ(o->flags & kObjectFlagDisposed, 0u);
    EXPECT_NE(bits[o->slot >> 5] & (1u << (o->slot & 31)), 0u);
    EXPECT_TRUE(Queued(proto));
    EXPECT_TRUE(Queued(child));
    EXPECT_TRUE(Queued(weak));
    EXPECT_NE(child->flags & kObjectFlagQueued, 0u);

    // Already marked in this pass.
    g_GCForceFlag = 1;
    EXPECT_FALSE(o->Mark(bits, 256));
    EXPECT_EQ(g_GCMarkedCount, 1);
}

TEST_F(QXObjectBaseTest, MarkSkipsOlderGenerationsUnlessForced) {
    QXObjectBase* old = NewStruct();
    old->generation = 3;
    g_GCGenerationBeingMarked = 1;
    ++g_GCStamp;
    g_GCForceFlag = 0;
    EXPECT_FALSE(old->Mark(nullptr, 0));
    EXPECT_EQ(old->lastMarkStamp, 0u);

    g_GCForceFlag = 1;
    EXPECT_TRUE(old->Mark(nullptr, 0));
    EXPECT_EQ(g_GCForceFlag, 0);

    // Unforced queueing skips older objects too; forced queueing does not.
    QXObjectBase* other = NewStruct();
    other->generation = 2;
    GC_AddToMarkStack(other, false);
    EXPECT_FALSE(Queued(other));
    GC_AddToMarkStack(other, true);
    EXPECT_TRUE(Queued(other));
    GC_AddToMarkStack(other, true);
    EXPECT_EQ(g_GCMarkStack.count, 1);  // queued once
}

TEST_F(QXObjectBaseTest, MarkThisAndMarkChildrenMarkWithoutQueueing) {
    QXObjectBase* proto = NewStruct();
    QXObjectBase* child = NewStruct();
    QXObjectBase* grandchild = NewStruct();
    QXObjectBase* o = NewStruct();
    o->prototype = proto;
    o->AddObjectBySlot(kSlotA, child, 0);
    child->AddObjectBySlot(kSlotA, grandchild, 0);
    ++g_GCStamp;
    uint32_t bits[8] = {};

    EXPECT_TRUE(o->MarkThis(bits, 256));
    EXPECT_FALSE(o->MarkThis(bits, 256));
    EXPECT_EQ(g_GCMarkedCount, 0);
    EXPECT_TRUE(o->MarkChildren(bits, 256));
    EXPECT_EQ(proto->lastMarkStamp, g_GCStamp);
    EXPECT_EQ(child->lastMarkStamp, g_GCStamp);
    EXPECT_NE(grandchild->lastMarkStamp, g_GCStamp);
    EXPECT_EQ(g_GCMarkStack.count, 0);

    // A slot beyond the bitmap is not written.
    QXObjectBase* outside = NewStruct();
    uint32_t one = 0;
    EXPECT_TRUE(outside->MarkThis(&one, outside->slot));
    EXPECT_EQ(one, 0u);
}

TEST_F(QXObjectBaseTest, DisposeMethodIsAnObjectMemberUnderTheKnownSlot) {
    QXObjectBase* o = NewStruct();
    QXObjectBase* method = NewStruct();
    const int32_t id = Variable_FindOrAddSlot("@@Dispose@@");
    o->AddObjectBySlot(id, method, 0);
    EXPECT_EQ(o->GetDisposeMethod(), nullptr);  // slot not yet known to the collector
    g_GCDisposeSlot = id;
    EXPECT_EQ(o->GetDisposeMethod(), o->FindVariableBySlot(id));
    o->AddRealBySlot(id, 1.0, 0);
    EXPECT_EQ(o->GetDisposeMethod(), nullptr);
}

}  // namespace
