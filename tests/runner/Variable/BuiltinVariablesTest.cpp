/*
 * Checks the table that maps built-in variable names to numbered rows with a getter, an optional
 * setter and a writable flag. Most tests look a name up with Variable_BuiltIn_Find and pass the
 * row to Variable_BuiltIn_Get or Variable_BuiltIn_Set with a null self, often through the small
 * helpers AccessRow, ReadRow and WriteRow. The rows read process-wide state such as the current
 * arguments, the clocks, the general header and the console hook, so a test that changes such
 * state puts it back before it ends. Errors are observed through the raise counter and the last
 * message while g_ErrorsSuppressed is set.
 */
#include <gtest/gtest.h>

#include "runner/Function/Function_Date.h"

#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Runner/General.h"
#include "runner/StartUp.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Win32/Win32_Support.h"

namespace {

class BuiltinVariablesTest : public testing::Test {
protected:
    void SetUp() override { Variable_BuiltIn_Init(); }
    // The last test leaves the table full of extra_ rows that have no getter. Building it again
    // here, and not just in SetUp, keeps those rows away from whatever runs next in the process.
    void TearDown() override { Variable_BuiltIn_Init(); }
};

TEST_F(BuiltinVariablesTest, RowsAreRegisteredInTheirFixedOrder) {
    // The instance rows take 0 to 92 and the global rows 93 to 207. That makes drawn_by_sequence
    // the last instance row and argument_relative the first global one, and both sides of the
    // border are in the sample below.
    EXPECT_EQ(g_InstanceBuiltinCount, 93);
    EXPECT_EQ(g_BuiltinVariableCount, 208);
    struct Row {
        const char* name;
        int32_t row;
        bool writable;
    };
    // Inserting or removing a row shifts the rows after it, so samples spread over the table, with
    // its first and last row, are enough to notice a change of order.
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
        // The flag and the setter are stored separately and must agree: a writable row has a
        // setter, a read-only row has a null one.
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
    // Names are case-sensitive: "x" is row 0, while "X" is unknown.
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find(""), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(g_BuiltinVariableCount), "<unknown built-in variable>");

    // The rows tried are one below the first, one past the last registered (208), and the capacity
    // of the table.
    for (int32_t row : {-1, g_BuiltinVariableCount, kBuiltinVariableMax}) {
        RValue result;
        // Starts as a number so that the check for VALUE_UNSET proves that a refused read clears
        // the result instead of leaving the 7 in it.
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
    // The 42 put in beforehand would show up if a getter reported success without storing
    // anything. The rows read this way give pointers, numbers and undefined, so the results need
    // no release; a string row would.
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
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(v.val));
    v = read("infinity");
    EXPECT_TRUE(std::isinf(v.val) && v.val > 0);
    v = read("webgl_enabled");
    EXPECT_EQ(v.val, 1.0);

    // transition_steps ignores writes.
    RValue five;
    RValue_FromReal(&five, 5.0);
    // The setter reports success although it drops the value: true means that the row accepted the
    // write, not that a later read gives 5.
    EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Variable_BuiltIn_Find("transition_steps"), kBuiltinVariableNoIndex, &five));
    v = read("transition_steps");
    EXPECT_EQ(RValue_Kind(&v), VALUE_NUMBER);
    EXPECT_EQ(v.val, 0.0);
}

TEST_F(BuiltinVariablesTest, CurrentTimeIsWholeMillisecondsOfTheClock) {
    // The clock counts microseconds: 123456789 divided by 1000 is 123456.789, and the row gives
    // 123456, with the fraction cut off rather than rounded up.
    Timing_SetClockOverride([]() -> int64_t { return 123456789; });
    RValue r;
    const bool ok = Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find("current_time"), kBuiltinVariableNoIndex, &r);
    Timing_SetClockOverride(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER);
    EXPECT_EQ(r.val, 123456.0);
}

