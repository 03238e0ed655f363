// The fixture compiled game. Each function keeps its call-stack frame in a
// CallStackScope, calls builtins by the row index its function record got at
// load, and calls scripts by the function index of theirs.
#include "tests/runner/Script/FixtureGame.h"

#include "runner/Script/CompiledGame.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/QXObjectBase.h"
#include "support/Values.h"

// Gives the runner a small set of script functions, the name records they call through, and the
// tables that tie the two together. QXC_GetDescriptor hands out pointers to those tables, and the
// functions read their records at each call, so an index or slot written into a record takes
// effect on the next run. What the functions see while running goes into g_Fixture for tests to
// inspect. Records and observations are globals that keep their changes from one run to the next,
// so FixtureGame_Reset puts both back to their starting values.
FixtureObservations g_Fixture;
// Stays a separate global because the descriptor passes its address, not its value, which is null
// at load.
CallStackFrame* g_FixtureCallStackHead = nullptr;

// --- records ------------------------------------------------------------------

QXCFunctionRef g_FUNC_fixture_twice = {"fixture_twice", 0};
QXCFunctionRef g_FUNC_fixture_fail = {"fixture_fail", 0};
QXCFunctionRef g_FUNC_no_such_function = {"no_such_function", 0};

// One record per script row, preset to 100000 + the row.
QXCFunctionRef g_FUNC_vnl_GlobalScript_scr_fixture = {"vnl_GlobalScript_scr_fixture", 100000 + kRowGlobalScript};
QXCFunctionRef g_FUNC_vnl_Script_fixture_add = {"vnl_Script_fixture_add", 100000 + kRowAdd};
QXCFunctionRef g_FUNC_vnl_Script_fixture_outer = {"vnl_Script_fixture_outer", 100000 + kRowOuter};
QXCFunctionRef g_FUNC_vnl_Script_fixture_inner = {"vnl_Script_fixture_inner", 100000 + kRowInner};
QXCFunctionRef g_FUNC_vnl_Script_fixture_greet = {"vnl_Script_fixture_greet", 100000 + kRowGreet};
QXCFunctionRef g_FUNC_vnl_Script_fixture_catch = {"vnl_Script_fixture_catch", 100000 + kRowCatch};
QXCFunctionRef g_FUNC_vnl_Object_obj_fixture_Create_0 = {"vnl_Object_obj_fixture_Create_0", 100000 + kRowCreate};

// Entries are matched by position with g_RowPresets, so a record added here needs a matching
// kFixtureRowCount.
QXCFunctionRef* g_FixtureRowRecords[kFixtureRowCount] = {
    &g_FUNC_vnl_GlobalScript_scr_fixture, &g_FUNC_vnl_Script_fixture_add,   &g_FUNC_vnl_Script_fixture_outer,
    &g_FUNC_vnl_Script_fixture_inner,     &g_FUNC_vnl_Script_fixture_greet, &g_FUNC_vnl_Script_fixture_catch,
    &g_FUNC_vnl_Object_obj_fixture_Create_0,
};

QXCVariableRef g_VAR_gold = {"gold", -1};
QXCVariableRef g_VAR_stamina = {"stamina", -1};
QXCVariableRef g_VAR_best = {"best", -1};
QXCVariableRef g_VAR_x = {"x", -1};
QXCVariableRef g_VAR_infinity = {"infinity", -1};
QXCVariableRef g_VAR_hp = {"hp", -1};
// A second record with the same name as g_VAR_hp. The two are distinct objects with their own slot
// fields, so each has to be bound in its own right.
QXCVariableRef g_VAR_hp_again = {"hp", -1};
// Unlike the other variable records, this one starts with a definite slot instead of -1.
QXCVariableRef g_VAR_fixed_member = {"fixed_member", kFixtureFixedSlot};

