// The script call interface: builtins by row index, callable values, method
// invocation, accessor pairs and `with` statements, including what each
// restores when a script exception passes through it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/MethodCallCache.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Type.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"
#include "tests/runner/Script/ImageBuilder.h"

namespace {

// Converts an object to the pointer type the call interface takes, so that the expected objects
// can be compared with the recorded self and other.
CInstance* I(QXObjectBase* o) { return ScriptCall_Instance(o); }


// Two asset reference types that a call must treat differently: a script reference is turned into
// a method, while a sprite reference is refused.
constexpr uint32_t kRefScript = kRefTypeAssetBase + 5;
constexpr uint32_t kRefSprite = kRefTypeAssetBase + 1;

// What the last probe call saw.
struct Call {
    int count = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    // A real call passes zero or more arguments, so -1 shows that nothing has been recorded yet.
    int32_t argc = -1;
    const void* argsAddress = nullptr;  // the value array or the pointer array received
    const void* firstArgAddress = nullptr;
    uint32_t firstArgKind = 0;  // 0 without arguments
    // Tells whether the call layer had reset the result to undefined before the callee started.
    uint32_t resultKindAtEntry = 0;
    // Reference count of the first argument's string as seen by the callee. With the fixture's
    // text, 1 means the argument was lent and 2 means a counted copy was made; -1 means the first
    // argument was absent or not a string.
    int32_t stringCountInside = -1;
    double secondArg = 0;
    const BuiltinFunctionEntry* row = nullptr;
    // Filled by Nested alone, from the current row after its inner call has returned.
    const BuiltinFunctionEntry* rowAfterInner = nullptr;
    QXObjectBase* rootTop = nullptr;
    int32_t rootDepth = -1;
};
// One record shared by the probe functions. The count accumulates, so a test that makes several
// calls has to reset it between them.
Call g_call;

struct MethodBuiltinCall {
    int count = 0;
    uint32_t targetKind = 0;
    double index = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
} g_methodBuiltin;

// These numbers must follow the order of the Function_Add calls in SetUp, which fills an emptied
// table; a row added in between would make the tests call the wrong function.
enum Row : int32_t { kMethodRow = 0, kProbeRow = 1, kThrowerRow = 2, kNestedRow = 3 };

// Takes the first argument as a separate pointer because the two calling forms differ: builtins
// receive an array of values, compiled functions an array of pointers. A null first argument is
// recorded as kind 0 and string count -1.
void Record(CInstance* self, CInstance* other, int32_t argc, const void* argsAddress, const RValue* first,
            uint32_t resultKind) {
    ++g_call.count;
    g_call.self = self;
    g_call.other = other;
    g_call.argc = argc;
    g_call.argsAddress = argsAddress;
    g_call.firstArgAddress = first;
    g_call.firstArgKind = first != nullptr ? RValue_Kind(first) : 0;
    g_call.resultKindAtEntry = resultKind;
    g_call.row = g_CurrentBuiltin;
    g_call.rootTop = GC_RootTop();
    // The root stack and the string count must be read during the call, since both are back at
    // their old values once it has returned.
    g_call.rootDepth = g_GCRootStack.depth;
    g_call.stringCountInside =
        first != nullptr && RValue_Kind(first) == VALUE_STRING ? first->pRefString->refCount : -1;
}

// Notes the state first and writes the result last, so the recorded result kind is the one the
// call layer supplied. The answer 42 marks the builtin form; the compiled probe answers 7.
void Probe(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Record(self, other, argc, args, argc > 0 ? &args[0] : nullptr, RValue_Kind(&result));
    if (argc > 1) g_call.secondArg = args[1].val;
    RValue_FromReal(&result, 42.0);
}

// Raises, naming the current row.
void Raiser(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // Recorded before the raise, so a test can still inspect the call after the exception has left
    // it.
    Record(self, other, argc, args, argc > 0 ? &args[0] : nullptr, RValue_Kind(&result));
    // Puts the current row's name in the message, which lets a test see from the caught error
    // which row was current at the raise.
    Error_Raise("thrown by %s", g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "no row");
}

// Leaves a frame on the call stack, as compiled code that does not pop on
// unwinding would, then raises.
CallStackFrame g_abandonedFrame;
void Thrower(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // The frame is a global because nothing pops it here: a local one would leave the call stack
    // head pointing into a function that has already been left.
    CallStack_Push(&g_abandonedFrame, "vnl_Script_abandoned", 3);
    Raiser(result, self, other, argc, args);
}

// Runs the probe from inside another builtin. The current row goes from nested to probe and must
// be nested again when the inner call returns, which is what rowAfterInner keeps.
void Nested(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*) {
    RValue inner = Num(0);
    Function_CallBuiltin(self, other, inner, 0, kProbeRow, nullptr);
    g_call.rowAfterInner = g_CurrentBuiltin;
    RValue_FromReal(&result, 1.0);
}

// The compiled form: arguments arrive as pointers and the result is returned by reference as well
// as written. It answers 7, so a result value shows which form ran.
RValue& CompiledProbe(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    Record(self, other, argc, args, argc > 0 ? args[0] : nullptr, RValue_Kind(&result));
    RValue_FromReal(&result, 7.0);
    return result;
}

// The "method" builtin as the call layer uses it: what it receives is noted,
// then the engine's own builtin makes the unbound method.
void RecordingMethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // The target in args[0] and the function index in args[1] are noted before forwarding, so a
    // test can check how a plain number was turned into a method request.
    ++g_methodBuiltin.count;
    g_methodBuiltin.targetKind = RValue_Kind(&args[0]);
    g_methodBuiltin.index = args[1].val;
    g_methodBuiltin.self = self;
    g_methodBuiltin.other = other;
    F_Method(result, self, other, argc, args);
}

// Attached to script 4 by the test that calls a script through its index.
constexpr QXCScriptRow kProbeScriptRow("vnl_Script_probe", CompiledProbe, nullptr);

// Stands in for the runner's check that a script exists. With the script base at 100000, it
// accepts 100004 and refuses the rest.
bool ScriptFourExists(int32_t functionIndex) { return functionIndex == kFunctionIndexScriptBase + 4; }
// A null name means there is no such extension function, so an index that leads to an id other
// than 3 is refused.
const char* ExtensionThreeName(int32_t id) { return id == 3 ? "ext_three" : nullptr; }

struct ExtensionCall {
    int count = 0;
    int32_t id = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int32_t stringCountInside = -1;
} g_extension;
void ExtensionCallRecorder(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                           RValue& result) {
    // The id arrives without its base: index 500003 is recorded as 3. The answer 5 tells this path
    // from the builtin (42) and compiled (7) ones.
    ++g_extension.count;
    g_extension.id = id;
    g_extension.self = self;
    g_extension.other = other;
    if (argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING) g_extension.stringCountInside = args[0].pRefString->refCount;
    RValue_FromReal(&result, 5.0);
}