// Where CaptureLine stores console lines. It points to a vector local to the running test, so it
// must be null again before that vector is destroyed.
std::vector<std::string>* g_Lines = nullptr;
void CaptureLine(const char* text);
// Reads (and, for writable rows, writes) a row with errors noted instead of
// thrown; the message of the last raise, or "" when nothing was raised.
struct RowAccessResult {
    bool ok = false;
    std::string message;
};
RowAccessResult AccessRow(int32_t row, bool write, int32_t index = kBuiltinVariableNoIndex) {
    // The old value is kept and put back, rather than cleared, so the helper also works inside a
    // caller that already suppresses errors.
    const uint8_t suppressed = g_ErrorsSuppressed;
    g_ErrorsSuppressed = 1;
    const int before = g_ErrorRaiseCount;
    RValue v;
    RValue_FromReal(&v, 1.0);
    RowAccessResult a;
    a.ok = write ? Variable_BuiltIn_Set(nullptr, row, index, &v) : Variable_BuiltIn_Get(nullptr, row, index, &v);
    // g_LastErrorMessage keeps its text until the next raise. Without comparing the counter, a
    // message from an earlier row would be blamed on this one.
    if (g_ErrorRaiseCount != before) a.message = g_LastErrorMessage;
    // A read may have put a counted string into v, which must be released; after a write v is
    // still the plain number 1.
    if (!write) RValue_FreeIfCounted(&v);
    g_ErrorsSuppressed = suppressed;
    return a;
}

int64_t DateFieldsClock() { return 1709210096; }  // Thursday 29 February 2024 12:34:56 UTC

TEST_F(BuiltinVariablesTest, CurrentDateFieldsReadTheDateClock) {
    Date_SetClockOverride(DateFieldsClock);
    // With local time on, the expected hour, and near midnight the day, would depend on the time
    // zone of the machine.
    g_DateUseLocalTime = false;
    const std::pair<const char*, double> rows[] = {{"current_year", 2024}, {"current_month", 2},
                                                   {"current_day", 29},    {"current_weekday", 4},
                                                   {"current_hour", 12},   {"current_minute", 34},
                                                   {"current_second", 56}};
    for (const auto& [name, want] : rows) {
        RValue v;
        RValue_FromReal(&v, -1.0);
        EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(name), kBuiltinVariableNoIndex, &v)) << name;
        EXPECT_EQ(v.val, want) << name;
    }
    g_DateUseLocalTime = true;
    Date_SetClockOverride(nullptr);
}

TEST_F(BuiltinVariablesTest, NoGlobalRowReportsNotBuiltYet) {
    // Every global row reads (and where writable, writes) without the
    // not-built report. Instance rows take an instance as self and are
    // walked by their own tests.
    // The writes below change run state: it is put back afterwards.
    const double score = g_Score, lives = g_Lives, health = g_Health;
    const double fps = g_GameSpeed.fps.load();
    const uint8_t errorOccurred = g_ErrorOccurred;
    testing::internal::CaptureStdout();  // the transition_kind line
    int walked = 0;
    for (int32_t row = g_InstanceBuiltinCount; row < g_BuiltinVariableCount; ++row, ++walked) {
        const std::string name = Variable_BuiltIn_GetName(row);
        EXPECT_NE(g_BuiltinVariables[row].getter, nullptr) << name;
        // The only failure looked for is the "not built yet" text. Other errors are accepted,
        // since the rows are accessed without an index and outside any script call.
        EXPECT_EQ(AccessRow(row, false).message.find("not built yet"), std::string::npos) << name;
        if (g_BuiltinVariables[row].writable != 0 && name != "room") {  // a room write is a room change request
            EXPECT_EQ(AccessRow(row, true).message.find("not built yet"), std::string::npos) << name;
        }
    }
    testing::internal::GetCapturedStdout();
    // The walk covers 208 - 93 = 115 rows. A wrong count would make the loop short or empty, and
    // it would then pass without testing anything.
    EXPECT_GT(walked, 100);
    g_Score = score, g_Lives = lives, g_Health = health;
    GameSpeed_SetFPS(&g_GameSpeed, fps);
    g_ErrorOccurred = errorOccurred;
    GlobalVariables_InitRunState();
}

// The values a row reads, with errors noted instead of thrown.
RValue ReadRow(const char* name, int32_t index = kBuiltinVariableNoIndex, bool* ok = nullptr) {
    // A string result carries a reference that the caller must release with RValue_FreeIfCounted.
    // A misspelt name becomes row -1, which is refused, and the result is then unset.
    const uint8_t suppressed = g_ErrorsSuppressed;
    g_ErrorsSuppressed = 1;
    RValue r;
    RValue_FromReal(&r, -12345.0);  // a row that writes nothing leaves no stale number behind
    const bool answer = Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(name), index, &r);
    if (ok != nullptr) *ok = answer;
    g_ErrorsSuppressed = suppressed;
    return r;
}
bool WriteRow(const char* name, const RValue& value, int32_t index = kBuiltinVariableNoIndex) {
    // Unlike ReadRow, this leaves g_ErrorsSuppressed as the test has set it.
    return Variable_BuiltIn_Set(nullptr, Variable_BuiltIn_Find(name), index, &value);
}
std::string RowText(const RValue& v) {
    // The text is copied into the returned string, so the caller may release v afterwards.
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
}
RValue RowNumber(double d) {
    RValue v;
    RValue_FromReal(&v, d);
    return v;
}

