// Variable access by target and slot: reads and writes through struct,
// global, noone, id, object-index and all targets, the prototype chain and
// "Property" accessors, builtin instance variables, global writes and their
// property flags, target names, and the globals record of saved games with
// its refusal of damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Object/ObjectFileFixture.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "support/Values.h"

namespace {

RValue Number(double d) {
    RValue v;
    RValue_FromReal(&v, d);
    return v;
}



// PropGetter frees what its result holds before it writes, so a result passed to a read has to
// start with a valid kind.
RValue Unset() {
    RValue v;
    RValue_InitUnset(&v);
    return v;
}

// The value comes back holding one reference to its string, which the caller gives up with
// RValue_FreeIfCounted. The large-struct test relies on this: after such a value is stored in one
// member the count is 2.
RValue String(const char* text) {
    RValue v = Unset();
    RValue_InitString(&v, text);
    return v;
}

// A short text form of a value, deep for arrays, for comparisons.
std::string Show(const RValue* v) {
    // The prefix keeps kinds apart that hold the same number: the real 5 becomes "n5.000000", the
    // int32 5 becomes "i5". Objects show no address, so runs on different structs can be compared
    // as text.
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
            return "n" + std::to_string(v->val);
        case VALUE_STRING:
            return "s'" + std::string(RefCountedString_Text(v->pRefString)) + "'";
        case VALUE_INT32:
            return "i" + std::to_string(v->v32);
        case VALUE_INT64:
            return "l" + std::to_string(v->v64);
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_UNSET:
            return "unset";
        case VALUE_OBJECT:
            return "object";
        case VALUE_ARRAY: {
            std::string out = "[";
            const RefCountedArray* a = v->pRefArray;
            // A null array prints as "[]". Each item is followed by a comma, so the items 0 and 7
            // give "[n0.000000,n7.000000,]".
            for (int32_t i = 0; a != nullptr && i < a->length; ++i) out += Show(&a->items[i]) + ",";
            return out + "]";
        }
        default:
            return "kind" + std::to_string(RValue_Kind(v));
    }
}

// --- builtin rows of the fixture -----------------------------------------------------

struct BuiltinCall {
    // calls runs on from call to call while the other fields describe the last call only.
    int calls;
    QXObjectBase* self;
    int32_t index;
    RValue value;
};
// One record for the getter and one for the setter of "x". SetUp zeroes them and the member cache
// loop does so again before each case, so expected counts start from 0.
BuiltinCall g_xGet;
BuiltinCall g_xSet;

bool GetX(CInstance* self, int32_t index, RValue* result) {
    // The values in the braces are worked out before the record is overwritten, so the old count
    // is carried into the new record.
    g_xGet = {g_xGet.calls + 1, reinterpret_cast<QXObjectBase*>(self), index, Unset()};
    EXPECT_EQ(RValue_Kind(result), VALUE_UNSET) << "a getter's result arrives unset";
    // No test writes 12.5 to a member, so a read that shows it was answered by this getter.
    RValue_FromReal(result, 12.5);
    return true;
}

// Records the write and stores nothing in the instance, so the tests can check that a write which
// reached the row neither made nor changed a member cell.
bool SetX(CInstance* self, int32_t index, const RValue* value) {
    g_xSet = {g_xSet.calls + 1, reinterpret_cast<QXObjectBase*>(self), index, *value};
    return true;
}

// Serves two rows, the instance row "id" and the global row "room_speed". Both are added with a
// null setter.
bool GetId(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, 100001.0);
    return true;
}

// --- "Property" accessors ---------------------------------------------------------------

struct AccessorCall {
    // Same scheme as BuiltinCall. Only the setter fills value; after a getter call it is 0.
    int calls;
    QXObjectBase* self;
    double value;
};
AccessorCall g_propGet;
AccessorCall g_propSet;

// Releases whatever the result holds before overwriting it, so a counted value there is not
// leaked. No test stores 77, which marks an answer as the getter's.
void PropGetter(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    g_propGet = {g_propGet.calls + 1, self, 0};
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, 77.0);
}

// The written value arrives as args[0]. Nothing is stored in self, so an own member found after a
// write means that the write did not go through the property.
void PropSetter(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    g_propSet = {g_propSet.calls + 1, self, args[0]->val};
    RValue_FromReal(result, 0.0);
}

// The tests look for this function's address in the builtinFunction of a method; the number it
// returns plays no part.
void TestBuiltinFunction(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_FromReal(&result, 1.0); }

// Every test: fresh objects and names, three builtin rows ("x" and the
// read-only "id" for instances, one global row), a global object of capacity
// 16, errors recorded instead of thrown.
class VariableAccessTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        g_VariableFormat15 = true;
        Variable_SetGlobalCount(0);

        // The table is emptied so that the three rows added next take the indices 0, 1 and 2.
        // Those indices are also the rows' variable slots, which the tests use as plain numbers.
        Variable_FreeTables();
        Variable_BuiltIn_Add("x", GetX, SetX, 0);
        Variable_BuiltIn_Add("id", GetId, nullptr, 0);
        // Set to 2 between the adds: the rows before it belong to instances, and "room_speed",
        // added after it as row 2, is a global row.
        g_InstanceBuiltinCount = 2;
        Variable_BuiltIn_Add("room_speed", GetId, nullptr, 0);
        Variable_Global_Init();
        g_xGet = g_xSet = {};
        g_propGet = g_propSet = {};

        // In this state Error_Raise counts the error, keeps its message and returns. Tests that
        // need a throw set g_ErrorsSuppressed to 0 and g_ScriptsLoaded to true, and put both back
        // afterwards.
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 1;
        g_IndexFailure = {0, 0, 0};
        g_VariableNoInstance = 0;

        // The order of these three lines matters: the first new names get the slots 100000, 100001
        // and 100002, and several expected messages contain those numbers.
        score = Variable_FindOrAddSlot("t_score");
        hp = Variable_FindOrAddSlot("t_hp");
        seed = Variable_FindOrAddSlot("t_seed");
        global = GlobalObject_Create(16);
    }

    void TearDown() override {
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 0;
        // Checked before any clean-up, so that a root the test left behind is still there to be
        // seen.
        EXPECT_EQ(g_GCRootStack.depth, 0) << "a root was left on the stack";
        GC_DropGlobalRoots();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        // Cleared before the base class tears down, so that the pointer does not outlast the
        // objects of this test.
        g_GlobalObject = nullptr;
        Variable_FreeTables();
        // Replaces the fixture's rows, freed just above, for whatever runs later in the same
        // process.
        Variable_BuiltIn_Init();
        Variable_SetGlobalCount(0);
        Variable_Init(0, 0);
        ObjectTest::TearDown();
    }

    // Error_Raise calls made by fn, with the last message.
    template <class Fn>
    std::pair<int, std::string> Raised(Fn fn) {
        // Works with the difference of the counter, so earlier errors do not matter, and returns
        // an empty text when fn raised nothing. If fn throws, no pair is returned; tests that
        // expect an exception use EXPECT_THROW instead.
        const int before = g_ErrorRaiseCount;
        g_LastErrorMessage[0] = '\0';
        fn();
        return {g_ErrorRaiseCount - before, g_ErrorRaiseCount > before ? g_LastErrorMessage : ""};
    }

    // A room instance of no object type.
    QXObjectBase* Instance() { return new CInstance(0, 0, 0, -1, false); }

    // Every member of the global object by slot, and the declared flags.
    std::string GlobalsState() {
        // Sorted by slot, because the order in the map depends on its buckets and may differ after
        // a member is removed and made again. A member reads like "100000=n2.500000/f4;", the last
        // number being its property flags.
        std::vector<std::pair<int32_t, std::string>> members;
        if (global->members != nullptr) {
            for (const VariableMapEntry& e : *global->members) {
                members.emplace_back(e.key, Show(e.value) + "/f" + std::to_string(e.value->flags));
            }
        }
        std::sort(members.begin(), members.end());
        std::string out;
        for (const auto& [slot, text] : members) out += std::to_string(slot) + "=" + text + ";";
        out += " flags " + std::to_string(g_DeclaredGlobalFlagCount) + ":";
        // One digit for each declared flag. With the four flags of the record tests the text ends
        // in " flags 4:1010".
        for (int32_t k = 0; k < g_DeclaredGlobalFlagCount; ++k) out += char('0' + g_DeclaredGlobalFlags[k]);
        return out;
    }

    int32_t score = -1;
    int32_t hp = -1;
    int32_t seed = -1;
    QXObjectBase* global = nullptr;
};

// --- reads ---------------------------------------------------------------------------------

TEST_F(VariableAccessTest, ReadsResolveEachKindOfTarget) {
    // The struct and the global object hold different numbers under the same slot, so the result
    // tells which of them the read reached.
    QXObjectBase* s = NewStruct();
    s->AddRealBySlot(score, 5, 0);
    global->AddRealBySlot(score, 7, 0);

    struct Case {
        const char* name;
        RValue target;
        // Success, result and message are separate: a missing instance id succeeds and leaves the
        // result alone, while all without a room fails and raises nothing.
        bool ok;
        std::string result;  // "kept" when the result must be left alone
        std::string message;
    };
    // The real -5.7 is cut towards zero to -5, the global target; rounding to the nearest would
    // give -6. In the message for self the numbers in brackets are the slot and the index, here
    // the value of kArrayIndexWhole.
    const Case cases[] = {
        {"struct", Obj(s), true, "n5.000000", ""},
        {"global", Number(kTargetGlobal), true, "n7.000000", ""},
        {"global as int32", Int32(kTargetGlobal), true, "n7.000000", ""},
        {"global as a real that truncates", Number(-5.7), true, "n7.000000", ""},
        {"noone", Number(kTargetNoone), true, "undefined", ""},
        {"missing instance id", Number(100123), true, "kept", ""},
        {"all without a room", Number(kTargetAll), false, "kept", ""},
        {"object index without instances", Number(3), false, "kept",
         "Unable to find any instance for object index '3' name '<undefined>'"},
        {"self is no integer target", Number(kTargetSelf), false, "kept", "Variable Get -1 (100000, -2147483648)"},
        {"null struct", Obj(static_cast<QXObjectBase*>(nullptr)), false, "kept", "Unable to get variable t_score from object (nil)\n"},
    };
    for (const Case& c : cases) {
        // A counted string made anew for each case: where the result must be kept it has to
        // survive, and elsewhere the read has to replace it.
        RValue r = String("before");
        bool ok = false;
        const auto raised = Raised([&] { ok = Variable_GetOnTarget(&c.target, score, kArrayIndexWhole, &r, false, false); });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(Show(&r), c.result == "kept" ? "s'before'" : c.result) << c.name;
        EXPECT_EQ(raised.second, c.message) << c.name;
        EXPECT_EQ(raised.first, c.message.empty() ? 0 : 1) << c.name;
        RValue_FreeIfCounted(&r);
    }
}

TEST_F(VariableAccessTest, MissingMemberRaisesOrIsCreatedAsAnArray) {
    QXObjectBase* s = NewStruct();
    const RValue target = Obj(s);
    // Starts as a number, so the unset kind checked below is known to come from the failed read.
    RValue r = Number(1);

    auto raised = Raised([&] { EXPECT_FALSE(Variable_GetOnTarget(&target, hp, kArrayIndexWhole, &r, false, false)); });
    // The message contains the struct's address, so the expected text can only be built at run
    // time.
    char expected[128];
    std::snprintf(expected, sizeof expected, "Unable to get variable t_hp from object %p\n", static_cast<void*>(s));
    EXPECT_EQ(raised, std::make_pair(1, std::string(expected)));
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNSET);
    EXPECT_EQ(s->FindVariableBySlot(hp), nullptr) << "a failed read creates nothing";

    // With create and grow: an array long enough for the index, and an item
    // reference to write through.
    raised = Raised([&] { EXPECT_TRUE(Variable_GetOnTarget(&target, hp, 2, &r, true, true)); });
    EXPECT_EQ(raised.first, 0);
    // The result is a pointer to the item inside the member's array, not a copy, so it is good
    // only as long as the array keeps its storage.
    ASSERT_EQ(RValue_Kind(&r), VALUE_PTR);
    const RValue* member = s->FindVariableBySlot(hp);
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(RValue_Kind(member), VALUE_ARRAY);
    // Index 2 needs the items 0 to 2, hence a length of 3.
    ASSERT_EQ(member->pRefArray->length, 3);
    EXPECT_EQ(static_cast<RValue*>(r.ptr), member->pRefArray->items + 2);

    // Create without grow, past the end: the out-of-range message.
    raised = Raised([&] { EXPECT_FALSE(Variable_GetOnTarget(&target, hp, 9, &r, true, false)); });
    // The first two numbers are the index asked for and the array's length. Then come the target,
    // -1 for a struct value, the slot of t_hp, and slot and index once more.
    EXPECT_EQ(raised.second, "Variable Index [9] out of range [3] - -1.100001(100001,9)");
    // The same through an integer target names the target.
    const RValue three = Number(3);
    // An indexed write to a global that is missing makes an array just long enough: index 0 gives
    // length 1, which the message below reports.
    Variable_SetGlobal(seed, 0, &three);
    const RValue viaGlobal = Number(kTargetGlobal);
    raised = Raised([&] { EXPECT_FALSE(Variable_GetOnTarget(&viaGlobal, seed, 4, &r, false, false)); });
    EXPECT_EQ(raised.second, "Variable Index [4] out of range [1] - -5.100002(100002,4)");
    RValue_FreeIfCounted(&r);
}

