// The bytecode interpreter, through programs built with the test assembler
// and run in memory on a buffer outside the game image, with a struct as
// self.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Script/VM.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Script/VMInternal.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/CoreHooks.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/JSObject.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Script/Code.h"
#include "runner/Script/Script.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "support/ByteMutation.h"
#include "support/ChildProcess.h"
#include "support/VMAssembler.h"
#include "support/Values.h"

namespace {

// Assembles small programs, runs them through VM_Exec and compares the result, the error text, the
// reference counts and what was written to structs. The fixture registers its builtins in a fixed
// order that the row constants repeat, and serves script calls from a static list in which id
// 100000 + i is item i. String operands are positions in kStrings, so a new string goes at its
// end. Run keeps each result until tear-down and leaves the outcome in ok, with the error text in
// VM_LastError. Later tests prepare buffers without running them, feed in mutated programs and
// check call-stack frames, methods and scopes.
const char* const kStrings[] = {"", "a", "b", "3.9", "3", "ab", "10", "9", "x"};

// Weights argument i by 10 to the power i, so the total shows the order as well as the values:
// arguments 1, 2, 3 give 321, and the reverse order would give 123. It reads the real payload
// without looking at the kind.
void SumBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    double total = 0;
    for (int32_t i = 0; i < argc; ++i) total += args[i].val * std::pow(10.0, i);
    RValue_FromReal(&result, total);
}

// Tests set this to -1 first, so that a call with no arguments (0) can be told from no call at
// all.
int g_argcSeen = -1;
void CountBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
    g_argcSeen = argc;
    RValue_FromReal(&result, argc);
}

// The result is made a proper value before the error is raised, because the raise may leave this
// function without coming back. The text becomes "boom 42", which the try test looks for.
void RaiseBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    Error_Raise("boom %d", 42);
}

// Not an owner: the test that sets it keeps the code object alive for the whole run.
CCode* g_reenterCode = nullptr;
// Each call starts another VM_Exec inside the current one, so recursion through this builtin uses
// the native stack and not just the interpreter's own.
void ReenterBuiltin(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    VM_Exec(g_reenterCode, self, other, &result, nullptr, 0, nullptr);
}

// Answers member kSlotA of the self it was called with, which shows whether a bound method
// received its own self or the caller's.
void SelfABuiltin(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    Variable_GetOnObject(reinterpret_cast<QXObjectBase*>(self), 100001, kArrayIndexWhole, &result, false, false);
}

// The innermost call-stack frame as "name line".
void HeadFrameBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    const CallStackFrame* head = CallStack_Head();
    const std::string text = head == nullptr ? "none" : std::string(head->name) + " " + std::to_string(head->line);
    RValue_InitString(&result, text.c_str());
}

// debug_get_callstack with no limit.
void CallstackBuiltin(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*) {
    F_DebugGetCallstack(result, self, other, 0, nullptr);
}

// The interpreter's call frames as "name/argc" texts, innermost first.
void FramesBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    VMCallFrameInfo frames[8];
    const int32_t n = VM_CallFrames(frames, 8);
    std::string text;
    // Both bounds are needed: the loop stays inside the array even if the returned count is
    // greater than the eight entries asked for.
    for (int32_t i = 0; i < n && i < 8; ++i) {
        text += (i > 0 ? " " : "") + std::string(frames[i].name) + "/" + std::to_string(frames[i].argc);
    }
    RValue_InitString(&result, text.c_str());
}

// Member 100001 of the innermost bytecode function's locals object, as the
// debugger's frame list shows it.
void LocalABuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    VMCallFrameInfo frame{};
    // With no bytecode running, or a frame that has no locals object, the answer stays undefined.
    if (VM_CallFrames(&frame, 1) < 1 || frame.locals == nullptr) return;
    if (const RValue* cell = frame.locals->FindVariableBySlot(100001)) RValue_CopyInit(&result, cell);
}

// A setter that keeps what it is given in slot 100001 of its self.
void KeepSetter(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    RValue_InitUndefined(&result);
    // The value is stored on the self the setter receives, so a test can tell from where it ends
    // up which object the setter ran on.
    if (argc > 0) Variable_SetOnObject(reinterpret_cast<QXObjectBase*>(self), 100001, kArrayIndexWhole, &args[0]);
}

// These are positions in the function table, which SetUp empties and fills in this order. A
// builtin added anywhere but at the end moves every later row.
constexpr int32_t kSum = 0;    // builtin rows of the fixture
constexpr int32_t kCount = 1;
constexpr int32_t kThrow = 2;  // the try builtins follow in their order
constexpr int32_t kTryHook = 3;
constexpr int32_t kTryUnhook = 4;
constexpr int32_t kFinishCatch = 5;
// The try builtins are registered together between vm_count (1) and this one, and take rows 2 to
// 6.
constexpr int32_t kRaise = 7;
constexpr int32_t kReenter = 8;
constexpr int32_t kHeadFrame = 9;
constexpr int32_t kCallstack = 10;
constexpr int32_t kFrames = 11;
constexpr int32_t kLocalA = 12;
// Error texts quote a slot by its number, so some expected messages depend on these values, such
// as "(100002, -2147483648)" for kSlotB.
constexpr int32_t kSlotA = 100001;
constexpr int32_t kSlotB = 100002;
// The argument builtins' rows in the fixture: "argument_relative", then
// "argument", then "argument0" to "argument15".
constexpr int32_t kArgumentRelative = 40;
// With argument_relative at 40 this is row 41, argument0 is 42, argument1 is 43 and argument15 is
// 57. Row 58 is the first one past the arguments; the expected error texts quote 40, 43 and 58.
constexpr int32_t kArgument = kArgumentRelative + 1;
constexpr int32_t kArgument0 = kArgumentRelative + 2;

// Gives each test a function table, a string table, a struct as self and an empty script list, and
// puts the interpreter's global settings back afterwards.
class VMTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // The table is emptied first so that vm_sum gets row 0 and the other constants hold,
        // whatever was registered before.
        Function_FreeTable();
        Function_Add("vm_sum", SumBuiltin, -1, 0);
        Function_Add("vm_count", CountBuiltin, -1, 0);
        VM_RegisterTryBuiltins();
        Function_Add("vm_raise", RaiseBuiltin, 0, 0);
        Function_Add("vm_reenter", ReenterBuiltin, 0, 0);
        Function_Add("vm_head_frame", HeadFrameBuiltin, 0, 0);
        Function_Add("vm_callstack", CallstackBuiltin, 0, 0);
        Function_Add("vm_frames", FramesBuiltin, 0, 0);
        Function_Add("vm_local_a", LocalABuiltin, 0, 0);
        g_VMQuietErrors = true;
        // The interpreter finds the argument builtins through this row. The fixture points it at
        // its own numbers, and the old value has to come back in the tear-down for tests that use
        // the real table.
        savedArgumentRow = g_ArgumentRelativeRow;
        g_ArgumentRelativeRow = kArgumentRelative;
        VM_ClearError();
        VM_SetStringTable(kStrings, int32_t(std::size(kStrings)));
        self = NewStruct();
        // The hook is a plain function pointer, so the lambda cannot capture the fixture; that is
        // why the script list is static. An index outside the list gives null, which lets a test
        // call a script that does not exist.
        g_VMScriptCodeOf = [](int32_t i) -> CCode* {
            return i >= 0 && size_t(i) < s_scripts.size() ? s_scripts[size_t(i)].get() : nullptr;
        };
    }
    // Scripts and kept results are released before the base tear-down, while the object world they
    // may refer to still exists. The script list is static and outlives the fixture, so it must be
    // emptied here for the next test's ids to start at 100000 again.
    void TearDown() override {
        s_scripts.clear();
        for (RValue& v : kept) RValue_FreeIfCounted(&v);
        kept.clear();
        g_VMScriptCodeOf = saved;
        // Tests set the step limit and leave it set; zero here takes it off again.
        g_VMStepLimit = 0;
        g_VMMaxStringBytes = 0;
        g_VMQuietErrors = false;
        g_ArgumentRelativeRow = savedArgumentRow;
        VM_ClearError();
        VM_SetStringTable(nullptr, 0);
        Function_FreeTable();
        ObjectTest::TearDown();
    }

    // A code object over a copy of the program's bytes.
    static std::unique_ptr<CCode> MakeCode(const VMAsm& a, int32_t declaredArgs = 0, int32_t locals = 0,
                                           const char* name = "test") {
        auto code = std::make_unique<CCode>(-1, 0);
        std::vector<uint8_t> bytes = a.Bytes();
        // One byte more than the program, so that the allocation is not empty for a program
        // without instructions.
        auto* copy = new uint8_t[bytes.size() + 1];
        std::memcpy(copy, bytes.data(), bytes.size());
        // The last argument hands the copy over to the buffer; tests that pass false keep the
        // bytes themselves. The buffer takes the locals count before the argument count, the other
        // way round from MakeCode's own parameters.
        code->bytecode = new VMBuffer(copy, int32_t(bytes.size()), locals, declaredArgs, true);
        code->name = name;
        code->argumentsCount = declaredArgs;
        code->localsCount = locals;
        return code;
    }
    // Script index i (called as 100000 + i).
    int32_t AddScript(const VMAsm& a, int32_t declaredArgs = 0, int32_t locals = 0, const char* name = "script") {
        // The id is the position plus 100000. A program that calls itself needs its id before it
        // is added, so such tests work it out from the list's size and then check that the
        // returned id is the same.
        s_scripts.push_back(MakeCode(a, declaredArgs, locals, name));
        return int32_t(s_scripts.size()) - 1 + 100000;
    }

    // Runs the program; the result is kept until tear-down.
    const RValue& Run(const VMAsm& a, std::vector<RValue> args = {}, int32_t declaredArgs = 0, int32_t locals = 1) {
        // The arguments' references pass to this function, which releases each once after the run;
        // a test that wants to look at a value later takes a second reference first. The returned
        // reference points into a vector, so it has to be used before the next Run, which may move
        // the items.
        auto code = MakeCode(a, declaredArgs, locals);
        // The result starts as unset, so a run that produces nothing can be told from one that
        // produces undefined or zero.
        RValue& r = kept.emplace_back(kUnset);
        ok = VM_Exec(code.get(), reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), &r, nullptr,
                     int32_t(args.size()), args.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return r;
    }
    // Accepts a real or a bool result. An int32 variable fails the kind check, since its payload
    // is not in val; tests that expect one use Run and look at v32.
    double RunNumber(const VMAsm& a) {
        const RValue& r = Run(a);
        EXPECT_TRUE(ok) << VM_LastError();
        EXPECT_TRUE(RValue_Kind(&r) == VALUE_NUMBER || RValue_Kind(&r) == VALUE_BOOL) << RValue_Kind(&r);
        return r.val;
    }
    // Returns the text of the last error without clearing it, so loops over several failing
    // programs clear it between cases.
    std::string RunError(const VMAsm& a) {
        Run(a);
        EXPECT_FALSE(ok);
        return VM_LastError();
    }

    // A struct cast to an instance pointer: the programs work on its members, and Run passes it as
    // both self and other.
    QXObjectBase* self = nullptr;
    bool ok = false;
    std::vector<RValue> kept;
    // Read when the fixture is constructed, before SetUp installs its own hook, so this is the
    // hook to go back to.
    CCode* (*saved)(int32_t) = g_VMScriptCodeOf;
    int32_t savedArgumentRow = -1;
    static inline std::vector<std::unique_ptr<CCode>> s_scripts;
};

// A result of another kind becomes a marker text, so a comparison fails with a readable message
// instead of reading a payload that is not a string.
std::string Text(const RValue& v) { return RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : "<not a string>"; }

// The array's items as texts joined by spaces (numbers as "%g").
std::string Items(const RValue& v) {
    if (RValue_Kind(&v) != VALUE_ARRAY) return "<not an array>";
    std::string out;
    for (int32_t i = 0; i < v.pRefArray->length; ++i) {
        const RValue& item = v.pRefArray->items[i];
        char number[32];
        std::snprintf(number, sizeof number, "%g", item.val);
        out += (i > 0 ? " " : "") + (RValue_Kind(&item) == VALUE_STRING ? Text(item) : std::string(number));
    }
    return out;
}


// --- frame and loop ------------------------------------------------------------

TEST_F(VMTest, TopValueIsTheResultAndAnEmptyStackLeavesItAlone) {
    // The conv turns the raw int32 into a whole variable, the form in which a value is left as the
    // run's result.
    EXPECT_EQ(RunNumber(VMAsm().push_i(7).conv(kVMInt32, kVMVariable)), 7.0);
    // The pop empties the stack again, so VM_Exec leaves the result at the unset kind that Run
    // gave it.
    const RValue& r = Run(VMAsm().push_i(1).popz(kVMInt32));
    EXPECT_TRUE(ok);
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNSET);
}

TEST_F(VMTest, ArgumentsMissingAreUndefinedAndSurplusKept) {
    // argument[1] with one given of two declared: undefined; argument[2] of
    // three given of two declared: kept.
    VMAsm read1;
    // With kVarRefInstanceInWord the argument's number comes from the stack: the push_i(1) before
    // it selects argument 1.
    read1.push_i(1).push_v(kVMArgument, kArgument, kVarRefInstanceInWord);
    const RValue& missing = Run(read1, {Num(5)}, 2);
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(RValue_Kind(&missing), VALUE_UNDEFINED);
    VMAsm read2;
    read2.push_i(2).push_v(kVMArgument, kArgument, kVarRefInstanceInWord);
    // Two arguments are declared and three given; the third is still reachable, so argument[2]
    // reads 7.
    const RValue& surplus = Run(read2, {Num(5), Num(6), Num(7)}, 2);
    EXPECT_EQ(surplus.val, 7.0);
}

// "argument" takes the argument's number from the index; "argument0" to
// "argument15" name their argument and index that argument's array; no
// other slot is an argument. Each read runs alone and inside an addition
// whose result goes to a builtin (the run computed in registers).
TEST_F(VMTest, ArgumentSlotsNameTheirArgumentAndIndexItsArray) {
    // Builds fresh values for each run, since Run releases what it is given. Argument 1 is the
    // array [10, 20, 30] and its neighbours are the numbers 5 and 7.
    auto args = [] {
        RValue items = kUndefined;
        const RValue ten = Num(10), twenty = Num(20), thirty = Num(30);
        RValue_NewArrayLiteral(&items, nullptr, 3, &ten, &twenty, &thirty);
        return std::vector<RValue>{Num(5), items, Num(7)};
    };
    constexpr uint32_t kIndexed = kVarRefInstanceInWord;  // the index from the stack
    // Stands for "no index pushed". The interpreter's error texts show the same number,
    // -2147483648, where an access has no index.
    constexpr int32_t kNone = INT32_MIN;
    auto load = [&](VMAsm& a, int32_t slot, int32_t index) {
        if (index == kNone) a.push_v(kVMArgument, slot);
        else a.push_i(index).push_v(kVMArgument, slot, kIndexed);
    };
    struct Read {
        const char* what;
        int32_t slot, index;
        double expected;  // NaN: undefined
    };
    const Read reads[] = {
        {"argument[0]", kArgument, 0, 5},
        {"argument[2]", kArgument, 2, 7},
        {"argument[3], past the count", kArgument, 3, kNaN},
        {"argument0", kArgument0, kNone, 5},
        {"argument2", kArgument0 + 2, kNone, 7},
        {"argument1[0]", kArgument0 + 1, 0, 10},
        {"argument1[2]", kArgument0 + 1, 2, 30},
        {"argument3, past the count", kArgument0 + 3, kNone, kNaN},
        {"argument15, past the count", kArgument0 + 15, 1, kNaN},
    };
    for (const Read& c : reads) {
        for (const bool added : {false, true}) {
            // An argument past the count is undefined, and adding 1 to that would be an error, so
            // these cases run alone.
            if (added && std::isnan(c.expected)) continue;
            VMAsm a;
            load(a, c.slot, c.index);
            // The builtin gives argument 0 a weight of one, so it passes the sum through
            // unchanged: argument1[2] + 1 arrives as 31.
            if (added) a.push_i(1).arith(kOpAdd, kVMInt32, kVMVariable).call(kSum, 1);
            const RValue& r = Run(a, args(), 3);
            ASSERT_TRUE(ok) << c.what << ": " << VM_LastError();
            if (std::isnan(c.expected)) {
                EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED) << c.what;
            } else {
                EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << c.what;
                EXPECT_EQ(r.val, c.expected + (added ? 1 : 0)) << c.what << (added ? " + 1" : "");
            }
        }
    }
    // Writes land in the argument or its element; the others stay.
    struct Write {
        const char* what;
        int32_t slot, index;
        int32_t readSlot, readIndex;  // where the 9 is read back
    };
    const Write writes[] = {
        {"argument[2] = 9", kArgument, 2, kArgument0 + 2, kNone},
        {"argument0 = 9", kArgument0, kNone, kArgument, 0},
        {"argument1[1] = 9", kArgument0 + 1, 1, kArgument0 + 1, 1},
    };
    for (const Write& c : writes) {
        VMAsm a;
        a.push_i(9);
        // A whole argument needs just the value on the stack; for an element the index is pushed
        // above the value.
        if (c.index == kNone) a.pop_v(kVMArgument, c.slot, kVMInt32);
        else a.push_i(c.index).pop_v(kVMArgument, c.slot, kVMInt32, kIndexed);
        load(a, c.readSlot, c.readIndex);
        // Element 2 of argument 1 is read as well. No case writes it, so it must still be 30, and
        // 9 + 30 gives the expected 39 in all three cases.
        load(a, kArgument0 + 1, 2);
        a.arith(kOpAdd, kVMVariable, kVMVariable);
        const RValue& r = Run(a, args(), 3);
        ASSERT_TRUE(ok) << c.what << ": " << VM_LastError();
        EXPECT_EQ(r.val, 39) << c.what;
    }
    // Slots that are no argument, an index outside the argument's array,
    // and an argument past the count.
    struct Failure {
        const char* what;
        std::function<void(VMAsm&)> program;
        std::string prefix, suffix;
    };
    // The texts end with the slot and the index: 40 is argument_relative, 58 is the row after
    // argument15 and 43 is argument1. Reading and writing differ for argument3, past the count of
    // three: a read gives undefined, a write is an error.
    const Failure failures[] = {
        {"reading argument_relative", [&](VMAsm& a) { load(a, kArgumentRelative, 0); },
         "Push :: Execution Error - Variable Get -15.", "(40, 0)"},
        {"reading past argument15", [&](VMAsm& a) { load(a, kArgument0 + 16, kNone); },
         "Push :: Execution Error - Variable Get -15.", "(58, -2147483648)"},
        {"reading argument1[5]", [&](VMAsm& a) { load(a, kArgument0 + 1, 5); },
         "Push :: Execution Error - Variable Index [5] out of range [3] - -15.", "(43,5)"},
        {"writing argument3", [](VMAsm& a) { a.push_i(9).pop_v(kVMArgument, kArgument0 + 3, kVMInt32); },
         "Pop :: Execution Error - Variable set failed ", " - read only variable?"},
        {"writing argument_relative", [](VMAsm& a) { a.push_i(9).push_i(0).pop_v(kVMArgument, kArgumentRelative, kVMInt32, kIndexed); },
         "Pop :: Execution Error - Variable set failed ", " - read only variable?"},
        {"writing argument1[-1]", [](VMAsm& a) { a.push_i(9).push_i(-1).pop_v(kVMArgument, kArgument0 + 1, kVMInt32, kIndexed); },
         "Pop :: Execution Error - Variable Index [-1] out of range [", "(43,-1)"},
    };
    for (const Failure& c : failures) {
        VMAsm a;
        c.program(a);
        Run(a, args(), 3);
        EXPECT_FALSE(ok) << c.what;
        const std::string text = VM_LastError();
        // The start and the end are compared separately because the name between them depends on
        // which names have been registered for these slots.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << c.what << ": " << text;
        EXPECT_TRUE(text.size() >= c.suffix.size() && text.compare(text.size() - c.suffix.size(), c.suffix.size(), c.suffix) == 0)
            << c.what << ": " << text;
    }
}

