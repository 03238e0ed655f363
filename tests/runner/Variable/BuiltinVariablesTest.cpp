#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/BuiltinVariables.h"

namespace {

class BuiltinVariablesTest : public testing::Test {
protected:
    void SetUp() override { Variable_BuiltIn_Init(); }
    void TearDown() override { Variable_BuiltIn_Init(); }
};

TEST_F(BuiltinVariablesTest, RowsAreRegisteredInTheirFixedOrder) {
    EXPECT_EQ(g_InstanceBuiltinCount, 93);
    EXPECT_EQ(g_BuiltinVariableCount, 208);
    struct Row {
        const char* name;
        int32_t row;
        bool writable;
    };
    const Row rows[] = {
        {"x", 0, true},
        {"y", 1, true},
        {"in_collision_tree", 13, false},
        {"alarm", 16, true},
        {"bbox_left", 23, false},
        {"path_index", 42, false},
        {"timeline_index", 49, true},
        {"phy_rotation", 57, true},
        {"phy_mass", 70, false},
        {"webgl_enabled", 87, false},
        {"layer", 88, true},
        {"drawn_by_sequence", 92, true},
        {"argument_relative", 93, false},
        {"argument", 94, true},
        {"argument0", 95, true},
        {"argument15", 110, true},
        {"argument_count", 111, false},
        {"infinity", 117, false},
        {"transition_steps", 122, true},
        {"room_speed", 139, true},
        {"view_current", 142, false},
        {"view_camera", 159, true},
        {"mouse_x", 160, false},
        {"keyboard_string", 167, true},
        {"current_time", 177, false},
        {"error_last", 190, true},
        {"audio_bus_main", 193, false},
        {"os_type", 194, false},
        {"rollback_current_frame", 200, false},
        {"wallpaper_subscription_data", 207, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Variable_BuiltIn_Find(r.name), r.row) << r.name;
        EXPECT_STREQ(Variable_BuiltIn_GetName(r.row), r.name);
        EXPECT_EQ(g_BuiltinVariables[r.row].writable, r.writable ? 1 : 0) << r.name;
        EXPECT_EQ(g_BuiltinVariables[r.row].setter != nullptr, r.writable) << r.name;
        EXPECT_NE(g_BuiltinVariables[r.row].getter, nullptr) << r.name;
    }
}

TEST_F(BuiltinVariablesTest, EveryRowNameFindsItsOwnRow) {
    // A name registered twice would leave its first row unreachable.
    for (int32_t row = 0; row < g_BuiltinVariableCount; ++row) {
        EXPECT_EQ(Variable_BuiltIn_Find(Variable_BuiltIn_GetName(row)), row) << Variable_BuiltIn_GetName(row);
    }
}

TEST_F(BuiltinVariablesTest, UnknownNamesAndRowsAreRefused) {
    EXPECT_EQ(Variable_BuiltIn_Find("no_such_variable"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find(""), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(g_BuiltinVariableCount), "<unknown built-in variable>");

    for (int32_t row : {-1, g_BuiltinVariableCount, kBuiltinVariableMax}) {
        RValue result;
        RValue_FromReal(&result, 7.0);
        EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, row, kBuiltinVariableNoIndex, &result)) << row;
        EXPECT_EQ(RValue_Kind(&result), VALUE_UNSET) << row;
        EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, row, kBuiltinVariableNoIndex, &result)) << row;
    }
    // A read-only row has no setter to reach.
    RValue value;
    RValue_FromReal(&value, 1.0);
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, Variable_BuiltIn_Find("argument_count"), 0, &value));
}

TEST_F(BuiltinVariablesTest, ConstantRowsReadTheirValues) {
    auto read = [](const char* name) {
        RValue r;
        RValue_FromReal(&r, 42.0);
        EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(name), kBuiltinVariableNoIndex, &r)) << name;
        return r;
    };
    RValue v = read("pointer_invalid");
    EXPECT_EQ(RValue_Kind(&v), VALUE_PTR);
    EXPECT_EQ(v.v64, -1);
    v = read("pointer_null");
    EXPECT_EQ(RValue_Kind(&v), VALUE_PTR);
    EXPECT_EQ(v.v64, 0);
    v = read("undefined");
    EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED);
    v = read("NaN");
    EXPECT_EQ(RValue_Kind(&v), VALUE_NUMBER);
    EXPECT_TRUE(std::isnan(v.val));
    v = read("infinity");
    EXPECT_TRUE(std::isinf(v.val) && v.val > 0);
    v = read("webgl_enabled");
    EXPECT_EQ(v.val, 1.0);

    // transition_steps ignores writes.
    RValue five;
    RValue_FromReal(&five, 5.0);
    EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Variable_BuiltIn_Find("transition_steps"), kBuiltinVariableNoIndex, &five));
    v = read("transition_steps");
    EXPECT_EQ(RValue_Kind(&v), VALUE_NUMBER);
    EXPECT_EQ(v.val, 0.0);
}

TEST_F(BuiltinVariablesTest, CurrentTimeIsWholeMillisecondsOfTheClock) {
    Timing_SetClockOverride([]() -> int64_t { return 123456789; });
    RValue r;
    const bool ok = Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find("current_time"), kBuiltinVariableNoIndex, &r);
    Timing_SetClockOverride(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER);
    EXPECT_EQ(r.val, 123456.0);
}

std::vector<std::string>* g_Lines = nullptr;
void CaptureLine(const char* text) {
    if (g_Lines != nullptr) g_Lines->push_back(text);
}

TEST_F(BuiltinVariablesTest, TheRowAfterTheLastIsRefusedWithAnInternalError) {
    // The name map keys by the registrar's text: keep the names alive.
    static std::deque<std::string> names;
    names.clear();
    std::vector<std::string> lines;
    g_Lines = &lines;
    const ConsoleLogHookFn previousHook = g_ConsoleLogHook;
    g_ConsoleLogHook = CaptureLine;
    while (g_BuiltinVariableCount < kBuiltinVariableMax) {
        names.push_back("extra_" + std::to_string(g_BuiltinVariableCount));
        Variable_BuiltIn_Add(names.back().c_str(), nullptr, nullptr, 0);
    }
    EXPECT_TRUE(lines.empty());
    Variable_BuiltIn_Add("one_too_many", nullptr, nullptr, 0);
    g_ConsoleLogHook = previousHook;
    g_Lines = nullptr;

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "INTERNAL ERROR: Adding too many variables\n");
    EXPECT_EQ(g_BuiltinVariableCount, kBuiltinVariableMax);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("extra_499"), 499);
    EXPECT_STREQ(Variable_BuiltIn_GetName(499), "extra_499");
}

}  // namespace