TEST_F(VariableAccessTest, PrototypeMembersAreReadWhereTheyLive) {
    QXObjectBase* proto = NewStruct();
    QXObjectBase* s = NewStruct();
    s->prototype = proto;
    proto->AddRealBySlot(score, 9, 0);
    // Both members are put on the prototype only, one plain and one an accessor, so each read
    // below has to leave the struct to find its answer.
    proto->AddObjectBySlot(hp, Property_Create(nullptr, PropGetter, PropSetter), 0);

    RValue r = Unset();
    EXPECT_TRUE(Variable_GetOnObject(s, score, kArrayIndexWhole, &r, false, false));
    EXPECT_EQ(Show(&r), "n9.000000");
    EXPECT_EQ(s->FindVariableBySlot(score), nullptr) << "not copied onto the struct";

    // An accessor on the prototype runs with the struct as self.
    EXPECT_TRUE(Variable_GetOnObject(s, hp, kArrayIndexWhole, &r, false, false));
    EXPECT_EQ(Show(&r), "n77.000000");
    EXPECT_EQ(g_propGet.self, s);

    // A read for writing turns the prototype's member into the array.
    EXPECT_TRUE(Variable_GetOnObject(s, score, 0, &r, true, true));
    // The pointer leads into the prototype's array, so a value stored through it is seen by
    // whatever else inherits from proto.
    EXPECT_EQ(RValue_Kind(&r), VALUE_PTR);
    EXPECT_EQ(RValue_Kind(proto->FindVariableBySlot(score)), VALUE_ARRAY);
    EXPECT_EQ(s->FindVariableBySlot(score), nullptr);
    EXPECT_EQ(g_VariableArrayOwner, nullptr) << "the owner is restored after the read";
}

// --- writes ----------------------------------------------------------------------------------

TEST_F(VariableAccessTest, WritesGoThroughTheImmediatePrototypesPropertyOnly) {
    QXObjectBase* proto = NewStruct();
    proto->AddObjectBySlot(hp, Property_Create(nullptr, PropGetter, PropSetter), 0);
    QXObjectBase* s = NewStruct();
    s->prototype = proto;

    const RValue v = Number(4);
    EXPECT_TRUE(Variable_SetOnObject(s, hp, kArrayIndexWhole, &v));
    EXPECT_EQ(g_propSet.calls, 1);
    EXPECT_EQ(g_propSet.self, s);
    EXPECT_EQ(g_propSet.value, 4.0);
    EXPECT_EQ(s->FindVariableBySlot(hp), nullptr) << "no own member appears";

    // One prototype further up: an ordinary own member, the setter untouched.
    QXObjectBase* child = NewStruct();
    // The chain is now child, s, proto, with the accessor two steps above child. A write looks for
    // an accessor on the immediate prototype only, so it does not find this one.
    child->prototype = s;
    EXPECT_TRUE(Variable_SetOnObject(child, hp, kArrayIndexWhole, &v));
    EXPECT_EQ(g_propSet.calls, 1);
    ASSERT_NE(child->FindVariableBySlot(hp), nullptr);
    EXPECT_EQ(Show(child->FindVariableBySlot(hp)), "n4.000000");

    // An indexed write through a struct value.
    const RValue target = Obj(child);
    const RValue seven = Number(7);
    Variable_SetOnTarget(&target, score, 1, &seven);
    // The member was missing, so the write at index 1 made an array of two items and filled index
    // 0 with the number 0.
    EXPECT_EQ(Show(child->FindVariableBySlot(score)), "[n0.000000,n7.000000,]");
}

TEST_F(VariableAccessTest, BuiltinSlotsUseTheRowsOnInstancesOnly) {
    const int32_t x = Variable_FindOrAddSlot("x");
    const int32_t id = Variable_FindOrAddSlot("id");
    // Names of rows resolve to the row's index in the table and not to a new slot from 100000 up.
    // The write to slot 2 further down depends on this numbering.
    ASSERT_EQ(x, 0);
    ASSERT_EQ(id, 1);
    QXObjectBase* inst = Instance();
    const RValue v = Number(3);

    RValue r = Unset();
    EXPECT_TRUE(Variable_GetOnObject(inst, x, kArrayIndexWhole, &r, false, false));
    EXPECT_EQ(g_xGet.calls, 1);
    EXPECT_EQ(g_xGet.self, inst);
    // The index reaches the row function unchanged: kArrayIndexWhole for a read of the whole
    // variable, 4 for the indexed write below.
    EXPECT_EQ(g_xGet.index, kArrayIndexWhole);
    EXPECT_EQ(Show(&r), "n12.500000");

    const RValue target = Obj(inst);
    Variable_SetOnTarget(&target, x, 4, &v);
    EXPECT_EQ(g_xSet.calls, 1);
    EXPECT_EQ(g_xSet.self, inst);
    EXPECT_EQ(g_xSet.index, 4);
    EXPECT_EQ(g_xSet.value.val, 3.0);
    EXPECT_EQ(inst->FindVariableBySlot(x), nullptr);

    bool ok = true;
    const auto raised = Raised([&] { ok = Variable_SetOnObject(inst, id, kArrayIndexWhole, &v); });
    // A row without a setter makes the write fail with one message. It does not fall back to an
    // own member, which would hide the builtin value.
    EXPECT_FALSE(ok);
    EXPECT_EQ(raised, std::make_pair(1, std::string("unable to set built in variable id\n")));
    EXPECT_EQ(inst->FindVariableBySlot(id), nullptr);

    // On a struct the same slots are ordinary members; a global row's slot on
    // an instance too.
    QXObjectBase* s = NewStruct();
    EXPECT_TRUE(Variable_SetOnObject(s, id, kArrayIndexWhole, &v));
    // Slot 2 is not below g_InstanceBuiltinCount, so the instance stores the value like any other
    // member.
    EXPECT_TRUE(Variable_SetOnObject(inst, 2, kArrayIndexWhole, &v));
    EXPECT_TRUE(Variable_GetOnObject(s, id, kArrayIndexWhole, &r, false, false));
    EXPECT_EQ(Show(&r), "n3.000000");
    EXPECT_EQ(Show(inst->FindVariableBySlot(2)), "n3.000000");
    EXPECT_EQ(g_xGet.calls + g_xSet.calls, 2) << "no row was called for the struct";
}

// Forgetting the shared prototypes (all objects are about to go) forgets the
// instances' one too: instances made afterwards must not inherit from the old
// one once it is freed.
TEST_F(VariableAccessTest, InstancesMadeAfterTheSharedPrototypesAreForgottenGetANewOne) {
    QXObjectBase* before = Instance();
    QXObjectBase* oldPrototype = before->prototype;
    ASSERT_NE(oldPrototype, nullptr);
    EXPECT_EQ(Instance()->prototype, oldPrototype) << "instances share it";

    Struct_ForgetSharedPrototypes();
    QXObjectBase* after = Instance();
    ASSERT_NE(after->prototype, nullptr);
    EXPECT_NE(after->prototype, oldPrototype);
    // The new prototype is a live entry of the object table, found under the slot number it
    // carries.
    EXPECT_EQ(g_ObjectTable.slots[after->prototype->slot], after->prototype);
}

TEST_F(VariableAccessTest, IntegerTargetWritesReportOnlyWhereTheyShould) {
    const RValue v = Number(1);
    struct Case {
        const char* name;
        RValue target;
        // Picks Variable_SetOnTargetQuiet, which raises nothing for targets that lead nowhere.
        bool quiet;
        std::string message;
    };
    // 100005 is taken as an instance id and gets the short message; 7 is taken as an object index
    // and gets the one with a type name, "(null)" as no type is loaded. The string "7" is not
    // converted: it raises nothing, unlike the number.
    const Case cases[] = {
        {"all without a room", Number(kTargetAll), false, ""},
        {"noone", Number(kTargetNoone), false, ""},
        {"missing id", Number(100005), false, "Unable to find any instance for object index '100005'"},
        {"object without instances", Int32(7), false, "Unable to find any instance for object index '7' name '(null)'"},
        {"string target", String("7"), false, ""},
        {"quiet missing id", Number(100005), true, ""},
        {"quiet object", Number(7), true, ""},
        {"quiet all", Number(kTargetAll), true, ""},
    };
    for (const Case& c : cases) {
        const auto raised = Raised([&] {
            if (c.quiet) {
                Variable_SetOnTargetQuiet(&c.target, score, kArrayIndexWhole, &v);
            } else {
                Variable_SetOnTarget(&c.target, score, kArrayIndexWhole, &v);
            }
        });
        EXPECT_EQ(raised.second, c.message) << c.name;
        EXPECT_EQ(raised.first, c.message.empty() ? 0 : 1) << c.name;
        // The case is const, so a copy is passed on. Only the string target holds something
        // counted.
        RValue copy = c.target;
        RValue_FreeIfCounted(&copy);
    }
    // None of the targets that lead nowhere may end up writing to the global object instead.
    EXPECT_EQ(global->FindVariableBySlot(score), nullptr);

    // A quiet write through a struct value writes it.
    QXObjectBase* s = NewStruct();
    const RValue target = Obj(s);
    Variable_SetOnTargetQuiet(&target, score, kArrayIndexWhole, &v);
    EXPECT_EQ(Show(s->FindVariableBySlot(score)), "n1.000000");
}

TEST_F(VariableAccessTest, GlobalWritesStampNewMembersAndKeepOldFlags) {
    const RValue one = Number(1);
    Variable_SetGlobal(seed, kArrayIndexWhole, &one);
    // The cell is looked up once and read again after both later writes, so these checks also rely
    // on the member keeping its cell.
    RValue* cell = global->FindVariableBySlot(seed);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flags, 7u);

    // 2 differs from the 7 that a new member gets, so finding 2 again proves that a later write
    // changes the value and leaves the flags alone.
    cell->flags = 2;
    const RValue two = Number(2);
    Variable_SetGlobal(seed, kArrayIndexWhole, &two);
    EXPECT_EQ(cell->flags, 2u);
    Variable_SetGlobal(seed, 1, &two);
    EXPECT_EQ(cell->flags, 2u) << "an indexed write keeps the flags too";

    RValue r = Unset();
    EXPECT_TRUE(Variable_GetGlobal(seed, 1, &r, false, false));
    EXPECT_EQ(Show(&r), "n2.000000");
    // With create a scalar global becomes an array.
    Variable_SetGlobal(hp, kArrayIndexWhole, &one);
    EXPECT_TRUE(Variable_GetGlobal(hp, 0, &r, true, true));
    EXPECT_EQ(RValue_Kind(&r), VALUE_PTR);
    EXPECT_EQ(RValue_Kind(global->FindVariableBySlot(hp)), VALUE_ARRAY);
    EXPECT_EQ(g_VariableArrayOwner, nullptr);

    // A global object made with capacity 0 takes no global access.
    QXObjectBase* saved = g_GlobalObject;
    // A plain struct takes the global object's place for the next three lines; the one SetUp made
    // is put back at the end of the test.
    g_GlobalObject = NewStruct();
    Variable_SetGlobal(seed, kArrayIndexWhole, &one);
    EXPECT_EQ(g_GlobalObject->FindVariableBySlot(seed), nullptr);
    EXPECT_FALSE(Variable_GetGlobal(seed, kArrayIndexWhole, &r, false, false));
    g_GlobalObject = saved;
}