// Every 4096th branch taken pumps the window's messages, on the branch
// instructions and in the runs computed in registers alike; start-up
// installs the window's pump.
TEST_F(VMTest, EveryFourThousandNinetySixthBranchPumpsTheWindowsMessages) {
    Runner_InstallCoreHooks();
    EXPECT_EQ(g_VMPumpMessages, &ProcessMessages);
    static int s_pumps;
    void (*const installed)() = g_VMPumpMessages;
    g_VMPumpMessages = [] { ++s_pumps; };
    const uint32_t savedCount = g_vmBranchCount;
    for (const bool split : {false, true}) {
        // for (i = 0; i < 20000; i++) {}; with split, each instruction is
        // its own entry (a branch to the next one between them).
        VMAsm a;
        int n = 0;
        auto cut = [&] {
            // Without split nothing is added, and the loop keeps runs that can be computed in
            // registers. With split, a branch to the next instruction ends the run at this point
            // and adds to the number of branches taken.
            if (!split) return;
            const std::string l = "cut" + std::to_string(n++);
            a.b(l).label(l);
        };
        a.push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotA).label("top");
        a.push_v(kVMLocal, kSlotA);
        cut();
        a.push_int(20000).set(1, kVMInt32, kVMVariable).bf("end").push_v(kVMLocal, kSlotA);
        cut();
        a.push_i(1).arith(kOpAdd, kVMInt32, kVMVariable);
        cut();
        a.pop_v(kVMLocal, kSlotA).b("top").label("end").push_v(kVMLocal, kSlotA);
        s_pumps = 0;
        // Both counters start at zero, so the number of pumps is the branch count divided by 4096.
        g_vmBranchCount = 0;
        EXPECT_EQ(Run(a).val, 20000) << VM_LastError();
        // The loop takes 20000 branches back to the top and one out at the end, at least 20001 in
        // all. That many would give four pumps, as 20001 / 4096 is 4 and a remainder.
        EXPECT_GE(g_vmBranchCount, 20001u) << split;
        EXPECT_EQ(uint32_t(s_pumps), g_vmBranchCount / 4096) << split;
    }
    g_vmBranchCount = savedCount;
    g_VMPumpMessages = installed;
}

TEST_F(VMTest, ArgumentBlockOver32KiBGrowsTheStackFirst) {
    std::vector<RValue> args;
    // At 16 bytes a value, 3000 arguments take 48000 bytes, more than the 32768 of the test's
    // name. Reading the last one shows that the whole block was copied to where the program looks
    // for it.
    for (int i = 0; i < 3000; ++i) args.push_back(Num(i));
    VMAsm a;
    a.push_i(2999).push_v(kVMArgument, kArgument, kVarRefInstanceInWord);
    EXPECT_EQ(Run(a, args).val, 2999.0);
    EXPECT_TRUE(ok) << VM_LastError();
}

TEST_F(VMTest, CalledFunctionsReturnZeroOffTheEndUndefinedOnExitAndTheirValue) {
    // Its value is popped before the end, so the function runs off its end with nothing to return,
    // and the caller gets the number 0.
    int32_t offEnd = AddScript(VMAsm().push_i(4).popz(kVMInt32));
    // An exit is a different ending from running off the end: the caller gets undefined.
    int32_t exits = AddScript(VMAsm().exit());
    int32_t doubles = AddScript(VMAsm()
                                    .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
                                    .push_i(2).conv(kVMInt32, kVMVariable)
                                    .arith(kOpMul, kVMVariable, kVMVariable)
                                    .ret(), 1);
    const RValue& r0 = Run(VMAsm().call(offEnd, 0));
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(RValue_Kind(&r0), VALUE_NUMBER);
    EXPECT_EQ(r0.val, 0.0);
    EXPECT_EQ(RValue_Kind(&Run(VMAsm().call(exits, 0))), VALUE_UNDEFINED);
    // Two calls in a row leave both results where the caller expects them.
    EXPECT_EQ(RunNumber(VMAsm()
                            .push_i(3).conv(kVMInt32, kVMVariable).call(doubles, 1)
                            .push_i(5).conv(kVMInt32, kVMVariable).call(doubles, 1)
                            .arith(kOpAdd, kVMVariable, kVMVariable)),
              16.0);
}

// A returned variable takes the place of the call's arguments, which are
// released; the callee's own locals go with it. The string passed in is
// counted once for each holder at every step.
TEST_F(VMTest, ReturnsReleaseTheArgumentsAndLeaveTheValueWhereTheCallWas) {
    constexpr uint32_t V = kVMVariable;
    auto arg = [](VMAsm& a, int32_t n) { a.push_i(n).push_v(kVMArgument, kArgument, kVarRefInstanceInWord); };
    // second(a, b, c): c is undefined (two given of three declared); returns b.
    VMAsm second;
    arg(second, 2);
    // The missing third argument is read and thrown away, so the return that follows also has to
    // cope with a frame whose argument slots were filled up to the declared count.
    second.popz(V);
    arg(second, 1);
    second.ret();
    // kept(a, b): b stored in a local of its own, then returned from there.
    VMAsm kept;
    arg(kept, 1);
    kept.pop_v(kVMLocal, kSlotA).push_v(kVMLocal, kSlotA).ret();
    // undefinedThird(a, b, c): whether c reads undefined.
    VMAsm third;
    arg(third, 2);
    third.push_v(kVMArgument, kArgument0 + 2).set(3, V, V).conv(kVMBool, V).ret();
    const int32_t ids[] = {AddScript(second, 3), AddScript(kept, 2, 1)};
    for (const int32_t id : ids) {
        // "b" + f(s, s), with s a string the test holds.
        RValue s = Str("keep");
        // The record is remembered so that its count can be read after the run, when the value
        // passed in has been released.
        RefCountedString* record = s.pRefString;
        VMAsm a;
        a.push_s(2).conv(kVMString, V);
        arg(a, 0);
        arg(a, 0);
        a.call(id, 2).arith(kOpAdd, V, V);
        RValue held;
        // A second reference, held over the run. Run gives back the one in the argument list, so a
        // count of 1 afterwards means that the program, the call and the return kept none and
        // released none too many.
        RValue_CopyInit(&held, &s);
        // String 2 is "b". The script's result must land directly above it for the addition to
        // give "bkeep".
        EXPECT_EQ(Text(Run(a, {s}, 1)), "bkeep") << id << ": " << VM_LastError();
        EXPECT_EQ(record->refCount, 1u) << id;
        RValue_FreeIfCounted(&held);
    }
    const int32_t thirdId = AddScript(third, 3);
    VMAsm a;
    // Two arguments for a function that declares three.
    a.push_i(1).conv(kVMInt32, V).push_i(2).conv(kVMInt32, V).call(thirdId, 2);
    const RValue& r = Run(a);
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(RValue_Kind(&r), VALUE_BOOL);
    EXPECT_EQ(r.val, 1.0);
}

// A run's writes to the arguments it was given (a string, a string over an
// array, an element of an array) touch only the run's own references: the
// caller's values keep the counts the caller holds, and what the run wrote
// is given back when it ends, normally, by an error or by an exception.
// An element write changes the caller's array in place when the running
// owner stamped it, and a copy when another owner did.
TEST_F(VMTest, WritesToGivenArgumentsLeaveTheCallersValuesAsTheCallerHoldsThem) {
    constexpr uint32_t V = kVMVariable;
    const bool savedCow = g_ArrayCopyOnWrite;
    // The in-place and the copied element write differ just while copy-on-write is on, so the test
    // switches it on and restores both the setting and the owner stamp at the end.
    g_ArrayCopyOnWrite = true;
    const int64_t savedStamp = g_ArrayOwnerStamp;
    // overwrite(a): a = "x", through a bytecode call of its own.
    const int32_t overwrite = AddScript(VMAsm().push_s(8).conv(kVMString, V).pop_v(kVMArgument, kArgument0).exit(), 1);
    struct Case {
        const char* what;
        std::function<void(VMAsm&)> write;
        bool stampedElsewhere;  // the array's owner is not the running one
        const char* items;      // the caller's array afterwards
        uint32_t tCount;        // t's count afterwards (0: not checked)
    };
    // Expected values after each write: in place, the caller's array holds t as well, so t counts
    // 2 (the caller's own and the element). When the write goes to a copy, the caller's items stay
    // "1 2 3". The writes to whole arguments replace just the run's reference, so t is back at 1.
    const Case cases[] = {
        {"argument0 = argument1", [](VMAsm& a) { a.push_v(kVMArgument, kArgument0 + 1).pop_v(kVMArgument, kArgument0); },
         false, "1 2 3", 1},
        {"argument[0] = argument1",
         [](VMAsm& a) { a.push_v(kVMArgument, kArgument0 + 1).push_i(0).pop_v(kVMArgument, kArgument, V, kVarRefInstanceInWord); },
         false, "1 2 3", 1},
        {"argument2 = argument1", [](VMAsm& a) { a.push_v(kVMArgument, kArgument0 + 1).pop_v(kVMArgument, kArgument0 + 2); },
         false, "1 2 3", 1},
        {"argument2[1] = argument1, in place",
         [](VMAsm& a) { a.push_v(kVMArgument, kArgument0 + 1).push_i(1).pop_v(kVMArgument, kArgument0 + 2, V, kVarRefInstanceInWord); },
         false, "1 t 3", 2},
        {"argument2[1] = argument1, on a copy",
         [](VMAsm& a) { a.push_v(kVMArgument, kArgument0 + 1).push_i(1).pop_v(kVMArgument, kArgument0 + 2, V, kVarRefInstanceInWord); },
         true, "1 2 3", 0},
        {"argument0 passed to a call that overwrites it",
         [=](VMAsm& a) { a.push_v(kVMArgument, kArgument0).call(overwrite, 1).popz(V); }, false, "1 2 3", 1},
    };
    struct Ending {
        const char* what;
        std::function<void(VMAsm&)> end;
    };
    // Every write is followed by each ending, because what the run wrote has to be released on all
    // three ways out: at the end of the code, on an error and while an exception passes through.
    const Ending endings[] = {
        {"ends", [](VMAsm&) {}},
        {"fails", [](VMAsm& a) { a.call(999999, 0); }},
        {"throws", [](VMAsm& a) { a.push_s(1).conv(kVMString, V).call(kThrow, 1); }},
    };
    CInstance* me = reinterpret_cast<CInstance*>(self);
    for (const Case& c : cases) {
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(c.what) + ", then the run " + e.what);
            VMAsm a;
            c.write(a);
            e.end(a);
            auto code = MakeCode(a, 3, 1);
            // The caller holds each value twice: once kept, once given.
            RValue s = Str("s"), t = Str("t"), items = kUndefined;
            const RValue one = Num(1), two = Num(2), three = Num(3);
            RValue_NewArrayLiteral(&items, nullptr, 3, &one, &two, &three);
            g_ArrayOwnerStamp = 5;
            // The running owner is 5. An array stamped 5 may be changed where it is; one stamped
            // 77 belongs to another owner and is copied before the write.
            items.pRefArray->ownerStamp = c.stampedElsewhere ? 77 : 5;
            RValue keptS, keptT, keptItems;
            RValue_CopyInit(&keptS, &s);
            RValue_CopyInit(&keptT, &t);
            RValue_CopyInit(&keptItems, &items);
            // The array takes over the three references made above without adding to the counts;
            // the second ones are in the kept values.
            RValue args[] = {s, t, items};
            RValue result = kUndefined;
            // The throwing ending has no try around it, so it leaves VM_Exec as a native
            // exception. The checks below have to run in that case too.
            try {
                VM_Exec(code.get(), me, me, &result, nullptr, 3, args);
            } catch (QXVNLException&) {
            }
            VM_ClearError();
            for (RValue& v : args) RValue_FreeIfCounted(&v);
            RValue_FreeIfCounted(&result);
            // The given references are released by now, so one count is left for each kept value;
            // a larger number would be a reference the run did not give back.
            EXPECT_EQ(keptS.pRefString->refCount, 1u);
            if (c.tCount != 0) {
                EXPECT_EQ(keptT.pRefString->refCount, c.tCount);
            }
            EXPECT_EQ(keptItems.pRefArray->refCount, 1);
            EXPECT_EQ(Items(keptItems), c.items);
            RValue_FreeIfCounted(&keptS);
            RValue_FreeIfCounted(&keptT);
            RValue_FreeIfCounted(&keptItems);
        }
    }
    g_ArrayOwnerStamp = savedStamp;
    g_ArrayCopyOnWrite = savedCow;
}

TEST_F(VMTest, RecursionTwoThousandCallsDeepGrowsTheBlockAndReturnsRight) {
    // f(n) = n <= 0 ? 0 : 1 + f(n - 1)
    const int32_t id = 100000 + int32_t(s_scripts.size());
    VMAsm f;
    // The index 0 and the read fetch n; kind 2 is "less than or equal", so bf goes to "rec" when n
    // is above zero. There n - 1 is passed on, and 1 is added to what comes back, so f(2000)
    // counts its own depth.
    f.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
        .push_i(0).set(2, kVMInt32, kVMVariable).bf("rec")
        .push_i(0).conv(kVMInt32, kVMVariable).ret()
        .label("rec")
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
        .push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(id, 1)
        .push_i(1).arith(kOpAdd, kVMInt32, kVMVariable)
        .ret();
    ASSERT_EQ(AddScript(f, 1), id);
    EXPECT_EQ(RunNumber(VMAsm().push_i(2000).conv(kVMInt32, kVMVariable).call(id, 1)), 2000.0);
}

// A recursion 200,000 calls deep still returns right; one without end
// (f() { return f(); }) ends the process with status 1 and the overflow
// text instead of running for ever.
TEST_F(VMTest, DeepRecursionReturnsAndARunawayOneEndsAsAStackOverflow) {
    const int32_t id = 100000 + int32_t(s_scripts.size());
    VMAsm f;
    f.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
        .push_i(0).set(2, kVMInt32, kVMVariable).bf("rec")
        .push_i(0).conv(kVMInt32, kVMVariable).ret()
        .label("rec")
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
        .push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(id, 1)
        .push_i(1).arith(kOpAdd, kVMInt32, kVMVariable)
        .ret();
    ASSERT_EQ(AddScript(f, 1), id);
    // push_int carries a full 32-bit operand; the 16-bit one of push_i cannot hold 200000.
    EXPECT_EQ(RunNumber(VMAsm().push_int(200000).conv(kVMInt32, kVMVariable).call(id, 1)), 200000.0);

    // This part runs in the child process, which is this same test started again with the variable
    // set. The runaway call is expected to end that process before FAIL is reached.
    if (std::getenv("VN_VM_RUNAWAY_CHILD") != nullptr) {
        g_GCHeadless = true;
        const int32_t runaway = 100000 + int32_t(s_scripts.size());
        ASSERT_EQ(AddScript(VMAsm().call(runaway, 0).ret(), 0, 0, "runaway"), runaway);
        Run(VMAsm().call(runaway, 0));
        FAIL() << "the runaway recursion returned: " << VM_LastError();
    }
    // The link /proc/<pid>/exe names the running test program, whatever its path. The filter
    // selects this one test, and 2>&1 joins the error stream to the output that is searched.
    ChildProcessResult r = RunChildProcess(
        "VN_VM_RUNAWAY_CHILD=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=VMTest.DeepRecursionReturnsAndARunawayOneEndsAsAStackOverflow 2>&1");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // A failed test program also exits with 1, so it is this text that shows the overflow as the
    // reason for the exit.
    EXPECT_NE(r.output.find("Stack Overflow detected!!! exiting..."), std::string::npos) << r.output;
}

TEST_F(VMTest, BuiltinCallsTakeArgumentZeroFromTheTopAndLeaveOneResult) {
    // vm_sum(1, 2, 3) = 1 + 20 + 300; arguments are pushed last first.
    VMAsm a;
    // Argument 0 is the value pushed last, so the pushes go 3, 2, 1 for vm_sum(1, 2, 3).
    a.push_i(3).conv(kVMInt32, kVMVariable).push_i(2).conv(kVMInt32, kVMVariable)
        .push_i(1).conv(kVMInt32, kVMVariable).call(kSum, 3);
    EXPECT_EQ(RunNumber(a), 321.0);
    // No arguments: the result is pushed.
    g_argcSeen = -1;
    // With arguments the result takes their place on the stack; here there is no place to take,
    // and the result has to be pushed.
    EXPECT_EQ(RunNumber(VMAsm().call(kCount, 0)), 0.0);
    EXPECT_EQ(g_argcSeen, 0);
}

