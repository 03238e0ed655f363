// Preparing the fixture game, calling scripts and builtins by function index
// and through method values, and running code objects.
#include <cmath>
#include <vector>

#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "tests/runner/Script/ScriptTestSupport.h"
#include "support/Values.h"

namespace {



std::string Text(const RValue& v) {
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
}

// Every test body starts with the script entries already linked to their compiled rows and the one
// listed global code entry already run, so compiledRow can be used and globalRuns stands at 1.
class ScriptCallTest : public LinkedGameTest {
protected:
    void SetUp() override {
        LinkedGameTest::SetUp();
        Script_SetGlobalCodeList(&globalList, 1);
        ASSERT_TRUE(Script_Prepare());
    }
    uint32_t globalList = kRowGlobalScript;
};

TEST_F(ScriptCallTest, PrepareLinksScriptsToTheirRowsAndRunsTheGlobalCode) {
    EXPECT_EQ(g_Fixture.globalRuns, 1);
    EXPECT_EQ(Script_GlobalCodeCount(), 1);
    // The constructor mark is masked off for indexing.
    ASSERT_NE(Script_Data(4)->compiledRow, nullptr);
    // The code word of entry 4 is kRowGreet | 0x80000000, which would index far past the 7 rows.
    // With the top bit dropped it is 4, the greet row.
    EXPECT_STREQ(Script_Data(4)->compiledRow->name, "vnl_Script_fixture_greet");
    EXPECT_EQ(Script_FindFromFunction(vnl_Script_fixture_inner), Script_Data(3));
    EXPECT_EQ(Script_FindFromFunction(vnl_Script_fixture_inner), Script_Data(3));  // cached
    EXPECT_EQ(Script_FindFromCodeIndex(kRowInner), nullptr);  // native scripts have no code object
}

TEST_F(ScriptCallTest, CallsAScriptByFunctionIndexWithItsArguments) {
    RValue args[2] = {Num(2), Num(3.5)};
    RValue result = kUndefined;
    // The record belongs to row 1, but its bound index is 100000 + 0 because fixture_add is entry
    // 0 of the chunk. Row numbers and script indices are not interchangeable.
    ASSERT_TRUE(Script_Call(g_FixtureRowRecords[kRowAdd]->index, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(RValue_Kind(&result), VALUE_NUMBER);
    EXPECT_EQ(result.val, 5.5);
}

TEST_F(ScriptCallTest, NestedCallsGiveEveryCallerItsArgumentsBack) {
    // Three arguments here, two for outer and one for inner: each level has a different count, so
    // one that is not put back shows up.
    RValue callerArgs[3] = {Num(7), Num(8), Num(9)};
    g_CurrentArguments = callerArgs;
    g_CurrentArgumentCount = 3;

    RValue args[2] = {Num(4), Num(1)};
    RValue result = kUndefined;
    ASSERT_TRUE(Script_Call(100000 + 1, nullptr, nullptr, 2, &result, args));
    // inner turns the first argument into 4 * 10 = 40; the second adds 1.
    EXPECT_EQ(result.val, 41.0);
    EXPECT_EQ(g_Fixture.innerArgumentCount, 1);
    EXPECT_EQ(g_Fixture.outerCountAfterInner, 2);
    EXPECT_EQ(g_CurrentArguments, callerArgs);
    EXPECT_EQ(g_CurrentArgumentCount, 3);
    g_CurrentArguments = nullptr;
    g_CurrentArgumentCount = 0;
}

// Calls with few arguments and with many take different paths (a small frame,
// a stack array, a block): each must pass every argument, count them, copy
// counted values without taking them over and give the caller its own back.
TEST_F(ScriptCallTest, EveryArgumentCountPassesCountedCopiesAndRestoresTheCaller) {
    RValue callerArgs[1] = {Num(1)};
    RValue text = Str("shared");
    const uint32_t countBefore = text.pRefString->refCount;
    // 4 and 5, like 16 and 17, are neighbours, so a change of path between them is exercised on
    // both sides. 40 lies well past the last pair.
    for (int32_t argc : {1, 4, 5, 16, 17, 40}) {
        g_CurrentArguments = callerArgs;
        g_CurrentArgumentCount = 1;
        // Copying an RValue this way adds no reference: the check below expects countBefore while
        // the vector still holds argc - 1 copies of text. The copies borrow the string, so text is
        // released once, after the loop.
        std::vector<RValue> args(size_t(argc), text);
        // Ties the result to the round: with 17 arguments inner gets 17.5 and must give 175.
        // Halves are exact in a double, so plain equality works.
        args[0] = Num(argc + 0.5);
        for (bool wantResult : {true, false}) {
            // Back to the unset value first; otherwise a call that never reached inner could pass
            // on the count left by the round before.
            g_Fixture.innerArgumentCount = -1;
            RValue result = kUndefined;
            ASSERT_TRUE(Script_Call(g_FUNC_vnl_Script_fixture_inner.index, nullptr, nullptr, argc,
                                    wantResult ? &result : nullptr, args.data()))
                << argc;
            EXPECT_EQ(g_Fixture.innerArgumentCount, argc);
            if (wantResult) {
                EXPECT_EQ(result.val, (argc + 0.5) * 10) << argc;
            }
            EXPECT_EQ(text.pRefString->refCount, countBefore) << argc;
            EXPECT_EQ(g_CurrentArguments, callerArgs) << argc;
            EXPECT_EQ(g_CurrentArgumentCount, 1) << argc;
        }
    }
    RValue_FreeIfCounted(&text);
    g_CurrentArguments = nullptr;
    g_CurrentArgumentCount = 0;
}

TEST_F(ScriptCallTest, IndicesThatNameNothingGiveFalseAndRestoreTheArguments) {
    RValue callerArgs[1] = {Num(1)};
    g_CurrentArguments = callerArgs;
    g_CurrentArgumentCount = 1;
    // Covers the edges of both ranges: below zero, the first index past the builtin rows, the last
    // number before the scripts, the empty entry 2, and 100000 + 6, one past the last entry.
    const int32_t indices[] = {-1, g_BuiltinFunctionCount, 99999, 100002 /* empty entry */,
                               100000 + kFixtureScriptCount, 500001};
    for (int32_t index : indices) {
        RValue result = kUndefined;
        EXPECT_FALSE(Script_Call(index, nullptr, nullptr, 0, &result, nullptr)) << index;
        EXPECT_EQ(RValue_Kind(&result), VALUE_UNDEFINED) << index;
        EXPECT_EQ(g_CurrentArguments, callerArgs) << index;
        EXPECT_EQ(g_CurrentArgumentCount, 1) << index;
    }
    g_CurrentArguments = nullptr;
    g_CurrentArgumentCount = 0;
}

TEST_F(ScriptCallTest, ABuiltinRunsAsTheCurrentBuiltinInAFrameOfItsName) {
    RValue arg;
    RValue_SetConstString(&arg, "ab");
    RValue result = kUndefined;
    ASSERT_TRUE(Script_Call(g_FUNC_fixture_twice.index, nullptr, nullptr, 1, &result, &arg));
    EXPECT_EQ(Text(result), "abab");
    EXPECT_EQ(g_BuiltinSeen.currentBuiltin, "fixture_twice");
    EXPECT_EQ(g_BuiltinSeen.innermostFrame, "fixture_twice");
    // A builtin's frame carries line -1. F_FixtureTwice records 0 when there is no frame, so the
    // two cases stay apart.
    EXPECT_EQ(g_BuiltinSeen.innermostLine, -1);
    EXPECT_EQ(g_BuiltinSeen.argc, 1);
    RValue_FreeIfCounted(&result);
    RValue_FreeIfCounted(&arg);
}

TEST_F(ScriptCallTest, AnExceptionPassingThroughLeavesTheCallerStateAsItWas) {
    // Resolved before the record is redirected below; after that, the index would lead to the row
    // of fixture_fail.
    BuiltinFunctionEntry* callerRow = &g_BuiltinFunctions[g_FUNC_fixture_twice.index];
    g_CurrentBuiltin = callerRow;
    // With a frame already on the stack, the check after the exception is for this exact frame and
    // not merely for an empty stack.
    CallStackScope callerFrame("vnl_Script_caller", 4);
    RValue callerArgs[1] = {Num(1)};
    g_CurrentArguments = callerArgs;
    g_CurrentArgumentCount = 1;

    // Thrown by a builtin called by index, and by a builtin inside a script
    // (greet, its builtin record pointed at fixture_fail).
    RValue args[1] = {Num(0)};
    // greet calls its builtin through this record, so the redirect makes the call inside the
    // script raise. FixtureGame_Reset puts the record back in the next SetUp.
    g_FUNC_fixture_twice.index = g_FUNC_fixture_fail.index;
    for (int32_t index : {g_FUNC_fixture_fail.index, 100000 + 4}) {
        RValue result = kUndefined;
        bool thrown = false;
        try {
            Script_Call(index, nullptr, nullptr, 1, &result, args);
        } catch (QXVNLException&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << index;
        EXPECT_EQ(g_CurrentBuiltin, callerRow) << index;
        EXPECT_EQ(CallStack_Head(), &callerFrame) << index;
        EXPECT_EQ(g_CurrentArguments, callerArgs) << index;
        EXPECT_EQ(g_CurrentArgumentCount, 1) << index;
    }
    g_CurrentBuiltin = nullptr;
    g_CurrentArguments = nullptr;
    g_CurrentArgumentCount = 0;
}

TEST_F(ScriptCallTest, ACompiledTryCatchCatchesWhatABuiltinRaises) {
    RValue result = kUndefined;
    ASSERT_TRUE(Script_Call(100005, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(g_Fixture.caughtMessage, "fixture failure 7");
    // By the time the catch body runs, the frame of fixture_fail has been unwound and the script's
    // own frame is innermost again.
    EXPECT_EQ(g_Fixture.caughtInside, "vnl_Script_fixture_catch");
    EXPECT_EQ(Text(result), "fixture failure 7");
    RValue_FreeIfCounted(&result);
}

TEST_F(ScriptCallTest, AStringConstantIsSharedByTheCallsThatUseIt) {
    const uint32_t countBefore = g_STR_scr_fixture_hello.pRefString->refCount;
    RValue result = kUndefined;
    ASSERT_TRUE(Script_Call(100004, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(Text(result), "hellohello");
    // Compared while result is still alive: the joined text is a string of its own and holds no
    // reference to the constant.
    EXPECT_EQ(g_STR_scr_fixture_hello.pRefString->refCount, countBefore);
    EXPECT_NE(g_STR_scr_fixture_hello.pRefString->length & kRefStringConstant, 0u);
    RValue_FreeIfCounted(&result);
}

TEST_F(ScriptCallTest, AMethodValueOfAScriptCallsItsCompiledFunction) {
    RValue method;
    RValue_NewMethod(&method, Script_Data(0)->compiledRow->script, nullptr);
    RValue a = Num(20), b = Num(22);
    RValue* args[2] = {&a, &b};
    RValue result = kUndefined;
    Method_Call(nullptr, nullptr, result, 2, &method, args);
    EXPECT_EQ(result.val, 42.0);
}

TEST_F(ScriptCallTest, PerformTakesTheArgumentsOfAnArrayRecord) {
    RValue items[2] = {Num(1), Num(2)};
    RefCountedArray record{};
    record.items = items;
    record.length = 2;
    RValue result = kUndefined;
    // The requested count is cut to the record's length, so add gets 1 and 2. Passing on 5 would
    // read past the end of items.
    ASSERT_TRUE(Script_Perform(100000, nullptr, nullptr, 5, &result, &record));  // 5: more than it holds
    EXPECT_EQ(result.val, 3.0);
    // Without a record the requested count of 2 becomes 0. fixture_twice then doubles an empty
    // text, which still leaves a string in result to release.
    ASSERT_TRUE(Script_Perform(g_FUNC_fixture_twice.index, nullptr, nullptr, 2, &result, nullptr));
    EXPECT_EQ(g_BuiltinSeen.argc, 0);
    RValue_FreeIfCounted(&result);
}

// --- code objects --------------------------------------------------------------------

TEST_F(ScriptCallTest, CodeObjectsRunTheirCompiledFunction) {
    // Code_Add takes a row of the compiled game, not a script index, and returns the number that
    // Code_Get looks up. For row -1 that lookup finds no object.
    const int32_t event = Code_Add(kRowCreate, 0);
    const int32_t script = Code_Add(kRowGreet, 0);
    const int32_t none = Code_Add(-1, 0);
    CCode* create = Code_Get(event);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->kind, kCodeKindRun);
    EXPECT_STREQ(create->name, "vnl_Object_obj_fixture_Create_0");
    // The mode word tells the two function shapes apart: 0 for an event, which takes just self and
    // other, 1 for a script function, which also takes a result and arguments.
    EXPECT_EQ(create->modeWord, 0u);
    EXPECT_EQ(Code_Get(script)->modeWord, 1u);
    EXPECT_EQ(Code_Get(none), nullptr);
    EXPECT_EQ(Code_Get(-1), nullptr);
    EXPECT_EQ(Code_Get(Code_Count()), nullptr);

    RValue result = kUndefined;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, create, &result, false));
    EXPECT_EQ(g_Fixture.createRuns, 1);
    EXPECT_TRUE(std::isinf(g_Fixture.createReadInfinity));
    // A script function runs with no arguments, its result into result.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, Code_Get(script), &result, false));
    EXPECT_EQ(Text(result), "hellohello");
    // The release comes before the overwrite, since assigning kUndefined first would lose the
    // reference to the string.
    RValue_FreeIfCounted(&result);
    result = kUndefined;

    // With running switched off Code_Execute still answers true, but createRuns stays at 1. The
    // switch is global, so it is set back right after.
    g_CodeRunScripts = false;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, create, &result, false));
    EXPECT_EQ(g_Fixture.createRuns, 1);
    g_CodeRunScripts = true;

    delete Code_Get(script);
    delete create;
    // A destroyed code object is no longer handed out.
    EXPECT_EQ(Code_Get(event), nullptr);
    EXPECT_EQ(Code_Get(script), nullptr);
}

TEST_F(ScriptCallTest, AConstantCodeObjectGivesItsConstant) {
    // The second argument 2 makes a constant object; the objects made with 0 in the test above run
    // a row instead.
    CCode constant(0, 2);
    ASSERT_EQ(constant.kind, kCodeKindConstant);
    RValue_SetConstString(&constant.constantValue, "kept");
    RValue result = Num(1);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &result, false));
    EXPECT_EQ(Text(result), "kept");
    // One reference belongs to the object and one to result, so releasing result leaves the
    // constant intact.
    EXPECT_EQ(constant.constantValue.pRefString->refCount, 2u);
    RValue_FreeIfCounted(&result);
}

TEST_F(ScriptCallTest, CodeObjectsAreListedWhileTheyLive) {
    const int32_t before = g_CodeObjectCount;
    {
        CCode a(kRowAdd, 0);
        CCode b(kRowInner, 0);
        // New objects go in at the head, so b, made last, comes first and points on to a.
        EXPECT_EQ(g_CodeObjectList, &b);
        EXPECT_EQ(b.next, &a);
        EXPECT_EQ(g_CodeObjectCount, before + 2);
    }
    EXPECT_EQ(g_CodeObjectCount, before);
}

// --- preparing --------------------------------------------------------------------------

using ScriptPrepareTest = LinkedGameTest;

// These tests start from LinkedGameTest itself: the records are bound and the chunk is loaded, but
// Script_Prepare has not run, so each test calls it under its own conditions.
TEST_F(ScriptPrepareTest, GlobalCodeRunsWithTheGlobalObjectAsSelfAndOther) {
    RValue global;
    RValue_NewStruct(&global);
    g_GlobalObject = global.pObj;
    const uint32_t list[] = {kRowGlobalScript};
    Script_SetGlobalCodeList(list, 1);
    const bool prepared = Script_Prepare();
    // Cleared before the ASSERT, which returns from the test on failure and would leave the global
    // pointing at an object that TearDown deletes.
    g_GlobalObject = nullptr;
    ASSERT_TRUE(prepared);
    EXPECT_EQ(g_Fixture.globalSelf, ScriptCall_Instance(global.pObj));
    EXPECT_EQ(g_Fixture.globalOther, ScriptCall_Instance(global.pObj));
}

TEST_F(ScriptPrepareTest, PreparingMakesTheFunctionPrototypeOfFunctionObjects) {
    Struct_ForgetSharedPrototypes();  // as the end of the run before leaves it
    ASSERT_TRUE(Script_Prepare());
    QXObjectBase* prototype = g_JSFunctionPrototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->className, "[[Method]]");
    EXPECT_EQ(prototype->kind, OBJECT_KIND_PROTOTYPE);
    EXPECT_NE(prototype, Method_GetDefaultPrototype());