TEST_F(VariableAccessTest, UnsetGlobalNamedLikeABuiltinReadsAsItsMethod) {
    // The function and the slot below share nothing but this name, and that is how the read gets
    // from one to the other.
    Function_Add("test_builtin_fn", TestBuiltinFunction, 0, 0);
    const int32_t slot = Variable_FindOrAddSlot("test_builtin_fn");
    RValue r = Unset();
    // Unlike a struct read, a read of a global that is not there succeeds and leaves an unset
    // member behind. The later lines look such members up without checking for null.
    EXPECT_TRUE(Variable_GetGlobal(slot, kArrayIndexWhole, &r, false, false));
    ASSERT_EQ(RValue_Kind(&r), VALUE_OBJECT);
    ASSERT_EQ(r.pObj->kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(static_cast<CScriptRef*>(r.pObj)->builtinFunction, TestBuiltinFunction);
    EXPECT_EQ(RValue_Kind(global->FindVariableBySlot(slot)), VALUE_UNSET) << "the member itself stays unset";

    // Other unset globals read unset.
    EXPECT_TRUE(Variable_GetGlobal(hp, kArrayIndexWhole, &r, false, false));
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNSET);

    // Saving turns the member itself into the method, keeping its flags.
    global->FindVariableBySlot(slot)->flags = 7;
    // An empty writer with alignment 1. Its bytes are thrown away, because this test is only about
    // what saving does to the members.
    ValueRecordWriter w{nullptr, 0, 0, 1};
    Globals_Save(&w);
    ValueRecordWriter_Free(&w);
    const RValue* member = global->FindVariableBySlot(slot);
    ASSERT_EQ(RValue_Kind(member), VALUE_OBJECT);
    EXPECT_EQ(static_cast<CScriptRef*>(member->pObj)->builtinFunction, TestBuiltinFunction);
    EXPECT_EQ(member->flags, 7u);
    // No function is called t_hp, so saving leaves this member unset.
    EXPECT_EQ(RValue_Kind(global->FindVariableBySlot(hp)), VALUE_UNSET);
    // Drops the function added above, so that it does not reach the next test.
    Function_FreeTable();
}

// --- lookups -----------------------------------------------------------------------------------

TEST_F(VariableAccessTest, TargetNamesFollowTheObjectsKind) {
    auto named = [&](const char* className) {
        QXObjectBase* o = NewStruct();
        o->className = className;
        return o;
    };
    // These two get no class name from the test; "function" and "accessor" follow from the
    // object's kind.
    QXObjectBase* method = new CScriptRef(0, kDefaultMemberKindUnset);
    QXObjectBase* pair = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_ACCESSOR_PAIR);
    struct Case {
        QXObjectBase* self;
        const char* expected;
    };
    // The prefix "vnl_Script_" is cut off, which leaves scr_world. When the rest is ___struct___42
    // the name becomes plain "struct". "vnl_Script" with nothing after it counts as unknown, and
    // so does a null class name.
    const Case cases[] = {
        {named("vnl_Script_scr_world"), "scr_world"},
        {named("vnl_Script____struct___42"), "struct"},
        {named("vnl_Script"), "<unknown_object>"},
        {named("Vec2"), "Vec2"},
        {named(nullptr), "<unknown_object>"},
        {method, "function"},
        {pair, "accessor"},
    };
    for (const Case& c : cases) {
        auto* self = reinterpret_cast<CInstance*>(c.self);
        // Self and other are separate parameters. Each call passes null for the one that must not
        // be needed.
        EXPECT_STREQ(Variable_TargetName(kTargetSelf, score, self, nullptr), c.expected);
        EXPECT_STREQ(Variable_TargetName(kTargetOther, score, nullptr, self), c.expected);
    }

    global->className = "global";
    auto* self = reinterpret_cast<CInstance*>(named("Vec2"));
    EXPECT_STREQ(Variable_TargetName(kTargetGlobal, score, self, nullptr), "global");
    EXPECT_STREQ(Variable_TargetName(kTargetNoone, score, self, nullptr), "<unknown_object>");
    // -6 names a declared global or a global builtin row as global, anything
    // else as self.
    g_DeclaredGlobalFlags[seed - 100000] = 1;
    // The flags are indexed by slot minus 100000, so t_seed, slot 100002, is entry 2. Score's
    // entry stays 0, which is why the same target names self for it below.
    EXPECT_STREQ(Variable_TargetName(-6, seed, self, nullptr), "global");
    EXPECT_STREQ(Variable_TargetName(-6, 2, self, nullptr), "global");
    EXPECT_STREQ(Variable_TargetName(-6, score, self, nullptr), "Vec2");
    EXPECT_STREQ(Variable_TargetName(-8, 0, self, nullptr), "Vec2");
}