// for (i = 0; i < 5; i++) {} runs 53 instructions (3 to start, 4 for each
// of six tests, 5 for each of five turns, 1 to push i), the test after each
// turn's store and branch among them: a limit of 53 lets it finish, one of
// 52 stops it.
TEST_F(VMTest, AStepLimitCountsTheLoopTestAfterEachTurn) {
    VMAsm a;
    a.push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotA)
        .label("top").push_v(kVMLocal, kSlotA).push_int(5).set(1, kVMInt32, kVMVariable).bf("end")
        .push_v(kVMLocal, kSlotA).push_i(1).arith(kOpAdd, kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotA).b("top")
        .label("end").push_v(kVMLocal, kSlotA);
    // The limit counts instructions executed, not entries of the decoded form, so the exact number
    // tells whether the loop's fused parts are counted in full.
    g_VMStepLimit = 53;
    EXPECT_EQ(RunNumber(a), 5);
    g_VMStepLimit = 52;
    EXPECT_EQ(RunError(a), "Step limit reached in test");
}

TEST_F(VMTest, BranchesLoopAndStepLimitEndsARunaway) {
    // for (i = 0; i < 10; i++) s += i, in locals.
    VMAsm a;
    // i is kSlotA and s is kSlotB. The sum runs over 0 to 9, which is 45; bf leaves the loop when
    // i reaches 10, before it is added.
    a.push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotA)
        .push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotB)
        .label("top")
        .push_v(kVMLocal, kSlotA).push_i(10).set(1, kVMInt32, kVMVariable).bf("done")
        .push_v(kVMLocal, kSlotB).push_v(kVMLocal, kSlotA).arith(kOpAdd, kVMVariable, kVMVariable)
        .pop_v(kVMLocal, kSlotB)
        .push_v(kVMLocal, kSlotA).push_i(1).arith(kOpAdd, kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotA)
        .b("top")
        .label("done")
        .push_v(kVMLocal, kSlotB);
    EXPECT_EQ(RunNumber(a), 45.0);

    // The program is a single branch to itself, so nothing but the limit can end it.
    g_VMStepLimit = 1000;
    EXPECT_EQ(RunError(VMAsm().label("l").b("l")), "Step limit reached in test");
}

// Instructions that often follow each other run as one entry of the decoded
// form: a branch into the middle of such a run still starts at its target,
// and a step limit still counts every instruction.
TEST_F(VMTest, FusedRunsAreEnteredAtAnyInstructionAndCountedOneByOne) {
    // push.i 100, set, bf is one run; the branch lands on its set.
    VMAsm a;
    // The stack holds 2 and 9 when the branch reaches the set, and 2 < 9 holds, so bf is not taken
    // and 42 is left.
    a.push_i(2).push_i(9).b("mid")
        .push_i(100)
        .label("mid").set(1, kVMInt32, kVMInt32).bf("no")
        .push_i(42).conv(kVMInt32, kVMVariable).b("end")
        .label("no").push_i(13).conv(kVMInt32, kVMVariable)
        .label("end");
    EXPECT_EQ(RunNumber(a), 42.0);

    // Nine instructions (three of them one run): a limit of eight stops the
    // run, nine lets it end.
    VMAsm counted;
    // 1 < 2 holds, so bf falls through and all nine instructions run, up to 3 + 4 and the exit.
    // With a limit of 8 the ninth is the one refused.
    counted.push_i(1).push_i(2).set(1, kVMInt32, kVMInt32).bf("x")
        .push_i(3).push_i(4).arith(kOpAdd, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable).label("x").exit();
    g_VMStepLimit = 8;
    EXPECT_EQ(RunError(counted), "Step limit reached in test");
    g_VMStepLimit = 9;
    EXPECT_EQ(RunNumber(counted), 7.0);
}

// Runs of number loads and operators are computed in registers. Each case
// runs as written and again with a plain branch to the next instruction
// after every instruction (no run spans a branch, so every instruction runs
// on its own): kinds, values, texts and error texts agree, and only the
// first form has runs.
TEST_F(VMTest, RunsComputedInRegistersAgreeWithTheInstructionsOneByOne) {
    // Builds one program in either form. Each helper adds an instruction and then calls cut, so a
    // case is written once and the split flag decides whether neighbours may be joined into a run.
    struct Prog {
        VMAsm a;
        bool split;
        int n = 0;
        // The branch and its label change nothing in what is computed. The counter n keeps label
        // names apart, and test() uses the same counter for its own.
        Prog& cut() {
            if (split) {
                const std::string l = "cut" + std::to_string(n++);
                a.b(l).label(l);
            }
            return *this;
        }
        Prog& arg(int32_t k) {
            a.push_i(k);
            cut();
            a.push_v(kVMArgument, kArgument, kVarRefInstanceInWord);
            return cut();
        }
        Prog& loc(int32_t slot) { a.push_v(kVMLocal, slot); return cut(); }
        Prog& imm(int32_t v) { a.push_i(v); return cut(); }
        Prog& int32(int32_t v) { a.push_int(v); return cut(); }
        Prog& op(uint8_t code, uint32_t t1, uint32_t t2) { a.arith(code, t1, t2); return cut(); }
        Prog& store(int32_t slot) { a.pop_v(kVMLocal, slot); return cut(); }
        // Leaves 1 or 0: whether the comparison of the two values holds
        // (through bf or bt).
        Prog& test(int k, uint32_t t1, uint32_t t2, bool bt) {
            // The two forms are laid out in opposite order, yet both leave 1 when the comparison
            // holds and 0 when not, so a bf case and a bt case of the same kind can be compared
            // with the same expectation.
            const std::string yes = "yes" + std::to_string(n), no = "no" + std::to_string(n), end = "end" + std::to_string(n);
            ++n;
            a.set(uint32_t(k), t1, t2);
            if (bt) a.bt(yes).push_i(0).conv(kVMInt32, kVMVariable).b(end).label(yes).push_i(1).conv(kVMInt32, kVMVariable);
            else a.bf(no).push_i(1).conv(kVMInt32, kVMVariable).b(end).label(no).push_i(0).conv(kVMInt32, kVMVariable);
            a.label(end);
            return *this;
        }
    };
    constexpr uint32_t V = kVMVariable, I = kVMInt32;
    // No case stores to it, so reading it takes the path of an unset local, an error, in both
    // forms.
    constexpr int32_t kSlotC = 100003;  // never set
    struct Case {
        std::string what;
        std::function<void(Prog&)> body;
    };
    std::vector<Case> cases = {
        {"int32 argument + constant", [](Prog& p) { p.arg(0).imm(5).op(kOpAdd, I, V); }},
        {"int32 argument + 1 wraps", [](Prog& p) { p.arg(2).imm(1).op(kOpAdd, I, V); }},
        {"real argument - int32 argument", [](Prog& p) { p.arg(1).arg(0).op(kOpSub, V, V); }},
        {"a - b * c", [](Prog& p) { p.arg(1).arg(0).imm(2).op(kOpMul, I, V).op(kOpSub, V, V); }},
        {"(a - b) * c", [](Prog& p) { p.arg(1).arg(0).op(kOpSub, V, V).imm(2).op(kOpMul, I, V); }},
        {"int32 constants stay a 4-byte int32", [](Prog& p) { p.imm(3).int32(65536).op(kOpMul, I, I).imm(1).op(kOpSub, I, I); p.a.conv(I, V); }},
        {"a local times a constant stored over a real", [](Prog& p) { p.loc(kSlotA).imm(3).op(kOpMul, I, V).store(kSlotB).loc(kSlotB); }},
        {"two locals stored", [](Prog& p) { p.loc(kSlotB).loc(kSlotA).op(kOpAdd, V, V).store(kSlotA).loc(kSlotA); }},
        {"three loads stored", [](Prog& p) { p.loc(kSlotA).loc(kSlotB).imm(2).op(kOpMul, I, V).op(kOpSub, V, V).store(kSlotA).loc(kSlotA); }},
        {"a stored local as the debugger's locals show it", [](Prog& p) { p.loc(kSlotA).imm(3).op(kOpMul, I, V).store(kSlotA); p.a.call(kLocalA, 0); }},
        {"a store over a string local", [](Prog& p) {
             p.a.push_s(1).conv(kVMString, V).pop_v(kVMLocal, kSlotA);
             p.arg(0).imm(1).op(kOpAdd, I, V).store(kSlotA).loc(kSlotA);
         }},
        {"a result passed to a builtin", [](Prog& p) { p.arg(0).imm(1).op(kOpAdd, I, V); p.a.call(kSum, 1); }},
        {"string arguments concatenate", [](Prog& p) { p.arg(3).arg(3).op(kOpAdd, V, V); }},
        {"a bool argument", [](Prog& p) { p.arg(5).imm(2).op(kOpAdd, I, V); }},
        {"an argument out of range", [](Prog& p) { p.arg(9).imm(1).op(kOpAdd, I, V); }},
        {"an unset local", [](Prog& p) { p.loc(kSlotC).imm(1).op(kOpAdd, I, V).store(kSlotA).loc(kSlotA); }},
        {"a string and a number", [](Prog& p) { p.arg(3).imm(1).op(kOpMul, I, V); }},
    };
    // Comparisons: every kind, both branches, an int32 pair that must not
    // wrap, reals within the epsilon, and NaN.
    struct Pair {
        const char* what;
        std::function<void(Prog&)> load;
        uint32_t t1, t2;
    };
    const Pair pairs[] = {
        {"int32 argument and 7", [](Prog& p) { p.arg(0).imm(7); }, I, V},
        {"real local and int32 argument", [](Prog& p) { p.loc(kSlotB).arg(0); }, V, V},
        {"INT32_MIN and INT32_MAX", [](Prog& p) { p.int32(INT32_MIN).int32(INT32_MAX); }, I, I},
        {"7 within the epsilon", [](Prog& p) { p.arg(6).arg(0); }, V, V},
        {"NaN and a real", [](Prog& p) { p.arg(4).arg(1); }, V, V},
        {"a string and 1", [](Prog& p) { p.arg(3).imm(1); }, I, V},
    };
    for (const Pair& pair : pairs) {
        // Six kinds and two branch forms for each of the six pairs add 72 cases.
        for (int k = 1; k <= 6; ++k) {
            for (bool bt : {false, true}) {
                // The lambda keeps a reference to the pair, which lives in an array that outlasts
                // the loop running the cases; k and bt are loop variables and are copied.
                cases.push_back({std::string(pair.what) + " kind " + std::to_string(k) + (bt ? " bt" : " bf"),
                                 [&pair, k, bt](Prog& p) { pair.load(p); p.test(k, pair.t1, pair.t2, bt); }});
            }
        }
    }
    // A script whose body is one run ending in its return, called from one
    // ending in the call.
    VMAsm twice;
    // Doubles its argument: the case passes 7 - 1, so the caller gets 12.
    twice.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(2).arith(kOpMul, I, V).ret();
    const int32_t twiceId = AddScript(twice, 1);
    cases.push_back({"a result passed to a script", [twiceId](Prog& p) { p.arg(0).imm(1).op(kOpSub, I, V); p.a.call(twiceId, 1); }});

    // What is compared between the two forms. The kind is kept beside the value, since an int32 7
    // and a real 7 would otherwise look the same.
    struct Outcome {
        bool ok;
        uint32_t kind;
        double value;
        std::string text;
        bool hasRuns;
    };
    auto run = [&](const Case& c, bool split) {
        Prog p{VMAsm(), split};
        // Locals: A an int32 7, B the real 1.5.
        p.arg(0).store(kSlotA);
        // Every case starts with the same locals, so a program can use A as 7 and B as 1.5 without
        // storing them first.
        p.a.push_d(1.5).conv(kVMDouble, kVMVariable).pop_v(kVMLocal, kSlotB);
        c.body(p);
        if (split) p.cut();
        auto code = MakeCode(p.a, 0, 3);
        // The cases refer to these by position: 0 is the int32 7, 1 is 2.5, 2 is INT32_MAX, 3 is
        // "x", 4 is NaN, 5 is true and 6 is 7.0000001. Position 9 does not exist and reads as out
        // of range.
        std::vector<RValue> args = {Int32(7), Num(2.5), Int32(INT32_MAX), Str("x"), Num(std::nan("")), Bool(true),
                                    Num(7.0000001)};
        RValue r = kUnset;
        VM_ClearError();
        Outcome out{};
        out.ok = VM_Exec(code.get(), reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), &r, nullptr,
                         int32_t(args.size()), args.data());
        out.kind = RValue_Kind(&r);
        // An int32 has its payload in v32, a real or bool in val. Other kinds count as 0 here and
        // are compared by kind and text.
        out.value = out.kind == VALUE_INT32 ? double(r.v32) : out.kind == VALUE_NUMBER || out.kind == VALUE_BOOL ? r.val : 0;
        out.text = out.ok ? (out.kind == VALUE_STRING ? Text(r) : "") : VM_LastError();
        const VMBuffer* b = code->bytecode;
        // Looks at the decoded entry of each word and the one after the last for a joined run.
        // This is what shows that the first form does use registers and the split form does not,
        // so the comparison is between two different paths.
        for (int32_t w = 0; w <= b->size / 4; ++w) out.hasRuns |= b->decoded[w].super != nullptr;
        RValue_FreeIfCounted(&r);
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return out;
    };
    for (const Case& c : cases) {
        const Outcome fused = run(c, false), plain = run(c, true);
        EXPECT_TRUE(fused.hasRuns) << c.what;
        EXPECT_FALSE(plain.hasRuns) << c.what;
        EXPECT_EQ(fused.ok, plain.ok) << c.what << ": " << fused.text << " / " << plain.text;
        EXPECT_EQ(fused.kind, plain.kind) << c.what;
        // NaN does not equal itself, so it is checked for separately.
        if (std::isnan(plain.value)) EXPECT_TRUE(std::isnan(fused.value)) << c.what;
        else EXPECT_EQ(fused.value, plain.value) << c.what;
        EXPECT_EQ(fused.text, plain.text) << c.what;
    }
    // A few outcomes spelled out, so the reference is not wrong the same way.
    auto value = [&](const std::string& what) {
        for (const Case& c : cases) {
            if (c.what == what) return run(c, false).value;
        }
        return -1.0;
    };
    // Worked from the inputs: 2.5 - 7 * 2 is -11.5 and (2.5 - 7) * 2 is -9. With the locals, 7 -
    // 1.5 * 2 is 4 and 7 * 3 is 21. INT32_MAX + 1 wraps to INT32_MIN, and 7.0000001 counts as
    // equal to 7.
    EXPECT_EQ(value("int32 argument + 1 wraps"), double(INT32_MIN));
    EXPECT_EQ(value("a - b * c"), -11.5);
    EXPECT_EQ(value("(a - b) * c"), -9.0);
    EXPECT_EQ(value("three loads stored"), 4.0);
    EXPECT_EQ(value("a stored local as the debugger's locals show it"), 21.0);
    EXPECT_EQ(value("a result passed to a script"), 12.0);
    EXPECT_EQ(value("7 within the epsilon kind 3 bf"), 1.0);
}

// A run counts each of its instructions under a step limit, and a branch
// into its middle starts at its target.
TEST_F(VMTest, RunsComputedInRegistersAreCountedAndEnteredMidway) {
    // Eight instructions run: arg, 7, set, bf (one run of five), then
    // push.i, conv, b.
    VMAsm counted;
    counted.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(7).set(3, kVMInt32, kVMVariable).bf("no")
        .push_i(1).conv(kVMInt32, kVMVariable).b("end")
        .label("no").push_i(0).conv(kVMInt32, kVMVariable).label("end");
    // A limit of 3 falls inside the joined run of five and 7 falls on the last branch after it;
    // both have to stop the program, whichever way the instructions are carried out.
    for (int64_t limit : {3, 7}) {
        g_VMStepLimit = limit;
        VM_ClearError();
        Run(counted, {Int32(7)}, 1);
        EXPECT_FALSE(ok) << limit;
        EXPECT_EQ(VM_LastError(), "Step limit reached in test") << limit;
    }
    g_VMStepLimit = 8;
    // The argument equals 7, so the path through "no" is not taken and the eighth and last
    // instruction is the branch to "end".
    EXPECT_EQ(Run(counted, {Int32(7)}, 1).val, 1.0) << VM_LastError();
    g_VMStepLimit = 0;

    // The branch lands on the run's "push.i 7" with the argument already
    // pushed.
    VMAsm mid;
    // The first argument read stays on the stack over the branch, which skips the second read.
    // Entering at the 7 gives 7 == 7; the run must take its left operand from the stack and not
    // from the loads it was built with.
    mid.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).b("mid")
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
        .label("mid").push_i(7).set(3, kVMInt32, kVMVariable).bf("no")
        .push_i(1).conv(kVMInt32, kVMVariable).b("end")
        .label("no").push_i(0).conv(kVMInt32, kVMVariable).label("end");
    const RValue& r = Run(mid, {Int32(7)}, 1);
    ASSERT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(r.val, 1.0);
}

TEST_F(VMTest, SelfVariablesAreWrittenAndRead) {
    VMAsm a;
    // The store's type is int32, so the raw number needs no conv before it. The member is then
    // read back as a variable and 1 is added to it.
    a.push_i(41).pop_v(kVMSelf, kSlotA, kVMInt32).push_v(kVMSelf, kSlotA).push_i(1)
        .arith(kOpAdd, kVMInt32, kVMVariable);
    EXPECT_EQ(RunNumber(a), 42.0);
    RValue stored = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &stored, false, false);
    EXPECT_EQ(stored.val, 41.0);
    RValue_FreeIfCounted(&stored);
    // The member was not written, and reading it is an error, not undefined.
    EXPECT_NE(RunError(VMAsm().push_v(kVMSelf, kSlotB)).find("not set before reading it"), std::string::npos);
}

