// Breakpoints, stepping, pausing and debugger expressions in the hooked
// interpreter loop: programs from the test assembler run with the debugger
// state set as an attached link would set it, and a scripted break loop
// standing in for the link's command service.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/CommandLine.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugExpression.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Debug/Profiler.h"
#include "runner/Function/Function.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Code.h"
#include "runner/Script/VM.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "support/VMAssembler.h"

namespace {

int g_counter = 0;
CInstance* g_selfSeen = nullptr;
void CountBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_FromReal(&result, ++g_counter); }
void SelfBuiltin(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    g_selfSeen = self;
    RValue_FromReal(&result, 1);
}
void RaiseBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    Error_Raise("watch failed");
}

// A stop seen by the break loop: the source text of the stopped code, its
// line, and the counter at that moment.
struct Stop {
    const char* source;
    int32_t line;
    int counter;
};

std::vector<Stop> g_stops;
std::vector<std::function<void()>> g_actions;
void BreakLoop() {
    Stop s{nullptr, -1, g_counter};
    CInstance* self = nullptr;
    VM_DebugPlace(&s.source, &s.line, &self);
    g_stops.push_back(s);
    if (g_stops.size() <= g_actions.size()) g_actions[g_stops.size() - 1]();
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
void PutText(std::vector<uint8_t>& b, const std::string& s) {
    PutU32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A compiled expression in the request form.
struct ExprFixups {
    std::vector<std::pair<std::string, std::vector<std::pair<uint32_t, uint32_t>>>> variables;  // (kind, offset)
    std::vector<std::pair<std::string, std::vector<uint32_t>>> functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> stringFixups;
};
std::vector<uint8_t> Expression(const std::vector<uint8_t>& code, const ExprFixups& f = {}) {
    std::vector<uint8_t> b;
    PutText(b, "source");
    PutU32(b, uint32_t(code.size()));
    b.insert(b.end(), code.begin(), code.end());
    PutU32(b, uint32_t(f.variables.size()));
    for (const auto& [name, list] : f.variables) {
        PutText(b, name);
        PutU32(b, uint32_t(list.size()));
        for (auto [kind, offset] : list) {
            PutU32(b, kind);
            PutU32(b, offset);
        }
    }
    PutU32(b, uint32_t(f.functions.size()));
    for (const auto& [name, list] : f.functions) {
        PutText(b, name);
        PutU32(b, uint32_t(list.size()));
        for (uint32_t offset : list) PutU32(b, offset);
    }
    PutU32(b, uint32_t(f.strings.size()));
    for (const std::string& s : f.strings) PutText(b, s);
    PutU32(b, uint32_t(f.stringFixups.size()));
    for (uint32_t offset : f.stringFixups) PutU32(b, offset);
    return b;
}

// Condition bytes owned by new[] for the table.
uint8_t* Owned(const std::vector<uint8_t>& bytes) {
    auto* p = new uint8_t[bytes.size()];
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

class DebugBreakTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Function_FreeTable();
        Function_Add("dbg_count", CountBuiltin, 0, 0);
        Function_Add("dbg_self", SelfBuiltin, 0, 0);
        Function_Add("dbg_raise", RaiseBuiltin, 0, 0);
        Function_Find("dbg_count", &countId);
        Function_Find("dbg_self", &selfId);
        Function_Find("dbg_raise", &raiseId);
        g_VMQuietErrors = true;
        VM_ClearError();
        g_DebugState = DebugState{};
        g_DebugState.serverExists = true;
        g_DebugBreakLoop = BreakLoop;
        g_counter = 0;
        g_selfSeen = nullptr;
        self = NewStruct();
        saved = g_VMScriptCodeOf;
        g_VMScriptCodeOf = [](int32_t i) -> CCode* { return i == 0 ? s_callee : nullptr; };
    }
    void TearDown() override {
        Debug_ClearBreakpointTable();
        g_DebugState = DebugState{};
        g_DebugBreakLoop = nullptr;
        g_stops.clear();
        g_actions.clear();
        s_callee = nullptr;
        g_VMScriptCodeOf = saved;
        codes.clear();
        SourceLineCache_Reset();
        g_VMQuietErrors = false;
        VM_ClearError();
        Function_FreeTable();
        ObjectTest::TearDown();
    }

    // A code object over a copy of the program, with a source text and its
    // debug-info pairs {offset, source position}.
    CCode* Make(const VMAsm& a, const char* source = nullptr, std::vector<int32_t> pairs = {}) {
        auto code = std::make_unique<CCode>(-1, 0);
        std::vector<uint8_t> bytes = a.Bytes();
        auto* copy = new uint8_t[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
        code->bytecode = new VMBuffer(copy, int32_t(bytes.size()), 0, 0, true);
        code->bytecode->PrepareHandlers();
        code->name = "test";
        if (source != nullptr) {
            code->sourceText = code->sourceText2 = source;
            auto* table = new uint8_t[pairs.size() * 4];
            std::memcpy(table, pairs.data(), pairs.size() * 4);
            code->debugBuffer = new VMBuffer(table, int32_t(pairs.size() * 4), 0, 0, true);
        }
        codes.push_back(std::move(code));
        return codes.back().get();
    }
    bool Run(CCode* code, RValue* result = nullptr) {
        CInstance* me = reinterpret_cast<CInstance*>(self);
        return VM_Exec(code, me, me, result, nullptr, 0, nullptr);
    }
    static uint8_t* At(CCode* code, int32_t offset) { return const_cast<uint8_t*>(code->bytecode->code) + offset; }
    static uint32_t WordAt(CCode* code, int32_t offset) {
        uint32_t w;
        std::memcpy(&w, At(code, offset), 4);
        return w;
    }
    // A step request from where the debugger stopped.
    static void RequestStep(int32_t mode) {
        DebugStepRequest& s = g_DebugState.step;
        VM_DebugPlace(&s.source, &s.line, &s.self);
        s.depth = VM_DebugDepth();
        s.mode = mode;
    }
    // The counting program: the call at offset 8 is the one breakpoints name.
    CCode* Counting() { return Make(VMAsm().push_i(1).popz(kVMInt32).call(countId, 0).popz(kVMVariable)); }

    int32_t countId = -1, selfId = -1, raiseId = -1;
    QXObjectBase* self = nullptr;
    std::vector<std::unique_ptr<CCode>> codes;
    CCode* (*saved)(int32_t) = nullptr;
    static inline CCode* s_callee = nullptr;
};

// --- the table --------------------------------------------------------------

TEST_F(DebugBreakTest, TableKeepsTheFirstConditionAndAtMost255AndOnlyInstructionStarts) {
    CCode* code = Counting();
    uint8_t* call = At(code, 8);
    Debug_AddBreakpoint(call, 3, Owned({1, 2, 3}));
    Debug_AddBreakpoint(call, 1, Owned({9}));
    const DebugBreakpoint* entry = Debug_FindBreakpoint(call);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->conditionLength, 3u);
    EXPECT_EQ(entry->condition[0], 1);
    EXPECT_EQ(entry->savedWord, WordAt(code, 8));

    // The call's operand and a word past the code are no instruction starts.
    Debug_AddBreakpoint(At(code, 12), 0, nullptr);
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 12)), nullptr);
    Debug_AddBreakpoint(At(code, 20), 0, nullptr);
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 20)), nullptr);

    // Removing an address not in the table changes nothing.
    Debug_RemoveBreakpoint(At(code, 0));
    EXPECT_NE(Debug_FindBreakpoint(call), nullptr);
    Debug_RemoveBreakpoint(call);
    EXPECT_EQ(Debug_FindBreakpoint(call), nullptr);

    // 256 instruction starts: the 256th finds no usable entry.
    VMAsm many;
    for (int i = 0; i < 256; ++i) many.push_i(i);
    CCode* big = Make(many);
    for (int i = 0; i < 256; ++i) Debug_AddBreakpoint(At(big, 4 * i), 0, nullptr);
    EXPECT_NE(Debug_FindBreakpoint(At(big, 4 * 254)), nullptr);
    EXPECT_EQ(Debug_FindBreakpoint(At(big, 4 * 255)), nullptr);
    int used = 0;
    for (const DebugBreakpoint& e : g_DebugBreakpoints) used += e.address != nullptr;
    EXPECT_EQ(used, 255);
}

