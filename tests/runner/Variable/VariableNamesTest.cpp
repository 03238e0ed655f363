#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/VariableNames.h"

namespace {

// Every test starts from registered builtins and empty name tables.
class VariableNamesTest : public testing::Test {
protected:
    void SetUp() override {
        Variable_BuiltIn_Init();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        g_VariableFormat15 = true;
    }
    void TearDown() override {
        g_VariableFormat15 = true;
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
    }
};

TEST_F(VariableNamesTest, FindOrAddNumbersNewNamesFrom100000AndIsIdempotent) {
    EXPECT_EQ(Variable_FindOrAddSlot("alpha"), 100000);
    EXPECT_EQ(Variable_FindOrAddSlot("beta"), 100001);
    EXPECT_EQ(Variable_FindOrAddSlot("alpha"), 100000);
    // A builtin name gives its row and takes no slot.
    EXPECT_EQ(Variable_FindOrAddSlot("x"), Variable_BuiltIn_Find("x"));
    EXPECT_EQ(Variable_FindOrAddSlot("gamma"), 100002);

    EXPECT_EQ(Variable_FindUserSlot("beta"), 100001);
    EXPECT_STREQ(Variable_GetName(100000), "alpha");
    EXPECT_STREQ(Variable_GetName(100002), "gamma");
    EXPECT_EQ(Variable_FindOrAddSlot(nullptr), -1);
}

TEST_F(VariableNamesTest, LookupsOfUnknownNamesAddNothing) {
    Variable_FindOrAddSlot("known");
    EXPECT_EQ(Variable_FindSlot("unknown"), -1);
    EXPECT_EQ(Variable_FindUserSlot("unknown"), -1);
    EXPECT_EQ(Variable_FindSlotForScope("unknown", 0), -1);
    // Builtins answer through FindSlot only.
    EXPECT_EQ(Variable_FindSlot("x"), 0);
    EXPECT_EQ(Variable_FindUserSlot("x"), -1);
    EXPECT_EQ(Variable_FindSlot("known"), 100000);
    // None of the lookups took a slot.
    EXPECT_EQ(Variable_FindOrAddSlot("unknown"), 100001);
}

TEST_F(VariableNamesTest, FindSlotForScopeConsultsTheMapOnlyForScopeKinds0124) {
    Variable_FindOrAddSlot("member");
    struct Case {
        const char* name;
        int32_t scope;
        int32_t expected;
    };
    const Case cases[] = {
        {"member", 0, 100000}, {"member", 1, 100000}, {"member", 2, 100000}, {"member", 4, 100000},
        {"member", 3, -1},     {"member", 5, -1},     {"x", 3, 0},           {"room_speed", 7, 139},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Variable_FindSlotForScope(c.name, c.scope), c.expected) << c.name << " scope " << c.scope;
    }
}

TEST_F(VariableNamesTest, GetNameOfSlotsWithoutName) {
    EXPECT_STREQ(Variable_GetName(0), "x");
    EXPECT_STREQ(Variable_GetName(99999), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(100000), "<unknown variable>");
    Variable_FindOrAddSlot("only");
    EXPECT_STREQ(Variable_GetName(100001), "<unknown variable>");
}

TEST_F(VariableNamesTest, NameListsGrowPastTheirInitialCapacity) {
    // Capacity 2 for the run-time path and the load-time binding alike.
    Variable_Init(0, 2);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("grown_" + std::to_string(i));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Variable_BindName(names[i].c_str()), 100000 + i);
    for (int i = 20; i < 40; ++i) EXPECT_EQ(Variable_FindOrAddSlot(names[i].c_str()), 100000 + i);
    for (int i = 0; i < 40; ++i) {
        EXPECT_STREQ(Variable_GetName(100000 + i), names[i].c_str());
        EXPECT_EQ(Variable_FindUserSlot(names[i].c_str()), 100000 + i);
    }
}

TEST_F(VariableNamesTest, BindNameOfDeclaredGlobalsAndBuiltins) {
    // The declared-variable binding: each name is bound, then listed as a
    // global. A name declared twice keeps its first slot, a builtin name its
    // row (never the slot of its list position, which g_lives holds).
    Variable_Init(6, 6);
    const char* declared[] = {"g_score", "x", "g_lives", "g_score", "x"};
    const int32_t expected[] = {100000, 0, 100001, 100000, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Variable_BindName(declared[i]), expected[i]) << declared[i] << " at " << i;
        Variable_AddGlobalName(declared[i]);
    }
    EXPECT_EQ(Variable_GetGlobalNameCount(), 5);
    EXPECT_EQ(Variable_FindOrAddSlot("g_lives"), 100001);
    EXPECT_EQ(Variable_FindOrAddSlot("later"), 100002);
}

TEST_F(VariableNamesTest, RegisteredSlotIsNamedAndNeverHandedOutAgain) {
    Variable_RegisterName("placed", 100005);
    EXPECT_EQ(Variable_FindUserSlot("placed"), 100005);
    EXPECT_STREQ(Variable_GetName(100005), "placed");
    EXPECT_GT(Variable_FindOrAddSlot("after"), 100005);
    // Registering again moves the name.
    Variable_RegisterName("placed", 100007);
    EXPECT_EQ(Variable_FindSlot("placed"), 100007);
}