TEST_F(VMTest, WithVisitsItsTargetAndPutsSelfBack) {
    QXObjectBase* target = NewStruct();
    // self.a = 1; with (target) a = 5; then self.a again.
    VMAsm a;
    // The target is pushed first and -9 above it says to take the target from the stack. Inside
    // the block self is the target, so the 5 goes there; popenv returns to "body" while there are
    // more targets. After the block self.a is the 1 stored before it.
    a.push_i(1).pop_v(kVMSelf, kSlotA, kVMInt32)
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(-9).pushenv("end")
        .label("body").push_i(5).pop_v(kVMSelf, kSlotA, kVMInt32).popenv("body")
        .label("end")
        .push_v(kVMSelf, kSlotA);
    EXPECT_EQ(Run(a, {Obj(target)}).val, 1.0) << VM_LastError();
    RValue seen = kUnset;
    Variable_GetOnObject(target, kSlotA, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(seen.val, 5.0);

    // Leaving early through the exit form also puts self back.
    VMAsm early;
    // popenv_exit closes the block without going on to another target, and the branch then leaves
    // it. If self were not put back, the 2 would be stored on the target and its 7 would be lost.
    early.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(-9).pushenv("end")
        .label("body").push_i(7).pop_v(kVMSelf, kSlotB, kVMInt32).popenv_exit().b("out").popenv("body")
        .label("end").label("out")
        .push_i(2).pop_v(kVMSelf, kSlotB, kVMInt32).push_v(kVMSelf, kSlotB);
    EXPECT_EQ(Run(early, {Obj(target)}).val, 2.0) << VM_LastError();
    Variable_GetOnObject(target, kSlotB, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(seen.val, 7.0);

    // noone: the body runs zero times.
    VMAsm none;
    // -4 has no target, so pushenv goes straight to "end" and the 0 stored before the block is
    // still there.
    none.push_i(0).pop_v(kVMSelf, kSlotA, kVMInt32)
        .push_i(-4).pushenv("end").label("body").push_i(9).pop_v(kVMSelf, kSlotA, kVMInt32).popenv("body")
        .label("end").push_v(kVMSelf, kSlotA);
    EXPECT_EQ(Run(none).val, 0.0) << VM_LastError();

    // A run that ends inside a block (a return at depth 0) closes it.
    VMAsm inside;
    // The return comes before popenv, so the block is still open when the run ends and has to be
    // closed by the run itself. The returned 3 still arrives.
    inside.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(-9).pushenv("end")
        .label("body").push_i(3).conv(kVMInt32, kVMVariable).ret().popenv("body").label("end");
    EXPECT_EQ(Run(inside, {Obj(target)}).val, 3.0);
    EXPECT_TRUE(ok) << VM_LastError();

    // -5 and -7 name the global and the local scope. Neither is an instance that self could be set
    // to, so pushenv refuses both, each with its own text.
    EXPECT_EQ(RunError(VMAsm().push_i(-5).pushenv("e").label("b").popenv("b").label("e")),
              "Cannot use global in with statement");
    EXPECT_EQ(RunError(VMAsm().push_i(-7).pushenv("e").label("b").popenv("b").label("e")),
              "Cannot use local in with statement");
    // There was no pushenv before this popenv, so no saved self exists to go back to.
    EXPECT_EQ(RunError(VMAsm().push_i(0).conv(kVMInt32, kVMVariable).popenv("x").label("x")),
              "DoPopEnv :: Execution Error - no with block to leave");
}

// try (catch at `catchLabel`) around the code `body` adds; a sentinel 7
// lies below the try, and the catch stores the exception in self.a and
// leaves what is then on top.
VMAsm TryAround(const std::function<void(VMAsm&)>& body) {
    VMAsm a;
    // The sentinel goes below the try, so a catch that clears the stack too far, or not far
    // enough, leaves something other than 7 as the result.
    a.push_i(7).conv(kVMInt32, kVMVariable)
        .push_i(-1).conv(kVMInt32, kVMVariable).push_label("catch").conv(kVMInt32, kVMVariable)
        .call(kTryHook, 2).popz(kVMVariable);
    body(a);
    // The normal way out removes the try again and returns 99. A result of 7 therefore shows that
    // the catch ran.
    a.call(kTryUnhook, 0).popz(kVMVariable).push_i(99).conv(kVMInt32, kVMVariable).ret()
        .label("catch")
        .call(kFinishCatch, 0).popz(kVMVariable)
        .pop_v(kVMSelf, kSlotA);
    // At the catch the exception is on the stack above the sentinel. vm_finish-style cleanup comes
    // first, and the pop then moves the exception to self.a, leaving the 7.
    return a;
}

TEST_F(VMTest, TryCatchesAThrowFromANestedCallWithTheValueAboveItsPosition) {
    // Throws string 8, "x". A thrown value reaches the catch as it is, so the test expects a
    // string there and not an exception object.
    int32_t thrower = AddScript(VMAsm().push_s(8).conv(kVMString, kVMVariable).call(kThrow, 1).exit());
    // Two calls deep, inside a `with` block of the callee.
    int32_t middle = AddScript(VMAsm().push_i(-1).pushenv("e").label("b").call(thrower, 0).popz(kVMVariable)
                                   .popenv("b").label("e"));
    const RValue& r = Run(TryAround([&](VMAsm& a) { a.call(middle, 0).popz(kVMVariable); }));
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(r.val, 7.0);  // the sentinel: nothing else was left above it
    RValue caught = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &caught, false, false);
    EXPECT_EQ(Text(caught), "x");
    RValue_FreeIfCounted(&caught);
    // The catch has used up the try block; one left behind would catch a later throw in code that
    // has already ended.
    EXPECT_FALSE(VM_HasTryBlock());
}

TEST_F(VMTest, TryCatchesAnEngineErrorWithItsMessage) {
    // Set for this run alone and cleared straight after it, before the checks, so that a failed
    // check does not leave it on.
    g_ScriptsLoaded = true;
    const RValue& r = Run(TryAround([](VMAsm& a) { a.call(kRaise, 0).popz(kVMVariable); }));
    g_ScriptsLoaded = false;
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(r.val, 7.0);
    RValue caught = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &caught, false, false);
    // An error raised by the engine arrives as an object with a message and a stack trace, unlike
    // a thrown string.
    ASSERT_EQ(RValue_Kind(&caught), VALUE_OBJECT);
    RValue message = kUnset;
    Variable_GetOnObject(caught.pObj, Variable_FindSlot("message"), kArrayIndexWhole, &message, false, false);
    EXPECT_NE(Text(message).find("boom 42"), std::string::npos) << Text(message);
    // The stack trace lists the builtin and the bytecode function that called it.
    RValue trace = kUnset;
    Variable_GetOnObject(caught.pObj, Variable_FindSlot("stacktrace"), kArrayIndexWhole, &trace, false, false);
    EXPECT_EQ(Items(trace), "vm_raise test");
    RValue_FreeIfCounted(&trace);
    RValue_FreeIfCounted(&message);
    RValue_FreeIfCounted(&caught);
}

TEST_F(VMTest, AnUncaughtThrowLeavesTheRunAsANativeException) {
    VMAsm a;
    // The throw happens inside an open with block, so leaving has to close the block as well as
    // the frame.
    a.push_i(-1).pushenv("e").label("b").push_s(1).conv(kVMString, kVMVariable).call(kThrow, 1).popenv("b").label("e");
    auto code = MakeCode(a, 0, 1);
    CInstance* me = reinterpret_cast<CInstance*>(self);
    std::string caught;
    try {
        VM_Exec(code.get(), me, me, nullptr, nullptr, 0, nullptr);
    } catch (QXVNLException& e) {
        caught = Text(e.value);
    }
    EXPECT_EQ(caught, "a");
    // Depth 0 means that the frame was taken down while the exception passed through, so the next
    // run starts from a clean interpreter.
    EXPECT_EQ(VM_Depth(), 0);
    // A try whose catch offset is no instruction is an interpreter error.
    VMAsm bad;
    // The catch position is 2, the middle of the first word. It is not checked when the try is set
    // up but when the throw wants to go there, which is why the program needs the throw.
    bad.push_i(-1).conv(kVMInt32, kVMVariable).push_i(2).conv(kVMInt32, kVMVariable).call(kTryHook, 2)
        .popz(kVMVariable).push_s(1).conv(kVMString, kVMVariable).call(kThrow, 1);
    EXPECT_EQ(RunError(bad), "Malformed try block in test");
}

TEST_F(VMTest, MethodsAndCodeRunsOfBytecodeGoThroughTheInterpreter) {
    // A method whose code doubles its argument.
    CScript script;
    std::unique_ptr<CCode> code = MakeCode(VMAsm()
                                               .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord)
                                               .push_i(2).arith(kOpMul, kVMInt32, kVMVariable), 1, 1);
    // A borrowed pointer: the unique_ptr owns the code, so the script lets go of it again before
    // both are destroyed.
    script.code = code.get();
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    method->interpretedCode = &script;
    RValue result = kUndefined;
    RValue arg = Num(21);
    CInstance* me = reinterpret_cast<CInstance*>(self);
    // A return of 0 is the success value here; the doubled 21 comes back in result.
    EXPECT_EQ(Method_Invoke(me, me, result, method, 1, &arg), 0);
    EXPECT_EQ(result.val, 42.0);
    script.code = nullptr;

    // Code_Execute of a code object with bytecode runs it.
    std::unique_ptr<CCode> event = MakeCode(VMAsm().push_i(5).pop_v(kVMSelf, kSlotA, kVMInt32));
    // No result is asked for, so the run is checked by what it stored on self.
    ASSERT_TRUE(Code_Execute(me, me, event.get(), nullptr, false));
    RValue seen = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(seen.val, 5.0);
}