TEST_F(DebugBreakTest, InsertRestoreAndCodeThatGoesTakesItsBreakpoints) {
    CCode* code = Counting();
    const uint32_t original = WordAt(code, 8);
    Debug_AddBreakpoint(At(code, 8), 0, nullptr);
    Debug_InsertBreakpoints();
    EXPECT_EQ(WordAt(code, 8), kDebugBreakWord);
    Debug_RestoreBreakpoints();
    EXPECT_EQ(WordAt(code, 8), original);
    g_DebugState.breakpointsSuspended = true;
    Debug_InsertBreakpoints();
    EXPECT_EQ(WordAt(code, 8), original);
    g_DebugState.breakpointsSuspended = false;
    Debug_InsertBreakpoints();
    Debug_ClearBreakpoints();
    EXPECT_EQ(WordAt(code, 8), original);
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 8)), nullptr);

    Debug_AddBreakpoint(At(code, 8), 0, nullptr);
    codes.clear();  // the code goes: nothing may write into it later
    for (const DebugBreakpoint& e : g_DebugBreakpoints) EXPECT_EQ(e.address, nullptr);
    Debug_InsertBreakpoints();
}

TEST_F(DebugBreakTest, TheBreakpointCommandAddsRemovesAndStopsAtThePacketsEnd) {
    CCode* code = Counting();
    auto packet = [&](std::vector<std::tuple<uint8_t*, uint32_t, std::vector<uint8_t>>> entries) {
        std::vector<uint8_t> b;
        for (uint32_t w : {0xBE11C0DEu, 0u, 9u, 0u}) PutU32(b, w);
        PutU32(b, uint32_t(entries.size()));
        for (auto& [address, enable, condition] : entries) {
            const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(address));
            PutU32(b, uint32_t(a));
            PutU32(b, uint32_t(a >> 32));
            PutU32(b, enable);
            PutU32(b, uint32_t(condition.size()));
            b.insert(b.end(), condition.begin(), condition.end());
        }
        return b;
    };
    std::vector<uint8_t> p = packet({{At(code, 8), 1, {7, 7}}, {At(code, 12), 1, {}}, {At(code, 8), 1, {}}});
    Debug_SetBreakpoints(p.data(), p.size());
    EXPECT_TRUE(g_DebugState.breakpointsReceived);
    ASSERT_NE(Debug_FindBreakpoint(At(code, 8)), nullptr);
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 8))->conditionLength, 2u);  // the first condition stays
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 12)), nullptr);             // inside an operand

    // A removal, then an entry cut off by the packet's end: nothing of it is
    // read, and the truncation is logged.
    p = packet({{At(code, 8), 0, {}}, {At(code, 0), 1, {1, 2, 3, 4}}});
    p.resize(p.size() - 2);
    TErrStreamConsole log;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &log;
    Debug_SetBreakpoints(p.data(), p.size());
    g_DebugConsole = saved;
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 8)), nullptr);
    EXPECT_EQ(Debug_FindBreakpoint(At(code, 0)), nullptr);
    EXPECT_NE(std::string(log.Text()).find("Debug_ReadCommand: truncated command 9\n"), std::string::npos);

    // Every count at 0xFFFFFFFF in a 20-byte packet reads no further.
    std::vector<uint8_t> hostile(16, 0);
    PutU32(hostile, 0xFFFFFFFFu);
    Debug_SetBreakpoints(hostile.data(), hostile.size());
    for (const DebugBreakpoint& e : g_DebugBreakpoints) EXPECT_EQ(e.address, nullptr);
}