TEST_F(VariableAccessTest, FindByIdOrObjectUsesTheIdMapOrRaises) {
    QXObjectBase* inst = Instance();
    auto* asInstance = reinterpret_cast<CInstance*>(inst);
    // The id is entered by hand, so a hit proves that both lookups go through the id map.
    Instance_IdMap().Insert(100042, asInstance);
    EXPECT_EQ(Instance_FindByIdOrObject(100042), asInstance);
    EXPECT_EQ(Instance_FindForTarget(nullptr, nullptr, 100042), asInstance);
    // Taken out again, because the map would otherwise keep a pointer to an instance of this test.
    Instance_IdMap().Delete(100042);

    // Starts non-null, so the null checked below is known to come from the failed lookup.
    CInstance* found = asInstance;
    const auto raised = Raised([&] { found = Instance_FindByIdOrObject(12); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(raised.second, "Unable to find any instance for object index '12' name '(null)'");
}

TEST_F(VariableAccessTest, MessagesNameLoadedObjectTypes) {
    Object_Init();
    ObjectFile objects = BuildObjects({Obj("obj_enemy")});
    ASSERT_TRUE(objects.Load());
    const RValue v = Number(1);
    // Type 0 is the one just loaded and type 7 does not exist. Neither has an instance, so both
    // writes raise and only the name in the message differs.
    const RValue enemy = Int32(0), none = Int32(7);
    EXPECT_EQ(Raised([&] { Variable_SetOnTarget(&enemy, score, kArrayIndexWhole, &v); }).second,
              "Unable to find any instance for object index '0' name 'obj_enemy'");
    EXPECT_EQ(Raised([&] { Variable_SetOnTarget(&none, score, kArrayIndexWhole, &v); }).second,
              "Unable to find any instance for object index '7' name '(null)'");
    EXPECT_EQ(Raised([&] { Instance_FindByIdOrObject(0); }).second,
              "Unable to find any instance for object index '0' name 'obj_enemy'");
    Object_Free();
}

TEST_F(VariableAccessTest, DeclaredGlobalFlagsStartClearAndAreBoundsChecked) {
    EXPECT_EQ(g_DeclaredGlobalFlagCount, 10000);
    g_DeclaredGlobalFlags[9999] = 1;
    EXPECT_EQ(Variable_IsDeclaredGlobal(100000 + 9999), 1);
    EXPECT_EQ(Variable_IsDeclaredGlobal(100000), 0);
    // Slot 110000 is the first one past the 10000 flags. 5 and INT32_MIN lie below the base of
    // 100000; for INT32_MIN, subtracting the base would not even fit in 32 bits, so the range has
    // to be checked before the index is formed.
    EXPECT_EQ(Variable_IsDeclaredGlobal(100000 + 10000), 0);
    EXPECT_EQ(Variable_IsDeclaredGlobal(5), 0);
    EXPECT_EQ(Variable_IsDeclaredGlobal(INT32_MIN), 0);

    Variable_FreeTables();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(g_BuiltinVariables[0].name, nullptr);
    EXPECT_EQ(Variable_IsDeclaredGlobal(100000 + 9999), 0);
}

// --- the globals record --------------------------------------------------------------------------

class GlobalsRecordTest : public VariableAccessTest {
protected:
    void SetUp() override {
        VariableAccessTest::SetUp();
        // The count is compared when a record is loaded. It is set before any save, and one test
        // changes it to 4 to make the comparison fail.
        Variable_SetGlobalCount(3);
        // Four flags keep the record small enough to cut at every byte.
        VN_FREE(g_DeclaredGlobalFlags);
        // Comes from the same allocator as the table it replaces, because Variable_FreeTables in
        // the base TearDown releases it in turn.
        g_DeclaredGlobalFlags = static_cast<uint8_t*>(VN_ALLOC(4, true));
        // Has to match the allocation above: GlobalsState, Scramble and the bounds check go by
        // this count.
        g_DeclaredGlobalFlagCount = 4;
        g_DeclaredGlobalFlags[0] = 1;
        g_DeclaredGlobalFlags[2] = 1;
        // The members cover what a record meets: a number, a string, an array whose first three
        // items are filled with 0, and a struct, which a record does not carry.
        const RValue n = Number(2.5);
        Variable_SetGlobal(score, kArrayIndexWhole, &n);
        RValue s = String("mycelium");
        Variable_SetGlobal(hp, kArrayIndexWhole, &s);
        RValue_FreeIfCounted(&s);
        RValue item = String("deep");
        Variable_SetGlobal(seed, 3, &item);
        RValue_FreeIfCounted(&item);
        // 4 differs from the 7 of a new member. Writes keep the flags of an existing member, so
        // Scramble does not disturb it, and finding 4 after a load shows that loading did not
        // reset it.
        global->FindVariableBySlot(score)->flags = 4;
        // Kept in a field so that a test can ask for this very object after a load, and not just
        // for some struct.
        keptStruct = NewStruct();
        global->AddObjectBySlot(Variable_FindOrAddSlot("t_hud"), keptStruct, 0);
    }

    void TearDown() override {
        ValueRecordWriter_Free(&saved);
        VariableAccessTest::TearDown();
    }

    void Save(uint32_t alignment) {
        // Frees the record of an earlier call first, so a test can save repeatedly, as the round
        // trip does.
        ValueRecordWriter_Free(&saved);
        saved = ValueRecordWriter{nullptr, 0, 0, alignment};
        Globals_Save(&saved);
    }

    // The reader points into bytes without copying them and starts at position 0. The alignment
    // has to be the one the record was saved with.
    bool Load(const std::vector<uint8_t>& bytes, uint32_t alignment, bool loadAll) {
        ValueRecordReader reader{bytes.data(), bytes.size(), 0, alignment};
        return Globals_Load(&reader, loadAll);
    }

    // The cell is looked up while the slot is still in the map and handed back last, once no entry
    // leads to it.
    void RemoveMember(int32_t slot) {
        RValue* cell = global->FindVariableBySlot(slot);
        RValue_FreeIfCounted(cell);
        global->members->Remove(slot);
        global->FreeMemberCell(cell);
    }

    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(saved.data, saved.data + saved.used); }

    // Changes every saved global so that a load shows.
    void Scramble() {
        // Writing 0 to the whole of seed replaces its array. The struct member is left out,
        // because an ordinary load is meant to keep it and would not repair it.
        const RValue zero = Number(0);
        for (int32_t slot : {score, hp, seed}) Variable_SetGlobal(slot, kArrayIndexWhole, &zero);
        std::memset(g_DeclaredGlobalFlags, 0, size_t(g_DeclaredGlobalFlagCount));
    }

    ValueRecordWriter saved{nullptr, 0, 0, 1};
    QXObjectBase* keptStruct = nullptr;
};

TEST_F(GlobalsRecordTest, RoundTripRestoresValuesFlagsAndPropertyFlags) {
    for (uint32_t alignment : {1u, 4u, 8u}) {
        Save(alignment);
        const std::string before = GlobalsState();
        Scramble();
        // Guards the test itself: if Scramble changed nothing, equality after the load would prove
        // nothing.
        ASSERT_NE(GlobalsState(), before);

        const auto raised = Raised([&] { EXPECT_TRUE(Load(Bytes(), alignment, false)); });
        EXPECT_EQ(raised.first, 0) << raised.second;
        EXPECT_EQ(GlobalsState(), before) << "alignment " << alignment;
        EXPECT_EQ(global->FindVariableBySlot(Variable_FindOrAddSlot("t_hud"))->pObj, keptStruct)
            << "struct members are kept unless everything is loaded";
    }
    EXPECT_EQ(Show(global->FindVariableBySlot(seed)), "[n0.000000,n0.000000,n0.000000,s'deep',]");
    EXPECT_EQ(global->FindVariableBySlot(score)->flags, 4u);
}

TEST_F(GlobalsRecordTest, DifferentCountsAreReportedAsAChangedFormat) {
    Save(1);
    Scramble();
    const std::string scrambled = GlobalsState();

    // Another global count: nothing is loaded.
    Variable_SetGlobalCount(4);
    bool ok = true;
    auto raised = Raised([&] { ok = Load(Bytes(), 1, false); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(raised, std::make_pair(1, std::string("Save game format has changed")));
    EXPECT_EQ(GlobalsState(), scrambled);
    Variable_SetGlobalCount(3);

    // Another member count: reported, and the load goes on when the report
    // returns; a member missing before arrives with flags 7.
    RemoveMember(hp);
    // With t_hp removed, the object has one member fewer than the record. Errors are suppressed
    // here, so the report returns.
    raised = Raised([&] { ok = Load(Bytes(), 1, false); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(raised, std::make_pair(1, std::string("Save game format has changed")));
    EXPECT_EQ(Show(global->FindVariableBySlot(hp)), "s'mycelium'");
    EXPECT_EQ(global->FindVariableBySlot(hp)->flags, 7u);

    // When the report throws, nothing has been applied.
    Scramble();
    // Removed once more, because the load before brought it back; the differing member count is
    // what makes this load report.
    RemoveMember(hp);
    const std::string beforeThrow = GlobalsState();
    // With these two settings a report throws instead of returning. They are put back right after
    // the load, so that later checks record errors again.
    g_ErrorsSuppressed = 0;
    g_ScriptsLoaded = true;
    EXPECT_THROW(Load(Bytes(), 1, false), QXVNLException);
    g_ScriptsLoaded = false;
    g_ErrorsSuppressed = 1;
    EXPECT_EQ(GlobalsState(), beforeThrow);
}

TEST_F(GlobalsRecordTest, DamagedRecordsAreRefusedAndChangeNothing) {
    Save(1);
    const std::vector<uint8_t> good = Bytes();
    Scramble();
    const std::string scrambled = GlobalsState();

    // Overwrites four bytes of a copy of the intact record, so each patched case differs from a
    // loadable record in one field only.
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    // Offsets for alignment 1. The flag count is at 4 and the four flags take 4 bytes each from 8
    // on, so the member count is at 8 + 16 = 24, the first member's slot at 28 and the kind of its
    // value at 32.
    const size_t flagCountAt = 4;
    const size_t memberCountAt = 8 + 4 * 4;
    const size_t firstSlotAt = memberCountAt + 4;
    const size_t firstKindAt = firstSlotAt + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The large counts are positive and so pass a check for negative numbers; they have to be
    // compared with the bytes left. 0x7FFFFFFF flags of 4 bytes do not fit in a 32-bit byte count.
    // Slot 50000 lies above the builtin rows and below 100000, where named variables begin.
    std::vector<Case> cases = {
        {"negative flag count", patched(flagCountAt, -1)},
        {"flag count past the end", patched(flagCountAt, 0x7FFFFFFF)},
        {"negative member count", patched(memberCountAt, -3)},
        {"member count past the end", patched(memberCountAt, 1 << 28)},
        {"negative slot", patched(firstSlotAt, -1)},
        {"slot between builtins and variables", patched(firstSlotAt, 50000)},
        {"unknown value kind", patched(firstKindAt, 99)},
    };
    // Every cut of the record.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // cut is the number of bytes kept, from 0 for an empty record to one byte short of the
        // whole.
        cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(cut))});
    }
    for (const Case& c : cases) {
        bool ok = true;
        const auto raised = Raised([&] { ok = Load(c.bytes, 1, false); });
        EXPECT_FALSE(ok) << c.name << " " << c.bytes.size();
        // At least one error, because a refused record may raise more than one on the way out.
        EXPECT_GE(raised.first, 1) << c.name << " " << c.bytes.size();
        // Stops at the first case that changes the globals, since each later comparison would fail
        // along with it.
        ASSERT_EQ(GlobalsState(), scrambled) << c.name << " " << c.bytes.size();
    }

    // Thrown errors leave everything as it was too.
    g_ErrorsSuppressed = 0;
    g_ScriptsLoaded = true;
    // Only the end is missing, so the error comes late, after earlier members were read. The
    // second throw comes at the first member's kind.
    const std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    EXPECT_THROW(Load(cut, 1, false), QXVNLException);
    EXPECT_THROW(Load(patched(firstKindAt, 99), 1, false), QXVNLException);
    g_ScriptsLoaded = false;
    g_ErrorsSuppressed = 1;
    EXPECT_EQ(GlobalsState(), scrambled);
    // No root may be left behind when a load ends with an exception.
    EXPECT_EQ(g_GCRootStack.depth, 0);

    // And the intact record still loads.
    EXPECT_TRUE(Load(good, 1, false));
    EXPECT_NE(GlobalsState(), scrambled);
}

TEST_F(GlobalsRecordTest, LoadAllReplacesStructMembersToo) {
    Save(1);
    const int32_t hud = Variable_FindOrAddSlot("t_hud");
    // The same bytes are loaded twice and only loadAll differs, so it alone decides whether the
    // struct member is replaced.
    EXPECT_TRUE(Load(Bytes(), 1, false));
    EXPECT_EQ(RValue_Kind(global->FindVariableBySlot(hud)), VALUE_OBJECT);
    EXPECT_TRUE(Load(Bytes(), 1, true));
    EXPECT_EQ(RValue_Kind(global->FindVariableBySlot(hud)), VALUE_UNDEFINED)
        << "records carry no structs: loading everything leaves them undefined";
}

// --- member caches ---------------------------------------------------------------------

// Removes a struct member the way variable_struct_remove does.
void DropMemberForCacheTest(QXObjectBase* o, int32_t slot) {
    RValue* cell = o->members->Find(slot);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_NE(cell, nullptr);
    // The slot leaves the map first, then the cell is emptied and set to unset, and last it goes
    // back to the object, where another member may take it. A remembered pointer to the cell can
    // therefore meet unset or another member's value.
    o->members->Remove(slot);
    RValue_FreeIfCounted(cell);
    RValue_InitUnset(cell);
    o->FreeMemberCell(cell);
}

// Each case fills a site's cache with one access, changes the world under
// it, then goes through the same site again: the answer must be what the
// uncached access gives now, never the cell the cache remembered.
TEST_F(VariableAccessTest, MemberCachesNeverAnswerWithAStaleCell) {
    // Writes without a cache, so a site is filled only by the accesses that a case names.
    auto set = [](QXObjectBase* o, int32_t slot, double d) {
        RValue v = Number(d);
        Variable_SetOnObject(o, slot, kArrayIndexWhole, &v);
    };
    // A cached read of o.slot, as text ("failed" when the read fails). The
    // target form (o as a value), read first through a copy of the same
    // cache, answers alike; a read it fails raises.
    auto cachedRead = [this](MemberCache* site, QXObjectBase* o, int32_t slot) {
        // A copy, so what the target form fills in is thrown away and the object form below still
        // meets the site as the case left it.
        MemberCache targetSite = *site;
        RValue target = Unset(), t = Unset();
        RValue_FromObject(&target, o);
        const int raised = Raised([&] { Variable_GetOnTargetCached(&targetSite, &target, slot, &t); }).first;
        // The two forms tell of a failed read in different ways, here by a raised error and below
        // by the return value. Both become "failed" so that they can be compared.
        const std::string targetText = raised > 0 ? "failed" : Show(&t);
        RValue_FreeIfCounted(&t);
        RValue r = Unset();
        const bool ok = Variable_GetOnObjectCached(site, o, slot, &r);
        const std::string text = ok ? Show(&r) : "failed";
        RValue_FreeIfCounted(&r);
        EXPECT_EQ(targetText, text) << "the target form of the read";
        return text;
    };
    auto filled = [](const MemberCache& site, QXObjectBase* o, int32_t slot) {
        // Only probes and fills nothing. The cases assert it before they change anything; with an
        // empty cache the second read would take the full path and the case would prove nothing.
        return MemberCache_Probe(&site, o, slot) != nullptr;
    };

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the member map grew and was rehashed",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, score, 1);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             const int32_t capacity = s->members->capacity;
             // Forty more members force the map to grow, and the assertion below makes sure that
             // they did.
             for (int k = 0; k < 40; ++k) set(s, Variable_FindOrAddSlot(("t_grow" + std::to_string(k)).c_str()), k);
             ASSERT_GT(s->members->capacity, capacity);
             set(s, score, 2);
             // 2 was written after the growth, so an answer of 1 would come from the place
             // remembered before it.
             EXPECT_EQ(cachedRead(&site, s, score), "n2.000000");
         }},
        {"the member was removed",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, score, 1);
             set(s, hp, 5);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             // Object and map stay the same and only the entry goes, so recognising the object is
             // not enough for a hit.
             DropMemberForCacheTest(s, score);
             EXPECT_EQ(cachedRead(&site, s, score), "failed");
         }},
        {"a different object with the same members",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, score, 1);
             set(b, score, 2);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             ASSERT_TRUE(filled(site, a, score));
             EXPECT_EQ(cachedRead(&site, b, score), "n2.000000");
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
         }},
        // Another struct whose map holds the slot at the remembered entry is
        // answered from its own live entry, whatever its cell.
        {"another struct keeps the member in another cell of its block",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, score, 1);
             set(a, hp, 5);
             set(b, hp, 6);
             set(b, score, 2);
             // score is made first in a and second in b. It has the same entry position in both
             // maps but not the same cell, so a remembered cell offset would lead to the wrong
             // place in b.
             ASSERT_EQ(a->members->FindEntry(score), b->members->FindEntry(score));
             ASSERT_NE(reinterpret_cast<char*>(a->FindVariableBySlot(score)) - reinterpret_cast<char*>(a->members),
                       reinterpret_cast<char*>(b->FindVariableBySlot(score)) - reinterpret_cast<char*>(b->members))
                 << "the case needs the member in another cell";
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             EXPECT_EQ(cachedRead(&site, b, score), "n2.000000");
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
         }},
        {"another struct's map outgrew its inside entries and lost the member",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, score, 1);
             set(b, score, 2);
             for (int k = 0; k < 40; ++k) set(b, Variable_FindOrAddSlot(("t_outgrow" + std::to_string(k)).c_str()), k);
             // b's entries have moved out of its map's block. What the block holds at the position
             // remembered from a is then no longer b's table and must not be answered from.
             ASSERT_FALSE(b->members->EntriesInside());
             DropMemberForCacheTest(b, score);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             EXPECT_EQ(cachedRead(&site, b, score), "failed");
         }},
        {"the same object, another member",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, score, 1);
             set(s, hp, 5);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             EXPECT_EQ(cachedRead(&site, s, hp), "n5.000000");
         }},
        {"a different object with the same prototype",
         [&] {
             QXObjectBase* proto = NewStruct();
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             a->prototype = b->prototype = proto;
             set(proto, score, 9);
             set(b, score, 2);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n9.000000");
             ASSERT_TRUE(filled(site, a, score));
             // The site was filled through a with the member of the shared prototype. b has an own
             // member of that name, which comes before the inherited 9.
             EXPECT_EQ(cachedRead(&site, b, score), "n2.000000");
         }},
        {"the object was freed and its memory reused",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, score, 1);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             // The struct made next takes over this memory, so it has the address that the site
             // remembers but no member score.
             GC_FreeObject(s, false);
             QXObjectBase* t = NewStruct();
             ASSERT_EQ(t, s) << "the case needs the recycled object at the same address";
             EXPECT_EQ(cachedRead(&site, t, score), "failed");
         }},
        // Member cells in the map's block are taken again by the same
        // object: by another member, or by the object reused.
        {"a removed member's block cell was taken by another member",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, score, 1);
             set(s, hp, 5);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             // Kept to prove below that the new member took the very cell the site may still point
             // at. Its 7 must not be given out as score.
             RValue* cell = s->FindVariableBySlot(score);
             DropMemberForCacheTest(s, score);
             set(s, Variable_FindOrAddSlot("t_block_cell_taker"), 7);
             ASSERT_EQ(s->FindVariableBySlot(Variable_FindOrAddSlot("t_block_cell_taker")), cell)
                 << "the case needs the block cell taken again";
             EXPECT_EQ(cachedRead(&site, s, score), "failed");
         }},
        {"the object was released on the collector thread and reused with its block",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, score, 1);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             RValue* cell = s->FindVariableBySlot(score);
             // The thread's release, then the main thread's hand-over.
             ObjectTable_Remove(s);
             GCThreadContext context{};
             // Plays both threads on one: the released cells gather in the context, are then
             // spliced into the main list, and only after that is the struct offered for reuse.
             QXObjectBase::FreeMembersDeferred(s, true, &context);
             ValueCell_SpliceFreeList(&context.cells);
             GCThreadContext_Destroy(&context);
             ObjectFreeList_Push(s);
             QXObjectBase* t = NewStruct();
             ASSERT_EQ(t, s) << "the case needs the recycled object at the same address";
             set(t, hp, 4);
             ASSERT_EQ(t->FindVariableBySlot(hp), cell) << "the case needs the block cell taken again";
             // Address and cell are both the old ones, but the cell now belongs to hp: score has
             // to fail and hp has to give 4.
             EXPECT_EQ(cachedRead(&site, t, score), "failed");
             EXPECT_EQ(cachedRead(&site, t, hp), "n4.000000");
         }},
        {"the object was deleted and another made at its address",
         [&] {
             // As on the collector thread: the members go to the thread's
             // list, the object of another class is deleted, and its memory
             // comes back as a new object at the same address before the
             // main thread takes the list over.
             alignas(QXObjectBase) unsigned char storage[sizeof(QXObjectBase)];
             // Placement new in a fixed buffer puts both objects at one address, which the heap
             // would not promise.
             QXObjectBase* s = new (storage) QXObjectBase(4, 0);
             set(s, score, 1);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n1.000000");
             ASSERT_TRUE(filled(site, s, score));
             GCThreadContext context{};
             QXObjectBase::FreeMembersDeferred(s, false, &context);
             s->~QXObjectBase();
             QXObjectBase* t = new (storage) QXObjectBase(4, 0);
             EXPECT_EQ(cachedRead(&site, t, score), "failed");
             // Placement new leaves destruction to the caller. The cells in the context are handed
             // over only afterwards, so the read above ran while they were still waiting there.
             t->~QXObjectBase();
             ValueCell_SpliceFreeList(&context.cells);
             GCThreadContext_Destroy(&context);
         }},
        {"the cell now holds an accessor",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, hp, 1);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, hp), "n1.000000");
             ASSERT_TRUE(filled(site, s, hp));
             RValue accessor = Unset();
             RValue_FromObject(&accessor, Property_Create(nullptr, PropGetter, PropSetter));
             // The member is still there under its slot, but its content now asks for a call. A
             // hit has to look at the value before it answers with it.
             Variable_SetOnObject(s, hp, kArrayIndexWhole, &accessor);
             EXPECT_EQ(cachedRead(&site, s, hp), "n77.000000");
             EXPECT_EQ(g_propGet.self, s) << "the getter ran";
             RValue three = Number(3);
             MemberCache writeSite;
             Variable_SetOnObjectCached(&writeSite, s, hp, &three);
             // Repeated so that one of the writes meets whatever the other put into the cache.
             Variable_SetOnObjectCached(&writeSite, s, hp, &three);
             EXPECT_EQ(g_propSet.calls, 2) << "writes go to the setter";
         }},
        {"an inherited member is shadowed by a new own one",
         [&] {
             QXObjectBase* proto = NewStruct();
             QXObjectBase* s = NewStruct();
             s->prototype = proto;
             set(proto, score, 9);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n9.000000");
             // The site holds an inherited answer. The write below gives s an own member and
             // leaves the prototype untouched, so an unchanged prototype does not prove that the
             // answer still holds.
             ASSERT_TRUE(filled(site, s, score));
             set(s, score, 3);
             EXPECT_EQ(cachedRead(&site, s, score), "n3.000000");
         }},
        {"the prototype was replaced",
         [&] {
             QXObjectBase* first = NewStruct();
             QXObjectBase* second = NewStruct();
             QXObjectBase* s = NewStruct();
             set(first, score, 9);
             set(second, score, 8);
             s->prototype = first;
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, s, score), "n9.000000");
             ASSERT_TRUE(filled(site, s, score));
             // A plain assignment to the field, with no call that could tell the caches; the next
             // read has to notice the change by itself.
             s->prototype = second;
             EXPECT_EQ(cachedRead(&site, s, score), "n8.000000");
         }},
        {"a cached write after the member was removed",
         [&] {
             QXObjectBase* s = NewStruct();
             set(s, hp, 5);
             MemberCache site;
             RValue one = Number(1), four = Number(4);
             set(s, score, 0);  // a write that makes the member fills nothing
             Variable_SetOnObjectCached(&site, s, score, &one);
             ASSERT_TRUE(filled(site, s, score));
             DropMemberForCacheTest(s, score);
             // The member has to be made again. A value stored in the removed cell would be lost,
             // and the uncached read below would not find 4.
             Variable_SetOnObjectCached(&site, s, score, &four);
             RValue r = Unset();
             EXPECT_TRUE(Variable_GetOnObject(s, score, kArrayIndexWhole, &r, false, false));
             EXPECT_EQ(Show(&r), "n4.000000");
         }},
        {"a cached write to an inherited member makes an own one",
         [&] {
             QXObjectBase* proto = NewStruct();
             QXObjectBase* s = NewStruct();
             s->prototype = proto;
             set(proto, score, 9);
             MemberCache readSite, writeSite;
             EXPECT_EQ(cachedRead(&readSite, s, score), "n9.000000");
             // Hands the write a cache that already answers for the prototype's member. Storing on
             // such a hit would change the value for everything that inherits it.
             writeSite = readSite;
             RValue two = Number(2);
             Variable_SetOnObjectCached(&writeSite, s, score, &two);
             EXPECT_EQ(Show(proto->FindVariableBySlot(score)), "n9.000000") << "the prototype keeps its value";
             EXPECT_EQ(cachedRead(&readSite, s, score), "n2.000000");
         }},
        {"a cached write of a missing member goes to the prototype's accessor",
         [&] {
             QXObjectBase* proto = NewStruct();
             QXObjectBase* s = NewStruct();
             s->prototype = proto;
             RValue accessor = Unset();
             RValue_FromObject(&accessor, Property_Create(nullptr, PropGetter, PropSetter));
             Variable_SetOnObject(proto, hp, kArrayIndexWhole, &accessor);
             MemberCache site;
             RValue three = Number(3), four = Number(4);
             Variable_SetOnObjectCached(&site, s, hp, &three);
             EXPECT_EQ(g_propSet.calls, 1);
             EXPECT_EQ(g_propSet.value, 3.0);
             EXPECT_EQ(s->FindVariableBySlot(hp), nullptr) << "no own member was made";
             Variable_SetOnObjectCached(&site, s, score, &four);
             EXPECT_EQ(Show(s->FindVariableBySlot(score)), "n4.000000") << "a name without an accessor is made";
         }},
        // The entry form: a cache filled from one struct answers for another
        // whose map holds the slot at the same position, and for no other.
        {"another struct of the same layout reads and writes its own cell",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, hp, 1);
             set(a, score, 2);
             set(b, hp, 3);
             set(b, score, 4);
             MemberCache site, writeSite;
             EXPECT_EQ(cachedRead(&site, a, score), "n2.000000");
             EXPECT_EQ(cachedRead(&site, b, score), "n4.000000");
             RValue nine = Number(9);
             Variable_SetOnObjectCached(&writeSite, a, score, &nine);
             Variable_SetOnObjectCached(&writeSite, b, score, &nine);
             RValue eight = Number(8);
             // a is written last, through a cache that b used just before, so b keeping its 9
             // shows that the write did not go to the struct used last.
             Variable_SetOnObjectCached(&writeSite, a, score, &eight);
             EXPECT_EQ(Show(a->FindVariableBySlot(score)), "n8.000000");
             EXPECT_EQ(Show(b->FindVariableBySlot(score)), "n9.000000") << "the write went to a's cell only";
         }},
        {"another struct that made the same members in another order",
         [&] {
             // The same buckets, the cells taken the other way round.
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, hp, 1);
             set(a, score, 2);
             set(b, score, 3);
             set(b, hp, 4);
             ASSERT_EQ(a->members->FindEntry(score), b->members->FindEntry(score));
             ASSERT_NE(a->FindVariableBySlot(score) - reinterpret_cast<RValue*>(a->members),
                       b->FindVariableBySlot(score) - reinterpret_cast<RValue*>(b->members));
             MemberCache site;
             // One site serves two structs and two slots, and each access changes one of the two,
             // so each finds the cache filled for something else. The second round repeats this
             // from a warm start.
             for (int round = 0; round < 2; ++round) {
                 EXPECT_EQ(cachedRead(&site, a, score), "n2.000000");
                 EXPECT_EQ(cachedRead(&site, b, score), "n3.000000");
                 EXPECT_EQ(cachedRead(&site, b, hp), "n4.000000");
                 EXPECT_EQ(cachedRead(&site, a, hp), "n1.000000");
             }
         }},
        {"another struct with the name at another position",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, score, 1);
             // Enough other members first that b's map holds score elsewhere.
             for (int k = 0; k < 3; ++k) set(b, Variable_FindOrAddSlot(("t_pos" + std::to_string(k)).c_str()), k);
             set(b, score, 2);
             ASSERT_NE(a->members->FindEntry(score), b->members->FindEntry(score));
             MemberCache site, writeSite;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             EXPECT_EQ(cachedRead(&site, b, score), "n2.000000");
             RValue seven = Number(7);
             Variable_SetOnObjectCached(&writeSite, a, score, &seven);
             // The cache comes from a, where score sits at another position, so b's own map has to
             // be searched for this write.
             Variable_SetOnObjectCached(&writeSite, b, score, &seven);
             EXPECT_EQ(Show(b->FindVariableBySlot(score)), "n7.000000");
         }},
        {"the member was removed from the struct of the same layout",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, score, 1);
             set(a, hp, 2);
             set(b, score, 3);
             set(b, hp, 4);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             DropMemberForCacheTest(b, score);
             // Neither a's 1 nor b's former 3 may be given. The member hp, still in b, has to read
             // as before.
             EXPECT_EQ(cachedRead(&site, b, score), "failed");
             EXPECT_EQ(cachedRead(&site, b, hp), "n4.000000");
         }},
        {"the struct of the same layout let its member map go, then made another",
         [&] {
             // The map's block outlives the map: what it held must not answer.
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, score, 1);
             set(a, hp, 2);
             set(b, score, 3);
             set(b, hp, 4);
             MemberCache site, hpSite;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             EXPECT_EQ(cachedRead(&hpSite, a, hp), "n2.000000");
             b->Free(false);
             ASSERT_EQ(b->members, nullptr);
             EXPECT_EQ(cachedRead(&site, b, score), "failed");
             set(b, hp, 5);
             // b has a map again, holding only hp, so the 3 that the earlier map held under score
             // must not come back.
             EXPECT_EQ(cachedRead(&site, b, score), "failed");
             EXPECT_EQ(cachedRead(&hpSite, b, hp), "n5.000000");
         }},
        {"the struct of the same layout let its grown member map go, and another took its entries",
         [&] {
             // b's dropped map had its entries outside its block; c's map
             // (the same layout, made next) may get that memory.
             auto grown = [&](double d) {
                 QXObjectBase* o = NewStruct();
                 // Twelve members and score make thirteen, enough to move the entries out of the
                 // map's block, as the assertion below confirms.
                 for (int k = 0; k < 12; ++k) set(o, Variable_FindOrAddSlot(("t_big" + std::to_string(k)).c_str()), k);
                 set(o, score, d);
                 return o;
             };
             QXObjectBase* a = grown(1);
             QXObjectBase* b = grown(2);
             ASSERT_FALSE(b->members->EntriesInside());
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             b->Free(false);
             ASSERT_EQ(b->members, nullptr);
             QXObjectBase* c = grown(3);
             // c is built like b and may have received its old entries, so a lookup for b that
             // still followed them could find 2 or 3. It has to fail, while c answers through the
             // same site.
             EXPECT_EQ(cachedRead(&site, b, score), "failed");
             EXPECT_EQ(cachedRead(&site, c, score), "n3.000000");
         }},
        {"the struct of the same layout holds an accessor there",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* b = NewStruct();
             set(a, hp, 1);
             RValue accessor = Unset();
             RValue_FromObject(&accessor, Property_Create(nullptr, PropGetter, PropSetter));
             Variable_SetOnObject(b, hp, kArrayIndexWhole, &accessor);
             MemberCache site, writeSite;
             EXPECT_EQ(cachedRead(&site, a, hp), "n1.000000");
             EXPECT_EQ(cachedRead(&site, b, hp), "n77.000000");
             EXPECT_EQ(g_propGet.self, b) << "the getter ran";
             RValue three = Number(3);
             Variable_SetOnObjectCached(&writeSite, a, hp, &three);
             Variable_SetOnObjectCached(&writeSite, b, hp, &three);
             // Only b's write counts: the one to a stored 3 in a plain member.
             EXPECT_EQ(g_propSet.calls, 1) << "the write went to the setter";
         }},
        {"another object inherits the name at that position",
         [&] {
             QXObjectBase* a = NewStruct();
             QXObjectBase* proto = NewStruct();
             QXObjectBase* b = NewStruct();
             b->prototype = proto;
             set(a, score, 1);
             set(proto, score, 6);
             set(b, hp, 2);
             MemberCache site;
             EXPECT_EQ(cachedRead(&site, a, score), "n1.000000");
             EXPECT_EQ(cachedRead(&site, b, score), "n6.000000");
             proto->prototype = nullptr;
             b->prototype = nullptr;
             EXPECT_EQ(cachedRead(&site, b, score), "failed") << "the prototype is gone";
         }},
        {"an instance whose map holds a builtin row's slot at that position",
         [&] {
             const int32_t x = Variable_FindOrAddSlot("x");
             QXObjectBase* s = NewStruct();
             QXObjectBase* inst = Instance();
             set(s, x, 1);
             // Puts a member straight into the instance's map, past the builtin row that an
             // ordinary write would use. Its 5 must be neither read nor changed below.
             RValue* raw = inst->GetOrCreateVariableDirect(x);
             RValue_FromReal(raw, 5);
             ASSERT_EQ(s->members->FindEntry(x), inst->members->FindEntry(x));
             MemberCache site, writeSite;
             EXPECT_EQ(cachedRead(&site, s, x), "n1.000000");
             EXPECT_EQ(cachedRead(&site, inst, x), "n12.500000") << "the builtin row's getter answers";
             EXPECT_EQ(g_xGet.self, inst);
             RValue four = Number(4);
             Variable_SetOnObjectCached(&writeSite, s, x, &four);
             Variable_SetOnObjectCached(&writeSite, inst, x, &four);
             EXPECT_EQ(g_xSet.self, inst) << "the builtin row's setter takes the write";
             EXPECT_EQ(Show(raw), "n5.000000");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_propGet = g_propSet = {};
        g_xGet = g_xSet = {};
        c.run();
    }
}