TEST_F(VMTest, TextConversionRoutines) {
    struct Case {
        const char* text;
        bool value;
        bool failed;
    };
    // Text that is a number is true above one half: "0.6" is true and "0.5" is not. Case does not
    // matter for the words. "yes" and a null text cannot be converted and give false with the
    // failed flag set.
    const Case cases[] = {{"TRUE", true, false}, {"0.6", true, false}, {"0.5", false, false},
                          {"yes", false, true},  {"false", false, false}, {nullptr, false, true}};
    for (const Case& c : cases) {
        Errors errors;
        bool failed = false;
        EXPECT_EQ(String_ToBool(c.text, true, &failed), c.value) << (c.text ? c.text : "null");
        EXPECT_EQ(failed, c.failed) << (c.text ? c.text : "null");
        EXPECT_EQ(errors.Count(), c.failed ? 1 : 0);
        if (c.text != nullptr && c.failed) {
            EXPECT_EQ(errors.Last(), "unable to convert string \"yes\" to bool");
        }
    }
    bool failed = true;
    EXPECT_EQ(String_ToReal("2.5", false, &failed), 2.5);
    EXPECT_FALSE(failed);
    Errors errors;
    // A text that does not convert gives 0, so the flag is the way to tell it from a real zero.
    EXPECT_EQ(String_ToInt64("x9", true, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(errors.Last(), "unable to convert string \"x9\" to int64");
}

TEST_F(VMTest, DebugGetCallstackListsTheInnermostFrames) {
    CallStackFrame frames[5];
    const char* names[5] = {"outer", "b", "c", "d", "inner"};
    // The lines are 0, 10, 20, 30 and, for the innermost, -1, which stands for a frame without a
    // line.
    for (int i = 0; i < 5; ++i) CallStack_Push(&frames[i], names[i], i == 4 ? -1 : i * 10);
    RValue result = kUndefined;
    RValue limit = Num(2);
    F_DebugGetCallstack(result, nullptr, nullptr, 1, &limit);
    RValue all = kUndefined;
    F_DebugGetCallstack(all, nullptr, nullptr, 0, nullptr);
    // Taken off from the innermost outwards, as the frames are a linked list of objects on this
    // function's stack; they have to be gone before it returns.
    for (int i = 4; i >= 0; --i) CallStack_Pop(&frames[i]);
    ASSERT_EQ(RValue_Kind(&result), VALUE_ARRAY);
    // Two frames for the limit of 2, and the number 0 that ends the list.
    ASSERT_EQ(result.pRefArray->length, 3);
    EXPECT_EQ(Text(result.pRefArray->items[0]), "inner");
    // Stored lines count from zero and are shown from one, so 30 becomes "d:31". The frame with
    // line -1 shows its name alone.
    EXPECT_EQ(Text(result.pRefArray->items[1]), "d:31");
    EXPECT_EQ(RValue_Kind(&result.pRefArray->items[2]), VALUE_NUMBER);
    EXPECT_EQ(result.pRefArray->items[2].val, 0.0);
    ASSERT_EQ(RValue_Kind(&all), VALUE_ARRAY);
    EXPECT_EQ(all.pRefArray->length, 6);
    EXPECT_EQ(Text(all.pRefArray->items[4]), "outer:1");
    RValue_FreeIfCounted(&result);
    RValue_FreeIfCounted(&all);
}

// Bytecode that re-enters the interpreter through a builtin without end
// exhausts the native stack: the process ends with status 1 and the
// overflow text instead of crashing.
TEST_F(VMTest, NativeStackExhaustionEndsTheProcess) {
    if (std::getenv("VN_VM_OVERFLOW_CHILD") != nullptr) {
        g_GCHeadless = true;
        std::unique_ptr<CCode> code = MakeCode(VMAsm().call(kReenter, 0), 0, 0, "reenter");
        // Set before the run, because vm_reenter starts this same code again: the program calls
        // the builtin, the builtin runs the program, and each round adds native frames.
        g_reenterCode = code.get();
        VM_Exec(code.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        FAIL() << "the recursion returned";
    }
    // The overflow ends the process, so it is provoked in a child: the same program, found through
    // /proc, started with the variable set and this one test selected.
    ChildProcessResult r = RunChildProcess(
        "VN_VM_OVERFLOW_CHILD=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=VMTest.NativeStackExhaustionEndsTheProcess 2>&1");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Stack Overflow detected!!! exiting..."), std::string::npos) << r.output;
}

// --- instruction tables -----------------------------------------------------------

struct NumberCase {
    const char* what;
    std::function<void(VMAsm&)> program;
    double expected;
};

TEST_F(VMTest, NumberResults) {
    const double inf = std::numeric_limits<double>::infinity();
    // In arith and set the first type is that of the top of the stack and the second that of the
    // value below. Some results to know: a string beside a double is read as a whole number, so 2
    // + "3.9" is 5; rem gives the whole quotient, 7 rem 2 being 3; dup of two turns 2, 3 into 2,
    // 3, 2, 3, and 2 - (3 - 6) is 5; 2^53 + 1 stored as a real rounds to 9007199254740992.
    const NumberCase cases[] = {
        {"push.i 0xFFFF is -1", [](VMAsm& a) { a.push_i(0xFFFF).conv(kVMInt32, kVMDouble).conv(kVMDouble, kVMVariable); }, -1},
        {"2 + \"3.9\" = 5", [](VMAsm& a) { a.push_d(2).push_s(3).arith(kOpAdd, kVMString, kVMDouble).conv(kVMDouble, kVMVariable); }, 5},
        {"7 rem 2 as doubles", [](VMAsm& a) { a.push_d(7).push_d(2).arith(kOpRem, kVMDouble, kVMDouble).conv(kVMDouble, kVMVariable); }, 3},
        {"7.0 / 0.0", [](VMAsm& a) { a.push_d(7).push_d(0).arith(kOpDiv, kVMDouble, kVMDouble).conv(kVMDouble, kVMVariable); }, inf},
        {"int32 wraps", [](VMAsm& a) { a.push_int(INT32_MAX).push_i(1).arith(kOpAdd, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable); }, double(INT32_MIN)},
        {"-7 mod 3 keeps the sign", [](VMAsm& a) { a.push_i(-7).push_i(3).arith(kOpMod, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable); }, -1},
        {"not of bool 0", [](VMAsm& a) { a.push_b(false).lnot(kVMBool).conv(kVMBool, kVMVariable); }, 1},
        {"not of double 0", [](VMAsm& a) { a.push_d(0).lnot(kVMDouble).conv(kVMDouble, kVMVariable); }, -1},
        // (Under the sanitizers this also checks that the negation wraps.)
        {"neg of a bool word holding the most negative int32 stays true", [](VMAsm& a) { a.Word(0xC0u << 24 | kVMBool << 16).U32(0x80000000u).neg(kVMBool).conv(kVMBool, kVMInt32).conv(kVMInt32, kVMVariable); }, 1},
        {"neg of \"3\" becomes a real", [](VMAsm& a) { a.push_s(4).neg(kVMString); }, -3},
        {"1 shl 40 in int64", [](VMAsm& a) { a.push_l(1).push_i(40).arith(kOpShl, kVMInt32, kVMInt64).conv(kVMInt64, kVMDouble).conv(kVMDouble, kVMVariable); }, 1099511627776.0},
        {"6 xor 3", [](VMAsm& a) { a.push_d(6).push_d(3).arith(kOpXor, kVMDouble, kVMDouble).conv(kVMDouble, kVMVariable); }, 5},
        {"0.1 + 0.2 == 0.3 within epsilon", [](VMAsm& a) { a.push_d(0.1).push_d(0.2).arith(kOpAdd, kVMDouble, kVMDouble).push_d(0.3).set(3, kVMDouble, kVMDouble).conv(kVMBool, kVMVariable); }, 1},
        {"NaN != double 1", [](VMAsm& a) { a.push_d(std::nan("")).push_d(1).set(4, kVMDouble, kVMDouble).conv(kVMBool, kVMVariable); }, 1},
        {"NaN != int32 1 is false", [](VMAsm& a) { a.push_d(std::nan("")).push_i(1).set(4, kVMInt32, kVMDouble).conv(kVMBool, kVMVariable); }, 0},
        {"\"10\" < \"9\" as text", [](VMAsm& a) { a.push_s(6).push_s(7).set(1, kVMString, kVMString).conv(kVMBool, kVMVariable); }, 1},
        {"10 > \"9\" as a number", [](VMAsm& a) { a.push_d(10).push_s(7).set(6, kVMString, kVMDouble).conv(kVMBool, kVMVariable); }, 1},
        {"float 2.5 widens exactly", [](VMAsm& a) { a.push_f(2.5f).conv(kVMFloat, kVMDouble).conv(kVMDouble, kVMVariable); }, 2.5},
        {"1e30 to int64 is the most negative", [](VMAsm& a) { a.push_d(1e30).conv(kVMDouble, kVMInt64).push_l(INT64_MIN).set(3, kVMInt64, kVMInt64).conv(kVMBool, kVMVariable); }, 1},
        {"int64 pop keeps int64", [](VMAsm& a) { a.push_l(int64_t(1) << 53 | 1).pop_v(kVMSelf, kSlotA, kVMInt64).push_v(kVMSelf, kSlotA).conv(kVMVariable, kVMInt64).push_l(int64_t(1) << 53 | 1).set(3, kVMInt64, kVMInt64).conv(kVMBool, kVMVariable); }, 1},
        {"value-first pop stores an int64 as a real", [](VMAsm& a) { a.push_l(int64_t(1) << 53 | 1).Word(0x45u << 24 | kVMInt64 << 20 | kVMInt32 << 16 | 0xFFFF).U32(uint32_t(kSlotA) | VMAsm::kRefPlain).push_v(kVMSelf, kSlotA); }, 9007199254740992.0},
        {"a break word between pushes", [](VMAsm& a) { a.push_i(3).Word(0xFFFF0000u).push_i(4).arith(kOpSub, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable); }, -1},
        {"chkindex 31999 passes", [](VMAsm& a) { a.push_int(31999).ext(0xFFFF).conv(kVMInt32, kVMVariable); }, 31999},
        {"dup of two int32", [](VMAsm& a) { a.push_i(2).push_i(3).dup(kVMInt32, 1).arith(kOpMul, kVMInt32, kVMInt32).arith(kOpSub, kVMInt32, kVMInt32).arith(kOpSub, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable); }, 2 - (3 - 6)},
        {"swap of two int32", [](VMAsm& a) { a.push_i(2).push_i(5).dup(kVMInt32, 0x8000 | 1 << 11 | 1).arith(kOpSub, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable); }, 3},
    };
    for (const NumberCase& c : cases) {
        VMAsm a;
        c.program(a);
        EXPECT_EQ(RunNumber(a), c.expected) << c.what << ": " << VM_LastError();
    }
}

// The operand shapes most code uses (typed int32 and double items, variables
// holding a real or an int32, locals and arguments read and written whole)
// keep the result kinds, the int32 wrap, the epsilon and the NaN rules, and
// every other kind in a local or an argument still reads and writes right.
TEST_F(VMTest, CommonOperandShapesKeepTheirResultKinds) {
    // The kind is part of the expectation, because a faster path for a common shape could give the
    // right number in the wrong kind.
    struct Case {
        const char* what;
        std::function<void(VMAsm&)> program;
        uint32_t kind;
        double expected;  // the value as a double (int32 payloads converted)
    };
    // Int32 variables come in as arguments: argument k + 1 holds kInt32s[k].
    static constexpr int32_t kInt32s[] = {INT32_MAX, 1, -3, 3, 5, 7};
    // Pushes the argument that holds v. The value must be one of kInt32s, as the search ends at a
    // match and has no other end. Argument 0 is something else, hence the k + 1.
    auto int32Var = [](VMAsm& a, int32_t v) {
        int32_t k = 0;
        while (kInt32s[k] != v) ++k;
        a.push_i(k + 1).push_v(kVMArgument, kArgument, kVarRefInstanceInWord);
    };
    const double nan = std::nan("");
    // An int32 variable with an int32 stays int32 and wraps; a real on either side makes a real.
    // Raw int32 items become a real at the conv: 65536 x 65536 wraps to 0, and adding 1 gives the
    // real 1. A difference of 0.000001 counts as equal, so 5 is not less than 5.000001.
    const Case cases[] = {
        {"int32 variable + int32 variable wraps and stays int32",
         [&](VMAsm& a) { int32Var(a, INT32_MAX); int32Var(a, 1); a.arith(kOpAdd, kVMVariable, kVMVariable); },
         VALUE_INT32, double(INT32_MIN)},
        {"int32 variable x int32 stays int32", [&](VMAsm& a) { int32Var(a, -3); a.push_i(4).arith(kOpMul, kVMInt32, kVMVariable); },
         VALUE_INT32, -12},
        {"int32 - int32 variable", [&](VMAsm& a) { a.push_i(1); int32Var(a, 3); a.arith(kOpSub, kVMVariable, kVMInt32); },
         VALUE_INT32, -2},
        {"real variable - int32 variable is a real",
         [&](VMAsm& a) { a.push_d(2.5).conv(kVMDouble, kVMVariable); int32Var(a, 1); a.arith(kOpSub, kVMVariable, kVMVariable); },
         VALUE_NUMBER, 1.5},
        {"double x int32 is an 8-byte double", [](VMAsm& a) { a.push_d(1.5).push_i(3).arith(kOpMul, kVMInt32, kVMDouble).conv(kVMDouble, kVMVariable); },
         VALUE_NUMBER, 4.5},
        {"int32 x int32 is a 4-byte int32", [](VMAsm& a) { a.push_int(65536).push_int(65536).arith(kOpMul, kVMInt32, kVMInt32).push_i(1).arith(kOpAdd, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable); },
         VALUE_NUMBER, 1},
        {"a bool variable takes the general path", [](VMAsm& a) { a.push_b(true).conv(kVMBool, kVMVariable).push_i(2).arith(kOpAdd, kVMInt32, kVMVariable); },
         VALUE_NUMBER, 3},
        {"int32 compare does not wrap", [](VMAsm& a) { a.push_int(INT32_MIN).push_int(INT32_MAX).set(1, kVMInt32, kVMInt32).conv(kVMBool, kVMVariable); },
         VALUE_BOOL, 1},
        {"equal within the epsilon", [&](VMAsm& a) { int32Var(a, 5); a.push_d(5.000001).conv(kVMDouble, kVMVariable).set(3, kVMVariable, kVMVariable).conv(kVMBool, kVMVariable); },
         VALUE_BOOL, 1},
        {"not less within the epsilon", [&](VMAsm& a) { int32Var(a, 5); a.push_d(5.000001).set(1, kVMDouble, kVMVariable).conv(kVMBool, kVMVariable); },
         VALUE_BOOL, 0},
        {"NaN variable != real variable 1", [=](VMAsm& a) { a.push_d(nan).conv(kVMDouble, kVMVariable).push_d(1).conv(kVMDouble, kVMVariable).set(4, kVMVariable, kVMVariable).conv(kVMBool, kVMVariable); },
         VALUE_BOOL, 1},
        {"NaN variable != int32 variable 1 is false", [=](VMAsm& a) { a.push_d(nan).conv(kVMDouble, kVMVariable); int32Var(a, 1); a.set(4, kVMVariable, kVMVariable).conv(kVMBool, kVMVariable); },
         VALUE_BOOL, 0},
        {"infinities are equal", [](VMAsm& a) { a.push_d(INFINITY).conv(kVMDouble, kVMVariable).push_d(INFINITY).set(3, kVMDouble, kVMVariable).conv(kVMBool, kVMVariable); },
         VALUE_BOOL, 1},
        {"a number stored over a local string", [](VMAsm& a) { a.push_s(1).conv(kVMString, kVMVariable).pop_v(kVMLocal, kSlotA).push_d(2).conv(kVMDouble, kVMVariable).pop_v(kVMLocal, kSlotA).push_v(kVMLocal, kSlotA); },
         VALUE_NUMBER, 2},
        {"an int32 stored over a local real keeps int32", [&](VMAsm& a) { a.push_d(2).conv(kVMDouble, kVMVariable).pop_v(kVMLocal, kSlotA); int32Var(a, 7); a.pop_v(kVMLocal, kSlotA).push_v(kVMLocal, kSlotA); },
         VALUE_INT32, 7},
        {"argument read with no index is undefined", [](VMAsm& a) { a.push_v(kVMArgument, kArgument); },
         VALUE_UNDEFINED, 0},
    };
    for (const Case& c : cases) {
        VMAsm a;
        c.program(a);
        // Argument 0 is the real 1 and the int32 values follow it. One argument is declared, so
        // the others are surplus ones that the run keeps.
        std::vector<RValue> args = {Num(1)};
        for (int32_t v : kInt32s) args.push_back(Int32(v));
        const RValue& r = Run(a, args, 1);
        ASSERT_TRUE(ok) << c.what << ": " << VM_LastError();
        EXPECT_EQ(RValue_Kind(&r), c.kind) << c.what;
        // The payload is taken from the field that fits the kind; undefined has none and counts as
        // 0, as its case expects.
        const double got = RValue_Kind(&r) == VALUE_INT32 ? double(r.v32) : RValue_Kind(&r) == VALUE_UNDEFINED ? 0 : r.val;
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Locals and arguments holding counted values: each read takes its own
    // reference, so the value outlives the reads and the stores over it.
    VMAsm strings;
    strings.push_s(5).conv(kVMString, kVMVariable).pop_v(kVMLocal, kSlotA)
        .push_v(kVMLocal, kSlotA).push_v(kVMLocal, kSlotA).arith(kOpAdd, kVMVariable, kVMVariable)
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).arith(kOpAdd, kVMVariable, kVMVariable)
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).arith(kOpAdd, kVMVariable, kVMVariable)
        .push_v(kVMLocal, kSlotA).arith(kOpAdd, kVMVariable, kVMVariable)
        .push_d(1).conv(kVMDouble, kVMVariable).pop_v(kVMLocal, kSlotA);
    // The local holds "ab": "ab" + "ab", then the argument "x" twice, then the local again, gives
    // "ababxxab". The number stored over the local at the end releases the string while the result
    // is still on the stack.
    EXPECT_EQ(Text(Run(strings, {Str("x")}, 1)), "ababxxab") << VM_LastError();
    // A local never set, and one without a locals object, still fail with
    // their texts.
    VMAsm unset;
    unset.push_v(kVMLocal, kSlotB);
    // (The slot's name is whatever another test registered for it.)
    const std::string text = RunError(unset);
    // The message is checked in two parts, around the slot's name; 100002 is kSlotB, and the last
    // number means that no index was given.
    EXPECT_EQ(text.rfind("Variable local.", 0), 0u) << text;
    EXPECT_NE(text.find("(100002, -2147483648) not set before reading it."), std::string::npos) << text;
}

TEST_F(VMTest, StringResults) {
    struct Case {
        const char* what;
        std::function<void(VMAsm&)> program;
        const char* expected;
    };
    // The results are raw strings until the conv makes them variables. For the repeats the number
    // lies below the string; a count of 0 gives an empty text and no error. A dup has to give each
    // copy a hold of its own, because the addition uses up both.
    const Case cases[] = {
        {"\"a\" + \"b\"", [](VMAsm& a) { a.push_s(1).push_s(2).arith(kOpAdd, kVMString, kVMString).conv(kVMString, kVMVariable); }, "ab"},
        {"3 x \"ab\"", [](VMAsm& a) { a.push_d(3).push_s(5).arith(kOpMul, kVMString, kVMDouble).conv(kVMString, kVMVariable); }, "ababab"},
        {"0 x \"ab\"", [](VMAsm& a) { a.push_d(0).push_s(5).arith(kOpMul, kVMString, kVMDouble).conv(kVMString, kVMVariable); }, ""},
        {"conv 2.5", [](VMAsm& a) { a.push_d(2.5).conv(kVMDouble, kVMString).conv(kVMString, kVMVariable); }, "2.5"},
        {"conv int 7", [](VMAsm& a) { a.push_i(7).conv(kVMInt32, kVMString).conv(kVMString, kVMVariable); }, "7"},
        {"conv bool", [](VMAsm& a) { a.push_b(true).conv(kVMBool, kVMString).conv(kVMString, kVMVariable); }, "true"},
        {"dup of a string gives two records", [](VMAsm& a) { a.push_s(8).dup(kVMString).arith(kOpAdd, kVMString, kVMString).conv(kVMString, kVMVariable); }, "xx"},
        {"dup of a string variable", [](VMAsm& a) { a.push_s(8).conv(kVMString, kVMVariable).dup(kVMVariable).arith(kOpAdd, kVMVariable, kVMVariable); }, "xx"},
    };
    for (const Case& c : cases) {
        VMAsm a;
        c.program(a);
        const RValue& r = Run(a);
        EXPECT_TRUE(ok) << c.what << ": " << VM_LastError();
        EXPECT_EQ(Text(r), c.expected) << c.what;
    }
}

// With a store limit set (for untrusted code), an element store past it is
// an error instead of an array grown to that length; below it, a store.
TEST_F(VMTest, ArrayStoresPastTheLimitAreRefused) {
    const int32_t saved = g_VMMaxArrayIndex;
    g_VMMaxArrayIndex = 1000;
    VMAsm far;
    // Clearing kVarRefNoIndex makes the store take an index, which is pushed above the value.
    far.push_i(7).push_int(100000).pop_v(kVMSelf, kSlotA, kVMInt32, VMAsm::kRefPlain & ~kVarRefNoIndex);
    EXPECT_EQ(RunError(far), "Pop :: Execution Error - array index 100000 past the limit of 1000");
    VMAsm near;
    // The store leaves nothing on the stack, so a 1 is pushed after it to show that the program
    // went on to its end.
    near.push_i(7).push_int(10).pop_v(kVMSelf, kSlotA, kVMInt32, VMAsm::kRefPlain & ~kVarRefNoIndex).push_d(1).conv(kVMDouble, kVMVariable);
    EXPECT_EQ(RunNumber(near), 1) << VM_LastError();
    g_VMMaxArrayIndex = saved;
}

TEST_F(VMTest, ErrorsEndTheRunWithTheirText) {
    // Messages name the variable.
    static int32_t s_named;
    // The slot is in a static variable so that the programs below can use it without a capture.
    s_named = Variable_FindOrAddSlot("vm_named");
    struct Case {
        std::function<void(VMAsm&)> program;
        std::string message;
    };
    // A divisor of 1e-11 counts as zero. The stack knows which of its bytes are variables: two raw
    // int64 numbers that look like a string value are refused by popz, dup and call, and a
    // variable partly overwritten by a raw neg is refused as well. Without this, raw numbers could
    // be taken for a string pointer and released.
    const Case cases[] = {
        {[](VMAsm& a) { a.push_s(4).push_d(2).arith(kOpAdd, kVMDouble, kVMString); }, "DoAdd :: Execution Error"},
        {[](VMAsm& a) { a.push_i(7).push_i(0).arith(kOpDiv, kVMInt32, kVMInt32); }, "DoDiv :: Divide by zero"},
        {[](VMAsm& a) { a.push_d(7).push_d(1e-11).arith(kOpMod, kVMDouble, kVMDouble); }, "DoMod :: Divide by zero"},
        {[](VMAsm& a) { a.push_i(1).Word(0x150F0000u | 3u << 8 | 5u << 20); }, "Stack underflow in test"},
        {[](VMAsm& a) { a.push_int(32000).ext(0xFFFF); }, "Array index must be < 32000"},
        {[](VMAsm& a) { a.push_int(-1).ext(0xFFFF); }, "Array index must be positive"},
        {[](VMAsm& a) { a.ext(0x1234); }, "Unhandled break instruction ff0f1234"},
        {[](VMAsm& a) { a.push_v(kVMNoone, kSlotA); }, "Unable to find any instance for object index '-4' name '<undefined>'"},
        {[](VMAsm& a) { a.push_i(1).popz(kVMVariable); }, "Stack underflow in test"},
        {[](VMAsm& a) { a.push_i(1).dup(kVMVariable, 0xFF); }, "Stack underflow in test"},
        {[](VMAsm& a) { a.call(200000, 0); }, "call to non-existent script\n"},
        {[](VMAsm& a) { a.push_i(1).pop_v(-3, s_named, kVMInt32); }, "Pop :: Execution Error - Variable references invalid object (-3).vm_named"},
        {[](VMAsm& a) { a.push_i(1).conv(kVMInt32, kVMVariable).push_i(3).pop_v(kVMArgument, kArgument, kVMVariable, kVarRefInstanceInWord); }, "Pop :: Execution Error - Variable set failed <unknown built-in variable> - read only variable?"},
        {[](VMAsm& a) { a.push_v(kVMSelf, s_named); }, "Variable <unknown_object>.vm_named(" + std::to_string(s_named) + ", -2147483648) not set before reading it."},
        // Raw numbers laid out like a string value are not a variable.
        {[](VMAsm& a) { a.push_l(int64_t(VALUE_STRING) << 32).push_l(0x1234).popz(kVMVariable); }, "DoPopNull : Could not find variable"},
        {[](VMAsm& a) { a.push_l(0x1234).dup(kVMString); }, "DoDup :: Execution Error - item 0 is not of type 6"},
        {[](VMAsm& a) { a.push_l(int64_t(VALUE_STRING) << 32).push_l(0x1234).call(kSum, 1); }, "Call argument 0 of vm_sum is not a variable"},
        // A variable cut by a later raw write is no longer one.
        {[](VMAsm& a) { a.push_i(1).conv(kVMInt32, kVMVariable).neg(kVMDouble).popz(kVMVariable); }, "DoPopNull : Could not find variable"},
    };
    for (const Case& c : cases) {
        VMAsm a;
        c.program(a);
        EXPECT_EQ(RunError(a), c.message);
        // Cleared so that a later case that fails to raise anything is not compared with this
        // case's text.
        VM_ClearError();
    }
}

// Every binary member's texts: its Execution Error, and each operand
// refused by kind (undefined, array, pointer, any other kind), first operand
// (the top) and second. DoSub's Execution Error has no space before "::",
// DoShl names its first operand "DoShl ::", and DoMul calls other kinds,
// and an array second operand, "Variable is malformed".
TEST_F(VMTest, EveryOperatorsErrorTexts) {
    struct Member {
        uint8_t op;
        const char* name;
    };
    // Each operator has its own function and texts, so all eleven are run through the same table
    // of operand pairs.
    const Member members[] = {{kOpAdd, "DoAdd"}, {kOpSub, "DoSub"}, {kOpMul, "DoMul"}, {kOpDiv, "DoDiv"},
                              {kOpRem, "DoRem"}, {kOpMod, "DoMod"}, {kOpAnd, "DoAnd"}, {kOpOr, "DoOr"},
                              {kOpXor, "DoXor"}, {kOpShl, "DoShl"}, {kOpShr, "DoShr"}};
    // The arguments: 0 undefined, 1 an array, 2 a pointer, 3 another kind
    // (an iterator), 4 the number 1.
    auto args = [] {
        RValue array = kUndefined;
        // A real array is needed here, since Run releases the argument afterwards; the pointer and
        // the iterator values carry no count.
        array.pRefArray = Array_Create();
        array.kind = VALUE_ARRAY;
        RValue pointer = kUndefined;
        pointer.v64 = 0x1234;
        pointer.kind = VALUE_PTR;
        RValue other = kUndefined;
        other.v64 = 0;
        other.kind = VALUE_ITERATOR;
        return std::vector<RValue>{kUndefined, array, pointer, other, Num(1)};
    };
    for (const Member& m : members) {
        const std::string n = m.name;
        const std::string first = n == "DoShl" ? n + " :: " : n + " :1: ";
        const std::string second = n + " :2: ";
        const bool mul = n == "DoMul";
        struct Case {
            // The left argument is pushed first and so is the second operand; the right one is on
            // top and is the first. The number 1 stands on the other side, so the refused operand
            // is the one the message names.
            int32_t left, right;  // argument indices: second operand, first operand
            std::string message;
        } cases[] = {
            {4, 0, first + "undefined value"},
            {0, 4, second + "undefined value"},
            {4, 1, first + "illegal array use"},
            {1, 4, second + (mul ? "Variable is malformed" : "illegal array use")},
            {4, 2, first + "illegal pointer use"},
            {2, 4, second + "illegal pointer use"},
            {4, 3, first + (mul ? "Variable is malformed" : "Malformed variable")},
            {3, 4, second + (mul ? "Variable is malformed" : "Malformed variable")},
        };
        for (const Case& c : cases) {
            VMAsm a;
            // The slot of an argument-scope access holds the scope's depth in its high byte and
            // the argument's number in its low byte, so 0 to 4 are the running function's own
            // arguments.
            a.push_v(kVMArgScope, c.left).push_v(kVMArgScope, c.right).arith(m.op, kVMVariable, kVMVariable);
            Run(a, args(), 5);
            EXPECT_FALSE(ok) << c.message;
            EXPECT_EQ(VM_LastError(), c.message);
            VM_ClearError();
        }
        // A typed bool with an int32 is a pair no member takes.
        VMAsm a;
        // The int32 is on top and the bool below. Neither is a variable, so the pair is looked up
        // by its types alone.
        a.push_b(true).push_int(1).arith(m.op, kVMInt32, kVMBool);
        EXPECT_EQ(RunError(a), n == "DoSub" ? "DoSub:: Execution Error" : n + " :: Execution Error");
        VM_ClearError();
    }
}

TEST_F(VMTest, InstanceCodesReadAndWriteWhereTheyName) {
    // self.b holds a struct target, self.c an array [10, 20].
    QXObjectBase* target = NewStruct();
    RValue t = kUndefined;
    t.pObj = target;
    t.kind = VALUE_OBJECT;
    // The struct is stored as a member of self so that programs can push it as a variable.
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &t);
    const int32_t slotC = 100003;
    RValue ten = Num(10), twenty = Num(20);
    // Stores at index 0 and 1 turn the member, which was not set before, into the array [10, 20].
    Variable_SetOnObject(self, slotC, 0, &ten);
    Variable_SetOnObject(self, slotC, 1, &twenty);

    // static: written and read on the code's own struct, not on self.
    EXPECT_EQ(RunNumber(VMAsm().push_i(5).pop_v(kVMStatic, kSlotA, kVMInt32).push_v(kVMStatic, kSlotA)), 5.0);
    RValue seen = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(RValue_Kind(&seen), VALUE_UNSET);

    // -9: target on the stack; the target-first pop takes it above the value.
    EXPECT_EQ(RunNumber(VMAsm().push_i(9).push_v(kVMSelf, kSlotB).pop_v(kVMStackTarget, kSlotA, kVMInt32)
                            .push_v(kVMSelf, kSlotB).push_v(kVMStackTarget, kSlotA)), 9.0);
    Variable_GetOnObject(target, kSlotA, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(seen.val, 9.0);

    // -10: container on top, key below: array by number.
    EXPECT_EQ(RunNumber(VMAsm().push_i(1).conv(kVMInt32, kVMVariable).push_v(kVMSelf, slotC)
                            .push_v(kVMStackContainer, 0)), 20.0);
    // ... and a struct by member name ("x"), written then read.
    const int32_t slotX = Variable_FindOrAddSlot("x");
    // The order on the stack is value, key, container, with the container on top. String 8 is the
    // key "x", and the check below finds the 4 under the slot registered for that name.
    EXPECT_EQ(RunNumber(VMAsm().push_i(4).push_s(8).conv(kVMString, kVMVariable).push_v(kVMSelf, kSlotB)
                            .pop_v(kVMStackContainer, 0, kVMInt32)
                            .push_s(8).conv(kVMString, kVMVariable).push_v(kVMSelf, kSlotB)
                            .push_v(kVMStackContainer, 0)), 4.0);
    Variable_GetOnObject(target, slotX, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(seen.val, 4.0);

    // -8 writes and reads self's member; -13 depth 0 reads an argument, a
    // missing one undefined.
    EXPECT_EQ(RunNumber(VMAsm().push_i(6).pop_v(kVMSelfOrLocal, kSlotA, kVMInt32).push_v(kVMSelfOrLocal, kSlotA)), 6.0);
    const RValue& arg1 = Run(VMAsm().push_v(kVMArgScope, 1), {Num(5), Num(6)}, 2);
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(arg1.val, 6.0);
    // Argument 3 with one given and one declared is undefined, the same answer as through the
    // argument builtins.
    const RValue& arg3 = Run(VMAsm().push_v(kVMArgScope, 3), {Num(5)}, 1);
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(RValue_Kind(&arg3), VALUE_UNDEFINED);
}

TEST_F(VMTest, UnresolvableStackTargetsThrowOrReadUndefinedWhenIgnored) {
    RValue u = kUndefined;
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &u);
    // self.b holds undefined, which names no object, so the read throws. The 7 shows that the
    // script's catch received it and that the target had been taken off the stack.
    const RValue& r = Run(TryAround([](VMAsm& a) { a.push_v(kVMSelf, kSlotB).push_v(kVMStackTarget, kSlotA).popz(kVMVariable); }));
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(r.val, 7.0);
    RValue caught = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &caught, false, false);
    ASSERT_EQ(RValue_Kind(&caught), VALUE_OBJECT);
    RValue message = kUnset;
    Variable_GetOnObject(caught.pObj, Variable_FindSlot("message"), kArrayIndexWhole, &message, false, false);
    EXPECT_NE(Text(message).find("cannot be resolved."), std::string::npos) << Text(message);
    RValue_FreeIfCounted(&message);
    RValue_FreeIfCounted(&caught);

    // With this set the same read gives undefined and the run goes on. It is cleared before the
    // checks, so that a failed check does not leave it on for other tests.
    g_VMBadRefsIgnore = true;
    const RValue& quiet = Run(VMAsm().push_v(kVMSelf, kSlotB).push_v(kVMStackTarget, kSlotA));
    g_VMBadRefsIgnore = false;
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(RValue_Kind(&quiet), VALUE_UNDEFINED);
}

TEST_F(VMTest, InstanceCodeErrors) {
    // The table's size depends on which rows are registered, so it is put into the expected text
    // at run time. The push.b instruction has a text of its own for the same fault.
    const std::string builtinRange = "builtin variable index 600 out of range " + std::to_string(g_BuiltinVariableCount);
    const std::string pushbRange = "DoPushBuiltin :: variable index is out of range 600 max is " +
                                   std::to_string(g_BuiltinVariableCount);
    struct Case {
        std::function<void(VMAsm&)> program;
        std::string message;
    };
    // 0x0102 is argument 2 one scope out, shown as '1 / 2'. The container case pushes an array as
    // the key and the struct in self.b above it. In the last case 0xFFFC leaves a reference to an
    // array item, which must not be followed as if it were a struct.
    const Case cases[] = {
        {[](VMAsm& a) { a.push_v(kVMBuiltin, 600); }, builtinRange},
        {[](VMAsm& a) { a.push_i(1).pop_v(kVMBuiltin, 600, kVMInt32); }, builtinRange},
        {[](VMAsm& a) { a.Word(uint32_t(kOpPushBuiltin) << 24 | kVMVariable << 16).U32(600); }, pushbRange},
        {[](VMAsm& a) { a.push_v(kVMArgScope, 0x0102); }, "Unable to find any instance for argument scope '1 / 2'"},
        {[](VMAsm& a) { a.push_v(kVMAll, kSlotA); }, "Unable to find any instance for object index '-3' name '<undefined>'"},
        {[](VMAsm& a) { a.push_s(1).conv(kVMString, kVMVariable).push_v(kVMStackTarget, kSlotA); }, "Unable to use string \"a\" as struct"},
        // An array has no text form to name a member by.
        {[](VMAsm& a) { a.push_v(kVMSelf, 100003).push_v(kVMSelf, kSlotB).push_v(kVMStackContainer, 0); }, "could not convert array-style access key to a string"},
        // A target that is raw bytes, not a variable.
        {[](VMAsm& a) { a.push_l(0).push_l(0).push_v(kVMStackTarget, kSlotA); }, "Push :: Execution Error - the stack target is not a variable in test"},
        {[](VMAsm& a) { a.push_v(kVMStackTarget, kSlotA); }, "Stack underflow in test"},
        // An array item reference is a raw pointer, not a struct.
        {[](VMAsm& a) { a.push_v(kVMSelf, 100003).push_int(0).ext(0xFFFC).push_v(kVMStackTarget, kSlotA); }, "Unable to use a pointer as struct"},
    };
    RValue one = Num(1);
    // Slot 100003 becomes an array with one item, used by two cases as a key and as the array
    // referred to.
    Variable_SetOnObject(self, 100003, 0, &one);
    QXObjectBase* target = NewStruct();
    RValue t = kUndefined;
    t.pObj = target;
    t.kind = VALUE_OBJECT;
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &t);
    for (const Case& c : cases) {
        VMAsm a;
        c.program(a);
        EXPECT_EQ(RunError(a), c.message);
        VM_ClearError();
    }
}