// --- stops ------------------------------------------------------------------

TEST_F(DebugBreakTest, BreakpointStopsBeforeItsInstructionWhichThenRunsOnce) {
    CCode* code = Counting();
    const uint32_t original = WordAt(code, 8);
    Debug_AddBreakpoint(At(code, 8), 0, nullptr);
    Debug_InsertBreakpoints();
    uint32_t seenDuringStop = 0;
    g_actions = {[&] { seenDuringStop = WordAt(code, 8); }};
    ASSERT_TRUE(Run(code)) << VM_LastError();
    ASSERT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_stops[0].counter, 0);
    EXPECT_EQ(g_counter, 1);
    EXPECT_EQ(seenDuringStop, original);  // the saved word is back while stopped
    EXPECT_EQ(WordAt(code, 8), kDebugBreakWord);  // and the break word after

    // Removed during the stop: not written back.
    g_stops.clear();
    g_actions = {[&] { Debug_RemoveBreakpoint(At(code, 8)); }};
    ASSERT_TRUE(Run(code));
    EXPECT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_counter, 2);
    EXPECT_EQ(WordAt(code, 8), original);

    // Without the hooked loop a break word of the code itself stops nowhere,
    // and with it the word is a stop that runs nothing more.
    g_stops.clear();
    CCode* own = Make(VMAsm().push_i(4).ext(0).call(countId, 0).popz(kVMVariable).popz(kVMInt32));
    g_DebugState.serverExists = false;
    ASSERT_TRUE(Run(own));
    EXPECT_EQ(g_stops.size(), 0u);
    g_DebugState.serverExists = true;
    ASSERT_TRUE(Run(own));
    EXPECT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_counter, 4);

    // Extended 0 whose type carries an operand is no break: the hooked loop
    // steps over its operand (a word that would be a call) as the plain one.
    g_stops.clear();
    CCode* withOperand = Make(VMAsm().Word(0xFF010000u).Word(0xD9020000u).push_i(3).conv(kVMInt32, kVMVariable));
    RValue r;
    RValue_InitUnset(&r);
    ASSERT_TRUE(Run(withOperand, &r)) << VM_LastError();
    EXPECT_EQ(r.val, 3.0);
    EXPECT_EQ(g_stops.size(), 0u);
}