TEST_F(VariableNamesTest, FindOrAddSlotNameNamesSlotsInTheSlotNameTable) {
    EXPECT_EQ(Variable_FindOrAddSlotName("view_camera"), Variable_BuiltIn_Find("view_camera"));
    EXPECT_EQ(Variable_FindOrAddSlotName("first"), 100000);
    EXPECT_EQ(Variable_FindOrAddSlotName("second"), 100001);
    EXPECT_EQ(Variable_FindOrAddSlotName("first"), 100000);

    g_VariableFormat15 = false;
    EXPECT_STREQ(Variable_GetName(100001), "second");
    EXPECT_STREQ(Variable_GetName(100002), "<unknown variable>");
    g_VariableFormat15 = true;
    EXPECT_STREQ(Variable_GetName(100001), "second");
}

TEST_F(VariableNamesTest, SlotNamesAreFoundByTheirFirstEntryAfterRenamesAndResets) {
    const auto name = [](int i) { return "n" + std::to_string(i); };
    for (int i = 0; i < 300; ++i) EXPECT_EQ(Variable_FindOrAddSlotName(name(i).c_str()), 100000 + i);
    for (int i = 299; i >= 0; --i) EXPECT_EQ(Variable_FindOrAddSlotName(name(i).c_str()), 100000 + i);

    // Entries renamed in place: a renamed-away name is added anew, a name
    // held twice is found at its first entry.
    Variable_BindFixedSlot("renamed", 100007);
    Variable_BindFixedSlot("n3", 100011);
    EXPECT_EQ(Variable_FindOrAddSlotName("renamed"), 100007);
    EXPECT_EQ(Variable_FindOrAddSlotName("n3"), 100003);
    EXPECT_EQ(Variable_FindOrAddSlotName("n11"), 100300);
    EXPECT_EQ(Variable_FindOrAddSlotName("n7"), 100301);
    EXPECT_EQ(Variable_FindOrAddSlotName("n7"), 100301);

    // A reset table holds none of its names; new ones go past every slot
    // handed out.
    Variable_InitSlotNames(4);
    EXPECT_EQ(Variable_FindOrAddSlotName("n5"), 100302);
    EXPECT_EQ(Variable_FindOrAddSlotName("renamed"), 100303);
    EXPECT_EQ(Variable_FindOrAddSlotName("n5"), 100302);
}

TEST_F(VariableNamesTest, OldFormatSlotsAreFoundByTextAndNotReusedAtRunTime) {
    // Older game files bind every name through the slot-name table; run-time
    // names must not take those slots, and a bound name keeps its slot when
    // a builtin looks it up by text.
    const int32_t a = Variable_FindOrAddSlotName("bound_a");
    const int32_t b = Variable_FindOrAddSlotName("bound_b");
    EXPECT_EQ(Variable_FindOrAddSlot("bound_b"), b);
    const int32_t fresh = Variable_FindOrAddSlot("runtime_name");
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_STREQ(Variable_GetName(fresh), "runtime_name");
}

TEST_F(VariableNamesTest, CompiledGameBindingWithTooSmallCountsKeepsEverySlotDistinct) {
    // The compiled game's binding, with a descriptor announcing 1 declared
    // variable and 1 slot while it declares 3, fixes one slot far out and
    // uses two undeclared member names.
    Variable_Init(1, 1);
    const char* declared[] = {"d0", "d1", "d2"};
    std::vector<int32_t> declaredSlots;
    for (const char* name : declared) {
        declaredSlots.push_back(Variable_BindName(name));
        Variable_AddGlobalName(name);
    }
    EXPECT_EQ(declaredSlots, (std::vector<int32_t>{100000, 100001, 100002}));

    Variable_InitSlotNames(1);
    for (int i = 0; i < 3; ++i) Variable_BindFixedSlot(declared[i], declaredSlots[i]);
    Variable_BindFixedSlot("fixed", 100009);
    const int32_t member = Variable_FindOrAddSlotName("member");
    const int32_t other = Variable_FindOrAddSlotName("other_member");
    const int32_t again = Variable_FindOrAddSlotName("d1");
    EXPECT_EQ(again, 100001);

    // Run time: names by text find their load-time slots, new names get new ones.
    EXPECT_EQ(Variable_FindOrAddSlot("member"), member);
    EXPECT_EQ(Variable_FindOrAddSlot("fixed"), 100009);
    const int32_t fresh1 = Variable_FindOrAddSlot("json_key");
    const int32_t fresh2 = Variable_FindOrAddSlot("another_key");

    const std::vector<int32_t> all = {100000, 100001, 100002, 100009, member, other, fresh1, fresh2};
    EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()).size(), all.size());
    for (int32_t slot : all) EXPECT_GE(slot, 100000);

    EXPECT_STREQ(Variable_GetName(100002), "d2");
    EXPECT_STREQ(Variable_GetName(100009), "fixed");
    EXPECT_STREQ(Variable_GetName(member), "member");
    EXPECT_STREQ(Variable_GetName(fresh2), "another_key");
    EXPECT_STREQ(Variable_GetName(100005), "<unknown variable>");  // skipped by the fixed slot
    g_VariableFormat15 = false;
    EXPECT_STREQ(Variable_GetName(100009), "fixed");
    EXPECT_STREQ(Variable_GetName(other), "other_member");
}

TEST_F(VariableNamesTest, InitForgetsNames) {
    Variable_FindOrAddSlot("forgotten");
    Variable_BindName("bound");
    Variable_AddGlobalName("bound");
    Variable_Init(0, 0);
    EXPECT_EQ(Variable_FindUserSlot("forgotten"), -1);
    EXPECT_EQ(Variable_GetGlobalNameCount(), 0);
    EXPECT_EQ(Variable_FindOrAddSlot("first_again"), 100000);
}

}  // namespace