TEST_F(VMTest, ArrayReferencesReachNestedElements) {
    const int32_t slotC = 100003;
    RValue ten = Num(10), twenty = Num(20);
    Variable_SetOnObject(self, slotC, 0, &ten);
    Variable_SetOnObject(self, slotC, 1, &twenty);
    // c[5][0] = 7 through pushac and popaf, then read back through pushac and pushaf.
    VMAsm a;
    // 0xFFFC takes an array and an index and leaves a reference to the nested array, made when
    // missing; 0xFFFD stores through a reference and 0xFFFE reads through one. The value to store
    // is pushed first, below the reference and the last index.
    a.push_i(7).conv(kVMInt32, kVMVariable).push_v(kVMSelf, slotC).push_int(5).ext(0xFFFC).push_int(0).ext(0xFFFD)
        .push_v(kVMSelf, slotC).push_int(5).ext(0xFFFC).push_int(0).ext(0xFFFE);
    EXPECT_EQ(RunNumber(a), 7.0);
    RValue c = kUnset;
    Variable_GetOnObject(self, slotC, kArrayIndexWhole, &c, false, false);
    ASSERT_EQ(RValue_Kind(&c), VALUE_ARRAY);
    // Index 5 extends the array from two items to six. Just item 5 becomes an array; the ones in
    // between are filled but not turned into arrays.
    EXPECT_EQ(c.pRefArray->length, 6);
    EXPECT_EQ(RValue_Kind(&c.pRefArray->items[5]), VALUE_ARRAY);
    EXPECT_NE(RValue_Kind(&c.pRefArray->items[4]), VALUE_ARRAY);
    RValue_FreeIfCounted(&c);

    // The bound applies before the array is extended.
    EXPECT_EQ(RunError(VMAsm().push_v(kVMSelf, slotC).push_int(32000).ext(0xFFFC)), "Array index must be < 32000");
    VM_ClearError();
    Variable_GetOnObject(self, slotC, kArrayIndexWhole, &c, false, false);
    EXPECT_EQ(c.pRefArray->length, 6);
    RValue_FreeIfCounted(&c);
}

TEST_F(VMTest, StaticsAreMarkedReadyOnce) {
    // isstaticok before (x 10) plus after setstatic: 0 then 1.
    VMAsm a;
    // The first answer, 0, is multiplied by 10, so the sum shows both answers: 0 x 10 + 1 is 1.
    // Code that was ready from the start would give 11.
    a.ext(0xFFFA).push_i(10).arith(kOpMul, kVMInt32, kVMInt32).ext(0xFFF9).ext(0xFFFA).arith(kOpAdd, kVMInt32, kVMInt32)
        .conv(kVMInt32, kVMVariable);
    EXPECT_EQ(RunNumber(a), 1.0);
}

// @@CopyStatic@@ and @@SetStatic@@ link the running function's static
// struct (made and named when missing) to the given script's and to self.
TEST_F(VMTest, CopyStaticAndSetStaticLinkTheRunningFunctionsStatics) {
    // Puts the hook back when the test ends, on a failed assertion too.
    ScopedRestore<bool (*)(int32_t)> copyHook(&g_JSCopyStaticHook);
    ScopedRestore<bool (*)(CInstance*)> setHook(&g_JSSetStaticHook);
    g_JSCopyStaticHook = VM_CopyStatic;
    g_JSSetStaticHook = VM_SetStatic;
    Function_Add("@@CopyStatic@@", F_JSCopyStatic, 1, 0);
    Function_Add("@@SetStatic@@", F_JSSetStatic, 0, 0);
    int32_t copyStatic = -1, setStatic = -1;
    // These two are added after the fixture's builtins, so their rows are looked up instead of
    // written as constants.
    ASSERT_TRUE(Function_Find("@@CopyStatic@@", &copyStatic));
    ASSERT_TRUE(Function_Find("@@SetStatic@@", &setStatic));
    const int32_t parent = AddScript(VMAsm().push_i(0).conv(kVMInt32, kVMVariable), 0, 0, "parent");
    CCode* parentCode = s_scripts.back().get();
    // The parent's static struct is made by hand, as the parent itself is not run. The child has
    // none, so the run has to make it.
    parentCode->staticStruct = Method_CreateStaticStruct();
    VMAsm a;
    a.push_int(parent).conv(kVMInt32, kVMVariable).call(copyStatic, 1).popz(kVMVariable).call(setStatic, 0)
        .popz(kVMVariable).push_i(1).conv(kVMInt32, kVMVariable);
    // The code object is held here and not made by Run, because the static struct it gets during
    // the run is checked afterwards.
    auto code = MakeCode(a, 0, 1, "child");
    RValue r = kUnset;
    ASSERT_TRUE(VM_Exec(code.get(), reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), &r, nullptr,
                        0, nullptr))
        << VM_LastError();
    ASSERT_NE(code->staticStruct, nullptr);
    EXPECT_STREQ(code->staticStruct->className, "child");
    // The chain built by the two calls: self has the child's static struct as prototype, and that
    // one has the parent's.
    EXPECT_EQ(code->staticStruct->prototype, parentCode->staticStruct);
    EXPECT_EQ(self->prototype, code->staticStruct);
    // With no bytecode running nothing changes.
    testing::internal::CaptureStdout();
    RValue none = kUnset;
    // Called from native code, so there is no running function whose statics could be linked. The
    // output is captured to keep it out of the test log.
    F_JSSetStatic(none, reinterpret_cast<CInstance*>(parentCode->staticStruct), nullptr, 0, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(parentCode->staticStruct->prototype, code->staticStruct);
}

TEST_F(VMTest, ArrayReferenceFailuresAreScriptErrors) {
    // pushac on a number, caught by a try with its message.
    g_ScriptsLoaded = true;
    // A plain number takes the place of the array. The failure is thrown as a script error, so the
    // try catches it and its message can be read from the object.
    const RValue& r = Run(TryAround([](VMAsm& a) {
        a.push_i(3).conv(kVMInt32, kVMVariable).push_int(0).ext(0xFFFC).popz(kVMVariable);
    }));
    g_ScriptsLoaded = false;
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(r.val, 7.0);
    RValue caught = kUnset;
    Variable_GetOnObject(self, kSlotA, kArrayIndexWhole, &caught, false, false);
    ASSERT_EQ(RValue_Kind(&caught), VALUE_OBJECT);
    RValue message = kUnset;
    Variable_GetOnObject(caught.pObj, Variable_FindSlot("message"), kArrayIndexWhole, &message, false, false);
    EXPECT_NE(Text(message).find("variable is not an array"), std::string::npos) << Text(message);
    RValue_FreeIfCounted(&message);
    RValue_FreeIfCounted(&caught);
    // popaf with raw numbers where the reference should be.
    EXPECT_EQ(RunError(VMAsm().push_i(1).conv(kVMInt32, kVMVariable).push_l(0).push_l(0).push_int(0).ext(0xFFFD)),
              "Array setup incorrect");
}


// Ids above 500000 call extension functions through the extension tables'
// hook, arguments first on top as for builtins; without tables the call is
// an error.
TEST_F(VMTest, ExtensionCallsGoThroughTheExtensionTables) {
    static int32_t s_index;
    s_index = -1;
    const ExtensionCallFunctionFn saved = g_ExtensionCallFunction;
    // Records which function was asked for and answers like vm_sum, so the order of the arguments
    // can be checked as well.
    g_ExtensionCallFunction = [](CInstance*, CInstance*, int32_t index, int32_t argc, RValue* args, RValue& result) {
        s_index = index;
        SumBuiltin(result, nullptr, nullptr, argc, args);
    };
    VMAsm a;
    a.push_i(3).conv(kVMInt32, kVMVariable).push_i(2).conv(kVMInt32, kVMVariable).call(500007, 2);
    // The 2 was pushed last and is argument 0: 2 + 3 x 10 is 32. The hook gets the id without its
    // base of 500000, so 500007 arrives as 7.
    EXPECT_EQ(RunNumber(a), 32.0);
    EXPECT_EQ(s_index, 7);
    EXPECT_EQ(RunNumber(VMAsm().call(500001, 0)), 0.0) << "no arguments: the result is pushed";
    // A null hook means that no extension tables are loaded.
    g_ExtensionCallFunction = nullptr;
    EXPECT_EQ(RunError(VMAsm().call(500007, 0)), "DoCall :: extension function 500007 is not available");
    g_ExtensionCallFunction = saved;
}

TEST_F(VMTest, BuiltinCallsRunInTheirOwnCallStackFrame) {
    const CallStackFrame* before = CallStack_Head();
    // The builtin looks at the innermost frame while it runs and finds its own, with no line (-1).
    EXPECT_EQ(Text(Run(VMAsm().call(kHeadFrame, 0))), "vm_head_frame -1");
    // The same frame is innermost again after the run, so both the builtin's and the program's
    // have been taken off.
    EXPECT_EQ(CallStack_Head(), before);
}