// Gives each test a fresh four-row builtin table, three plain structs for the roles of caller,
// caller's other and bound object, and one counted string that serves as the usual argument.
class ScriptCallTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        g_ScriptsLoaded = true;
        g_ErrorsSuppressed = 0;
        g_ErrorNotedWhileSuppressed = 0;
        // Empties the table first so that the additions below take rows 0 to 3, as the Row names
        // expect.
        Function_FreeTable();
        Function_Add("method", RecordingMethod, 2, 0);
        Function_Add("probe", Probe, -1, 0);
        Function_Add("thrower", Thrower, -1, 0);
        Function_Add("nested", Nested, 0, 0);
        g_CurrentBuiltin = nullptr;
        g_call = Call{};
        g_methodBuiltin = MethodBuiltinCall{};
        g_extension = ExtensionCall{};
        caller = NewStruct();
        callerOther = NewStruct();
        bound = NewStruct();
        // Starts with a reference count of 1. Tests compare against that to find references a call
        // took and did not give back.
        RValue_InitString(&text, "argument text");
    }
    void TearDown() override {
        RValue_Destroy(&text);
        // From here on the globals and hooks that tests replace are put back, so that a hook or
        // flag set in one test does not reach the next.
        Script_Init();
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 0;
        g_WithCollectInstances = nullptr;
        g_ScriptCallScriptExists = nullptr;
        g_ExtensionGetFunctionName = nullptr;
        g_ExtensionCallFunction = nullptr;
        g_VMExceptionUnwinding = false;
        g_CurrentBuiltin = nullptr;
        Function_FreeTable();
        // Checked before the head is cleared on the next line: a leftover frame is reported
        // against the test that left it and does not carry over into the following one.
        EXPECT_EQ(CallStack_Head(), nullptr) << "a frame was left on the call stack";
        *g_ppCallStackHead = nullptr;
        ObjectTest::TearDown();
        Method_ForgetDefaultPrototype();
    }

    // A method with a builtin-style or compiled function, bound to `bound`
    // when asked.
    RValue NewMethod(bool compiled, bool isBound, BuiltinScriptFn builtin = Probe) {
        // Exactly one of the two function fields gets set, and that decides how arguments are
        // passed later. The builtin parameter has no effect when a compiled method is asked for.
        auto* m = new CScriptRef(0, kDefaultMemberKindUnset);
        if (compiled) {
            m->compiledFunction = CompiledProbe;
        } else {
            m->builtinFunction = builtin;
        }
        // Without this step boundSelf stays as constructed, and the method runs on the caller.
        if (isBound) RValue_FromObject(&m->boundSelf, bound);
        return Obj(m);
    }

    // 1 means that the fixture's own reference is the only one left.
    int32_t TextCount() const { return text.pRefString->refCount; }

    QXObjectBase* caller = nullptr;
    QXObjectBase* callerOther = nullptr;
    QXObjectBase* bound = nullptr;
    RValue text;
};

// --- builtins by row index ------------------------------------------------------