// Target forms: a struct value goes through the cache, other targets and
// failures take the full path with its messages.
TEST_F(VariableAccessTest, CachedTargetAccessKeepsTheFullPathsResults) {
    QXObjectBase* s = NewStruct();
    RValue target = Unset();
    RValue_FromObject(&target, s);
    RValue seven = Number(7);
    MemberCache writeSite, readSite;
    Variable_SetOnTargetCached(&writeSite, &target, score, &seven, false);
    // The first write makes the member and the second finds it there. The reads are doubled in the
    // same way, and the probe below confirms that the read cache was filled.
    Variable_SetOnTargetCached(&writeSite, &target, score, &seven, false);
    RValue r = Unset();
    EXPECT_TRUE(Variable_GetOnTargetCached(&readSite, &target, score, &r));
    EXPECT_TRUE(Variable_GetOnTargetCached(&readSite, &target, score, &r));
    EXPECT_EQ(Show(&r), "n7.000000");
    EXPECT_NE(MemberCache_Probe(&readSite, s, score), nullptr);

    // The cache is filled for score and asked for hp, so the miss has to end in the full path's
    // error.
    auto [count, message] = Raised([&] { Variable_GetOnTargetCached(&readSite, &target, hp, &r); });
    EXPECT_EQ(count, 1);
    // rfind from position 0 tests for a prefix, which leaves out the address at the end of the
    // message.
    EXPECT_EQ(message.rfind("Unable to get variable t_hp from object", 0), 0u) << message;
    // Targets that are not structs: what the uncached read answers and raises.
    for (double id : {-4.0, -5.0, 123456.0}) {
        RValue t = Number(id), full = Unset(), cached = Unset();
        const auto a = Raised([&] { Variable_GetOnTarget(&t, score, kArrayIndexWhole, &full, false, false); });
        const auto b = Raised([&] { Variable_GetOnTargetCached(&readSite, &t, score, &cached); });
        EXPECT_EQ(a, b) << id;
        EXPECT_EQ(Show(&full), Show(&cached)) << id;
        RValue_FreeIfCounted(&full);
        RValue_FreeIfCounted(&cached);
    }
}

