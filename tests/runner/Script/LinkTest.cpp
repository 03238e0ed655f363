// Binding the fixture game's records: function records, variable records and
// script rows, and tables that the descriptor sized too small.
#include <set>

#include "tests/runner/Script/ScriptTestSupport.h"

namespace {

using LinkTest = LinkedGameTest;

TEST_F(LinkTest, FunctionRecordsGetBuiltinRowsScriptIndicesOrMinusOne) {
    int32_t twice = -1, fail = -1;
    ASSERT_TRUE(Function_Find("fixture_twice", &twice));
    ASSERT_TRUE(Function_Find("fixture_fail", &fail));
    EXPECT_EQ(g_FUNC_fixture_twice.index, twice);
    EXPECT_EQ(g_FUNC_fixture_fail.index, fail);
    EXPECT_EQ(g_FUNC_no_such_function.index, -1);
    // Script entry 3 of the chunk, not its row 3.
    EXPECT_EQ(g_FUNC_vnl_Script_fixture_inner.index, 100000 + 3);
}

TEST_F(LinkTest, ScriptRowRecordsTakeTheScriptIndexOrKeepTheirPreset) {
    const struct {
        FixtureRow row;
        int32_t expected;
    } cases[] = {
        {kRowAdd, 100000 + 0},
        {kRowOuter, 100000 + 1},
        {kRowInner, 100000 + 3},
        {kRowGreet, 100000 + 4},
        {kRowCatch, 100000 + 5},
        // No script of the chunk has these names: the compiler's preset stays.
        {kRowGlobalScript, 100000 + kRowGlobalScript},
        {kRowCreate, 100000 + kRowCreate},
    };
    for (const auto& c : cases) EXPECT_EQ(g_FixtureRowRecords[c.row]->index, c.expected) << "row " << c.row;
}

TEST_F(LinkTest, VariableRecordsGetDeclaredSlotsBuiltinRowsAndSharedSlots) {
    EXPECT_EQ(g_VAR_gold.slot, 100000);
    EXPECT_EQ(g_VAR_stamina.slot, 100001);
    EXPECT_EQ(g_VAR_best.slot, 100002);
    EXPECT_EQ(g_VAR_x.slot, 0);
    EXPECT_EQ(g_VAR_infinity.slot, Variable_BuiltIn_Find("infinity"));
    EXPECT_LT(g_VAR_infinity.slot, 100000);
    EXPECT_GE(g_VAR_hp.slot, 100000);
    EXPECT_EQ(g_VAR_hp_again.slot, g_VAR_hp.slot);
    EXPECT_EQ(Variable_GetGlobalNameCount(), 3);
    // Names read back by slot.
    EXPECT_STREQ(Variable_GetName(g_VAR_gold.slot), "gold");
    EXPECT_STREQ(Variable_GetName(g_VAR_hp.slot), "hp");
}

TEST_F(LinkTest, AFixedSlotKeepsItsNumberAndNamesIt) {
    EXPECT_EQ(g_VAR_fixed_member.slot, kFixtureFixedSlot);
    EXPECT_STREQ(Variable_GetName(kFixtureFixedSlot), "fixed_member");
    EXPECT_EQ(Variable_FindSlot("fixed_member"), kFixtureFixedSlot);
    // Names the game did not know get slots past it.
    EXPECT_GT(Variable_FindOrAddSlot("made_at_run_time"), kFixtureFixedSlot);
}

TEST_F(LinkTest, TheLookupIsLoggedWithItsCounts) {
    EXPECT_NE(bindLog.find("QXC lookup took "), std::string::npos) << bindLog;
    EXPECT_NE(bindLog.find(" ms with 7 userfuncs 4 patched funcs 8 vars\n"), std::string::npos) << bindLog;
}

TEST_F(LinkTest, ReleaseGivesTheCallStackBackToTheRunner) {
    EXPECT_EQ(g_ppCallStackHead, &g_FixtureCallStackHead);
    QXC_Release();
    EXPECT_EQ(g_ppCallStackHead, &g_RunnerCallStackHead);
    EXPECT_EQ(QXC_ScriptRowCount(), 0);
}

// Every slot the binding handed out, and a batch of slots handed out at run
// time afterwards, are pairwise distinct.
void ExpectRunTimeSlotsAreFresh() {
    const QXCVariableRef* bound[] = {&g_VAR_gold, &g_VAR_stamina, &g_VAR_best, &g_VAR_hp, &g_VAR_fixed_member};
    std::set<int32_t> slots;
    for (const QXCVariableRef* r : bound) slots.insert(r->slot);
    EXPECT_EQ(slots.size(), 5u);
    for (int i = 0; i < 40; ++i) {
        const int32_t slot = Variable_FindOrAddSlot(("runtime_" + std::to_string(i)).c_str());
        EXPECT_TRUE(slots.insert(slot).second) << "slot " << slot << " handed out twice";
    }
    for (const QXCVariableRef* r : bound) EXPECT_STREQ(Variable_GetName(r->slot), r->name);
}

// Counts far below what the records need: the tables grow instead of
// overflowing, and run-time slots never take a bound one.
class LinkSmallCountsTest : public LinkedGameTest {
    void Adjust(QXCDescriptor* d) override {
        d->declaredVariableCount = 1;
        d->variableSlotCount = 1;
    }
};

TEST_F(LinkSmallCountsTest, TablesGrowAndRunTimeSlotsStayFresh) {
    EXPECT_EQ(g_VAR_gold.slot, 100000);
    // stamina and best were bound as further names, each its own slot.
    EXPECT_GE(g_VAR_stamina.slot, 100000);
    EXPECT_NE(g_VAR_stamina.slot, g_VAR_best.slot);
    EXPECT_EQ(g_VAR_hp_again.slot, g_VAR_hp.slot);
    EXPECT_EQ(g_VAR_fixed_member.slot, kFixtureFixedSlot);
    ExpectRunTimeSlotsAreFresh();
}

// A declared count larger than the record table: binding stops at its end.
class LinkLargeDeclaredCountTest : public LinkedGameTest {
    void Adjust(QXCDescriptor* d) override { d->declaredVariableCount = 1000; }
};

TEST_F(LinkLargeDeclaredCountTest, StopsAtTheEndOfTheRecords) {
    EXPECT_EQ(Variable_GetGlobalNameCount(), kFixtureVariableCount);
    EXPECT_EQ(g_VAR_x.slot, 0);
    ExpectRunTimeSlotsAreFresh();
}

TEST_F(LinkTest, FindFunctionPrefersScriptsToBuiltinsOfTheSameName) {
    Function_Add("vnl_Script_fixture_add", F_FixtureFail, 0, 0);
    int32_t index = -1;
    EXPECT_TRUE(Function_Find("vnl_Script_fixture_add", &index));
    EXPECT_EQ(index, 100000);
    index = -1;
    EXPECT_TRUE(QXC_FindFunction("vnl_Script_fixture_add", &index));
    EXPECT_EQ(index, 100000);
    EXPECT_FALSE(QXC_FindFunction("", &index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(QXC_FindFunction(nullptr, &index));
}

}  // namespace