TEST_F(ScriptCallTest, BuiltinByIndexBorrowsArgumentsResetsResultAndRestoresRow) {
    RValue second = Num(2.5);
    // The two values lie apart in memory and are reached through pointers, while a builtin indexes
    // one array of values. The call layer therefore has to assemble such an array.
    RValue* args[2] = {&text, &second};
    RValue result;
    RValue_InitString(&result, "previous result");
    RefCountedString* previous = result.pRefString;
    // Raises the count to 2. Without it, releasing the result would free the record and its count
    // could no longer be read.
    ++previous->refCount;  // held here to see the result's reference go
    // A row other than the one being called, so that a missing restore leaves a visibly different
    // pointer.
    BuiltinFunctionEntry* outer = &g_BuiltinFunctions[kNestedRow];
    g_CurrentBuiltin = outer;

    RValue& returned = Function_CallBuiltin(I(caller), I(callerOther), result, 2, kProbeRow, args);

    EXPECT_EQ(&returned, &result);
    EXPECT_EQ(result.val, 42.0);
    EXPECT_EQ(previous->refCount, 1) << "the old result was not released";
    RefCountedString_Release(previous);
    EXPECT_EQ(g_call.resultKindAtEntry, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(g_call.row, &g_BuiltinFunctions[kProbeRow]);
    EXPECT_EQ(g_call.self, I(caller));
    EXPECT_EQ(g_call.other, I(callerOther));
    EXPECT_EQ(g_call.argc, 2);
    EXPECT_EQ(g_call.secondArg, 2.5);
    EXPECT_NE(g_call.firstArgAddress, &text) << "the builtin must get a contiguous array of its own";
    // The array has a different address from the caller's value, yet the count inside is still 1.
    // The values were copied without taking references, so they must not be released after the
    // call either.
    EXPECT_EQ(g_call.stringCountInside, 1) << "borrowed arguments take no reference";
    EXPECT_EQ(TextCount(), 1);
    EXPECT_EQ(g_CurrentBuiltin, outer);
}

TEST_F(ScriptCallTest, NestedBuiltinCallsRestoreTheOuterRow) {
    RValue result = Num(0);
    Function_CallBuiltin(I(caller), I(callerOther), result, 0, kNestedRow, nullptr);
    EXPECT_EQ(g_call.row, &g_BuiltinFunctions[kProbeRow]);
    // Covers both levels: the inner call puts the nested row back, and the outer call puts back
    // the null that SetUp stored.
    EXPECT_EQ(g_call.rowAfterInner, &g_BuiltinFunctions[kNestedRow]);
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
    EXPECT_EQ(result.val, 1.0);
}

TEST_F(ScriptCallTest, BuiltinThatThrowsRestoresRowAndCallStackHead) {
    // Puts a known frame at the head. Thrower pushes another on top and does not pop it, so the
    // head equals this frame afterwards only if the call layer restores it while the exception
    // passes.
    CallStackScope frame("vnl_Script_caller", 1);
    BuiltinFunctionEntry* outer = &g_BuiltinFunctions[kNestedRow];
    g_CurrentBuiltin = outer;
    RValue* args[1] = {&text};
    RValue result = Num(0);
    std::string message;
    // Caught by hand because the message is read from the exception's own object, through its
    // "message" variable.
    try {
        Function_CallBuiltin(I(caller), I(callerOther), result, 1, kThrowerRow, args);
        ADD_FAILURE() << "the builtin's error did not throw";
    } catch (QXVNLException& e) {
        const RValue* m = Exception_GetValue(e)->pObj->FindVariable("message");
        ASSERT_NE(m, nullptr);
        message = RefCountedString_Text(m->pRefString);
    }
    EXPECT_EQ(message, "thrown by thrower") << "the row was not current during the call";
    EXPECT_EQ(g_CurrentBuiltin, outer);
    EXPECT_EQ(CallStack_Head(), &frame);
    EXPECT_EQ(TextCount(), 1);
}

// Answers its first argument's text twice, noting the argument record's
// reference count on entry.
int32_t g_doubledCountInside = -1;
std::string DoubledText(const RValue* v) {
    // Read before anything is written, so the count shows whether the old result had already lost
    // its reference.
    g_doubledCountInside = RValue_Kind(v) == VALUE_STRING ? v->pRefString->refCount : -1;
    const std::string t = RValue_Kind(v) == VALUE_STRING ? RefCountedString_Text(v->pRefString) : "<not a string>";
    return t + t;
}
void Doubled(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The temporary string lives until the end of the full expression, so its c_str() is still
    // valid while RValue_InitString reads it.
    RValue_InitString(&result, DoubledText(argc > 0 ? &args[0] : nullptr).c_str());
}
RValue& CompiledDoubled(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    RValue_InitString(&result, DoubledText(argc > 0 ? args[0] : nullptr).c_str());
    return result;
}

// s = f(s): the callee reads what s held, which is released only after it.
TEST_F(ScriptCallTest, AResultThatIsAlsoAnArgumentIsReadBeforeItIsReleased) {
    int32_t doubledRow = -1;
    Function_Add("doubled", Doubled, 1, 0);
    // The row is looked up because this function is added by the test and has no entry among the
    // Row names.
    ASSERT_TRUE(Function_Find("doubled", &doubledRow));
    auto* compiled = new CScriptRef(0, kDefaultMemberKindUnset);
    compiled->compiledFunction = CompiledDoubled;
    const RValue compiledMethod = Obj(compiled);
    const RValue builtinMethod = NewMethod(false, false, Doubled);
    struct Case {
        const char* name;
        const RValue* method;  // null: the builtin by its row
    } cases[] = {{"builtin by row", nullptr}, {"compiled method", &compiledMethod}, {"builtin-style method", &builtinMethod}};
    for (const Case& c : cases) {
        RValue s;
        RValue_InitString(&s, "ab");
        RefCountedString* old = s.pRefString;
        // Two references now exist, the one in s and this one. After the call 1 must remain, with
        // s holding a new string.
        ++old->refCount;  // held here to see s's reference go
        // The argument points at s itself, which is also passed as the result. Resetting the
        // result first would make the callee see undefined and answer "<not a string><not a
        // string>" in place of "abab".
        RValue* args[1] = {&s};
        if (c.method == nullptr) {
            Function_CallBuiltin(I(caller), I(callerOther), s, 1, doubledRow, args);
            // Borrowing adds no reference, so 2 is the test's own plus the one s held. A release
            // before the call would show 1.
            EXPECT_EQ(g_doubledCountInside, 2) << "the builtin's argument was released before the call";
        } else {
            Method_Call(I(caller), I(callerOther), s, 1, c.method, args);
        }
        ASSERT_EQ(RValue_Kind(&s), VALUE_STRING) << c.name;
        EXPECT_STREQ(RefCountedString_Text(s.pRefString), "abab") << c.name;
        EXPECT_EQ(old->refCount, 1) << c.name << ": the old value was not released after the call";
        RefCountedString_Release(old);
        RValue_Destroy(&s);
    }
}

// --- calling values ------------------------------------------------------------------

TEST_F(ScriptCallTest, MethodCallRunsBoundMethodsOnTheirObjectAndUnboundOnesOnTheCaller) {
    struct Case {
        const char* name;
        bool compiled;
        bool isBound;
    };
    // Covers both calling forms with and without a bound object, since the form decides how
    // arguments travel and the binding decides self and other.
    const Case cases[] = {
        {"compiled, unbound", true, false},
        {"compiled, bound", true, true},
        {"builtin-style, unbound", false, false},
        {"builtin-style, bound", false, true},
    };
    // A counted previous result is set aside for the call; a number is only
    // overwritten. Either way the callee starts with undefined.
    for (const Case& c : cases) for (const bool counted : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (counted ? ", string result before" : ", number result before"));
        g_call = Call{};
        RValue method = NewMethod(c.compiled, c.isBound);
        RValue* args[1] = {&text};
        RValue result = Num(5.0);
        if (counted) RValue_InitString(&result, "previous result");
        // Taken after the method and the result exist, so a difference after the call comes from
        // the call itself.
        const int32_t depth = g_GCRootStack.depth;

        RValue& returned = Method_Call(I(caller), I(callerOther), result, 1, &method, args);

        EXPECT_EQ(&returned, &result);
        EXPECT_EQ(g_call.count, 1);
        EXPECT_EQ(g_call.resultKindAtEntry, uint32_t(VALUE_UNDEFINED));
        EXPECT_EQ(result.val, c.compiled ? 7.0 : 42.0);
        EXPECT_EQ(g_call.self, c.isBound ? I(bound) : I(caller));
        // Binding shifts the pair along by one: the bound object becomes self, the caller becomes
        // other, and the caller's own other is not passed on.
        EXPECT_EQ(g_call.other, c.isBound ? I(caller) : I(callerOther));
        EXPECT_EQ(g_call.argc, 1);
        if (c.compiled) {
            // Compares the array address itself. Since the pointers go straight through, no copies
            // are made and the string count stays at 1.
            EXPECT_EQ(g_call.argsAddress, args) << "a compiled function gets the caller's pointer array";
            EXPECT_EQ(g_call.stringCountInside, 1);
        } else {
            EXPECT_NE(g_call.firstArgAddress, &text);
            // One reference belongs to the fixture and one to the copy the builtin sees. The check
            // after the call needs the count back at 1.
            EXPECT_EQ(g_call.stringCountInside, 2) << "each copy takes its own reference";
            EXPECT_EQ(g_call.rootTop, c.isBound ? bound : caller) << "self is a root during the call";
        }
        EXPECT_EQ(TextCount(), 1) << "the copies were not released";
        EXPECT_EQ(g_GCRootStack.depth, depth);
    }
}

// c.f(): a call from the member cell behaves as a call of a copy read from
// it, also when the callee replaces the member while it runs.
QXObjectBase* g_memberHolder = nullptr;
RValue& CompiledReplacingItsMember(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    // The member is overwritten before the probe records anything, so the rest of the call runs
    // while the cell already holds a number. The call layer must not depend on the cell once the
    // callee has started.
    RValue replacement = Num(-1.0);
    g_memberHolder->Add("f", &replacement, 0);
    return CompiledProbe(self, other, result, argc, args);
}
// The same replacement in the builtin form, where the call layer still has argument copies and a
// root to give back after the cell has changed.
void BuiltinReplacingItsMember(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue replacement = Num(-1.0);
    g_memberHolder->Add("f", &replacement, 0);
    Probe(result, self, other, argc, args);
}