// Structs too large for the compact member map (their entries in an array
// of their own, most cells off the block), read and written through one
// cache per member name as compiled code does, one struct after another:
// each answer is the uncached access's, whatever the struct's own map holds
// at the remembered position (another layout, a deleted member, a struct
// that grew and shrank again), and the caches never change the members'
// order.
TEST_F(VariableAccessTest, CachedAccessOfLargeStructsFollowsEachStructsOwnMap) {
    // Thirteen members are more than a compact map takes, as the assertions on the first struct
    // check.
    constexpr int kMembers = 13;
    std::vector<int32_t> slots;
    for (int k = 0; k < kMembers; ++k) slots.push_back(Variable_FindOrAddSlot(("t_big" + std::to_string(k)).c_str()));
    // One read and one write cache for each member, shared by all structs of the test, so an
    // access usually meets what another struct left there.
    std::vector<MemberCache> readSites(kMembers), writeSites(kMembers);
    auto write = [&](QXObjectBase* o, int k, double d, bool cached) {
        RValue t = Unset(), v = Number(d);
        RValue_FromObject(&t, o);
        if (cached) {
            Variable_SetOnTargetCached(&writeSites[size_t(k)], &t, slots[size_t(k)], &v, false);
        } else {
            Variable_SetOnObject(o, slots[size_t(k)], kArrayIndexWhole, &v);
        }
    };
    // Every member read through its cache and uncached, with what each raised.
    auto readAll = [&](QXObjectBase* o) {
        // Each entry is the value, a slash and the number of errors: member 4 of the first struct
        // gives "n104.000000/0 ", and a deleted member gives "unset/1 ".
        RValue t = Unset();
        RValue_FromObject(&t, o);
        std::string cachedText, fullText;
        for (int k = 0; k < kMembers; ++k) {
            RValue c = Unset(), f = Unset();
            const auto rc = Raised([&] { Variable_GetOnTargetCached(&readSites[size_t(k)], &t, slots[size_t(k)], &c); });
            const auto rf = Raised([&] { Variable_GetOnTarget(&t, slots[size_t(k)], kArrayIndexWhole, &f, false, false); });
            cachedText += Show(&c) + "/" + std::to_string(rc.first) + " ";
            fullText += Show(&f) + "/" + std::to_string(rf.first) + " ";
            RValue_FreeIfCounted(&c);
            RValue_FreeIfCounted(&f);
        }
        EXPECT_EQ(cachedText, fullText);
        return cachedText;
    };
    auto order = [](QXObjectBase* o) {
        std::vector<int32_t> keys;
        for (const VariableMapEntry& e : *o->members) keys.push_back(e.key);
        return keys;
    };
    // Member k gets base + k, so a value names both its struct and its member: 208 is member 8 of
    // the struct with base 200. reversed changes the order of creation and not the values.
    auto make = [&](double base, bool cached, bool reversed) {
        QXObjectBase* o = NewStruct();
        for (int n = 0; n < kMembers; ++n) {
            const int k = reversed ? kMembers - 1 - n : n;
            write(o, k, base + k, cached);
        }
        return o;
    };

    QXObjectBase* a = make(100, true, false);
    ASSERT_FALSE(a->members->IsCompact());
    ASSERT_GT(a->members->capacity, VariableMap::kFirstEntries) << "the entries left the block";
    // Written through the caches that making a has filled. plain gets the same values without
    // them, as the measure for the order.
    QXObjectBase* b = make(200, true, false);
    QXObjectBase* plain = make(200, false, false);
    EXPECT_EQ(order(b), order(plain)) << "cached writes keep the members' order";
    auto values = [](int base) {
        std::string out;
        for (int k = 0; k < kMembers; ++k) out += "n" + std::to_string(double(base + k)) + "/0 ";
        return out;
    };
    EXPECT_EQ(readAll(a), values(100));
    EXPECT_EQ(readAll(b), values(200));
    EXPECT_EQ(readAll(plain), values(200));
    EXPECT_EQ(readAll(a), values(100));

    // Another layout: the same members in twice the buckets, so some sit at
    // other positions than the caches remember.
    QXObjectBase* wide = make(300, true, true);
    for (int k = 0; k < 12; ++k) {
        RValue v = Number(k);
        Variable_SetOnObject(wide, Variable_FindOrAddSlot(("t_wide" + std::to_string(k)).c_str()), kArrayIndexWhole, &v);
    }
    ASSERT_NE(wide->members->capacity, a->members->capacity);
    // Ten characters are the first value without its last zero: member 0 of this struct is 300.
    EXPECT_EQ(readAll(wide).substr(0, 10), "n300.00000");
    readAll(a);

    // A member deleted from one struct: its read there fails and raises as
    // uncached; the same member of the next struct still reads.
    DropMemberForCacheTest(b, slots[4]);
    readAll(a);
    // readAll only checks that both reads agree. This asks in addition that they failed, with an
    // unset result and one error.
    EXPECT_NE(readAll(b).find("unset/1"), std::string::npos) << readAll(b);
    readAll(a);

    // Writes and compound additions through the caches land in the struct
    // written, one struct after another; a number over a string releases it.
    write(b, 7, -7, true);
    // Both writes use the cache of member 7, b first and then a. A mix-up would leave -1 in b.
    write(a, 7, -1, true);
    EXPECT_NE(readAll(b).find("n-7.000000/0"), std::string::npos);
    EXPECT_NE(readAll(a).find("n-1.000000/0"), std::string::npos);
    MemberCache addSite;
    Variable_AddRealOnObjectCached(&addSite, a, slots[8], 0.5);
    Variable_AddRealOnObjectCached(&addSite, b, slots[8], 0.25);
    Variable_AddRealOnObjectCached(&addSite, a, slots[8], 0.5);
    // Three additions alternate between the structs through one cache: 108 + 0.5 + 0.5 = 109 in a
    // and 208 + 0.25 = 208.25 in b.
    EXPECT_EQ(Show(a->FindVariableBySlot(slots[8])), "n109.000000");
    EXPECT_EQ(Show(b->FindVariableBySlot(slots[8])), "n208.250000");
    RValue text = String("leaf");
    Variable_SetOnObject(b, slots[6], kArrayIndexWhole, &text);
    // The local value keeps its reference until the end of this part, so the record can still be
    // read after the member has let go of it.
    RefCountedString* record = text.pRefString;
    EXPECT_EQ(record->refCount, 2u);
    // a's member is a number, so this fills the cache from a plain cell; the write to b then meets
    // a string through it.
    write(a, 6, 1, true);
    write(b, 6, 2, true);
    EXPECT_EQ(record->refCount, 1u) << "the string the write replaced was released";
    EXPECT_EQ(Show(b->FindVariableBySlot(slots[6])), "n2.000000");
    RValue_FreeIfCounted(&text);
    // An array member, read as a copy of the same array from each struct.
    RValue items = Unset(), one = Number(1);
    RValue_NewArrayLiteral(&items, nullptr, 1, &one);
    Variable_SetOnObject(a, slots[5], kArrayIndexWhole, &items);
    Variable_SetOnObject(b, slots[5], kArrayIndexWhole, &items);
    EXPECT_NE(readAll(a).find("[n1.000000,]/0"), std::string::npos);
    const int32_t counted = items.pRefArray->refCount;
    EXPECT_NE(readAll(b).find("[n1.000000,]/0"), std::string::npos);
    EXPECT_EQ(items.pRefArray->refCount, counted) << "each read's copy was released";
    RValue_FreeIfCounted(&items);

    // Grown past the compact map and shrunk back to three members.
    for (int k = 3; k < kMembers; ++k) {
        // Member 4 was taken from b earlier, and dropping it twice would fail the helper's
        // assertion. The members 0, 1 and 2 remain.
        if (k != 4) DropMemberForCacheTest(b, slots[size_t(k)]);
    }
    ASSERT_EQ(b->members->count, 3);
    readAll(b);
    readAll(a);
    // Makes member 9 again through a cache used for it before. The count rises from 3 to 4, so
    // exactly one entry was added.
    write(b, 9, 9, true);
    readAll(b);
    EXPECT_EQ(b->members->count, 4);
}