// A stop pauses the profiler; a condition that lets the game run on does not.
TEST_F(DebugBreakTest, ConditionsStopAboveOneHalfOrWhenTheyFail) {
    struct Case {
        const char* what;
        std::vector<uint8_t> condition;
        bool stops;
    };
    const std::vector<uint8_t> callRaise = VMAsm().call(raiseId, 0).Bytes();
    const Case cases[] = {
        {"0.5", Expression(VMAsm().push_d(0.5).conv(kVMDouble, kVMVariable).Bytes()), false},
        {"0.51", Expression(VMAsm().push_d(0.51).conv(kVMDouble, kVMVariable).Bytes()), true},
        {"a raised error", Expression(callRaise), true},
        // A function fix-up of the condition form lands at offset + 4: one
        // at the code's last word would write past it.
        {"a fix-up past the code", Expression(callRaise, {{}, {{"dbg_raise", {4}}}, {}, {}}), true},
        {"truncated", std::vector<uint8_t>(6, 0), true},
    };
    const uint8_t savedPaused = g_Profiler.paused;
    const auto savedActive = g_ProfilerActive;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_stops.clear();
        g_Profiler.paused = 0;
        CCode* code = Counting();
        Debug_AddBreakpoint(At(code, 8), uint32_t(c.condition.size()), Owned(c.condition));
        Debug_InsertBreakpoints();
        ASSERT_TRUE(Run(code)) << VM_LastError();
        EXPECT_EQ(g_stops.size(), c.stops ? 1u : 0u);
        EXPECT_EQ(g_Profiler.paused != 0, c.stops);
        EXPECT_EQ(g_counter, 1);
        g_counter = 0;
        Debug_ClearBreakpoints();
    }
    g_Profiler.paused = savedPaused;
    g_ProfilerActive = savedActive;
}