TEST_F(ScriptCallTest, CallingAMemberInPlaceBehavesAsCallingACopy) {
    auto* replacing = new CScriptRef(0, kDefaultMemberKindUnset);
    replacing->compiledFunction = CompiledReplacingItsMember;
    struct Case {
        const char* name;
        RValue callee;
        bool resultIsArgument;
        bool replaces;  // the callee replaces the member during the call
    };
    const Case cases[] = {
        {"compiled, unbound", NewMethod(true, false), false, false},
        {"compiled, bound", NewMethod(true, true), false, false},
        {"builtin-style, unbound", NewMethod(false, false), false, false},
        {"builtin-style, bound", NewMethod(false, true), false, false},
        {"compiled, result is the argument", NewMethod(true, false), true, false},
        {"compiled, replaces its member", Obj(replacing), false, true},
        {"builtin-style, replaces its member", NewMethod(false, false, BuiltinReplacingItsMember), false, true},
    };
    // The same object on which the test stores "f", so the replacing callees overwrite the very
    // cell they were called from.
    g_memberHolder = callerOther;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call seen[2];
        RValue results[2];
        // Pass 0 calls a copy of the member and serves as the reference; pass 1 calls through the
        // cell. The comparisons below require both to give the same record and result.
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            g_call = Call{};
            // Stored again for each pass, because a replacing callee leaves the number -1 in the
            // member.
            callerOther->Add("f", &c.callee, 0);
            RValue* cell = callerOther->FindVariable("f");
            ASSERT_NE(cell, nullptr);
            RValue result = Num(3.0);
            // When the result doubles as the argument, the callee must see the number 3 and not
            // the undefined value to which the result is reset.
            RValue* args[1] = {c.resultIsArgument ? &result : &text};
            if (inPlace == 1) {
                Method_CallMember(I(caller), I(callerOther), result, 1, cell, args);
            } else {
                // Starts as undefined so that the assignment has no earlier content to release.
                RValue copy = Raw(VALUE_UNDEFINED);
                RValue_Assign(&copy, cell);
                Method_Call(I(caller), I(callerOther), result, 1, &copy, args);
                RValue_Destroy(&copy);
            }
            seen[inPlace] = g_call;
            results[inPlace] = result;
            // Looked up again after the call, since the callee may have stored a new value under
            // this name.
            const RValue* after = callerOther->FindVariable("f");
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(RValue_Kind(after), c.replaces ? uint32_t(VALUE_NUMBER) : uint32_t(VALUE_OBJECT));
        }
        EXPECT_EQ(seen[1].count, 1);
        EXPECT_EQ(seen[1].self, seen[0].self);
        EXPECT_EQ(seen[1].other, seen[0].other);
        EXPECT_EQ(seen[1].resultKindAtEntry, uint32_t(VALUE_UNDEFINED));
        for (const Call& call : seen) {
            EXPECT_EQ(call.firstArgKind, c.resultIsArgument ? uint32_t(VALUE_NUMBER) : uint32_t(VALUE_STRING))
                << "the argument was read after the result was reset";
        }
        // Checked against the copy's call and not against a fixed object, so the two routes must
        // agree for both calling forms.
        EXPECT_EQ(seen[1].rootTop, seen[0].rootTop);
        EXPECT_EQ(seen[1].stringCountInside, seen[0].stringCountInside);
        EXPECT_EQ(results[1].val, results[0].val);
        EXPECT_EQ(results[1].kind, results[0].kind);
        EXPECT_EQ(TextCount(), 1);
    }
    g_memberHolder = nullptr;

    // A member that holds no method raises as the call of its copy does.
    RValue number = Num(4.0);
    // Rows 0 to 3 are taken, so 4 is the first index that names no builtin, and the message quotes
    // it.
    callerOther->Add("f", &number, 0);
    RValue result = Num(3.0);
    RValue* args[1] = {&text};
    EXPECT_THROW(Method_CallMember(I(caller), I(callerOther), result, 1, callerOther->FindVariable("f"), args),
                 QXVNLException);
    EXPECT_STREQ(g_LastErrorMessage, "attempting to call invalid function with script index 4");
    // The old number survives: the callee is refused before the result is reset.
    EXPECT_EQ(result.val, 3.0);
    EXPECT_EQ(TextCount(), 1);
}

// target.f() through a call site's cache: each call runs what the member
// holds at that moment, as a call of a copy read from it would, when the
// cell is rewritten with another method, the method is rebound in place,
// the result is the argument or holds a string, or the member is no method.
RValue& CompiledProbeEight(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    // Reuses the compiled probe for recording, then replaces its 7 with 8, so that two compiled
    // methods can be told apart by their results.
    CompiledProbe(self, other, result, argc, args);
    RValue_FromReal(&result, 8.0);
    return result;
}

