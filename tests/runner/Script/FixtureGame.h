// A small compiled game, written the way the compiled game is: one script
// asset (scr_fixture: its global code and five functions) and one object
// (obj_fixture: a Create event), with their reference records, string
// constants and descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "runner/Code/RValue.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"

// Script rows of the fixture, in row order.
enum FixtureRow : int32_t {
    kRowGlobalScript = 0,  // vnl_GlobalScript_scr_fixture
    kRowAdd = 1,           // vnl_Script_fixture_add (a, b): a + b
    kRowOuter = 2,         // vnl_Script_fixture_outer (a, b): calls inner by index
    kRowInner = 3,         // vnl_Script_fixture_inner (x): x * 10
    kRowGreet = 4,         // vnl_Script_fixture_greet (): the constant "hello", twice
    kRowCatch = 5,         // vnl_Script_fixture_catch (): catches what fixture_fail raises
    kRowCreate = 6,        // vnl_Object_obj_fixture_Create_0
    kFixtureRowCount = 7,
};

// Function records (presets: builtins 0, scripts 100000 + their row).
extern QXCFunctionRef g_FUNC_fixture_twice;      // a builtin the tests register
extern QXCFunctionRef g_FUNC_fixture_fail;       // a builtin that raises
extern QXCFunctionRef g_FUNC_no_such_function;   // names nothing
extern QXCFunctionRef g_FUNC_vnl_Script_fixture_inner;
extern QXCFunctionRef* g_FixtureRowRecords[kFixtureRowCount];

// Variable records: three declared (gold, stamina, best), then x, infinity,
// hp twice and a compiler-fixed slot.
extern QXCVariableRef g_VAR_gold;
extern QXCVariableRef g_VAR_stamina;
extern QXCVariableRef g_VAR_best;
extern QXCVariableRef g_VAR_x;
extern QXCVariableRef g_VAR_infinity;
extern QXCVariableRef g_VAR_hp;
extern QXCVariableRef g_VAR_hp_again;
extern QXCVariableRef g_VAR_fixed_member;
constexpr int32_t kFixtureFixedSlot = 100000 + 20;
constexpr int32_t kFixtureDeclaredCount = 3;
constexpr int32_t kFixtureVariableCount = 8;
constexpr int32_t kFixtureFunctionCount = 4;

// The compiled game's call-stack head.
extern CallStackFrame* g_FixtureCallStackHead;

// What the fixture's code saw.
struct FixtureObservations {
    int32_t globalRuns = 0;
    CInstance* globalSelf = nullptr;       // self and other of the global code
    CInstance* globalOther = nullptr;
    int32_t createRuns = 0;
    int32_t innerArgumentCount = -1;       // g_CurrentArgumentCount inside inner
    int32_t outerCountAfterInner = -1;     // g_CurrentArgumentCount in outer after inner returned
    bool globalRequestsGameEnd = false;    // the global code asks for the game's end
    double createReadInfinity = 0;         // the builtin variable the Create event read
    std::string caughtMessage;             // what vnl_Script_fixture_catch caught
    std::string caughtInside;              // the innermost frame in the catch
};
extern FixtureObservations g_Fixture;

// The string constant "hello" of scr_fixture.
extern const vnl::ConstString g_STR_scr_fixture_hello;

// Puts every record back to its compiled preset and clears the observations.
void FixtureGame_Reset();

// The compiled functions themselves.
RValue& vnl_Script_fixture_add(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args);
RValue& vnl_Script_fixture_inner(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args);
void vnl_Object_obj_fixture_Create_0(CInstance* self, CInstance* other);