namespace {

// The nullptr ends the list and is not a record. The preset loops dereference each entry up to
// kFixtureVariableCount, so that count must leave the terminator out.
QXCVariableRef* g_Variables[] = {&g_VAR_gold, &g_VAR_stamina,    &g_VAR_best,         &g_VAR_x, &g_VAR_infinity,
                                 &g_VAR_hp,    &g_VAR_hp_again, &g_VAR_fixed_member, nullptr};
// The record of fixture_inner is listed here as well as in g_FixtureRowRecords, because
// fixture_outer calls that script by index. Its preset is therefore 100000 + kRowInner, while the
// three builtin names start at 0.
QXCFunctionRef* g_Functions[] = {&g_FUNC_fixture_twice, &g_FUNC_fixture_fail, &g_FUNC_no_such_function,
                                 &g_FUNC_vnl_Script_fixture_inner, nullptr};

// Copies of the starting values, kept in the same order as the tables they were read from.
int32_t g_VariablePresets[kFixtureVariableCount];
int32_t g_FunctionPresets[kFixtureFunctionCount];
int32_t g_RowPresets[kFixtureRowCount];

// Taken during static initialisation, before any binding wrote a record.
const bool g_PresetsTaken = [] {
    for (int32_t i = 0; i < kFixtureVariableCount; ++i) g_VariablePresets[i] = g_Variables[i]->slot;
    for (int32_t i = 0; i < kFixtureFunctionCount; ++i) g_FunctionPresets[i] = g_Functions[i]->index;
    for (int32_t i = 0; i < kFixtureRowCount; ++i) g_RowPresets[i] = g_FixtureRowRecords[i]->index;
    return true;
}();

}  // namespace

// --- string constants of scr_fixture ---------------------------------------------

const vnl::ConstString g_STR_scr_fixture_hello{"hello"};

// --- scr_fixture -------------------------------------------------------------------
//
// The functions are written with the compiled-game kit; their records and
// the link table stay spelled out, since the binding tests change them one
// by one.

RValue& vnl_GlobalScript_scr_fixture(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_GlobalScript_scr_fixture", 1);
    ++g_Fixture.globalRuns;
    g_Fixture.globalSelf = self;
    g_Fixture.globalOther = other;
    // The flag is read on each run, so a test has to set it after FixtureGame_Reset, which clears
    // it, and before this script runs.
    if (g_Fixture.globalRequestsGameEnd) g_NewRoomRequest = kNewRoomRequestGameEnd;
    return result;
}

// function fixture_add(a, b) { return a + b; }
RValue& vnl_Script_fixture_add(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_fixture_add", 1);
    vnl::ScriptFlow vnl_flow{&result};
    VNL_RETURN(vnl::Add(VNL_ARG(0), VNL_ARG(1)));
}

// function fixture_inner(x) { return x * 10; }
RValue& vnl_Script_fixture_inner(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_fixture_inner", 1);
    vnl::ScriptFlow vnl_flow{&result};
    // Records the global argument count as the callee sees it, to be compared with the value
    // fixture_outer records after the call.
    g_Fixture.innerArgumentCount = g_CurrentArgumentCount;
    VNL_RETURN(vnl::Mul(VNL_ARG(0), 10));
}

// function fixture_outer(a, b) { return script_execute(fixture_inner, a) + b; }
RValue& vnl_Script_fixture_outer(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_fixture_outer", 1);
    vnl::ScriptFlow vnl_flow{&result};
    VNL_LINE(2);
    // The index is read from the record at the time of the call, so it must be bound by then. With
    // a = 2 and b = 3, fixture_inner gives 20 and the sum below gives 23.
    vnl::Local fromInner = vnl::CallIndex(self, other, g_FUNC_vnl_Script_fixture_inner.index, VNL_ARG(0));
    // Read straight after the nested call, before anything else can change the global, so it shows
    // what count the caller is left with.
    g_Fixture.outerCountAfterInner = g_CurrentArgumentCount;
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(fromInner, VNL_ARG(1)));
}

// function fixture_greet() { return fixture_twice("hello"); }
RValue& vnl_Script_fixture_greet(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_fixture_greet", 1);
    vnl::ScriptFlow vnl_flow{&result};
    VNL_RETURN(vnl::CallBuiltin(self, other, g_FUNC_fixture_twice, g_STR_scr_fixture_hello));
}