TEST_F(ScriptCallTest, CachedMemberCallRunsWhatTheMemberHoldsNow) {
    // One cache serves the whole sequence; an entry that outlived its method would show up in a
    // later step as a wrong result or a wrong self.
    MethodCallCache cache;
    RValue a = NewMethod(true, false);
    auto* eight = new CScriptRef(0, kDefaultMemberKindUnset);
    eight->compiledFunction = CompiledProbeEight;
    RValue b = Obj(eight);
    RValue builtinStyle = NewMethod(false, false);
    callerOther->Add("f", &a, 0);
    // The address is kept so that later steps can rewrite the member in place, without going
    // through Add.
    RValue* const cell = callerOther->FindVariable("f");
    ASSERT_NE(cell, nullptr);
    // The cached call takes the name as a slot number, resolved here once for all steps.
    const int32_t slot = Variable_FindSlot("f");
    RValue target = Obj(callerOther);

    struct Step {
        const char* name;
        const RValue* member;  // written into the same cell first (null: left as it is)
        bool rebind;           // the member's method bound to `bound` in place
        bool resultIsArgument;
        bool stringResult;     // the result holds a string before the call
        double expected;
        QXObjectBase* self;
        QXObjectBase* other;
    };
    // Order matters: a step without a member of its own uses what the previous one left in the
    // cell. The rebinding step, for example, works on the method answering 8 that was stored four
    // steps earlier.
    const Step steps[] = {
        {"first call fills", &a, false, false, false, 7.0, caller, callerOther},
        {"second call of the same", nullptr, false, false, false, 7.0, caller, callerOther},
        {"another method in the cell", &b, false, false, false, 8.0, caller, callerOther},
        {"the same again", nullptr, false, false, false, 8.0, caller, callerOther},
        {"result is the argument", nullptr, false, true, false, 8.0, caller, callerOther},
        {"string result before", nullptr, false, false, true, 8.0, caller, callerOther},
        {"rebound in place", nullptr, true, false, false, 8.0, bound, caller},
        {"builtin-style method", &builtinStyle, false, false, false, 42.0, caller, callerOther},
        {"back to the first", &a, false, false, false, 7.0, caller, callerOther},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.member != nullptr) RValue_Assign(cell, step.member);
        // Changes the method object while the cell keeps pointing to it. A cache that had stored
        // the binding along with the method would still run on the caller here.
        if (step.rebind) RValue_FromObject(&eight->boundSelf, bound);
        ASSERT_EQ(callerOther->FindVariable("f"), cell) << "the steps rewrite one cell";
        g_call = Call{};
        RValue result = Num(3.0);
        if (step.stringResult) RValue_InitString(&result, "previous result");
        RValue* args[1] = {step.resultIsArgument ? &result : &text};
        RValue& returned =
            Method_CallMemberCached(&cache, I(caller), I(callerOther), result, &target, slot, 1, args);
        EXPECT_EQ(&returned, &result);
        EXPECT_EQ(g_call.count, 1);
        // 7, 8 and 42 belong to three different methods, so the number alone shows which one ran.
        EXPECT_EQ(result.val, step.expected);
        EXPECT_EQ(g_call.self, I(step.self));
        EXPECT_EQ(g_call.other, I(step.other));
        EXPECT_EQ(g_call.firstArgKind, step.resultIsArgument ? uint32_t(VALUE_NUMBER) : uint32_t(VALUE_STRING))
            << "the argument was read after the result was reset";
        EXPECT_EQ(TextCount(), 1);
    }

    // A member that holds no method raises as the call of its copy does and
    // leaves the result alone.
    RValue number = Num(4.0);
    // The cache was last used with a working method in this same cell, so the call must notice
    // that the cell now holds a number and take the failing route.
    RValue_Assign(cell, &number);
    RValue result = Num(3.0);
    RValue* args[1] = {&text};
    EXPECT_THROW(Method_CallMemberCached(&cache, I(caller), I(callerOther), result, &target, slot, 1, args),
                 QXVNLException);
    EXPECT_STREQ(g_LastErrorMessage, "attempting to call invalid function with script index 4");
    EXPECT_EQ(result.val, 3.0);
    EXPECT_EQ(TextCount(), 1);
}

TEST_F(ScriptCallTest, MethodThatThrowsReleasesItsArgumentCopiesAndRoots) {
    RValue method = NewMethod(false, true, Raiser);
    RValue* args[1] = {&text};
    RValue result = Num(0);
    const int32_t depth = g_GCRootStack.depth;
    EXPECT_THROW(Method_Call(I(caller), I(callerOther), result, 1, &method, args), QXVNLException);
    // Proves that a counted copy existed when the error was raised. Only then does a count of 1
    // afterwards show that unwinding released it.
    EXPECT_EQ(g_call.stringCountInside, 2);
    EXPECT_EQ(TextCount(), 1);
    EXPECT_EQ(g_GCRootStack.depth, depth);
}