TEST_F(VMTest, FunctionValuesCallBuiltinsScriptsAndMethodsWithTheirSelf) {
    auto value = [](QXObjectBase* o) {
        RValue v = kUndefined;
        v.pObj = o;
        v.kind = VALUE_OBJECT;
        return v;
    };
    QXObjectBase* target = NewStruct();
    RValue eleven = Num(11), three = Num(3);
    Variable_SetOnObject(target, kSlotA, kArrayIndexWhole, &eleven);
    Variable_SetOnObject(self, kSlotA, kArrayIndexWhole, &three);
    RValue t = value(target);
    const int32_t slotT = 100004, slotM = 100005, slotU = 100006;
    Variable_SetOnObject(self, slotT, kArrayIndexWhole, &t);

    // A builtin index and a script index as values; argument 0 on top.
    auto args = [](VMAsm& a) {
        // The arguments are pushed last first, 4 and then 3, and the this-value 0 above them. The
        // caller then adds the function value on top, the order callv expects.
        a.push_i(4).conv(kVMInt32, kVMVariable).push_i(3).conv(kVMInt32, kVMVariable).push_i(0).conv(kVMInt32, kVMVariable);
    };
    VMAsm byIndex;
    args(byIndex);
    byIndex.push_i(kSum).conv(kVMInt32, kVMVariable).callv(2);
    // 3 + 4 x 10: argument 0 is the 3 pushed last, and the this-value is not counted as an
    // argument.
    EXPECT_EQ(RunNumber(byIndex), 43.0);
    const int32_t twice = AddScript(VMAsm().push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(2)
                                        .arith(kOpMul, kVMInt32, kVMVariable).ret(), 1);
    VMAsm script;
    args(script);
    script.push_int(twice).conv(kVMInt32, kVMVariable).callv(2);
    EXPECT_EQ(RunNumber(script), 6.0);

    // A native method bound to target reads target's a whatever the this-value.
    auto* bound = new CScriptRef(0, kDefaultMemberKindUnset);
    bound->builtinFunction = SelfABuiltin;
    // The bound self takes a reference of its own to target, so the method does not depend on the
    // local value t.
    RValue_CopyInit(&bound->boundSelf, &t);
    RValue m = value(bound);
    Variable_SetOnObject(self, slotM, kArrayIndexWhole, &m);
    // self.a is 3 and target.a is 11; the 11 shows that the bound struct wins over both the
    // caller's self and the this-value 0.
    EXPECT_EQ(RunNumber(VMAsm().push_i(0).conv(kVMInt32, kVMVariable).push_v(kVMSelf, slotM).callv(0)), 11.0);

    // An unbound bytecode method runs on the this-value; the caller's self
    // comes back after: target.a + self.a.
    CScript code;
    std::unique_ptr<CCode> body = MakeCode(VMAsm().push_v(kVMSelf, kSlotA).ret());
    code.code = body.get();
    auto* unbound = new CScriptRef(0, kDefaultMemberKindUnset);
    unbound->interpretedCode = &code;
    RValue u = value(unbound);
    Variable_SetOnObject(self, slotU, kArrayIndexWhole, &u);
    // With no bound self the method runs on the this-value, target, and returns 11. The read after
    // the call finds the caller's self again, with 3, which makes 14.
    EXPECT_EQ(RunNumber(VMAsm().push_v(kVMSelf, slotT).push_v(kVMSelf, slotU).callv(0).push_v(kVMSelf, kSlotA)
                            .arith(kOpAdd, kVMVariable, kVMVariable)), 14.0);
    // The script and its code are locals of this test, so the method, which may live longer, is
    // cut loose from them first.
    unbound->interpretedCode = nullptr;
    code.code = nullptr;
}

// --- buffers and preparation ------------------------------------------------------

TEST_F(VMTest, WordMapMarksOperandsAndSpecialisesThreeShapes) {
    VMAsm a;
    a.push_d(1).push_i(2).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotA).call(kSum, 0).call(499999, 1).call(100000, 0);
    std::vector<uint8_t> bytes = a.Bytes();
    // The buffer borrows the bytes, so the vector has to outlive it.
    VMBuffer buffer(bytes.data(), int32_t(bytes.size()), 0, 0, false);
    ASSERT_TRUE(buffer.PrepareHandlers());
    // Each word has the number of the instruction that starts there, or the operand mark. push_d
    // takes three words, so the push_i after it is instruction 1 at word 3; the pop and the three
    // calls take two words each. That makes 13 words for 7 instructions.
    const uint32_t expected[] = {0, kVMOperandWord, kVMOperandWord, 1, 2, 3, kVMOperandWord, 4, kVMOperandWord,
                                 5, kVMOperandWord, 6, kVMOperandWord};
    ASSERT_EQ(bytes.size() / 4, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(buffer.wordMap[i], expected[i]) << i;
    EXPECT_EQ(buffer.instructionCount, 7);
    // Local store, int32 -> variable, constant builtin and script calls are
    // specialised; 499999 takes the general call handler.
    EXPECT_NE(buffer.handlers[2], VM_SelectHandler(0x07000000u | 0x52u << 16 | 0x0100, nullptr, 0));
    // Handlers are listed by instruction number and not by word: 2 is the conv, 3 the store, and 4
    // to 6 the calls.
    EXPECT_EQ(buffer.handlers[2], VM_SelectHandler(0x07520000u, nullptr, 0));
    EXPECT_NE(buffer.handlers[3], VM_SelectHandler(0x45550000u, nullptr, 0));
    const int32_t zero = 0, scriptId = 100000, dynamic = 499999, ext = 500001;
    // The handler for a call depends on the id in the operand word: a builtin row and a script id
    // get their own, while 499999 and the extension id 500001 both get the general one.
    VMHandler builtinCall = VM_SelectHandler(0xD9020000u, reinterpret_cast<const uint8_t*>(&zero), 4);
    VMHandler scriptCall = VM_SelectHandler(0xD9020000u, reinterpret_cast<const uint8_t*>(&scriptId), 4);
    VMHandler generalCall = VM_SelectHandler(0xD9020000u, reinterpret_cast<const uint8_t*>(&ext), 4);
    EXPECT_EQ(buffer.handlers[4], builtinCall);
    EXPECT_EQ(buffer.handlers[5], generalCall);
    EXPECT_EQ(VM_SelectHandler(0xD9020000u, reinterpret_cast<const uint8_t*>(&dynamic), 4), generalCall);
    EXPECT_EQ(buffer.handlers[6], scriptCall);
    EXPECT_NE(builtinCall, generalCall);
    EXPECT_NE(scriptCall, generalCall);
}

TEST_F(VMTest, SharedBlockPreparesOnceAndOutlivesTheBorrower) {
    // Two entries over one block: the second starts at the third word.
    VMAsm a;
    a.push_i(1).conv(kVMInt32, kVMVariable).ret().push_i(2).conv(kVMInt32, kVMVariable).ret();
    std::vector<uint8_t> bytes = a.Bytes();
    CCode first(-1, 0), second(-1, 0);
    // Both buffers borrow the same bytes, as two code entries of one block do.
    first.bytecode = new VMBuffer(bytes.data(), int32_t(bytes.size()), 0, 0, false);
    second.bytecode = new VMBuffer(bytes.data(), int32_t(bytes.size()), 0, 0, false);
    // Three words of four bytes each: the second function starts behind the first one's return.
    second.startOffset = 12;
    first.name = second.name = "shared";
    ASSERT_TRUE(first.bytecode->PrepareHandlers());
    ASSERT_TRUE(second.bytecode->PrepareHandlers());
    // Equal pointers: the second buffer uses the tables that the first one built instead of
    // preparing the block again.
    EXPECT_EQ(first.bytecode->handlers, second.bytecode->handlers);
    EXPECT_EQ(first.bytecode->wordMap, second.bytecode->wordMap);
    RValue r = kUnset;
    ASSERT_TRUE(VM_Exec(&second, nullptr, nullptr, &r, nullptr, 0, nullptr));
    EXPECT_EQ(r.val, 2.0);
    // Destroying the borrower leaves the builder runnable.
    delete second.bytecode;
    // Cleared so that the code object does not delete the buffer a second time when it is
    // destroyed.
    second.bytecode = nullptr;
    ASSERT_TRUE(VM_Exec(&first, nullptr, nullptr, &r, nullptr, 0, nullptr));
    EXPECT_EQ(r.val, 1.0);
}

TEST_F(VMTest, MalformedCodeIsRefusedAtPreparation) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        int32_t offset;
    };
    // Branches count words from themselves: at byte 8 a distance of -1 leads to byte 4, the
    // operand of the push before it. The offset is that of the instruction at fault. The size case
    // has -2 instead of an offset, which shortens the code by one byte below and leaves the offset
    // unchecked.
    const Case cases[] = {
        {"branch into an operand word", {0xC0020000u, 7, 0xB6000000u | (0x7FFFFFu & uint32_t(-1))}, 8},
        {"branch past the end", {0x84000001u, 0xB6000005u}, 4},
        {"operand cut off by the end", {0x84000001u, 0xC0000000u, 1}, 4},
        {"constant builtin id past the table", {0xD9020000u, 5000}, 0},
        {"size not whole words", {0x84000001u}, -2},
        {"push of a double without its operand flag, last", {0x84000001u, 0x80000000u}, 4},
        {"push of a local without its operand flag", {0x81050000u}, 0},
        {"push of a local whose type has no operand bytes", {0x84000001u, 0xC10A0000u}, 4},
        {"push of a global of a two-byte-less type (int16)", {0xC20F0000u}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.words.size() * 4);
        std::memcpy(bytes.data(), c.words.data(), bytes.size());
        int32_t size = c.offset == -2 ? int32_t(bytes.size()) - 1 : int32_t(bytes.size());
        // The code in a block of exactly its size, so that a read past its
        // end is one past the block (the address sanitizer sees it).
        std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + size);
        // Built over bytes it does not own, and prepared without being run, so the refusal comes
        // from the check alone.
        VMBuffer buffer(exact.data(), size, 0, 0, false);
        EXPECT_FALSE(buffer.PrepareHandlers()) << c.what;
        if (c.offset >= 0) {
            EXPECT_EQ(buffer.malformedOffset, c.offset) << c.what;
        }
    }
    // Running one is an interpreter error naming the offset.
    VMAsm bad;
    // The branch is the second word, at byte 4, and five words on lies beyond the end.
    bad.push_i(1).Word(0xB6000005u);
    EXPECT_EQ(RunError(bad), "Malformed bytecode in test at offset 4");
}

}  // namespace

namespace {

// Mutated programs end in a refused buffer, an interpreter error or a
// result; never a crash, a hang or a touch outside the stack block.
TEST_F(VMTest, MutatedProgramsFailCleanly) {
    // The base programs cover numbers, strings, a builtin call with member access, an endless loop
    // and a with block, so that mutations reach each of these areas. The loop in programs[3] is
    // stopped by the step limit.
    std::vector<VMAsm> programs(5);
    programs[4].push_i(-1).pushenv("e").label("b").push_i(1).pop_v(kVMSelf, kSlotA, kVMInt32).popenv("b").label("e")
        .push_v(kVMSelf, kSlotA);
    programs[0].push_i(3).push_i(4).arith(kOpAdd, kVMInt32, kVMInt32).conv(kVMInt32, kVMVariable);
    programs[1].push_s(1).push_s(2).arith(kOpAdd, kVMString, kVMString).dup(kVMString).popz(kVMString)
        .conv(kVMString, kVMVariable);
    programs[2].push_i(5).conv(kVMInt32, kVMVariable).call(kSum, 1).pop_v(kVMSelf, kSlotA)
        .push_v(kVMSelf, kSlotA).push_d(1.5).arith(kOpMul, kVMDouble, kVMVariable);
    programs[3].label("l").push_i(1).bt("l");
    // Mutations can make endless loops and huge string repeats. These two limits turn both into
    // errors, so that a round ends in a short time; the tear-down takes them off.
    g_VMStepLimit = 5000;
    g_VMMaxStringBytes = 1 << 20;
    std::mt19937 rng(uint32_t(FuzzSeed(1234)));
    const int64_t rounds = int64_t(FuzzIterations(3000));
    int64_t runs = 0, failures = 0;
    for (int64_t round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = programs[size_t(round) % programs.size()].Bytes();
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits) {
            size_t at = rng() % bytes.size();
            // The edits are a random byte, one flipped bit, or a number below 32 in the first byte
            // of a word. That byte is the low one of an instruction or an operand, so the last
            // kind makes small distances, counts and indices that often pass the first checks.
            switch (rng() % 3) {
                case 0: bytes[at] = uint8_t(rng()); break;
                case 1: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
                default: bytes[at & ~size_t(3)] = uint8_t(rng() % 32); break;
            }
        }
        CCode code(-1, 0);
        code.name = "mutant";
        code.localsCount = 1;
        // Exactly the size of the program, without the spare byte used elsewhere, so a read past
        // the end leaves the allocation and can be seen by a memory checker.
        auto* copy = new uint8_t[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
        code.bytecode = new VMBuffer(copy, int32_t(bytes.size()), 1, 0, true);
        RValue r = kUnset;
        VM_ClearError();
        bool ran = false, thrown = false;
        try {
            ran = VM_Exec(&code, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), &r,
                          nullptr, 0, nullptr);
        } catch (QXVNLException&) {
            // A mutated call id can reach the throw builtin, so this is a permitted ending and not
            // counted as a failure.
            thrown = true;  // an uncaught script throw leaves the run
        }
        RValue_FreeIfCounted(&r);
        ++runs;
        // Whatever way the round ended, no frame may be left, as the next round starts from here.
        EXPECT_EQ(VM_Depth(), 0);
        if (!ran && !thrown) {
            ++failures;
            EXPECT_FALSE(VM_LastError().empty());
        }
    }
    EXPECT_EQ(runs, rounds);
    // If no mutation led to an error, the rounds would show nothing about how errors are handled.
    EXPECT_GT(failures, 0);
}

// --- call-stack frames, constructors, handles, delete, scopes, containers -------

TEST_F(VMTest, BytecodeCallsHaveCallStackFramesThatLeaveWithThem) {
    const CallStackFrame* before = CallStack_Head();
    // test -> inner -> vm_callstack: innermost first, then the real 0.
    const int32_t inner = AddScript(VMAsm().call(kCallstack, 0).ret(), 0, 0, "inner");
    // The list has the builtin, the function that called it, the outermost program and the closing
    // 0.
    EXPECT_EQ(Items(Run(VMAsm().call(inner, 0))), "vm_callstack inner test 0");
    EXPECT_TRUE(ok) << VM_LastError();
    EXPECT_EQ(CallStack_Head(), before);

    // Twenty calls deep (the frame array grows and is relinked): every frame
    // is listed and the list is whole.
    const int32_t id = 100000 + int32_t(s_scripts.size());
    VMAsm rec;
    // While n is above zero the function calls itself with n - 1; at zero it asks for the call
    // stack. Started with 19 it has 20 frames open at that moment, for n from 19 down to 0.
    rec.push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(0).set(2, kVMInt32, kVMVariable).bf("down")
        .call(kCallstack, 0).ret()
        .label("down")
        .push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(id, 1).ret();
    ASSERT_EQ(AddScript(rec, 1, 0, "rec"), id);
    const RValue& deep = Run(VMAsm().push_i(19).conv(kVMInt32, kVMVariable).call(id, 1));
    ASSERT_EQ(RValue_Kind(&deep), VALUE_ARRAY);
    // The builtin, twenty frames of rec, the program and the closing 0. Item 20 is therefore the
    // outermost rec and item 21 the program; a link lost while the frames moved would cut the list
    // short.
    ASSERT_EQ(deep.pRefArray->length, 1 + 20 + 1 + 1);
    EXPECT_EQ(Text(deep.pRefArray->items[20]), "rec");
    EXPECT_EQ(Text(deep.pRefArray->items[21]), "test");
    EXPECT_EQ(CallStack_Head(), before);

    // An error and an uncaught throw inside a call leave no frame behind.
    const int32_t bad = AddScript(VMAsm().push_v(kVMNoone, kSlotA), 0, 0, "bad");
    // The read inside the called function fails, so two bytecode frames are open when the run
    // ends.
    Run(VMAsm().call(bad, 0));
    EXPECT_FALSE(ok);
    VM_ClearError();
    EXPECT_EQ(CallStack_Head(), before);
    const int32_t thrower = AddScript(VMAsm().push_s(8).conv(kVMString, kVMVariable).call(kThrow, 1), 0, 0, "thrower");
    // Here the frames are left by a native exception instead of an error return, and the head has
    // to be the same again.
    EXPECT_THROW(Run(VMAsm().call(thrower, 0)), QXVNLException);
    EXPECT_EQ(CallStack_Head(), before);
}

TEST_F(VMTest, CallStackFramesShowTheLineOfTheCallWhenTheCodeHasDebugInformation) {
    static const char kSource[] = "a = 1;\nb = 2;\nvm_callstack();\n";
    std::unique_ptr<CCode> code = MakeCode(VMAsm().push_i(1).popz(kVMInt32).call(kCallstack, 0));
    // Offset 8 (the call) comes from the third line's text.
    const int32_t pairs[] = {0, 0, 8, 14};
    auto* bytes = new uint8_t[sizeof pairs];
    std::memcpy(bytes, pairs, sizeof pairs);
    code->debugBuffer = new VMBuffer(bytes, int32_t(sizeof pairs), 0, 0, true);
    code->sourceText = kSource;
    // The program is run by hand because the debug data must be attached to its code object first.
    // The result still goes to the kept list, which releases it.
    RValue& r = kept.emplace_back(kUnset);
    ASSERT_TRUE(VM_Exec(code.get(), reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), &r, nullptr,
                        0, nullptr)) << VM_LastError();
    EXPECT_EQ(Items(r), "vm_callstack test:3 0");
    // The test created this buffer, so it deletes it and clears the pointer before the code object
    // goes.
    delete code->debugBuffer;
    code->debugBuffer = nullptr;
}

TEST_F(VMTest, CallFramesListEveryActiveFunctionWithItsArguments) {
    const int32_t inner = AddScript(VMAsm().call(kFrames, 0).ret(), 2, 0, "inner");
    // The count shown is the larger of given and declared: inner declares two and gets one, so it
    // has 2; the program declares none and gets three, so it has 3.
    EXPECT_EQ(Text(Run(VMAsm().push_i(1).conv(kVMInt32, kVMVariable).call(inner, 1), {Num(1), Num(2), Num(3)})),
              "inner/2 test/3");
    EXPECT_EQ(VM_CallFrames(nullptr, 0), 0);
}

TEST_F(VMTest, ConstructorsRunOnlyUnderNew) {
    // Code made at run time (no index) is no constructor.
    EXPECT_EQ(CCode(-1, 0).flags, 0u);
    VMAsm body;
    body.push_i(5).pop_v(kVMSelf, kSlotB, kVMInt32).exit();
    s_scripts.push_back(MakeCode(body, 0, 0, "ctor"));
    // The top bit of the flags marks the function as a constructor, so it is set by hand on code
    // that was made without an index.
    s_scripts.back()->flags = 0x80000000u;
    const int32_t ctor = 100000 + int32_t(s_scripts.size()) - 1;
    struct Case {
        int32_t pendingNew;
        int raised;
    };
    // With no new pending the call raises one error, with one pending it raises none. In both
    // cases the run itself goes on and ends well, as the error is a reported one.
    for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
        Errors errors;
        const int32_t saved = g_PendingNewCount;
        g_PendingNewCount = c.pendingNew;
        Run(VMAsm().call(ctor, 0).popz(kVMVariable));
        g_PendingNewCount = saved;
        EXPECT_TRUE(ok) << VM_LastError();
        EXPECT_EQ(errors.Count(), c.raised) << c.pendingNew;
        if (c.raised) {
            EXPECT_EQ(errors.Last(), "calling a constructor directly - constructors should only be called using new");
        }
    }
}