// A global read through a cache answers, raises, creates and leaves exactly
// what the uncached global read does, on a cold and on a warm cache, for
// each content of the member and after the member changed under the cache.
TEST_F(VariableAccessTest, CachedGlobalReadsMatchTheFullRead) {
    Function_Add("test_builtin_fn", TestBuiltinFunction, 0, 0);
    const int32_t named = Variable_FindOrAddSlot("test_builtin_fn");
    auto reset = [&](int32_t slot) {
        // Only removes what is there, because the helper fails on a missing member.
        if (global->FindVariableBySlot(slot) != nullptr) DropMemberForCacheTest(global, slot);
    };
    auto setGlobal = [&](int32_t slot, RValue v) {
        Variable_SetGlobal(slot, kArrayIndexWhole, &v);
        // The global has its own reference by now; this gives up the one that came with the
        // argument.
        RValue_FreeIfCounted(&v);
    };
    struct Case {
        const char* name;
        int32_t slot;
        // Runs at the start of each run and has to produce the same member each time, as the runs
        // are compared as text.
        std::function<void()> fill;
    };
    const Case cases[] = {
        {"a number", score, [&] { setGlobal(score, Number(4)); }},
        {"a string", score, [&] { setGlobal(score, String("text")); }},
        {"an array", score,
         [&] {
             RValue a = Unset();
             RValue_NewArrayLiteral(&a, nullptr, 0);
             setGlobal(score, a);
         }},
        {"an accessor", score,
         [&] {
             RValue p = Unset();
             RValue_FromObject(&p, Property_Create(nullptr, PropGetter, PropSetter));
             global->AddBySlot(score, &p, 0);
         }},
        {"a missing member", score, [] {}},
        {"an unset member named like a builtin", named, [&] { global->GetOrCreateVariableDirect(named); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each read on a fresh global member, three times (through the warm
        // cache, then once more after the cell epoch moved, as any object
        // made from a released one moves it), as text with what it raised
        // and the globals after it.
        auto run = [&](bool cached, MemberCache* site) {
            reset(c.slot);
            c.fill();
            std::string out;
            for (int pass = 0; pass < 3; ++pass) {
                if (pass == 2) MemberCache_CellsChanged();
                RValue r = Unset();
                const int gets = g_propGet.calls;
                bool ok = false;
                const auto raised = Raised([&] {
                    ok = cached ? Variable_GetGlobalCached(site, c.slot, &r)
                                : Variable_GetGlobal(c.slot, kArrayIndexWhole, &r, false, false);
                });
                // The state of all globals is part of the text, so a member that a read creates
                // shows up as a difference, and so does a getter called too often.
                out += std::to_string(ok) + Show(&r) + "/" + std::to_string(raised.first) + "/getter" +
                       std::to_string(g_propGet.calls - gets) + " " + GlobalsState() + "\n";
                RValue_FreeIfCounted(&r);
            }
            return out;
        };
        MemberCache site;
        // The uncached run gives the expected text. The two cached runs share one site, and the
        // second begins after reset has removed the member that the first one cached.
        const std::string full = run(false, nullptr);
        EXPECT_EQ(run(true, &site), full);
        EXPECT_EQ(run(true, &site), full) << "a cache filled for an earlier member of the slot";
        reset(c.slot);
    }

    // The member removed, then another made, under a filled cache.
    MemberCache site;
    setGlobal(hp, Number(1));
    RValue r = Unset();
    ASSERT_TRUE(Variable_GetGlobalCached(&site, hp, &r));
    EXPECT_EQ(Show(&r), "n1.000000");
    DropMemberForCacheTest(global, hp);
    // The new member may get the cell of the removed one or another; the answer has to be 2 either
    // way.
    setGlobal(hp, Number(2));
    ASSERT_TRUE(Variable_GetGlobalCached(&site, hp, &r));
    EXPECT_EQ(Show(&r), "n2.000000");
    // A global object made without capacity reads nothing, cache or not.
    const int32_t hint = global->capacityHint;
    // The site is filled and the member still exists, so only the check of the capacity can make
    // this read fail.
    global->capacityHint = 0;
    RValue none = Unset();
    EXPECT_FALSE(Variable_GetGlobalCached(&site, hp, &none));
    EXPECT_EQ(Show(&none), "unset");
    global->capacityHint = hint;
    reset(hp);
    Function_FreeTable();
}

// o.m += d through a cache (in place on a hit) leaves what the three
// uncached steps leave (the read, the addition, the write), errors included,
// for each content of the member, on a cold and on a warm cache.
TEST_F(VariableAccessTest, CachedCompoundAddOfAMemberMatchesTheThreeSteps) {
    enum class Member { OwnNumber, OwnBool, OwnString, Missing, Inherited };
    for (Member m : {Member::OwnNumber, Member::OwnBool, Member::OwnString, Member::Missing, Member::Inherited}) {
        SCOPED_TRACE(int(m));
        // Builds the same struct and prototype for each side, so that the uncached and the cached
        // course can change their own copies step by step.
        auto make = [&](QXObjectBase** proto) {
            QXObjectBase* o = NewStruct();
            *proto = NewStruct();
            o->prototype = *proto;
            RValue v = Number(5);
            if (m == Member::OwnBool) RValue_FromBool(&v, true);
            if (m == Member::OwnString) v = String("a");
            if (m == Member::Inherited) {
                Variable_SetOnObject(*proto, score, kArrayIndexWhole, &v);
            } else if (m != Member::Missing) {
                Variable_SetOnObject(o, score, kArrayIndexWhole, &v);
            }
            RValue_FreeIfCounted(&v);
            return o;
        };
        QXObjectBase *protoA = nullptr, *protoB = nullptr;
        QXObjectBase* a = make(&protoA);
        QXObjectBase* b = make(&protoB);
        MemberCache cache;
        // Round 0 starts with a cold cache and round 1 uses what it left. For an inherited member
        // the second round is also a new case, since the first write has given the struct an own
        // one.
        for (int round = 0; round < 2; ++round) {
            // Errors are suppressed, so the later steps run even after a failed one. The cached
            // form has to raise as many errors with the same last message.
            const auto full = Raised([&] {
                RValue v = Unset();
                Variable_GetOnObject(a, score, kArrayIndexWhole, &v, false, false);
                RValue_AddAssignReal(&v, 2);
                Variable_SetOnObject(a, score, kArrayIndexWhole, &v);
                RValue_FreeIfCounted(&v);
            });
            const auto cached = Raised([&] { Variable_AddRealOnObjectCached(&cache, b, score, 2); });
            EXPECT_EQ(full, cached) << "round " << round;
            RValue* ownA = a->FindVariableBySlot(score);
            RValue* ownB = b->FindVariableBySlot(score);
            ASSERT_EQ(ownA == nullptr, ownB == nullptr) << "round " << round;
            if (ownA != nullptr) {
                EXPECT_EQ(Show(ownA), Show(ownB)) << "round " << round;
            }
            // The prototypes are compared as well, so an addition that went into the inherited
            // member would show.
            RValue* inheritedA = protoA->FindVariableBySlot(score);
            RValue* inheritedB = protoB->FindVariableBySlot(score);
            ASSERT_EQ(inheritedA == nullptr, inheritedB == nullptr);
            if (inheritedA != nullptr) {
                EXPECT_EQ(Show(inheritedA), Show(inheritedB)) << "round " << round;
            }
        }
        if (m == Member::OwnNumber) {
            // 5 + 2 + 2 after two rounds.
            EXPECT_EQ(Show(b->FindVariableBySlot(score)), "n9.000000");
        }
    }
}

// A member's first write through a cache (a constructor's `self.m = v` on a
// fresh struct) leaves what the uncached write leaves: the member and its
// value, the string's count, the barrier's record (the struct is older than
// the struct it takes, so the write remembers it), and an accessor on the
// immediate prototype taking the write instead, whether the prototype's map
// is compact or of the usual form. The cache then answers for the member it
// made.
TEST_F(VariableAccessTest, FirstMemberWriteThroughACacheMatchesTheUncachedWrite) {
    enum class Proto { None, PlainMember, Accessor, ExpandedPlain, ExpandedAccessor };
    enum class Value { Number, String, Struct, NoStruct, Undefined, Array };
    // Made before the structs that will hold it. Those are given generation 2 below, so storing
    // this one is a reference from an older object to a younger one.
    QXObjectBase* young = NewStruct();
    for (Proto p : {Proto::None, Proto::PlainMember, Proto::Accessor, Proto::ExpandedPlain,
                    Proto::ExpandedAccessor}) {
        // ExpandedAccessor's accessor is the second write's (score): the
        // first write makes the struct's map, whose compact course the
        // second takes.
        const bool accessor = p == Proto::Accessor;
        for (Value k : {Value::Number, Value::String, Value::Struct, Value::NoStruct, Value::Undefined,
                        Value::Array}) {
            SCOPED_TRACE(std::to_string(int(p)) + "/" + std::to_string(int(k)));
            RValue v = Number(3);
            if (k == Value::String) v = String("fresh");
            if (k == Value::Struct) RValue_FromObject(&v, young);
            if (k == Value::NoStruct) RValue_FromObject(&v, nullptr);
            if (k == Value::Undefined) v = kUndefined;
            if (k == Value::Array) RValue_NewArrayLiteral(&v, nullptr, 0);
            QXObjectBase* proto = NewStruct();
            if (p == Proto::ExpandedPlain || p == Proto::ExpandedAccessor) {
                // Two members sharing a home bucket: the map leaves its compact form.
                const RValue one = Number(1);
                // The two slots are 8 apart, which gives them the same home bucket in a map of 8
                // buckets.
                Variable_SetOnObject(proto, 5007, kArrayIndexWhole, &one);
                Variable_SetOnObject(proto, 5015, kArrayIndexWhole, &one);
                ASSERT_FALSE(proto->members->IsCompact());
            }
            if (p == Proto::PlainMember || p == Proto::ExpandedPlain) {
                const RValue one = Number(1);
                Variable_SetOnObject(proto, hp, kArrayIndexWhole, &one);
            }
            if (accessor) proto->AddObjectBySlot(hp, Property_Create(nullptr, PropGetter, PropSetter), 0);
            if (p == Proto::ExpandedAccessor) {
                proto->AddObjectBySlot(score, Property_Create(nullptr, PropGetter, PropSetter), 0);
            }

            struct Outcome {
                // second receives the slots of the struct's members in map order, and flags the
                // struct's two remembered bits.
                std::string member, second, flags;
                int setterCalls;
                int64_t barriers;
                QXObjectBase* lastContainer;
                QXObjectBase* lastObject;
                int32_t roots;
            };
            auto write = [&](bool cached, MemberCache* cache) {
                QXObjectBase* o = NewStruct();
                o->prototype = proto;
                o->generation = 2;
                const int setterBefore = g_propSet.calls;
                const int64_t barriersBefore = g_GCWriteBarrierCount;
                // Cleared so that a write which calls no barrier leaves null here, and not the
                // pair from the run before.
                g_GCLastBarrierContainer = g_GCLastBarrierObject = nullptr;
                const RValue two = Number(2);
                if (cached) {
                    Variable_SetOnObjectCached(cache, o, hp, &v);
                    Variable_SetOnObjectCached(cache, o, score, &two);
                } else {
                    Variable_SetOnObject(o, hp, kArrayIndexWhole, &v);
                    Variable_SetOnObject(o, score, kArrayIndexWhole, &two);
                }
                const RValue* own = o->FindVariableBySlot(hp);
                std::string order;
                if (o->members != nullptr) {
                    for (const VariableMapEntry& e : *o->members) order += std::to_string(e.key) + ",";
                }
                // Each run writes to a struct of its own, so the containers cannot be compared as
                // they are. The struct just written is turned into null, and any other container
                // stands out.
                return std::make_pair(
                    Outcome{own != nullptr ? Show(own) : "none", order,
                            std::to_string(o->flags & (kObjectFlagRemembered | kObjectFlagRememberedOlder)),
                            g_propSet.calls - setterBefore, g_GCWriteBarrierCount - barriersBefore,
                            g_GCLastBarrierContainer == o ? nullptr : g_GCLastBarrierContainer, g_GCLastBarrierObject,
                            g_GCRootStack.depth},
                    o);
            };
            // Three readings of the count turn each run's effect into a difference: the cached run
            // has to add as many references as the uncached one.
            const int32_t countBefore = k == Value::String ? v.pRefString->refCount : 0;
            auto [full, a] = write(false, nullptr);
            const int32_t countAfterFull = k == Value::String ? v.pRefString->refCount : 0;
            MemberCache cache;
            auto [fast, b] = write(true, &cache);
            EXPECT_EQ(full.member, fast.member);
            EXPECT_EQ(full.second, fast.second);
            EXPECT_EQ(full.flags, fast.flags);
            EXPECT_EQ(full.setterCalls, fast.setterCalls);
            EXPECT_EQ(full.barriers, fast.barriers);
            EXPECT_EQ(full.lastContainer, fast.lastContainer) << "the barrier's container is the struct written";
            EXPECT_EQ(full.lastObject, fast.lastObject);
            EXPECT_EQ(fast.roots, 0);
            if (k == Value::String) {
                EXPECT_EQ(v.pRefString->refCount - countAfterFull, countAfterFull - countBefore);
            }
            if (p == Proto::ExpandedAccessor) {
                // The accessor sits under score, so the first write makes hp, and the second goes
                // to the setter and leaves no own member.
                ASSERT_NE(b->FindVariableBySlot(hp), nullptr);
                EXPECT_EQ(b->FindVariableBySlot(score), nullptr);
                EXPECT_EQ(fast.setterCalls, 1);
            } else if (!accessor) {
                ASSERT_NE(b->FindVariableBySlot(hp), nullptr);
                EXPECT_NE(full.member, "none");
                // The cache holds the cell it made: the next read of it hits.
                RValue r = Unset();
                Variable_GetOnObjectCached(&cache, b, score, &r);
                EXPECT_EQ(MemberCache_Probe(&cache, b, score), b->FindVariableBySlot(score));
                EXPECT_EQ(Show(&r), "n2.000000");
            } else {
                // The write of hp went to the setter, so there is no own member to show. The write
                // of score adds no setter call.
                EXPECT_EQ(full.member, "none");
                EXPECT_EQ(fast.setterCalls, 1);
            }
            (void)a;
            RValue_FreeIfCounted(&v);
        }
    }
}

// While a collection marks, a struct made during it that takes another struct
// in a new member (a constructor's write) queues that struct for
// marking, through the cache as without it; and a struct made before the
// collection, older than the one it takes, remembers it.
TEST_F(VariableAccessTest, NewMemberWriteOfAStructWhileMarkingQueuesItAsTheUncachedWrite) {
    QXObjectBase* child = NewStruct();
    // The test plays the start of a collection by setting the collector's globals by hand. They
    // are saved here and put back after each write.
    const uint32_t stamp = g_GCStamp;
    const int32_t state = g_GCState, beingMarked = g_GCGenerationBeingMarked, collected = g_GCGenerationCollected;
    const int32_t marks = g_GCMarkStack.count;
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older struct made before the collection" : "a struct made while marking");
        // Indexed by cached: entry 0 is the uncached write, entry 1 the cached one.
        QXObjectBase* made[2] = {nullptr, nullptr};
        int32_t queued[2] = {0, 0};
        uint32_t remembered[2] = {0, 0};
        for (const bool cached : {false, true}) {
            QXObjectBase* o = NewStruct();
            // A member first, as a constructor's earlier write or a recycled
            // struct's kept map: the write below then finds the compact map.
            const RValue one = Number(1);
            Variable_SetOnObject(o, score, kArrayIndexWhole, &one);
            if (older) o->generation = 2;
            // The collection starts: child was made before it.
            ++g_GCStamp;
            g_GCState = GC_STATE_MARKING;
            g_GCGenerationBeingMarked = 0;
            g_GCGenerationCollected = 0;
            // Carrying the stamp of the running collection, the struct counts as made during it.
            // The older struct keeps its earlier stamp.
            if (!older) o->creationStamp = g_GCStamp;
            const int32_t before = g_GCMarkStack.count;
            RValue v;
            RValue_FromObject(&v, child);
            MemberCache cache;
            if (cached) {
                Variable_SetOnObjectCached(&cache, o, hp, &v);
            } else {
                Variable_SetOnObject(o, hp, kArrayIndexWhole, &v);
            }
            queued[cached] = g_GCMarkStack.count - before;
            remembered[cached] = child->flags & kObjectFlagRemembered;
            made[cached] = o;
            // Undoes what the write did to the collector and to child. Otherwise the next pass
            // could find child queued or remembered already and do less than the first.
            g_GCMarkStack.count = marks;
            g_GCState = state;
            g_GCGenerationBeingMarked = beingMarked;
            g_GCGenerationCollected = collected;
            g_GCStamp = stamp;
            GC_RemoveFromRememberedSets(child);
            child->flags &= ~(kObjectFlagRemembered | kObjectFlagRememberedOlder | kObjectFlagQueued);
            ASSERT_NE(o->FindVariableBySlot(hp), nullptr);
            EXPECT_EQ(o->FindVariableBySlot(hp)->pObj, child);
        }
        // child is queued once in both situations; the remembered flag is what tells the older
        // struct from the one made while marking.
        EXPECT_EQ(queued[0], 1);
        EXPECT_EQ(queued[1], queued[0]);
        EXPECT_EQ(remembered[1], remembered[0]);
        EXPECT_EQ(remembered[0] != 0, older);
        for (QXObjectBase* o : made) o->generation = 0;
    }
}

// A constructor's writes through caches (one per member, last used on an
// earlier struct) leave what the uncached writes leave, on a fresh struct
// and on a recycled one whose emptied map was kept: the members in their map
// order with their values, the setter calls of a prototype's accessor, the
// barrier's calls and the root stack. Cases: members whose home buckets
// collide, a member written twice, a struct value, a non-extensible struct,
// a map that grows out of its block (entries and cells), and a cache that
// holds the prototype's cell of the member written (read through it first:
// the write makes an own member, the prototype's stays).
TEST_F(VariableAccessTest, ConstructorWritesThroughCachesMatchTheUncachedWrites) {
    struct Write {
        int32_t slot;
        int kind;  // 0 a number, 1 the young struct, 2 undefined, 3 a read (no write), 4 a string
    };
    const int32_t a = 5007, b = 5015, c = 5008;  // a and b share a home bucket in an 8-bucket map
    // The slots are bare numbers, picked for where they fall in the map. The growing case makes
    // nine different members, one more than 8 buckets can hold.
    const std::vector<std::pair<const char*, std::vector<Write>>> cases = {
        {"one", {{a, 0}}},
        {"colliding homes", {{a, 0}, {b, 2}}},
        {"written twice", {{a, 0}, {a, 1}, {c, 0}}},
        {"three members", {{c, 1}, {a, 0}, {b, 0}}},
        {"grows out of its block",
         {{c, 0}, {a, 1}, {5009, 0}, {5010, 2}, {5011, 0}, {5012, 1}, {5013, 0}, {5014, 0}, {b, 0}}},
        {"inherited cell cached", {{a, 3}, {a, 0}, {a, 3}, {b, 3}, {b, 1}, {c, 0}}},
        {"counted values", {{a, 4}, {c, 0}, {b, 4}, {a, 4}}},
        {"accessor's member first", {{b, 0}, {c, 1}, {a, 2}}},
    };
    QXObjectBase* young = NewStruct();
    for (bool recycled : {false, true}) {
        for (bool accessor : {false, true}) {
            for (bool sealed : {false, true}) {
                for (const auto& [name, writes] : cases) {
                    SCOPED_TRACE(std::string(name) + (recycled ? " recycled" : " fresh") +
                                 (accessor ? " accessor" : "") + (sealed ? " sealed" : ""));
                    QXObjectBase* proto = NewStruct();
                    if (accessor) proto->AddObjectBySlot(b, Property_Create(nullptr, PropGetter, PropSetter), 0);
                    {
                        // Written values are the slot's number, and here the prototype gets -1, so
                        // a read that shows -1 was answered by the prototype.
                        const RValue inherited = Number(-1);
                        Variable_SetOnObject(proto, a, kArrayIndexWhole, &inherited);
                    }
                    MemberCache caches[3];
                    // One cache each for a and b, and one for all other slots, so in the growing
                    // case the third cache meets a different slot from write to write.
                    auto cacheOf = [&](int32_t slot) { return &caches[slot == a ? 0 : slot == b ? 1 : 2]; };
                    auto run = [&](bool cached) {
                        QXObjectBase* o = NewStruct();
                        if (recycled) {
                            // A member first, so that there is a map to be kept when the struct is
                            // freed.
                            const RValue one = Number(1);
                            Variable_SetOnObject(o, c, kArrayIndexWhole, &one);
                            GC_FreeObject(o, true);
                            QXObjectBase* again = NewStruct();
                            EXPECT_EQ(again, o) << "the freed struct is reused";
                            EXPECT_TRUE(o->members != nullptr && o->members->count == 0) << "its map was kept";
                        }
                        o->prototype = proto;
                        o->generation = 1;
                        // Without this flag the struct is sealed, and the cached write of a
                        // missing member has to end as the uncached one does.
                        if (sealed) o->flags &= ~kObjectFlagExtensible;
                        const int setterBefore = g_propSet.calls;
                        const int64_t barriersBefore = g_GCWriteBarrierCount;
                        std::string out;
                        // A member keeps the cell its first write made (caches hold cells).
                        std::vector<std::pair<int32_t, const RValue*>> firstCells;
                        // Notes a slot's cell when it first appears and adds "moved" to the text
                        // if a later write finds another one. A write that made no member leaves
                        // nothing to note.
                        auto noteCell = [&](int32_t slot) {
                            const RValue* cell = o->FindVariableBySlot(slot);
                            for (const auto& [s, first] : firstCells) {
                                if (s == slot) {
                                    if (first != cell) out += "moved " + std::to_string(slot) + ";";
                                    return;
                                }
                            }
                            if (cell != nullptr) firstCells.emplace_back(slot, cell);
                        };
                        for (const Write& w : writes) {
                            if (w.kind == 3) {
                                RValue r = Unset();
                                if (cached) {
                                    Variable_GetOnObjectCached(cacheOf(w.slot), o, w.slot, &r);
                                } else {
                                    Variable_GetOnObject(o, w.slot, kArrayIndexWhole, &r, false, false);
                                }
                                out += "read " + Show(&r) + ";";
                                RValue_FreeIfCounted(&r);
                                continue;
                            }
                            RValue v = Number(double(w.slot));
                            if (w.kind == 1) RValue_FromObject(&v, young);
                            if (w.kind == 2) v = kUndefined;
                            if (w.kind == 4) v = String("spore");
                            if (cached) {
                                Variable_SetOnObjectCached(cacheOf(w.slot), o, w.slot, &v);
                            } else {
                                Variable_SetOnObject(o, w.slot, kArrayIndexWhole, &v);
                            }
                            // The local value still holds its reference here, so the count shows
                            // whether a member has taken one too.
                            if (w.kind == 4) {
                                out += "string refs " + std::to_string(v.pRefString->refCount) + ";";
                                RValue_FreeIfCounted(&v);
                            }
                            noteCell(w.slot);
                        }
                        if (o->members != nullptr) {
                            for (const VariableMapEntry& e : *o->members) {
                                out += std::to_string(e.key) + "=" + Show(e.value) + ";";
                            }
                        }
                        out += " prototype's " + Show(proto->FindVariableBySlot(a));
                        out += " setter " + std::to_string(g_propSet.calls - setterBefore);
                        out += " barriers " + std::to_string(g_GCWriteBarrierCount - barriersBefore);
                        out += " roots " + std::to_string(g_GCRootStack.depth);
                        out += " remembered " + std::to_string(o->flags & kObjectFlagRemembered);
                        return out;
                    };
                    // The caches last met another struct, as in a run of constructor calls.
                    {
                        // This struct keeps the prototype that NewStruct gave it and takes a zero
                        // for each step, reads included, so the caches come from an object with
                        // other cells and another prototype.
                        QXObjectBase* earlier = NewStruct();
                        for (const Write& w : writes) {
                            const RValue zero = Number(0);
                            Variable_SetOnObjectCached(cacheOf(w.slot), earlier, w.slot, &zero);
                        }
                    }
                    // The uncached run leaves the caches alone, so the cached run starts with what
                    // the earlier struct put into them.
                    const std::string full = run(false);
                    const std::string fast = run(true);
                    EXPECT_EQ(fast, full);
                }
            }
        }
    }
}

}  // namespace