TEST_F(BuiltinVariablesTest, ArgumentRowsReadAndWriteTheCurrentCall) {
    // A call with three arguments: 7, "two" and the array [10, 20].
    RValue args[3];
    RValue_FromReal(&args[0], 7);
    RValue_InitString(&args[1], "two");
    args[2].pRefArray = Array_Create();
    args[2].flags = 0;
    args[2].kind = VALUE_ARRAY;
    RValue ten = RowNumber(10), twenty = RowNumber(20);
    Array_SetElement(&args[2], &ten, nullptr, 0);
    Array_SetElement(&args[2], &twenty, nullptr, 1);
    // Both are created before the assignments below, while the globals still have their old
    // values. args is a local array, so g_CurrentArguments must not point to it once the test is
    // over.
    ScopedRestore<RValue*> savedArgs(&g_CurrentArguments);
    ScopedRestore<int32_t> savedCount(&g_CurrentArgumentCount);
    g_CurrentArguments = args;
    g_CurrentArgumentCount = 3;

    EXPECT_EQ(ReadRow("argument_count").val, 3);
    EXPECT_EQ(ReadRow("argument_relative").val, 0);
    EXPECT_EQ(ReadRow("argument0").val, 7);
    RValue second = ReadRow("argument1");
    EXPECT_EQ(RowText(second), "two");
    EXPECT_EQ(second.pRefString, args[1].pRefString) << "the value is shared";
    // One reference belongs to args[1] and one to second; releasing second brings the count back
    // to 1.
    EXPECT_EQ(args[1].pRefString->refCount, 2u);
    RValue_FreeIfCounted(&second);
    // Past the last argument the two forms differ: argument3 quietly reads undefined, while
    // argument[3] further down fails and raises one error.
    const RValue beyond = ReadRow("argument3");
    EXPECT_EQ(RValue_Kind(&beyond), VALUE_UNDEFINED);
    EXPECT_EQ(ReadRow("argument2", 1).val, 20) << "an index reads an element of the argument";
    bool ok = true;
    // The array has two elements, so index 5 lies outside it and the read itself must fail.
    ReadRow("argument2", 5, &ok);
    EXPECT_FALSE(ok);
    RValue viaIndex = ReadRow("argument", 1);
    EXPECT_EQ(RowText(viaIndex), "two");
    RValue_FreeIfCounted(&viaIndex);
    const int before = g_ErrorRaiseCount;
    ReadRow("argument", 3, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(g_ErrorRaiseCount, before + 1);
    EXPECT_STREQ(g_LastErrorMessage, "illegal access of argument, argument is not provided to script");

    // Writes change what both forms read; argument[16] and above is argument 0.
    EXPECT_TRUE(WriteRow("argument0", RowNumber(5)));
    EXPECT_EQ(ReadRow("argument", 0).val, 5);
    // Index 17 lands in argument 0. Wrapping modulo 16 would have chosen argument 1 instead, and
    // argument0 would still read 5.
    EXPECT_TRUE(WriteRow("argument", RowNumber(6), 17));
    EXPECT_EQ(ReadRow("argument0").val, 6);
    // With an index the write goes into the array held by the argument; the argument itself stays
    // an array.
    EXPECT_TRUE(WriteRow("argument2", RowNumber(21), 1));
    EXPECT_EQ(ReadRow("argument2", 1).val, 21);
    // An argument the call does not have is not written.
    EXPECT_FALSE(WriteRow("argument5", RowNumber(1)));
    EXPECT_FALSE(WriteRow("argument", RowNumber(1), 3));
    EXPECT_EQ(g_CurrentArgumentCount, 3);

    RValue_FreeIfCounted(&args[1]);
    RValue_FreeIfCounted(&args[2]);
}

// Builtin probe for the next test: argument0 = 5, then reads it back.
double g_ArgumentZeroInside = 0;
void WritesArgumentZero(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    // Replaces a string argument by a number while the call runs, the case in which the caller's
    // reference could be released by mistake.
    WriteRow("argument0", RowNumber(5));
    g_ArgumentZeroInside = ReadRow("argument0").val;
}

TEST_F(BuiltinVariablesTest, WritingAnArgumentChangesThatCallOnly) {
    Function_FreeTable();
    Function_Add("writes_argument_zero", WritesArgumentZero, 1, 0);
    int32_t row = -1;
    ASSERT_TRUE(Function_Find("writes_argument_zero", &row));
    RValue caller;
    RValue_InitString(&caller, "the caller's");
    RValue result;
    RValue_InitUnset(&result);
    EXPECT_TRUE(Script_Call(row, nullptr, nullptr, 1, &result, &caller));
    Function_FreeTable();

    EXPECT_EQ(g_ArgumentZeroInside, 5);
    EXPECT_EQ(RowText(caller), "the caller's");
    // A count of 1 shows that the caller's reference survived the overwrite and that the call left
    // no extra one behind.
    EXPECT_EQ(caller.pRefString->refCount, 1u) << "the call released a value its caller holds";
    EXPECT_EQ(g_CurrentArgumentCount, 0);
    RValue_FreeIfCounted(&caller);
    RValue_FreeIfCounted(&result);
}

TEST_F(BuiltinVariablesTest, GeneralHeaderRows) {
    // The whole header is copied because the name pointers are about to refer to local arrays,
    // which are gone when the test returns.
    const GeneralHeader saved = g_General;
    char display[] = "Mycelium";
    char project[] = "mycelium_game";
    g_General.displayName = display;
    g_General.gameName = project;
    g_General.gameId = 4711;
    g_General.notificationSwitch = 0;
    // The row is the inverse of the switch: 0 reads as 1, and a non-zero value such as 3 reads as
    // 0.
    EXPECT_EQ(ReadRow("debug_mode").val, 1);
    g_General.notificationSwitch = 3;
    EXPECT_EQ(ReadRow("debug_mode").val, 0);
    EXPECT_EQ(ReadRow("game_id").val, 4711);
    RValue text = ReadRow("game_display_name");
    EXPECT_EQ(RowText(text), "Mycelium");
    RValue_FreeIfCounted(&text);
    text = ReadRow("game_project_name");
    EXPECT_EQ(RowText(text), "mycelium_game");
    RValue_FreeIfCounted(&text);
    g_General.displayName = nullptr;
    text = ReadRow("game_display_name");
    // A null name reads as an empty string, not as undefined; RowText would answer "<not a
    // string>" for the latter.
    EXPECT_EQ(RowText(text), "");
    RValue_FreeIfCounted(&text);
    g_General = saved;

    // The save area ends in a separator.
    std::string prefix = Win32_GetSavePrePend();
    // A backslash is added only when neither separator is there already, so "saves" becomes
    // "saves\" while "saves/" stays as it is.
    if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix += '\\';
    text = ReadRow("game_save_id");
    EXPECT_EQ(RowText(text), prefix);
    RValue_FreeIfCounted(&text);
}

TEST_F(BuiltinVariablesTest, TransitionKindIsReportedAndSetBackToZero) {
    std::vector<std::string> lines;
    g_Lines = &lines;
    const ConsoleLogHookFn previousHook = g_ConsoleLogHook;
    g_ConsoleLogHook = CaptureLine;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteRow("transition_kind", RowNumber(5)));
    testing::internal::GetCapturedStdout();
    // The hook and g_Lines are reset before the ASSERT below, which leaves the function at once
    // when it fails.
    g_ConsoleLogHook = previousHook;
    g_Lines = nullptr;
    EXPECT_EQ(ReadRow("transition_kind").val, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
}


void CaptureLine(const char* text) {
    // Lines that arrive while no test is collecting are dropped. The text is copied, so it need
    // not outlive the call.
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
        // A deque does not move its elements when it grows at the end, so the c_str() pointers
        // handed to the table stay valid. In a vector, short names would move with their string
        // objects.
        names.push_back("extra_" + std::to_string(g_BuiltinVariableCount));
        Variable_BuiltIn_Add(names.back().c_str(), nullptr, nullptr, 0);
    }
    // Filling the table exactly to its capacity is allowed and logs nothing; the error belongs to
    // the next registration alone.
    EXPECT_TRUE(lines.empty());
    Variable_BuiltIn_Add("one_too_many", nullptr, nullptr, 0);
    g_ConsoleLogHook = previousHook;
    g_Lines = nullptr;

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "INTERNAL ERROR: Adding too many variables\n");
    // The refused registration must leave the count alone, since loops over the table use it as
    // their bound.
    EXPECT_EQ(g_BuiltinVariableCount, kBuiltinVariableMax);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("extra_499"), 499);
    EXPECT_STREQ(Variable_BuiltIn_GetName(499), "extra_499");
}

}  // namespace