TEST_F(VMTest, PushrefMakesHandleReferences) {
    struct Case {
        uint32_t handle;
        uint64_t payload;
    };
    // The handle's top byte is a type and its low 24 bits an index. The type is translated for the
    // reference's upper half, 14 becoming 0x04000001, and the index is the lower half unchanged.
    const Case cases[] = {
        {14u << 24 | 5, uint64_t(0x04000001) << 32 | 5},       // an instance
        {15u << 24 | 3, uint64_t(0x04000004) << 32 | 3},       // a particle system instance
        {1u << 24 | 0xABCDEF, uint64_t(0x01000001) << 32 | 0xABCDEF},  // a sprite
    };
    for (const Case& c : cases) {
        const RValue& r = Run(VMAsm().pushref(c.handle));
        EXPECT_TRUE(ok) << VM_LastError();
        EXPECT_EQ(RValue_Kind(&r), VALUE_REF);
        EXPECT_EQ(uint64_t(r.v64), c.payload) << std::hex << c.handle;
    }
    // Without its operand word there is no handle.
    EXPECT_EQ(RunError(VMAsm().ext(0xFFF5)), "pushref :: Execution Error - no handle operand");
}

TEST_F(VMTest, DeleteFormPushesWhetherTheMemberWent) {
    QXObjectBase* target = NewStruct();
    target->AddReal("x", 4.0, kPropertyDefault);  // configurable: it may go
    target->AddReal("vm_y", 5.0, kPropertyDefault);
    static int32_t s_slotY;
    // Looked up after the member was added, when the name has a slot, and static so that the last
    // program can use it without a capture.
    s_slotY = Variable_FindSlot("vm_y");
    RValue t = kUndefined;
    t.pObj = target;
    t.kind = VALUE_OBJECT;
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &t);
    RValue u = kUndefined;
    Variable_SetOnObject(self, kSlotA, kArrayIndexWhole, &u);
    struct Case {
        const char* what;
        std::function<void(VMAsm&)> program;
        bool answer;
    };
    // For a local the answer depends on its value: true when it holds undefined, false for a
    // number. 0x0100 is argument 0 one scope out, which cannot be deleted. A struct member can be
    // named by key and container or by target and slot.
    const Case cases[] = {
        {"a local holding undefined", [](VMAsm& a) { a.push_v(kVMSelf, kSlotA).pop_v(kVMLocal, kSlotA).del_v(kVMLocal, kSlotA); }, true},
        {"a local holding a number", [](VMAsm& a) { a.push_i(1).pop_v(kVMLocal, kSlotA, kVMInt32).del_v(kVMLocal, kSlotA); }, false},
        {"an enclosing scope's argument", [](VMAsm& a) { a.del_v(kVMArgScope, 0x0100); }, false},
        {"a struct member by key", [](VMAsm& a) { a.push_s(8).conv(kVMString, kVMVariable).push_v(kVMSelf, kSlotB).del_v(kVMStackContainer, 0); }, true},
        {"a struct member through the target", [](VMAsm& a) { a.push_v(kVMSelf, kSlotB).del_v(kVMStackTarget, s_slotY); }, true},
    };
    for (const Case& c : cases) {
        VMAsm a;
        c.program(a);
        const RValue& r = Run(a);
        EXPECT_TRUE(ok) << c.what << ": " << VM_LastError();
        EXPECT_EQ(RValue_Kind(&r), VALUE_BOOL) << c.what;
        EXPECT_EQ(r.val != 0, c.answer) << c.what;
    }
    for (const char* name : {"x", "vm_y"}) {
        // A deleted member may be missing or still have a cell that is unset; both count as gone.
        const RValue* gone = target->FindVariable(name);
        EXPECT_TRUE(gone == nullptr || RValue_IsUnset(gone)) << name << " is gone";
    }
}

TEST_F(VMTest, ArgumentScopesOutsideReachTheCapturedScopesArguments) {
    // scope.0 = an "Arguments" object, whose member 1 holds the arguments.
    QXObjectBase* scope = NewStruct();
    QXObjectBase* arguments = NewStruct();
    QXObjectBase* backing = NewStruct();
    RValue ten = Num(10), eleven = Num(11);
    // The captured scope is three objects deep: the scope's member 0 is the arguments object, its
    // member 1 the backing object, and that one's members 0 and 1 are the arguments 10 and 11.
    Variable_SetOnObject(backing, 0, kArrayIndexWhole, &ten);
    Variable_SetOnObject(backing, 1, kArrayIndexWhole, &eleven);
    RValue v;
    RValue_FromObject(&v, backing);
    Variable_SetOnObject(arguments, 1, kArrayIndexWhole, &v);
    RValue_FromObject(&v, arguments);
    Variable_SetOnObject(scope, 0, kArrayIndexWhole, &v);

    // A bytecode method with that scope captured: outer argument 1 is read,
    // outer argument 0 written (+ 5), and a chain two levels out ends.
    CScript script;
    std::unique_ptr<CCode> body = MakeCode(VMAsm()
                                               .push_v(kVMArgScope, 0x0100).push_i(5).arith(kOpAdd, kVMInt32, kVMVariable)
                                               .pop_v(kVMArgScope, 0x0100)
                                               .push_v(kVMArgScope, 0x0101).ret(), 0, 1);
    script.code = body.get();
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    method->interpretedCode = &script;
    // The method carries its captured scope here; without it the code would have no outer
    // arguments to reach.
    RValue_FromObject(&method->functionValue, scope);
    RValue m;
    RValue_FromObject(&m, method);
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &m);
    // Returns outer argument 1. Before that the body adds 5 to outer argument 0, so the check
    // below finds 15 in the backing object itself and not in a copy.
    EXPECT_EQ(RunNumber(VMAsm().push_i(0).conv(kVMInt32, kVMVariable).push_v(kVMSelf, kSlotB).callv(0)), 11.0);
    RValue seen = kUnset;
    Variable_GetOnObject(backing, 0, kArrayIndexWhole, &seen, false, false);
    EXPECT_EQ(seen.val, 15.0);
    // Called from native code (Method_Invoke) the scope is reached too.
    RValue invoked = kUndefined;
    CInstance* me = reinterpret_cast<CInstance*>(self);
    EXPECT_EQ(Method_Invoke(me, me, invoked, method, 0, nullptr), 0);
    EXPECT_EQ(invoked.val, 11.0);
    Variable_GetOnObject(backing, 0, kArrayIndexWhole, &seen, false, false);
    // The second call added 5 again, to the 15 left by the first, so both ways of calling share
    // the same captured object.
    EXPECT_EQ(seen.val, 20.0);

    // 0x0200 asks for argument 0 two scopes out, but the captured scope has no outer one, so the
    // walk ends with an error. The same method is used again with other code.
    std::unique_ptr<CCode> far = MakeCode(VMAsm().push_v(kVMArgScope, 0x0200).ret(), 0, 1);
    script.code = far.get();
    EXPECT_EQ(RunError(VMAsm().push_i(0).conv(kVMInt32, kVMVariable).push_v(kVMSelf, kSlotB).callv(0)),
              "Unable to find any instance for argument scope '2 / 0'");
    VM_ClearError();
    method->interpretedCode = nullptr;
    script.code = nullptr;
}

TEST_F(VMTest, ContainersIndexArrayObjectsRunSettersAndConvertKeys) {
    // An "Array" object keeps its elements in the backing object (member 1).
    QXObjectBase* array = NewStruct();
    // The class name is what marks this struct as an array object, whose numeric keys go to the
    // backing object instead of its own members.
    array->className = "Array";
    QXObjectBase* backing = QXObjectBase::Alloc(4, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    RValue v;
    RValue_FromObject(&v, backing);
    Variable_SetOnObject(array, 1, kArrayIndexWhole, &v);
    RValue_FromObject(&v, array);
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &v);
    EXPECT_EQ(RunNumber(VMAsm()
                            .push_i(7).push_i(2).conv(kVMInt32, kVMVariable).push_v(kVMSelf, kSlotB)
                            .pop_v(kVMStackContainer, 0, kVMInt32)
                            .push_i(2).conv(kVMInt32, kVMVariable).push_v(kVMSelf, kSlotB).push_v(kVMStackContainer, 0)),
              7.0);
    // The element is found on the backing object under slot 2, the number used as key.
    const RValue* element = backing->FindVariableBySlot(2);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->val, 7.0);

    // A member holding an accessor is written through its setter.
    QXObjectBase* target = NewStruct();
    QXObjectBase* pair = QXObjectBase::Alloc(2, kDefaultMemberKindUnset, OBJECT_KIND_ACCESSOR_PAIR);
    auto* setter = new CScriptRef(0, kDefaultMemberKindUnset);
    setter->builtinFunction = KeepSetter;
    RValue_FromObject(&v, setter);
    // Member 1 of the pair is the setter. The pair is then stored as the value of target's member
    // "p", so a write to p has to find it there and call the setter.
    Variable_SetOnObject(pair, 1, kArrayIndexWhole, &v);
    RValue_FromObject(&v, pair);
    Variable_SetOnObject(target, Variable_FindOrAddSlot("p"), kArrayIndexWhole, &v);
    RValue_FromObject(&v, target);
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &v);
    static const char* const kWithP[] = {"", "p"};
    // kStrings has no "p", so another table is used for this run and the usual one is put back
    // right after it.
    VM_SetStringTable(kWithP, 2);
    Run(VMAsm().push_i(6).push_s(1).conv(kVMString, kVMVariable).push_v(kVMSelf, kSlotB)
            .pop_v(kVMStackContainer, 0, kVMInt32));
    VM_SetStringTable(kStrings, int32_t(std::size(kStrings)));
    EXPECT_TRUE(ok) << VM_LastError();
    RValue kept6 = kUnset;
    Variable_GetOnObject(target, kSlotA, kArrayIndexWhole, &kept6, false, false);
    // KeepSetter stores into kSlotA of the self it is given, so finding the 6 on target shows that
    // the setter ran with the struct as self.
    EXPECT_EQ(kept6.val, 6.0) << "the setter received the value";
    const RValue* still = target->FindVariable("p");
    ASSERT_NE(still, nullptr);
    // A plain store would have replaced the accessor with the number 6.
    EXPECT_EQ(RValue_Kind(still), VALUE_OBJECT) << "the accessor stays";

    // A number key names a member by its text.
    const int32_t slot12 = Variable_FindOrAddSlot("12");
    RValue twelve = Num(12);
    Variable_SetOnObject(target, slot12, kArrayIndexWhole, &twelve);
    // The struct is not an array object, so the key 12 is turned into the text "12" and looked up
    // as a member name.
    EXPECT_EQ(RunNumber(VMAsm().push_i(12).conv(kVMInt32, kVMVariable).push_v(kVMSelf, kSlotB)
                            .push_v(kVMStackContainer, 0)), 12.0);
}

TEST_F(VMTest, FunctionValuesPadToTheMethodLengthAndReachExtensions) {
    // A bytecode method of "length" 3 called with one argument runs with
    // three (the two missing undefined), as its call frame shows.
    CScript script;
    std::unique_ptr<CCode> body = MakeCode(VMAsm().call(kFrames, 0).ret());
    script.code = body.get();
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    method->interpretedCode = &script;
    RValue three = Num(3);
    // The padding is taken from this member; the code object itself declares no arguments.
    Variable_SetOnObject(method, Variable_FindOrAddSlot("length"), kArrayIndexWhole, &three);
    RValue m;
    RValue_FromObject(&m, method);
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &m);
    const RValue& r = Run(VMAsm().push_i(1).conv(kVMInt32, kVMVariable)
                              .push_i(0).conv(kVMInt32, kVMVariable).push_v(kVMSelf, kSlotB).callv(1));
    EXPECT_TRUE(ok) << VM_LastError();
    // Both code objects have the default name "test". The method's frame comes first with three
    // arguments for the one given, then the calling program's with none.
    EXPECT_EQ(Text(r), "test/3 test/0");
    method->interpretedCode = nullptr;
    script.code = nullptr;

    // Extension indices as values, and methods that wrap an extension id.
    static int32_t s_index;
    s_index = -1;
    const ExtensionCallFunctionFn savedCall = g_ExtensionCallFunction;
    const ExtensionGetFunctionNameFn savedName = g_ExtensionGetFunctionName;
    g_ExtensionCallFunction = [](CInstance*, CInstance*, int32_t index, int32_t argc, RValue* args, RValue& result) {
        s_index = index;
        SumBuiltin(result, nullptr, nullptr, argc, args);
    };
    // Knows a name for function 4 and for no other, so 500004 is a valid function value and 500005
    // is not.
    g_ExtensionGetFunctionName = [](int32_t id) -> const char* { return id == 4 ? "ext_four" : nullptr; };
    auto args = [](VMAsm& a) {
        a.push_i(2).conv(kVMInt32, kVMVariable).push_i(0).conv(kVMInt32, kVMVariable);
    };
    VMAsm byIndex;
    args(byIndex);
    byIndex.push_int(500004).conv(kVMInt32, kVMVariable).callv(1);
    EXPECT_EQ(RunNumber(byIndex), 2.0);
    EXPECT_EQ(s_index, 4);
    VMAsm unknown;
    args(unknown);
    unknown.push_int(500005).conv(kVMInt32, kVMVariable).callv(1);
    {
        Errors errors;
        Run(unknown);
        // An invalid function value is reported as an error when it is called, before the
        // extension hook is reached.
        EXPECT_EQ(errors.Last(), "attempting to call invalid function with script index 500005");
    }
    auto* wrapper = new CScriptRef(0, kDefaultMemberKindUnset);
    wrapper->extensionFunctionId = 4;
    RValue w;
    RValue_FromObject(&w, wrapper);
    Variable_SetOnObject(self, kSlotA, kArrayIndexWhole, &w);
    // Reset, so that the check after the next call cannot pass on the index left by the call
    // before.
    s_index = -1;
    VMAsm byMethod;
    args(byMethod);
    byMethod.push_v(kVMSelf, kSlotA).callv(1);
    EXPECT_EQ(RunNumber(byMethod), 2.0);
    EXPECT_EQ(s_index, 4);
    g_ExtensionCallFunction = savedCall;
    g_ExtensionGetFunctionName = savedName;
}

TEST_F(VMTest, OnlyRefsOfTheScriptTypeAreFunctionIndices) {
    const int32_t twice = AddScript(VMAsm().push_i(0).push_v(kVMArgument, kArgument, kVarRefInstanceInWord).push_i(2)
                                        .arith(kOpMul, kVMInt32, kVMVariable).ret(), 1);
    struct Case {
        uint32_t refType;
        int32_t index;
        double result;
        const char* error;
    };
    // Called with 4, the doubling script gives 8 and vm_sum gives 4. The sprite reference carries
    // the same script index as the first case, so it is the type alone that makes it invalid; the
    // run then goes on with undefined as the result.
    const Case cases[] = {
        {0x1000005, twice, 8.0, nullptr},                        // a script ref: its index
        {0x1000005, kSum, 4.0, nullptr},                         // ... also of a builtin
        {0x1000001, twice, 0.0, "Invalid callv target #2"},     // a sprite ref names no function
    };
    for (const Case& c : cases) {
        RValue ref = kUndefined;
        // A reference has its type in the upper 32 bits and its index in the lower. The index goes
        // through uint32_t so that it cannot spread into the type half.
        ref.v64 = int64_t(uint64_t(c.refType) << 32 | uint32_t(c.index));
        ref.kind = VALUE_REF;
        Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &ref);
        Errors errors;
        const RValue& r = Run(VMAsm().push_i(4).conv(kVMInt32, kVMVariable).push_i(0).conv(kVMInt32, kVMVariable)
                                  .push_v(kVMSelf, kSlotB).callv(1));
        EXPECT_TRUE(ok) << VM_LastError();
        if (c.error != nullptr) {
            EXPECT_EQ(errors.Last(), c.error);
            EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
        } else {
            EXPECT_EQ(errors.Count(), 0) << errors.Last();
            EXPECT_EQ(r.val, c.result) << std::hex << c.refType << " " << c.index;
        }
    }
}

TEST_F(VMTest, TheCallvOptionTakesOtherFromTheThisValue) {
    // A bytecode method bound to target answers other.a; the this-value is a
    // third struct with a = 21 (self and other of the run are self, a = 3).
    auto value = [](QXObjectBase* o) {
        RValue v;
        RValue_FromObject(&v, o);
        return v;
    };
    QXObjectBase* target = NewStruct();
    QXObjectBase* third = NewStruct();
    RValue three = Num(3), twentyOne = Num(21);
    Variable_SetOnObject(self, kSlotA, kArrayIndexWhole, &three);
    Variable_SetOnObject(third, kSlotA, kArrayIndexWhole, &twentyOne);
    CScript script;
    // Returns other.a, so the number tells which struct was passed as other.
    std::unique_ptr<CCode> body = MakeCode(VMAsm().push_v(kVMOther, kSlotA).ret());
    script.code = body.get();
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    method->interpretedCode = &script;
    RValue t = value(target);
    RValue_CopyInit(&method->boundSelf, &t);
    RValue m = value(method), th = value(third);
    Variable_SetOnObject(self, kSlotB, kArrayIndexWhole, &m);
    Variable_SetOnObject(self, 100009, kArrayIndexWhole, &th);
    // The method is bound to target, so its self is the same in both turns. Without the option
    // other is the caller's self, whose a is 3; with it other is the this-value, whose a is 21.
    for (bool option : {false, true}) {
        g_VMCallvOtherFromThis = option;
        EXPECT_EQ(RunNumber(VMAsm().push_v(kVMSelf, 100009).push_v(kVMSelf, kSlotB).callv(0)), option ? 21.0 : 3.0)
            << option;
    }
    // Cleared because the fixture's tear-down does not reset it.
    g_VMCallvOtherFromThis = false;
    method->interpretedCode = nullptr;
    script.code = nullptr;
}

}  // namespace
