// The builtin function table: registration, growth, duplicate names, lookup
// by name, rebinding, row reads and freeing.
#include "runner/Function/Function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "support/Values.h"

namespace {

// Exercises the global table that maps builtin names to routines, through its Function_ calls and
// the g_BuiltinFunction globals. The fixture empties the table around each test, so the first
// Function_Add gets index 0 and tests can state indices outright. The empty routines are never
// called; their addresses are just distinct values to compare. Rows are read back by index with
// GetInfo and by name with Find.
void RoutineA(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void RoutineB(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void RoutineC(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}


class FunctionTest : public testing::Test {
protected:
    // The table outlives a test, so it is emptied on both sides: leftover rows would shift the
    // indices the next test expects.
    void SetUp() override { Function_FreeTable(); }
    void TearDown() override { Function_FreeTable(); }

    // Row fields through Function_GetInfo.
    struct Info {
        // No test registers these start values, so an unchanged field shows that Function_GetInfo
        // wrote nothing.
        const char* name = "<untouched>";
        BuiltinScriptFn function = nullptr;
        int32_t argumentCount = -99;
    };
    static Info GetInfo(int32_t index) {
        Info info;
        Function_GetInfo(index, &info.name, &info.function, &info.argumentCount);
        return info;
    }
    // Starts from 12345 so that a miss must write kFunctionIndexNone itself; the check ties the
    // returned flag to that value on each lookup.
    static int32_t Find(const char* name) {
        int32_t index = 12345;
        const bool found = Function_Find(name, &index);
        EXPECT_EQ(found, index != kFunctionIndexNone) << (name ? name : "null");
        return index;
    }
};

TEST_F(FunctionTest, GrowsByFiveHundredRowsAndKeepsEveryIndex) {
    // Names must outlive the table: rows keep the caller's text.
    std::vector<std::string> names;
    // The list is complete before the first Function_Add, because a growing vector may move its
    // strings and leave the pointers held by the rows dangling.
    for (int k = 0; k < 501; ++k) names.push_back("builtin_" + std::to_string(k));
    const BuiltinScriptFn routines[3] = {RoutineA, RoutineB, RoutineC};

    for (int k = 0; k < 500; ++k) Function_Add(names[k].c_str(), routines[k % 3], k, 0);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 500);
    // Rows 0 to 499 fill the first block exactly; this one, with RoutineC since 500 % 3 is 2,
    // forces the step to 1000.
    Function_Add(names[500].c_str(), routines[500 % 3], 500, 1);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 1000);
    EXPECT_EQ(g_BuiltinFunctionCount, 501);

    for (int k = 0; k < 501; ++k) {
        ASSERT_EQ(Find(names[k].c_str()), k);
        const Info info = GetInfo(k);
        // Compares addresses, not text: the row holds the caller's own pointer.
        EXPECT_EQ(info.name, names[k].c_str());
        EXPECT_EQ(info.function, routines[k % 3]);
        EXPECT_EQ(info.argumentCount, k);
    }
}

TEST_F(FunctionTest, DuplicateNameRaisesOnceAndTheLaterRowWins) {
    Errors errors;
    Function_Add("draw_thing", RoutineA, 1, 0);
    Function_Add("other", RoutineC, 0, 0);
    Function_Add("draw_thing", RoutineB, 2, 0);
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last(), "Function_Add being called twice for the same function name draw_thing");
    EXPECT_EQ(g_BuiltinFunctionCount, 3);
    EXPECT_EQ(Find("draw_thing"), 2);
    EXPECT_EQ(GetInfo(0).function, RoutineA) << "the first row stays reachable by index";
    EXPECT_EQ(GetInfo(0).argumentCount, 1);

    // Rebinding follows the name, so only the later row changes.
    Function_Replace("draw_thing", RoutineC);
    EXPECT_EQ(GetInfo(2).function, RoutineC);
    EXPECT_EQ(GetInfo(2).argumentCount, 2);
    EXPECT_EQ(GetInfo(0).function, RoutineA);
    EXPECT_EQ(errors.Count(), 1);
}

TEST_F(FunctionTest, FindResolvesOnlyExactRegisteredNames) {
    Function_Add("vertex_position", RoutineA, 3, 0);
    EXPECT_EQ(Find("vertex_position"), 0);
    const char* misses[] = {nullptr, "", "Vertex_position", "vertex_positio", "vertex_position "};
    for (const char* name : misses) EXPECT_EQ(Find(name), kFunctionIndexNone) << (name ? name : "null");
}

TEST_F(FunctionTest, NameMapKeepsItsOwnCopyOfTheName) {
    char name[] = "temporary_name";
    Function_Add(name, RoutineA, 0, 0);
    // Both texts have 14 characters, so the copy fits the array with its terminator. The row still
    // points at this array, which is why only lookups by name are checked.
    std::strcpy(name, "something_else");
    EXPECT_EQ(Find("temporary_name"), 0);
    EXPECT_EQ(Find("something_else"), kFunctionIndexNone);
}

TEST_F(FunctionTest, ReplaceRebindsOnlyTheRoutine) {
    Function_Add("ds_grid_get", RoutineA, 3, 0);
    Errors errors;
    Function_Replace("ds_grid_get", RoutineB);
    const Info info = GetInfo(0);
    EXPECT_EQ(info.function, RoutineB);
    EXPECT_STREQ(info.name, "ds_grid_get");
    EXPECT_EQ(info.argumentCount, 3);
    EXPECT_EQ(Find("ds_grid_get"), 0);

    // A name without a row, or a null one, is ignored: row 0 keeps RoutineB, no row is added and
    // no error is raised.
    Function_Replace("not_registered", RoutineC);
    Function_Replace(nullptr, RoutineC);
    EXPECT_EQ(GetInfo(0).function, RoutineB);
    EXPECT_EQ(g_BuiltinFunctionCount, 1);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(FunctionTest, GetInfoOutsideTheTableLeavesOutputsAlone) {
    Function_Add("only", RoutineA, 1, 0);
    // With one row, -1 is just below the range and 1 just past it; the larger values lie beyond
    // the capacity as well.
    for (int32_t index : {-1, 1, 100000, 500001}) {
        const Info info = GetInfo(index);
        EXPECT_STREQ(info.name, "<untouched>") << index;
        EXPECT_EQ(info.function, nullptr) << index;
        EXPECT_EQ(info.argumentCount, -99) << index;
    }
}

TEST_F(FunctionTest, FreedTableRegistersAFreshPassWithoutDuplicates) {
    Function_Add("game_end", RoutineA, 0, 0);
    Function_Add("game_restart", RoutineB, 0, 0);
    Function_FreeTable();
    EXPECT_EQ(g_BuiltinFunctionCount, 0);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 0);
    EXPECT_EQ(g_BuiltinFunctions, nullptr);
    EXPECT_EQ(Find("game_end"), kFunctionIndexNone);

    // A restarted pass registers the same names again, possibly in another
    // order: no duplicate is reported and the new indices hold.
    Errors errors;
    Function_Add("game_restart", RoutineB, 0, 0);
    Function_Add("game_end", RoutineA, 0, 0);
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(Find("game_restart"), 0);
    EXPECT_EQ(Find("game_end"), 1);
}

}  // namespace
