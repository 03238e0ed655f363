// The fixture game loaded the way the second load pass loads it: the
// declared variables bound, the script chunk read, the descriptor bound.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runner/Code/CallStack.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Script/FixtureGame.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/ObjectReset.h"

// What the fixture builtins saw of the call they ran in.
struct BuiltinObservations {
    // Names are copied into strings, so a test can still read them after the frame and the call
    // are gone.
    std::string currentBuiltin;
    std::string innermostFrame;
    int32_t innermostLine = 0;
    // -1 means that fixture_twice has not run, which differs from a call with 0 arguments.
    int32_t argc = -1;
};
inline BuiltinObservations g_BuiltinSeen;

// fixture_twice (text): the text twice.
inline void F_FixtureTwice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_BuiltinSeen.currentBuiltin = g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "<none>";
    g_BuiltinSeen.innermostFrame = CallStack_Head() != nullptr ? CallStack_Head()->name : "<none>";
    g_BuiltinSeen.innermostLine = CallStack_Head() != nullptr ? CallStack_Head()->line : 0;
    g_BuiltinSeen.argc = argc;
    // A missing argument or one that is not a string counts as empty text, so the result is a
    // string in every case.
    const std::string text = argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING ? RefCountedString_Text(args[0].pRefString) : "";
    RValue_SetString(&result, (text + text).c_str());
}

// fixture_fail (): raises "fixture failure 7".
inline void F_FixtureFail(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("fixture failure %d", 7); }

// The script chunk of the fixture: entry 2 is empty, entry 4 carries the
// constructor mark.
inline void BuildFixtureScripts(ImageBuilder& image) {
    // Entry numbers and rows differ on purpose here: entries 0 and 1 lead to rows 1 and 2, while
    // from entry 3 on the two numbers agree. The global code and the Create event have no entry.
    BuildScriptChunk(image, {
                                {"vnl_Script_fixture_add", kRowAdd},
                                {"vnl_Script_fixture_outer", kRowOuter},
                                {"", 0},
                                {"vnl_Script_fixture_inner", kRowInner},
                                {"vnl_Script_fixture_greet", kRowGreet | 0x80000000u},
                                {"vnl_Script_fixture_catch", kRowCatch},
                            });
}
// Counts the empty entry as well, so it must equal the length of the list above.
constexpr int32_t kFixtureScriptCount = 6;

class LinkedGameTest : public testing::Test {
protected:
    // The order matters: builtin variables and functions are registered before QXC_Bind, which
    // looks records up by name, and the chunk is loaded before it too, since script records take
    // their index from the chunk. Adjust runs before either binding step, so both see the changed
    // descriptor.
    void SetUp() override {
        Runner_MarkMainThread();
        g_ScriptsLoaded = true;
        g_ErrorsSuppressed = 0;
        g_Aborting = 0;
        g_NewRoomRequest = kNewRoomRequestNone;
        g_CodeRunScripts = true;
        g_CurrentArguments = nullptr;
        g_CurrentArgumentCount = 0;
        Variable_BuiltIn_Init();
        Function_FreeTable();
        Function_Add("fixture_twice", F_FixtureTwice, 1, 0);
        Function_Add("fixture_fail", F_FixtureFail, 0, 0);
        // An earlier test's binding wrote into these global records, so they go back to their
        // presets before being bound again.
        FixtureGame_Reset();
        g_BuiltinSeen = {};
        Script_Init();

        QXC_GetDescriptor(&descriptor);
        Adjust(&descriptor);
        QXC_BindDeclaredVariables(&descriptor, true);
        BuildFixtureScripts(image);
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        // Capturing starts after the last ASSERT, so a failed load cannot return with stdout still
        // captured.
        testing::internal::CaptureStdout();
        QXC_Bind(&descriptor);
        bindLog = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // Checked before anything is released, so a frame or builtin left behind is reported in
        // the test that caused it and not in the next one.
        EXPECT_EQ(CallStack_Head(), nullptr) << "a frame was left on the call stack";
        EXPECT_EQ(g_CurrentBuiltin, nullptr);
        Script_Free();
        QXC_Release();
        Function_FreeTable();
        Test_DeleteEveryObject();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        g_ScriptsLoaded = false;
        g_NewRoomRequest = kNewRoomRequestNone;
    }
    // Lets a test change the descriptor before it is bound.
    virtual void Adjust(QXCDescriptor*) {}

    QXCDescriptor descriptor{};
    // A member and not a local of SetUp, because script names point into its bytes until
    // Script_Free has run.
    ImageBuilder image;
    std::string bindLog;
};