// function fixture_catch() { try { fixture_fail(); } catch (e) { return e.message; } }
RValue& vnl_Script_fixture_catch(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_fixture_catch", 1);
    vnl::ScriptFlow vnl_flow{&result};
    vnl::Local caught;
    VNL_TRY {
        VNL_LINE(3);
        vnl::CallBuiltin(self, other, g_FUNC_fixture_fail);
    }
    // Notes which frame is on top of the call stack once the handler runs, after the failing
    // builtin has been left.
    VNL_CATCH(caught, 5) { g_Fixture.caughtInside = CallStack_Head()->name; }
    VNL_END_TRY;
    // FindVariable is tried only when the caught value is an object. For another kind of value, or
    // an object without a message, result goes back as it came in.
    const RValue* message = RValue_Kind(&caught) == VALUE_OBJECT ? caught.pObj->FindVariable("message") : nullptr;
    if (message != nullptr) {
        g_Fixture.caughtMessage = RefCountedString_Text(message->pRefString);
        // The message belongs to the object held by caught, so it is assigned to result while that
        // local is still alive.
        RValue_Assign(&result, message);
    }
    return result;
}

// --- obj_fixture --------------------------------------------------------------------

// Create: reads the builtin variable infinity.
void vnl_Object_obj_fixture_Create_0(CInstance* self, CInstance*) {
    CallStackScope frame("vnl_Object_obj_fixture_Create_0", 1);
    ++g_Fixture.createRuns;
    // The value is looked up through the record's slot on self, so the result depends on
    // g_VAR_infinity having been bound first.
    g_Fixture.createReadInfinity = vnl::Real(vnl::GetBuiltin(self, g_VAR_infinity));
}

// --- the link -----------------------------------------------------------------------

namespace {

// Each row joins a name, its function and the record that carries its index. Rows follow the order
// of g_FixtureRowRecords, and the name must match the one in the record. The Create event sits in
// the same table although it takes no result or arguments.
QXCScriptRow g_ScriptRows[kFixtureRowCount] = {
    {"vnl_GlobalScript_scr_fixture", vnl_GlobalScript_scr_fixture, &g_FUNC_vnl_GlobalScript_scr_fixture},
    {"vnl_Script_fixture_add", vnl_Script_fixture_add, &g_FUNC_vnl_Script_fixture_add},
    {"vnl_Script_fixture_outer", vnl_Script_fixture_outer, &g_FUNC_vnl_Script_fixture_outer},
    {"vnl_Script_fixture_inner", vnl_Script_fixture_inner, &g_FUNC_vnl_Script_fixture_inner},
    {"vnl_Script_fixture_greet", vnl_Script_fixture_greet, &g_FUNC_vnl_Script_fixture_greet},
    {"vnl_Script_fixture_catch", vnl_Script_fixture_catch, &g_FUNC_vnl_Script_fixture_catch},
    {"vnl_Object_obj_fixture_Create_0", vnl_Object_obj_fixture_Create_0, &g_FUNC_vnl_Object_obj_fixture_Create_0},
};

// Declared variables and slots the game adds at run time (none yet).
uint32_t g_AddedVariables = 0;

}  // namespace

void QXC_GetDescriptor(QXCDescriptor* descriptor) {
    descriptor->gameImage = nullptr;
    descriptor->gameImageSize = 0;
    // Both counts grow by the same g_AddedVariables, so an added variable always brings one slot
    // with it.
    descriptor->declaredVariableCount = kFixtureDeclaredCount + g_AddedVariables;
    descriptor->variableSlotCount = 21 + g_AddedVariables;
    descriptor->scriptRowCount = kFixtureRowCount;
    // The tables are handed over by pointer, not copied, so writes made through them reach the
    // very records the functions above use. Script rows come with a count, while the function list
    // has none here and relies on its closing nullptr.
    descriptor->variables = g_Variables;
    descriptor->functions = g_Functions;
    descriptor->scriptRows = g_ScriptRows;
    descriptor->callStackHead = &g_FixtureCallStackHead;
}

// Restores the records through the same tables the presets were read from. The record of
// fixture_inner is written twice, by the second and third loops, with the same value both times.
// Only records and observations are reset: g_FixtureCallStackHead and g_NewRoomRequest keep their
// values, so a game-end request made by the global script has to be cleared elsewhere.
void FixtureGame_Reset() {
    (void)g_PresetsTaken;
    for (int32_t i = 0; i < kFixtureVariableCount; ++i) g_Variables[i]->slot = g_VariablePresets[i];
    for (int32_t i = 0; i < kFixtureFunctionCount; ++i) g_Functions[i]->index = g_FunctionPresets[i];
    for (int32_t i = 0; i < kFixtureRowCount; ++i) g_FixtureRowRecords[i]->index = g_RowPresets[i];
    g_Fixture = FixtureObservations{};
}