// --- stepping and pause -----------------------------------------------------

class DebugStepTest : public DebugBreakTest {
protected:
    void SetUp() override {
        DebugBreakTest::SetUp();
        // Caller: line 1 at 0, line 2 (the call) at 8, line 3 at 20.
        caller = Make(VMAsm().push_i(1).popz(kVMInt32).call(100000, 0).popz(kVMVariable).push_i(3).popz(kVMInt32),
                      kCallerSource, {0, 0, 8, 4, 20, 8});
        // Callee: line 1 at 0, line 2 at 8; it runs off its end.
        s_callee = Make(VMAsm().push_i(5).popz(kVMInt32).push_i(6).popz(kVMInt32), kCalleeSource, {0, 0, 8, 7});
    }
    static constexpr const char* kCallerSource = "one\ntwo\nthree";
    static constexpr const char* kCalleeSource = "inner1\ninner2";
    CCode* caller = nullptr;
};

TEST_F(DebugStepTest, PauseThenStepOverStaysInTheCaller) {
    g_DebugState.pauseRequested = true;
    g_actions = {[] { RequestStep(kDebugStepOver); }, [] { RequestStep(kDebugStepOver); }};
    ASSERT_TRUE(Run(caller)) << VM_LastError();
    ASSERT_EQ(g_stops.size(), 3u);
    for (const Stop& s : g_stops) EXPECT_EQ(s.source, kCallerSource);
    EXPECT_EQ(g_stops[0].line, 1);
    EXPECT_EQ(g_stops[1].line, 2);
    EXPECT_EQ(g_stops[2].line, 3);
    EXPECT_FALSE(g_DebugState.pauseRequested);
    EXPECT_EQ(g_DebugState.step.mode, kDebugStepNone);
}

TEST_F(DebugStepTest, StepIntoEntersTheCalleeAndStepOutLeavesIt) {
    g_DebugState.pauseRequested = true;
    g_actions = {[] { RequestStep(kDebugStepOver); }, [] { RequestStep(kDebugStepInto); },
                 [] { RequestStep(kDebugStepOut); }};
    ASSERT_TRUE(Run(caller)) << VM_LastError();
    ASSERT_EQ(g_stops.size(), 4u);
    EXPECT_EQ(g_stops[2].source, kCalleeSource);
    EXPECT_EQ(g_stops[2].line, 1);
    // Out: back in the caller, on the call's line (its result's pop).
    EXPECT_EQ(g_stops[3].source, kCallerSource);
    EXPECT_EQ(g_stops[3].line, 2);
}

// "-vmtrace": each code's listing goes to the debug console just before it
// runs, a bytecode call's as well.
void MarkBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    g_DebugConsole->Output("RUN\n");
    RValue_FromReal(&result, 0);
}