    RValue function;
    RValue_FromObject(&function, JS_NewNativeFunction(F_FixtureTwice, 1, false));
    EXPECT_EQ(function.pObj->prototype, prototype);
    TextBuffer printed{};
    TextBuffer_AppendValue(&printed, &function);
    EXPECT_STREQ(printed.text != nullptr ? printed.text : "", "function");
    TextBuffer_Free(&printed);
}

TEST_F(ScriptPrepareTest, ALookupBeforeLinkingIsNotRememberedAfterIt) {
    // No entry is linked yet, so this misses. If the miss were cached like a hit, the lookup after
    // Script_Prepare would still answer null.
    EXPECT_EQ(Script_FindFromFunction(vnl_Script_fixture_add), nullptr);
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_FindFromFunction(vnl_Script_fixture_add), Script_Data(0));
}

TEST_F(ScriptPrepareTest, AGameEndRequestStopsTheRemainingGlobalCode) {
    // The same row three times, so globalRuns tells how far the list got. The request made in the
    // first run keeps the other two from starting, and Script_GlobalCodeCount gives the 1 entry
    // run, not the 3 listed.
    const uint32_t global[] = {kRowGlobalScript, kRowGlobalScript, kRowGlobalScript};
    Script_SetGlobalCodeList(global, 3);
    g_Fixture.globalRequestsGameEnd = true;
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_Fixture.globalRuns, 1);
    EXPECT_EQ(Script_GlobalCodeCount(), 1);
}

TEST_F(ScriptPrepareTest, AScriptWithoutAScriptFunctionStopsPreparing) {
    // Code indices past the rows, and a row of an event.
    for (uint32_t code : {uint32_t(kFixtureRowCount), uint32_t(kRowCreate), 0x7FFFFFFFu}) {
        ImageBuilder bad;
        BuildScriptChunk(bad, {{"vnl_Script_fixture_add", kRowAdd}, {"vnl_Script_broken", code}});
        ASSERT_TRUE(Script_Load(bad.Body(), bad.BodySize(), bad.Data(), bad.Size()));
        bool thrown = false;
        try {
            Script_Prepare();
        } catch (QXVNLException&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << code;
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test; the text after the first line is not checked.
        EXPECT_EQ(std::string(g_LastErrorMessage).rfind("COMPILATION ERROR in Script: vnl_Script_broken\n", 0), 0u)
            << g_LastErrorMessage;
        // When the error is not thrown, preparing answers false.
        g_ErrorsSuppressed = 1;
        EXPECT_FALSE(Script_Prepare()) << code;
        g_ErrorsSuppressed = 0;
        EXPECT_EQ(g_Fixture.globalRuns, 0);
    }
}

}  // namespace