TEST_F(ScriptCallTest, CallableNumbersBecomeUnboundMethods) {
    // Script 4 (function index 100004) runs CompiledProbe.
    ImageBuilder image;
    // Four unnamed entries come first so that the probe lands at script 4, which calls address as
    // 100000 + 4.
    BuildScriptChunk(image, {{"", 0}, {"", 0}, {"", 0}, {"", 0}, {"vnl_Script_probe", 4}});
    ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    // Ties the loaded script to the compiled probe, so a call by script index ends in
    // CompiledProbe and answers 7.
    Script_Data(4)->compiledRow = &kProbeScriptRow;
    g_ScriptCallScriptExists = ScriptFourExists;
    struct Case {
        const char* name;
        RValue callee;
        bool script;
    };
    // The same row is named through every numeric kind. The bool case fits because true converts
    // to 1, which is the probe's row.
    const Case cases[] = {
        {"real", Num(kProbeRow), false},
        {"int32", Raw(VALUE_INT32, kProbeRow), false},
        {"int64", Raw(VALUE_INT64, kProbeRow), false},
        {"bool", [] { RValue v; RValue_FromBool(&v, true); return v; }(), false},
        {"script ref", Ref(kRefScript, kProbeRow), false},
        {"script index", Num(kFunctionIndexScriptBase + 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_call = Call{};
        g_methodBuiltin = MethodBuiltinCall{};
        RValue* args[1] = {&text};
        RValue result = Num(0);
        Method_Call(I(caller), I(callerOther), result, 1, &c.callee, args);
        // A number is not called directly: the "method" builtin is asked exactly once, with an
        // undefined target, to make an unbound method that is then run on the caller.
        EXPECT_EQ(g_methodBuiltin.count, 1);
        EXPECT_EQ(g_methodBuiltin.targetKind, uint32_t(VALUE_UNDEFINED));
        // The index is passed on unchanged, 1 for the probe's row and 100004 for the script,
        // without the script base being taken off.
        EXPECT_EQ(g_methodBuiltin.index, c.script ? kFunctionIndexScriptBase + 4.0 : double(kProbeRow));
        EXPECT_EQ(g_methodBuiltin.self, I(caller));
        EXPECT_EQ(g_methodBuiltin.other, I(callerOther));
        EXPECT_EQ(g_call.count, 1);
        EXPECT_EQ(g_call.self, I(caller));
        EXPECT_EQ(g_call.other, I(callerOther));
        EXPECT_EQ(result.val, c.script ? 7.0 : 42.0);
        if (c.script) {
            // Even when the method was made from a number, a compiled script still gets the
            // caller's own pointer array.
            EXPECT_EQ(g_call.argsAddress, args);
        }
        EXPECT_EQ(g_CurrentBuiltin, nullptr);
        EXPECT_EQ(TextCount(), 1);
    }
}

TEST_F(ScriptCallTest, ExtensionFunctionsAreCalledWithCountedCopies) {
    g_ExtensionGetFunctionName = ExtensionThreeName;
    g_ExtensionCallFunction = ExtensionCallRecorder;
    // The extension base is 500000, so this index is 500003 and the id handed to the hook is 3.
    RValue callee = Num(kFunctionIndexExtensionBase + 3);
    RValue* args[1] = {&text};
    RValue result = Num(0);
    Method_Call(I(caller), I(callerOther), result, 1, &callee, args);
    EXPECT_EQ(g_extension.count, 1);
    EXPECT_EQ(g_extension.id, 3);
    EXPECT_EQ(g_extension.self, I(caller));
    EXPECT_EQ(g_extension.other, I(callerOther));
    // As with builtin-style methods, the extension sees a copy with its own reference, which is
    // gone again once the call returns.
    EXPECT_EQ(g_extension.stringCountInside, 2);
    EXPECT_EQ(TextCount(), 1);
    EXPECT_EQ(result.val, 5.0);
}

TEST_F(ScriptCallTest, ValuesThatNameNothingCallableRaise) {
    const std::string notAMethod = "argument is not a method, unable to call";
    struct Case {
        const char* name;
        RValue callee;
        std::string first;  // the message that is thrown
        // A number that names nothing is reported twice: first as an invalid index, then, because
        // a suppressed error does not throw, as not being a method. Kinds that cannot name a
        // function give the second message alone.
        int raises;         // messages raised when errors are suppressed
    };
    // The string case is a plain copy of the fixture's text and takes no reference, so it must not
    // be destroyed here and TextCount stays at 1.
    const Case cases[] = {
        {"sprite ref", Ref(kRefSprite, 0), notAMethod, 1},
        {"row past the table", Num(99), "attempting to call invalid function with script index 99", 2},
        {"negative index", Num(-1), "attempting to call invalid function with script index -1", 2},
        {"missing script", Num(kFunctionIndexScriptBase + 5),
         "attempting to call invalid function with script index 100005", 2},
        {"unknown extension", Num(kFunctionIndexExtensionBase + 4),
         "attempting to call invalid function with script index 500004", 2},
        {"extension base itself", Num(kFunctionIndexExtensionBase),
         "attempting to call invalid function with script index 500000", 2},
        {"undefined", Raw(VALUE_UNDEFINED), notAMethod, 1},
        {"string", text, notAMethod, 1},
        {"struct", Obj(bound), notAMethod, 1},
    };
    // With these hooks script 4 and extension 3 exist, which makes 100005, 500004 and 500000
    // indexes in the right ranges that still name nothing.
    g_ScriptCallScriptExists = ScriptFourExists;
    g_ExtensionGetFunctionName = ExtensionThreeName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue* args[1] = {&text};
        RValue result = Num(3.0);
        // First with errors active, where the first raise throws and ends the call; then with
        // errors suppressed, where the call runs on to its last message and returns.
        g_ErrorsSuppressed = 0;
        EXPECT_THROW(Method_Call(I(caller), I(callerOther), result, 1, &c.callee, args), QXVNLException);
        EXPECT_EQ(g_LastErrorMessage, c.first);

        g_ErrorsSuppressed = 1;
        // The counter keeps running across cases, so the difference is what this call raised.
        const int before = g_ErrorRaiseCount;
        Method_Call(I(caller), I(callerOther), result, 1, &c.callee, args);
        EXPECT_EQ(g_ErrorRaiseCount - before, c.raises);
        EXPECT_EQ(g_LastErrorMessage, notAMethod);
        EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(result.val, 3.0) << "the result must be left as it was";
        EXPECT_EQ(TextCount(), 1);
    }
    // No probe function ran in either pass of a case.
    EXPECT_EQ(g_call.count, 0);
}

// --- callbacks from native code ------------------------------------------------------

TEST_F(ScriptCallTest, CallbacksChooseSelfAndOtherByBinding) {
    struct Case {
        const char* name;
        bool asSelf;
        bool isBound;
        QXObjectBase* self;
        QXObjectBase* other;
    };
    // The unbound rows differ: one entry point takes other from its parameter, the second passes
    // the caller as both. Once bound, both give the bound object with the caller as other.
    const Case cases[] = {
        {"with other, unbound", false, false, caller, callerOther},
        {"with other, bound", false, true, bound, caller},
        {"as self, unbound", true, false, caller, caller},
        {"as self, bound", true, true, bound, caller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool compiled : {false, true}) {
            g_call = Call{};
            RValue method = NewMethod(compiled, c.isBound);
            RValue argValues[1];
            // This element holds a reference of its own, which the test releases after each call.
            RValue_CopyInit(&argValues[0], &text);
            RValue result = Num(0);
            const int32_t status =
                c.asSelf ? Method_CallAsSelf(I(caller), result, &method, 1, argValues)
                         : Method_CallWithOther(I(caller), I(callerOther), result, &method, 1, argValues);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(g_call.self, I(c.self));
            EXPECT_EQ(g_call.other, I(c.other));
            EXPECT_EQ(g_call.rootTop, c.self);
            // Holds for both calling forms: the callee works on the caller's array itself, so a
            // callback that changes an argument changes the caller's value. This differs from
            // Method_Call, where builtin-style methods get copies.
            EXPECT_EQ(g_call.firstArgAddress, &argValues[0]) << "callbacks get the caller's values";
            EXPECT_EQ(result.val, compiled ? 7.0 : 42.0);
            RValue_Destroy(&argValues[0]);
        }
    }
    EXPECT_EQ(g_GCRootStack.depth, 0);

    RValue notMethod = Obj(bound);
    RValue result = Num(0);
    // Status 1 reports that the value is not a method. Neither the plain struct here nor the
    // string below raises an error, unlike in Method_Call.
    EXPECT_EQ(Method_CallAsSelf(I(caller), result, &notMethod, 0, nullptr), 1);
    EXPECT_EQ(Method_CallWithOther(I(caller), I(callerOther), result, &text, 0, nullptr), 1);

    // While an exception is being unwound even a valid method is refused, with status 2. TearDown
    // clears the flag.
    g_VMExceptionUnwinding = true;
    RValue method = NewMethod(false, false);
    EXPECT_EQ(Method_CallAsSelf(I(caller), result, &method, 0, nullptr), 2);
}

TEST_F(ScriptCallTest, DisposeCallRunsTheMethodAsSelf) {
    RValue method = NewMethod(false, false);
    EXPECT_TRUE(ScriptCall_CallDispose(bound, &method));
    EXPECT_EQ(g_call.self, I(bound));
    EXPECT_EQ(g_call.other, I(bound));
    EXPECT_EQ(g_call.argc, 0);
    // 1 is the probe's row, and Method_Call would accept it. The dispose call does not turn
    // numbers into methods and answers false.
    RValue notMethod = Num(1);
    EXPECT_FALSE(ScriptCall_CallDispose(bound, &notMethod));
}

// --- accessor pairs ----------------------------------------------------------------------

struct NativeAccessorCall {
    int count = 0;
    CInstance* self = nullptr;
    // Starts as a non-null address, so that a null found here later proves the accessor was called
    // with a null other.
    CInstance* other = reinterpret_cast<CInstance*>(1);
    RValue* value = nullptr;
} g_native;
// One signature serves both directions: for a getter, value points at the result to fill; for a
// setter, it points at the new value.
void NativeAccessor(CInstance* self, CInstance* other, RValue* value) {
    ++g_native.count;
    g_native.self = self;
    g_native.other = other;
    g_native.value = value;
}

class AccessorTest : public ScriptCallTest {
protected:
    // Member 0 is the getter and member 1 the setter. A null argument leaves that member unset,
    // which is how a pair with one or both functions missing is made.
    QXObjectBase* NewPair(QXObjectBase* getter, QXObjectBase* setter) {
        QXObjectBase* pair = QXObjectBase::Alloc(2, kDefaultMemberKindUnset, OBJECT_KIND_ACCESSOR_PAIR);
        QXObjectBase* functions[2] = {getter, setter};
        for (int32_t member = 0; member < 2; ++member) {
            if (functions[member] == nullptr) continue;
            RValue* cell = pair->GetOrCreateVariableDirect(member);
            *cell = Raw(VALUE_ACCESSOR);
            // Set after the line above, which overwrites the whole cell and would wipe the
            // pointer.
            cell->pObj = functions[member];
        }
        return pair;
    }
    QXObjectBase* NativeFunction() {
        QXObjectBase* f = NewStruct();
        // Marks a plain struct as a native function: the pointer stored under this name is what
        // the accessor calls instead of running a method.
        f->AddPtr("[[Call_Cpp_Builtin]]", reinterpret_cast<void*>(NativeAccessor), 0);
        return f;
    }
};

TEST_F(AccessorTest, GetterAndSetterRunWithSelfAsSelfAndOther) {
    RValue getter = NewMethod(false, false);
    RValue setter = NewMethod(false, false);
    RValue pair = Obj(NewPair(getter.pObj, setter.pObj));

    RValue result = Num(0);
    Accessor_CallGetter(I(caller), result, &pair);
    EXPECT_EQ(result.val, 42.0);
    EXPECT_EQ(g_call.self, I(caller));
    EXPECT_EQ(g_call.other, I(caller));
    EXPECT_EQ(g_call.argc, 0);
    EXPECT_EQ(g_call.rootTop, caller);

    g_call = Call{};
    Accessor_CallSetter(I(caller), &text, &pair);
    EXPECT_EQ(g_call.argc, 1);
    // The setter sees the caller's value in place, with no copy made, and the string count is
    // unchanged afterwards.
    EXPECT_EQ(g_call.firstArgAddress, &text);
    EXPECT_EQ(g_call.self, I(caller));
    EXPECT_EQ(g_call.other, I(caller));
    EXPECT_EQ(g_GCRootStack.depth, 0);
    EXPECT_EQ(TextCount(), 1);
}

TEST_F(AccessorTest, NativeFormAndMissingFunctions) {
    // Also puts other back to its non-null starting value, on which the null check below depends.
    g_native = {};
    RValue pair = Obj(NewPair(NativeFunction(), NativeFunction()));
    RValue result = Num(0);
    Accessor_CallGetter(I(caller), result, &pair);
    EXPECT_EQ(g_native.count, 1);
    EXPECT_EQ(g_native.self, I(caller));
    EXPECT_EQ(g_native.other, nullptr);
    // The native getter writes straight into the caller's result; no temporary stands between
    // them.
    EXPECT_EQ(g_native.value, &result);
    Accessor_CallSetter(I(caller), &text, &pair);
    EXPECT_EQ(g_native.count, 2);
    EXPECT_EQ(g_native.value, &text);

    // No getter: the result becomes undefined (its string released); no
    // setter: nothing runs.
    RValue empty = Obj(NewPair(nullptr, nullptr));
    RValue held;
    // Raises the text's count to 2, so the return to 1 shows that the missing getter released the
    // string and did not merely overwrite it.
    RValue_CopyInit(&held, &text);
    Accessor_CallGetter(I(caller), held, &empty);
    EXPECT_EQ(RValue_Kind(&held), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(TextCount(), 1);
    Accessor_CallSetter(I(caller), &text, &empty);
    EXPECT_EQ(g_native.count, 2);

    // A value that holds no pair does nothing at all.
    RValue notPair = Obj(bound);
    // Unlike a pair without a getter, which makes the result undefined, a value that is no pair
    // leaves the result alone, so the 9 must survive.
    RValue untouched = Num(9);
    Accessor_CallGetter(I(caller), untouched, &notPair);
    EXPECT_EQ(untouched.val, 9.0);
    EXPECT_EQ(g_call.count, 0);
}

TEST_F(ScriptCallTest, LocalsObjects) {
    // Zero locals means no object at all, so code that uses the result has to expect null.
    EXPECT_EQ(Locals_New(0), nullptr);
    QXObjectBase* locals = Locals_New(3);
    ASSERT_NE(locals, nullptr);
    EXPECT_EQ(locals->kind, OBJECT_KIND_STRUCT);
    EXPECT_STREQ(locals->className, "Locals");
    EXPECT_EQ(locals->defaultMemberKind, kDefaultMemberKindUnset);
}

// --- `with` ------------------------------------------------------------------------------

using Visits = std::vector<std::pair<QXObjectBase*, QXObjectBase*>>;

// The compiled form of `with (target) body`; the body records self and
// other, and raises in visit throwAt (counting from 0).
int32_t RunWith(CInstance*& self, CInstance*& other, const RValue* target, Visits* visits, int throwAt = -1) {
    // Self and other are references because the scope rewrites the caller's own variables for each
    // visit and puts them back when it is destroyed, including when the body throws.
    WithScope with(&self, &other, target);
    // Counts of 0 and -1 both skip the body. The loop tests at its end because the scope has
    // already moved self to the first target.
    if (with.Count() > 0) {
        do {
            // Raises before the visit is noted, so the number of visits equals throwAt when the
            // exception leaves. The default of -1 matches no size.
            if (static_cast<int>(visits->size()) == throwAt) Error_Raise("raised in the body");
            visits->push_back({ScriptCall_Object(self), ScriptCall_Object(other)});
        } while (with.Next());
    }
    return with.Count();
}

TEST_F(ScriptCallTest, WithTargetsThatNeedNoInstances) {
    QXObjectBase* s = NewStruct();
    QXObjectBase* target = NewStruct();
    struct Case {
        const char* name;
        RValue target;
        int32_t count;
        Visits visits;
    };
    // The count separates two ways of doing nothing: -1 for targets such as undefined, noone or
    // global, and 0 for a number that matched no instance. For a target that runs, the old self
    // becomes other, so "other" visits callerOther with s as its other.
    const Case cases[] = {
        {"undefined", Raw(VALUE_UNDEFINED), -1, {}},
        {"noone", Num(-4), -1, {}},
        {"global", Num(-5), -1, {}},
        {"-7", Num(-7), -1, {}},
        {"-9 counts as noone", Raw(VALUE_INT32, -9), -1, {}},
        {"-8", Num(-8), 0, {}},
        {"below -9", Num(-12), 0, {}},
        {"all without a room", Num(-3), -1, {}},
        {"an id that names no instance", Num(100123), 0, {}},
        {"an object index without instances", Raw(VALUE_INT64, 5), 0, {}},
        {"self", Num(-1), 1, {{s, s}}},
        {"-6 runs like self", Num(-6), 1, {{s, s}}},
        {"other", Num(-2), 1, {{callerOther, s}}},
        {"other as text", [] { RValue v; RValue_InitString(&v, "-2"); return v; }(), 1, {{callerOther, s}}},
        {"struct", Obj(target), 1, {{target, s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* self = I(s);
        CInstance* other = I(callerOther);
        Visits visits;
        EXPECT_EQ(RunWith(self, other, &c.target, &visits), c.count);
        EXPECT_EQ(visits, c.visits);
        // Both variables must be back after the scope ends, also for targets that ran no visit.
        EXPECT_EQ(self, I(s));
        EXPECT_EQ(other, I(callerOther));
    }
    for (const Case& c : cases) {
        // A plain copy takes no reference, so destroying it gives up the reference the case holds.
        // The copy is needed because the array is const; it matters for the text case.
        RValue v = c.target;
        RValue_Destroy(&v);
    }
}

TEST_F(ScriptCallTest, WithOverAKindThatNamesNothingRaises) {
    for (uint32_t kind : {uint32_t(VALUE_PTR), uint32_t(VALUE_NULL), uint32_t(VALUE_ITERATOR),
                          uint32_t(VALUE_VEC4), uint32_t(VALUE_ACCESSOR)}) {
        SCOPED_TRACE(kind);
        const RValue target = Raw(kind);
        CInstance* self = I(caller);
        CInstance* other = I(callerOther);
        Visits visits;
        // The same target is run twice: with errors active the scope throws, and with errors
        // suppressed it reports -1 and skips the body.
        g_ErrorsSuppressed = 0;
        EXPECT_THROW(RunWith(self, other, &target, &visits), QXVNLException);
        EXPECT_STREQ(g_LastErrorMessage, "invalid with reference");
        g_ErrorsSuppressed = 1;
        EXPECT_EQ(RunWith(self, other, &target, &visits), -1);
        EXPECT_TRUE(visits.empty());
        EXPECT_EQ(self, I(caller));
        EXPECT_EQ(other, I(callerOther));
    }
}

// Room instances stood in for by structs: the collection the room layer
// would make for `all`, an id and an object index.
struct Collected {
    std::vector<QXObjectBase*> targets;
    int32_t answer = 0;  // returned when there are no targets
    std::vector<int32_t> asked;
} g_collected;
// Builds the list with a null in slot 0 and the targets after it: a, b, c become {null, a, b, c}
// with a count of 3. The walk starts at the end and stops at the null, so c is visited first.
int32_t CollectInstances(int32_t target, QXObjectBase*** out) {
    g_collected.asked.push_back(target);
    const int32_t k = static_cast<int32_t>(g_collected.targets.size());
    // With nothing to collect, out is left untouched and the prepared answer is returned in place
    // of a count.
    if (k == 0) return g_collected.answer;
    // Allocated through the memory manager and handed over through out; no pointer to it is kept
    // here.
    auto** list = static_cast<QXObjectBase**>(VN_ALLOC(sizeof(QXObjectBase*) * (k + 1), false));
    list[0] = nullptr;
    for (int32_t i = 0; i < k; ++i) list[i + 1] = g_collected.targets[i];
    *out = list;
    return k;
}

TEST_F(ScriptCallTest, WithOverSeveralTargetsVisitsThemInReverseWithOtherTheSelfAtEntry) {
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    QXObjectBase* c = NewStruct();
    g_collected = Collected{{a, b, c}, 0, {}};
    g_WithCollectInstances = CollectInstances;
    // The special value for all, an instance id and an object index take the same route: the
    // number reaches the hook as given, and the hook decides what it means.
    for (const RValue& target : {Num(-3), Num(100007), Num(12)}) {
        CInstance* self = I(caller);
        CInstance* other = I(callerOther);
        Visits visits;
        EXPECT_EQ(RunWith(self, other, &target, &visits), 3);
        // Other is the caller on every visit. It does not become the previously visited target.
        EXPECT_EQ(visits, (Visits{{c, caller}, {b, caller}, {a, caller}}));
        EXPECT_EQ(self, I(caller));
        EXPECT_EQ(other, I(callerOther));
    }
    EXPECT_EQ(g_collected.asked, (std::vector<int32_t>{-3, 100007, 12}));

    // Nothing collected: the room layer's answer (-1 no room, 0 none).
    for (int32_t answer : {-1, 0}) {
        g_collected = Collected{{}, answer, {}};
        CInstance* self = I(caller);
        CInstance* other = I(callerOther);
        Visits visits;
        const RValue all = Num(-3);
        EXPECT_EQ(RunWith(self, other, &all, &visits), answer);
        EXPECT_TRUE(visits.empty());
    }
}

TEST_F(ScriptCallTest, WithPutsSelfAndOtherBackWhenTheBodyThrows) {
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    g_collected = Collected{{a, b}, 0, {}};
    g_WithCollectInstances = CollectInstances;
    struct Case {
        const char* name;
        RValue target;
        // Number of complete visits before the raise. The value 1 makes the exception leave when
        // self has already moved from b to a, so restoring must go back to the entry state and not
        // just one step.
        int throwAt;
    };
    const Case cases[] = {
        {"struct, first visit", Obj(bound), 0},
        {"other, first visit", Num(-2), 0},
        {"two instances, second visit", Num(-3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* self = I(caller);
        CInstance* other = I(callerOther);
        Visits visits;
        EXPECT_THROW(RunWith(self, other, &c.target, &visits, c.throwAt), QXVNLException);
        EXPECT_EQ(static_cast<int>(visits.size()), c.throwAt);
        EXPECT_EQ(self, I(caller));
        EXPECT_EQ(other, I(callerOther));
    }
}

TEST_F(ScriptCallTest, WithStateAfterTheEnd) {
    // Uses the bare functions because the scope object would hide the state of the list between
    // the steps.
    WithState state;
    CInstance* self = I(caller);
    CInstance* other = I(callerOther);
    const RValue target = Obj(bound);
    ASSERT_EQ(With_Begin(&state, &self, &other, &target), 1);
    // Even a single struct target is given a list, so stepping works the same way as for several
    // instances.
    EXPECT_NE(state.list, nullptr);
    // With_Begin has already made the one target self, so the first step finds nothing more.
    // Stepping again must not run past the start of the list.
    EXPECT_FALSE(With_Next(&state, &self));
    EXPECT_FALSE(With_Next(&state, &self)) << "asking again past the sentinel";
    With_End(&state, &self, &other);
    EXPECT_EQ(state.list, nullptr);
    EXPECT_EQ(self, I(caller));
    EXPECT_EQ(other, I(callerOther));
    // Ending clears the list, and a further step on the ended state answers false instead of
    // reading through a null pointer.
    EXPECT_FALSE(With_Next(&state, &self));
}

}  // namespace