TEST_F(DebugBreakTest, InstructionTraceListsEachCodeBeforeItRuns) {
    Function_Add("dbg_mark", MarkBuiltin, 0, 0);
    int32_t markId = -1;
    ASSERT_TRUE(Function_Find("dbg_mark", &markId));
    s_callee = Make(VMAsm().call(markId, 0).popz(kVMVariable));
    CCode* caller = Make(VMAsm().call(100000, 0).popz(kVMVariable));
    g_DebugState.serverExists = false;  // the plain loop
    tagIConsole* saved = g_DebugConsole;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        TErrStreamConsole out;
        g_DebugConsole = &out;
        g_VMInstructionTrace = on;
        const bool ran = Run(caller);
        g_VMInstructionTrace = false;
        g_DebugConsole = saved;
        ASSERT_TRUE(ran) << VM_LastError();
        std::vector<std::string> lines;
        std::string line;
        for (char ch : std::string(out.Text())) {
            if (ch != '\n') {
                line += ch;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        if (!on) {
            EXPECT_EQ(lines, std::vector<std::string>{"RUN"});
            continue;
        }
        // The caller's two instructions, the callee's two, then its run.
        ASSERT_EQ(lines.size(), 5u) << out.Text();
        EXPECT_NE(lines[0].find("call.i"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("dbg_mark"), std::string::npos) << lines[0];
        EXPECT_NE(lines[2].find("call.i    dbg_mark"), std::string::npos) << lines[2];
        EXPECT_EQ(lines[4], "RUN");
    }
}

// --- expressions ------------------------------------------------------------

TEST_F(DebugBreakTest, WatchesAnswerUnableToEvaluateForUnknownNamesAndErrors) {
    // dbg_count through a watch-form function fix-up at the operand, so an
    // unknown name shows whether the code ran.
    std::vector<uint8_t> counting = VMAsm().call(-1, 0).Bytes();
    auto watch = [&](const std::vector<uint8_t>& bytes) {
        DebugReader in{bytes.data(), bytes.size()};
        RValue v;
        RValue_InitUnset(&v);
        Debug_EvaluateWatch(in, &v);
        std::string text = RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : std::to_string(v.val);
        RValue_FreeIfCounted(&v);
        return text;
    };
    EXPECT_EQ(watch(Expression(counting, {{}, {{"dbg_count", {4}}}, {}, {}})), "1.000000");
    EXPECT_EQ(watch(Expression(counting, {{{"no_such_variable", {{0, 0}}}}, {{"dbg_count", {4}}}, {}, {}})),
              "Unable to evaluate");
    EXPECT_EQ(g_counter, 1);
    EXPECT_EQ(watch(Expression(VMAsm().call(raiseId, 0).Bytes())), "Unable to evaluate");
    EXPECT_FALSE(g_VMErrorFlag);
    // A type-7 string from the expression's own table.
    std::vector<uint8_t> text = VMAsm().Word(0).U32(0).conv(kVMString, kVMVariable).Bytes();
    EXPECT_EQ(watch(Expression(text, {{}, {}, {"hello"}, {4}})), "hello");

    // With no interpreter run the dummy instance is self; inside a stop the
    // stopped run's self.
    std::vector<uint8_t> selfWatch = Expression(VMAsm().call(selfId, 0).Bytes());
    watch(selfWatch);
    EXPECT_EQ(g_selfSeen, Debug_DummyInstance());
    CCode* code = Counting();
    g_DebugState.pauseRequested = true;
    g_actions = {[&] { watch(selfWatch); }};
    ASSERT_TRUE(Run(code));
    EXPECT_EQ(g_selfSeen, reinterpret_cast<CInstance*>(self));
}

TEST_F(DebugBreakTest, FixUpsOutsideTheCodeMakeTheExpressionMalformed) {
    const std::vector<uint8_t> code = VMAsm().push_int(1).Bytes();  // L = 8
    struct Case {
        const char* what;
        ExprFixups fixups;
        bool malformed;
    };
    const Case cases[] = {
        {"variable at 0", {{{"x", {{9, 0}}}}, {}, {}, {}}, false},
        {"variable at L - 3", {{{"x", {{9, 5}}}}, {}, {}, {}}, true},
        {"variable at L", {{{"x", {{9, 8}}}}, {}, {}, {}}, true},
        {"function at L - 4", {{}, {{"f", {4}}}, {}, {}}, false},
        {"function at L - 3", {{}, {{"f", {5}}}, {}, {}}, true},
        {"string at 2", {{}, {}, {"s"}, {2}}, true},
        {"string at 4", {{}, {}, {"s"}, {4}}, false},
        {"string at L", {{}, {}, {"s"}, {8}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Expression(code, c.fixups);
        DebugReader in{bytes.data(), bytes.size()};
        DebugExpression e;
        Debug_ReadExpression(in, DebugExpressionForm::kWatch, &e);
        EXPECT_EQ(e.malformed, c.malformed);
        Debug_FreeExpression(&e);
    }
    // Counts of 0xFFFFFFFF in a short request read only what is there.
    std::vector<uint8_t> hostile;
    PutU32(hostile, 0);
    PutU32(hostile, 0);
    for (int i = 0; i < 3; ++i) PutU32(hostile, 0xFFFFFFFFu);
    DebugReader in{hostile.data(), hostile.size()};
    DebugExpression e;
    Debug_ReadExpression(in, DebugExpressionForm::kCondition, &e);
    EXPECT_TRUE(e.malformed);
    EXPECT_LE(in.at, hostile.size());
    Debug_FreeExpression(&e);
}

// --- source lines -------------------------------------------------------------

TEST(DebugSourceTest, LineTablesAndTheLineDirective) {
    SourceLineTable* t = SourceLines_Build("a\nb");
    ASSERT_EQ(t->count, 2u);
    EXPECT_EQ(t->entries[0].start, 0u);
    EXPECT_EQ(t->entries[0].line, 1u);
    EXPECT_EQ(t->entries[1].start, 1u);
    EXPECT_EQ(t->entries[1].line, 2u);
    EXPECT_EQ(t->entries[2].start, 3u);
    EXPECT_EQ(t->entries[2].line, 2u);
    SourceLines_Free(t);

    struct Case {
        const char* text;
        int32_t position;
        int32_t line;
        const char* file;
    };
    const Case cases[] = {
        {"a\nb", 2, 2, nullptr},
        {"a\nb", 0, 1, nullptr},
        {"a\nb", 3, -1, nullptr},
        {"x\n#line f.gml 40\ny", 10, 2, nullptr},        // directly after the newline: not a directive
        {"x\n #line f.gml 40\ny", 12, 40, "f.gml"},       // one character later: taken
        {"x\n #line f.gml 40\ny", 18, 41, "f.gml"},
        {"\xC3\xA9\n\xC3\xA9", 2, 2, nullptr},             // positions count code points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string copy = c.text;  // its own address: its own cache entry
        DebugLineRecord r{0, c.position};
        char* file = nullptr;
        EXPECT_EQ(Debug_GetSourceLine(&r, copy.c_str(), &file), c.line);
        EXPECT_STREQ(file, c.file);
        VN_FREE(file);
        SourceLineCache_Reset();
    }
    EXPECT_EQ(Debug_GetSourceLine(nullptr, "a", nullptr), -1);

    DebugLineRecord r{0, 6};
    EXPECT_STREQ(Debug_GetSourceLineText(&r, "one\ntwo\nthree"), "two");
    r.source = 100;
    EXPECT_STREQ(Debug_GetSourceLineText(&r, "one\ntwo"), "two");
    EXPECT_STREQ(Debug_GetSourceLineText(nullptr, "x"), "<unknown source line>");
}

TEST(DebugSourceTest, LineRecordsAndTheCacheUnderGrowth) {
    const int32_t pairs[] = {4, 10, 12, 20};
    VMBuffer info(reinterpret_cast<const uint8_t*>(pairs), 16, 0, 0, false);
    EXPECT_EQ(Debug_FindLineRecord(&info, 3), nullptr);
    EXPECT_EQ(Debug_FindLineRecord(&info, 4)->source, 10);
    EXPECT_EQ(Debug_FindLineRecord(&info, 11)->source, 10);
    EXPECT_EQ(Debug_FindLineRecord(&info, 400)->source, 20);
    EXPECT_EQ(Debug_FindLineRecord(nullptr, 4), nullptr);

    // Many texts, all found again after the map grew.
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(std::string(size_t(i % 7), '\n') + "x");
    for (const std::string& t : texts) SourceLineCache_Insert(t.c_str(), SourceLines_Build(t.c_str()));
    for (size_t i = 0; i < texts.size(); ++i) {
        SourceLineTable* t = SourceLineCache_Find(texts[i].c_str());
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->count, uint32_t(i % 7) + 1);
    }
    SourceLineCache_Reset();
    EXPECT_EQ(SourceLineCache_Find(texts[0].c_str()), nullptr);
}

}  // namespace
