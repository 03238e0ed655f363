// Constructors, statics, new and instanceof, run through a small compiled
// game (scr_shapes) written the way the compiler writes constructors: a
// call-stack frame, the static struct fetched once, Constructor_Begin, then
// the body. `new` and struct literals are calls of @@NewVNLObject@@ by the
// row its record got at load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Platform/HashMap.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/CompiledWorld.h"
#include "support/Values.h"

namespace {



// What the fixture's code saw.
struct ShapesObservations {
    CInstance* pointOther = nullptr;          // other inside Point
    QXObjectBase* pointRootTop = nullptr;     // the collector's root top inside Point
    int32_t pendingAfterInnerNew = -99;       // the counter in Line after its own new
};
ShapesObservations g_Seen;

// --- records of scr_shapes ----------------------------------------------------------

QXCFunctionRef g_FUNC_NewVNLObject = {"@@NewVNLObject@@", 0};
QXCFunctionRef g_FUNC_shapes_fail = {"shapes_fail", 0};

enum ShapesRow : int32_t {
    kRowPoint,
    kRowPlain,
    kRowLine,
    kRowBroken,
    kRowWrong,
    kRowPairLiteral,
    kRowMakePair,
    kRowTally,
    kShapesRowCount,
};

QXCFunctionRef g_FUNC_vnl_Script_Point = {"vnl_Script_Point", 100000 + kRowPoint};
QXCFunctionRef g_FUNC_vnl_Script_plain = {"vnl_Script_plain", 100000 + kRowPlain};
QXCFunctionRef g_FUNC_vnl_Script_Line = {"vnl_Script_Line", 100000 + kRowLine};
QXCFunctionRef g_FUNC_vnl_Script_Broken = {"vnl_Script_Broken", 100000 + kRowBroken};
QXCFunctionRef g_FUNC_vnl_Script_Wrong = {"vnl_Script_Wrong", 100000 + kRowWrong};
QXCFunctionRef g_FUNC_vnl_Script____struct___0 = {"vnl_Script____struct___0@make_pair@scr_shapes",
                                                   100000 + kRowPairLiteral};
QXCFunctionRef g_FUNC_vnl_Script_make_pair = {"vnl_Script_make_pair", 100000 + kRowMakePair};
QXCFunctionRef g_FUNC_vnl_Script_tally = {"vnl_Script_tally", 100000 + kRowTally};

QXCVariableRef g_VAR_x = {"x", -1};
QXCVariableRef g_VAR_y = {"y", -1};
QXCVariableRef g_VAR_made = {"made", -1};
QXCVariableRef g_VAR_start = {"start", -1};
QXCVariableRef g_VAR_a = {"a", -1};
QXCVariableRef g_VAR_b = {"b", -1};
QXCVariableRef g_VAR_n = {"n", -1};

// shapes_fail (): raises "shapes failure".
void F_ShapesFail(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("shapes failure"); }

// --- scr_shapes ---------------------------------------------------------------------------
//
// Written with the compiled-game kit; the records and the link table stay
// spelled out, since the tests name them.

// function Point(x, y) constructor { static made = 0; made += 1; self.x = x; self.y = y; }
RValue& vnl_Script_Point(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_Point", 1);
    QXObjectBase* statics = vnl::BeginConstructor(self, result, g_FUNC_vnl_Script_Point);
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, g_VAR_made, 0);
    g_Seen.pointOther = other;
    g_Seen.pointRootTop = RValue_BarrierContainer();
    VNL_LINE(2);
    vnl::Set(statics, g_VAR_made, vnl::Add(vnl::Get(statics, g_VAR_made), 1));
    VNL_LINE(3);
    vnl::Set(self, g_VAR_x, VNL_ARG(0));
    VNL_LINE(4);
    vnl::Set(self, g_VAR_y, VNL_ARG(1));
    return result;
}

// function plain() { return 1; }
RValue& vnl_Script_plain(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_plain", 1);
    vnl::ScriptFlow vnl_flow{&result};
    VNL_RETURN(1);
}

// function Line(x) constructor { start = new Point(x, 0); }
RValue& vnl_Script_Line(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_Line", 1);
    vnl::BeginConstructor(self, result, g_FUNC_vnl_Script_Line);
    VNL_LINE(2);
    vnl::Local made = vnl::New(self, other, g_FUNC_NewVNLObject, g_FUNC_vnl_Script_Point, VNL_ARG(0), 0);
    g_Seen.pendingAfterInnerNew = g_PendingNewCount;
    vnl::Set(self, g_VAR_start, made);
    return result;
}

// function Broken() constructor { shapes_fail(); }
RValue& vnl_Script_Broken(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_Broken", 1);
    vnl::BeginConstructor(self, result, g_FUNC_vnl_Script_Broken);
    VNL_LINE(2);
    vnl::CallBuiltin(self, other, g_FUNC_shapes_fail);
    return result;
}

// function Wrong() constructor { Point(1, 2); }   (a constructor called as a function)
RValue& vnl_Script_Wrong(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_Wrong", 1);
    vnl::BeginConstructor(self, result, g_FUNC_vnl_Script_Wrong);
    VNL_LINE(2);
    vnl::CallScript(self, other, vnl_Script_Point, 1, 2);
    return result;
}

// The constructor of the struct literal { a : a, b : b } in make_pair.
RValue& vnl_Script____struct___0_make_pair_scr_shapes(CInstance* self, CInstance*, RValue& result, int32_t argc,
                                                      RValue** args) {
    CallStackScope frame("vnl_Script____struct___0@make_pair@scr_shapes", 1);
    vnl::BeginConstructor(self, result, g_FUNC_vnl_Script____struct___0);
    vnl::Set(self, g_VAR_a, VNL_ARG(0));
    vnl::Set(self, g_VAR_b, VNL_ARG(1));
    return result;
}

// function make_pair(a, b) { return { a : a, b : b }; }
RValue& vnl_Script_make_pair(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_make_pair", 1);
    vnl::ScriptFlow vnl_flow{&result};
    VNL_RETURN(vnl::New(self, other, g_FUNC_NewVNLObject, g_FUNC_vnl_Script____struct___0, VNL_ARG(0), VNL_ARG(1)));
}

// function tally() { static n = 0; n += 1; return n; }
RValue& vnl_Script_tally(CInstance* self, CInstance*, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_tally", 1);
    vnl::ScriptFlow vnl_flow{&result};
    QXObjectBase* statics = vnl::Statics(g_FUNC_vnl_Script_tally);
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, g_VAR_n, 0);
    VNL_LINE(2);
    vnl::Set(statics, g_VAR_n, vnl::Add(vnl::Get(statics, g_VAR_n), 1));
    VNL_RETURN(vnl::Get(statics, g_VAR_n));
}

// --- the link -----------------------------------------------------------------------------

QXCVariableRef* g_Variables[] = {&g_VAR_x, &g_VAR_y, &g_VAR_made, &g_VAR_start, &g_VAR_a, &g_VAR_b, &g_VAR_n, nullptr};
QXCFunctionRef* g_Functions[] = {&g_FUNC_NewVNLObject, &g_FUNC_shapes_fail, nullptr};
QXCScriptRow g_Rows[kShapesRowCount] = {
    {"vnl_Script_Point", vnl_Script_Point, &g_FUNC_vnl_Script_Point},
    {"vnl_Script_plain", vnl_Script_plain, &g_FUNC_vnl_Script_plain},
    {"vnl_Script_Line", vnl_Script_Line, &g_FUNC_vnl_Script_Line},
    {"vnl_Script_Broken", vnl_Script_Broken, &g_FUNC_vnl_Script_Broken},
    {"vnl_Script_Wrong", vnl_Script_Wrong, &g_FUNC_vnl_Script_Wrong},
    {"vnl_Script____struct___0@make_pair@scr_shapes", vnl_Script____struct___0_make_pair_scr_shapes,
     &g_FUNC_vnl_Script____struct___0},
    {"vnl_Script_make_pair", vnl_Script_make_pair, &g_FUNC_vnl_Script_make_pair},
    {"vnl_Script_tally", vnl_Script_tally, &g_FUNC_vnl_Script_tally},
};
CallStackFrame* g_CallStackHead = nullptr;
QXCDescriptor g_Descriptor{nullptr, 0, 0, 32, kShapesRowCount, g_Variables, g_Functions, g_Rows, &g_CallStackHead};
ImageBuilder g_Image;

// Rows of the internal builtins the tests call, by name.
int32_t Row(const char* name) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    return index;
}

// --- helpers ------------------------------------------------------------------------------



RValue NewStruct() {
    RValue v;
    JS_NewStruct(&v);
    return v;
}

// Reads a member along the prototype chain as a number (-1e300 when it is
// missing or not a number).
double Member(QXObjectBase* o, int32_t slot) {
    RValue v = kUndefined;
    if (!Variable_GetOnObject(o, slot, kArrayIndexWhole, &v, false, false)) return -1e300;
    const double d = RValue_Kind(&v) == VALUE_NUMBER ? v.val : -1e300;
    RValue_FreeIfCounted(&v);
    return d;
}

std::string MessageOf(const QXVNLException& e) {
    if (RValue_Kind(&e.value) != VALUE_OBJECT || e.value.pObj == nullptr) return "<no struct>";
    const RValue* m = e.value.pObj->FindVariable("message");
    return m != nullptr && RValue_Kind(m) == VALUE_STRING ? RefCountedString_Text(m->pRefString) : "<no message>";
}

// The suite's game world: object table, collector, global object, the
// internal builtins, and scr_shapes loaded, bound and linked. The compiled
// functions keep their static structs for the process, as they do in a
// game run, so the world is built once for the suite.
class ConstructorTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CompiledWorld_Begin();
        // The internal set's counts; the fixture's own builtin last.
        Function_Add("@@NewVNLObject@@", F_JSNewVNLObject, 0, 1);
        Function_Add("@@This@@", F_JSThis, 0, 1);
        Function_Add("@@Global@@", F_JSGlobal, 0, 1);
        Function_Add("@@new@@", F_JSNew, 1, 1);
        Function_Add("@@instanceof@@", F_JSInstanceOf, 2, 1);
        Function_Add("@@Null@@", F_JSNull, 0, 1);
        Function_Add("@@NullObject@@", F_JSNullObject, 0, 1);
        Function_Add("@@Other@@", F_JSOther, 0, 1);
        Function_Add("@@GetInstance@@", F_JSGetInstance, 1, 1);
        Function_Add("@@GlobalScope@@", F_JSGlobalScope, 0, 1);
        Function_Add("@@NewObject@@", F_JSNewObject, 0, 1);
        Function_Add("@@NewProperty@@", F_JSNewProperty, 0, 1);
        Function_Add("shapes_fail", F_ShapesFail, 0, 0);

        std::vector<ScriptChunkEntry> entries;
        for (int32_t i = 0; i < kShapesRowCount; ++i) {
            const bool constructor = i == kRowPoint || i == kRowLine || i == kRowBroken || i == kRowWrong ||
                                     i == kRowPairLiteral;
            entries.push_back({g_Rows[i].name, uint32_t(i) | (constructor ? 0x80000000u : 0u)});
        }
        CompiledWorld_Link(&g_Descriptor, g_Image, entries);
    }

    static void TearDownTestSuite() { CompiledWorld_End(); }

    void SetUp() override {
        g_ErrorsSuppressed = 0;
        g_Aborting = 0;
        g_Seen = {};
        self = NewStruct();
    }

    void TearDown() override {
        EXPECT_EQ(CallStack_Head(), nullptr) << "a frame was left on the call stack";
        EXPECT_EQ(g_GCRootStack.depth, 0) << "a root was left on the collector's stack";
        EXPECT_EQ(g_PendingNewCount, 0);
    }

    CInstance* Self() { return ScriptCall_Instance(self.pObj); }

    // Calls builtin `name` as compiled code does.
    RValue Call(const char* name, std::vector<RValue> values, CInstance* callOther = nullptr) {
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        RValue r = kUndefined;
        Function_CallBuiltin(Self(), callOther != nullptr ? callOther : Self(), r, int32_t(values.size()),
                             Row(name), pointers.data());
        return r;
    }

    // new C(args) with C given as a value.
    RValue New(RValue constructor, std::vector<RValue> values = {}) {
        values.insert(values.begin(), constructor);
        return Call("@@NewVNLObject@@", values);
    }

    // The message a call raises (thrown), or "<none>".
    template <class Fn>
    static std::string Raised(Fn fn) {
        try {
            fn();
        } catch (QXVNLException& e) {
            return MessageOf(e);
        }
        return "<none>";
    }

    // The message of the last raise while errors are suppressed.
    template <class Fn>
    static std::string Noted(Fn fn) {
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = '\0';
        fn();
        g_ErrorsSuppressed = 0;
        return g_LastErrorMessage[0] != '\0' ? g_LastErrorMessage : "<none>";
    }

    RValue self;
};

// --- new ------------------------------------------------------------------------------------

TEST_F(ConstructorTest, NewOfAPlainFunctionRaisesAndBuildsWhenTheErrorIsNoted) {
    const RValue plain = Num(g_FUNC_vnl_Script_plain.index);
    EXPECT_EQ(Raised([&] { New(plain); }), "target function for 'new' must be a constructor");

    RValue made = kUndefined;
    EXPECT_EQ(Noted([&] { made = New(plain); }), "target function for 'new' must be a constructor");
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    EXPECT_EQ(made.pObj->prototype, Script_GetStaticObject(g_FUNC_vnl_Script_plain.index));
}

TEST_F(ConstructorTest, ConstructorsRunOnlyThroughNew) {
    const std::string direct = "calling a constructor directly - constructors should only be called using new\n";
    RValue ignored = kUndefined;
    EXPECT_EQ(Raised([&] { vnl_Script_Point(Self(), Self(), ignored, 0, nullptr); }), direct);
    g_PendingNewCount = 0;
    // A constructor that calls another one as a function.
    EXPECT_EQ(Raised([&] { New(Num(g_FUNC_vnl_Script_Wrong.index)); }), direct);
    g_PendingNewCount = 0;

    // One that uses new is fine, and the counter is back where it was.
    RValue line = New(Num(g_FUNC_vnl_Script_Line.index), {Num(5)});
    EXPECT_EQ(g_Seen.pendingAfterInnerNew, 0);
    EXPECT_EQ(g_PendingNewCount, 0);
    RValue start = kUndefined;
    ASSERT_TRUE(Variable_GetOnObject(line.pObj, g_VAR_start.slot, kArrayIndexWhole, &start, false, false));
    ASSERT_EQ(RValue_Kind(&start), VALUE_OBJECT);
    EXPECT_EQ(Member(start.pObj, g_VAR_x.slot), 5);
    EXPECT_EQ(start.pObj->prototype, Script_GetStaticObject(g_FUNC_vnl_Script_Point.index));
    EXPECT_EQ(line.pObj->prototype, Script_GetStaticObject(g_FUNC_vnl_Script_Line.index));
}

TEST_F(ConstructorTest, ACounterInsideAConstructorIsRestoredWhenItThrows) {
    g_PendingNewCount = 7;
    const int32_t rootsBefore = g_GCRootStack.depth;
    EXPECT_EQ(Raised([&] { New(Num(g_FUNC_vnl_Script_Broken.index)); }), "shapes failure");
    EXPECT_EQ(g_PendingNewCount, 7);
    EXPECT_EQ(g_GCRootStack.depth, rootsBefore);
    g_PendingNewCount = 0;
}

TEST_F(ConstructorTest, StructsOfOneConstructorShareItsStaticStruct) {
    const RValue point = Num(g_FUNC_vnl_Script_Point.index);
    RValue p1 = New(point, {Num(1), Num(2)});
    const double madeBefore = Member(p1.pObj, g_VAR_made.slot);
    RValue p2 = New(point, {Num(3), Num(4)});

    QXObjectBase* statics = Script_GetStaticObject(g_FUNC_vnl_Script_Point.index);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(p1.pObj->prototype, statics);
    EXPECT_EQ(p2.pObj->prototype, statics);
    EXPECT_EQ(statics->prototype, Struct_GetSharedPrototype());
    // The static, changed while p2 was made, reads the same through both.
    EXPECT_EQ(Member(p1.pObj, g_VAR_made.slot), madeBefore + 1);
    EXPECT_EQ(Member(p2.pObj, g_VAR_made.slot), madeBefore + 1);
    EXPECT_EQ(p1.pObj->FindVariableBySlot(g_VAR_made.slot), nullptr) << "statics are not copied into instances";
    // Instance members are each struct's own.
    EXPECT_EQ(Member(p1.pObj, g_VAR_x.slot), 1);
    EXPECT_EQ(Member(p2.pObj, g_VAR_x.slot), 3);
    // The constructor wrote into the new struct while it was the root top.
    EXPECT_EQ(g_Seen.pointRootTop, p2.pObj);
}

// The prototype link a `new` makes passes the barrier once and is then left
// alone by the constructor's own prologue: a struct made older than its
// static struct still remembers it, by either course of `new`, and the
// prologue adds no second barrier.
TEST_F(ConstructorTest, ANewStructOlderThanItsStaticStructRemembersIt) {
    const RValue point = Num(g_FUNC_vnl_Script_Point.index);
    RValue first = New(point, {Num(1), Num(2)});  // the static struct exists from here on
    QXObjectBase* statics = Script_GetStaticObject(g_FUNC_vnl_Script_Point.index);
    ASSERT_NE(statics, nullptr);
    const int32_t staticsGeneration = statics->generation;
    const uint32_t staticsFlags = statics->flags;
    auto forget = [&] {
        GC_RemoveFromRememberedSets(statics);
        statics->flags &= ~(kObjectFlagRemembered | kObjectFlagRememberedOlder);
    };
    // The builtin's struct passes the barrier for the shared prototype first,
    // then for the static struct; the kit's takes the static struct at once.
    // The static counter's and the members' writes store numbers, which pass
    // no barrier.
    for (const bool byKit : {false, true}) {
        SCOPED_TRACE(byKit ? "the kit's new" : "the builtin");
        forget();
        statics->generation = 0;
        g_GCCurrentGeneration = 2;
        const int64_t barriersBefore = g_GCWriteBarrierCount;
        RValue older = kUndefined;
        if (byKit) {
            CInstance* s = Self();
            older = vnl::New(s, s, g_FUNC_NewVNLObject, g_FUNC_vnl_Script_Point, 3, 4).Hand();
        } else {
            older = New(point, {Num(3), Num(4)});
        }
        const int64_t barriers = g_GCWriteBarrierCount - barriersBefore;
        g_GCCurrentGeneration = 0;

        EXPECT_EQ(older.pObj->generation, 2);
        EXPECT_EQ(older.pObj->prototype, statics);
        EXPECT_NE(statics->flags & kObjectFlagRemembered, 0u);
        PointerHashMap* young = g_GCGenerations[0].remembered;
        EXPECT_TRUE(young != nullptr && young->Find(statics) != nullptr);
        EXPECT_EQ(barriers, byKit ? 1 : 2);
        RValue_FreeIfCounted(&older);
    }
    forget();
    statics->flags = staticsFlags & ~(kObjectFlagRemembered | kObjectFlagRememberedOlder);
    statics->generation = staticsGeneration;
    RValue_FreeIfCounted(&first);
}

TEST_F(ConstructorTest, ANewByScriptIndexKeepsItsMethodInTheGlobalObject) {
    const RValue pair = Num(g_FUNC_vnl_Script____struct___0.index);
    RValue first = New(pair, {Num(1), Num(2)});
    const RValue* stored = g_GlobalObject->FindVariable("___struct___0@make_pair@scr_shapes");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(RValue_Kind(stored), VALUE_OBJECT);
    QXObjectBase* method = stored->pObj;
    ASSERT_EQ(method->kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_NE(method->flags & kObjectFlagConstructor, 0u);

    RValue second = New(pair, {Num(3), Num(4)});
    EXPECT_EQ(g_GlobalObject->FindVariable("___struct___0@make_pair@scr_shapes")->pObj, method);
    EXPECT_EQ(first.pObj->prototype, second.pObj->prototype);
}

// The slot a `new` by script index keeps for its method's name holds only
// while the variable-name map stays the same: the name bound again to another
// slot is looked up there (nothing is there yet, so the method is made again).
TEST_F(ConstructorTest, ANewByScriptIndexFollowsItsNameBoundToAnotherSlot) {
    const char* const name = "___struct___0@make_pair@scr_shapes";
    const RValue pair = Num(g_FUNC_vnl_Script____struct___0.index);
    const int32_t newSlot = Variable_FindOrAddSlot("@@constructor test: the name bound again@@");
    // The first `new` may make the method and its name; the second keeps the slot.
    RValue first = New(pair, {Num(1), Num(2)});
    [[maybe_unused]] RValue kept = New(pair, {Num(1), Num(2)});
    const int32_t oldSlot = Variable_FindSlot(name);
    const RValue* oldCell = g_GlobalObject->FindVariableBySlot(oldSlot);
    ASSERT_NE(oldCell, nullptr);
    QXObjectBase* const oldMethod = oldCell->pObj;

    Variable_RegisterName(name, newSlot);
    RValue second = New(pair, {Num(3), Num(4)});
    RValue* newCell = g_GlobalObject->FindVariableBySlot(newSlot);
    const bool madeAgain = newCell != nullptr && RValue_Kind(newCell) == VALUE_OBJECT && newCell->pObj != oldMethod;

    Variable_RegisterName(name, oldSlot);
    if (newCell != nullptr) {
        RValue_FreeIfCounted(newCell);
        g_GlobalObject->members->Remove(newSlot);
        g_GlobalObject->FreeMemberCell(newCell);
    }
    EXPECT_TRUE(madeAgain);
    EXPECT_EQ(g_GlobalObject->FindVariableBySlot(oldSlot)->pObj, oldMethod);
    EXPECT_EQ(first.pObj->prototype, second.pObj->prototype);
}

TEST_F(ConstructorTest, StructLiteralsAreStructsOfTheirAnonymousConstructor) {
    RValue one = Num(1);
    RValue text;
    RValue_InitString(&text, "s");
    RValue* args[2] = {&one, &text};
    RValue pair = kUndefined;
    vnl_Script_make_pair(Self(), Self(), pair, 2, args);
    ASSERT_EQ(RValue_Kind(&pair), VALUE_OBJECT);
    EXPECT_STREQ(pair.pObj->className, "struct");
    EXPECT_EQ(Member(pair.pObj, g_VAR_a.slot), 1);
    const RValue* b = pair.pObj->FindVariableBySlot(g_VAR_b.slot);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(RefCountedString_Text(b->pRefString), "s");
    EXPECT_EQ(pair.pObj->prototype, Script_GetStaticObject(g_FUNC_vnl_Script____struct___0.index));
    RValue_FreeIfCounted(&text);

    // {} is the builtin without arguments: a plain struct.
    RValue empty = Call("@@NewVNLObject@@", {});
    EXPECT_STREQ(empty.pObj->className, "struct");
    EXPECT_EQ(empty.pObj->prototype, Struct_GetSharedPrototype());
    EXPECT_TRUE(empty.pObj->members == nullptr || empty.pObj->members->count == 0);
}

TEST_F(ConstructorTest, AConstructorsOtherIsItsBoundSelfOrTheCaller) {
    RValue unbound;
    RValue_NewMethod(&unbound, vnl_Script_Point, nullptr);
    New(unbound, {Num(0), Num(0)});
    EXPECT_EQ(g_Seen.pointOther, Self());

    RValue target = NewStruct();
    RValue bound;
    RValue_NewMethod(&bound, vnl_Script_Point, target.pObj);
    New(bound, {Num(0), Num(0)});
    EXPECT_EQ(g_Seen.pointOther, ScriptCall_Instance(target.pObj));
}

TEST_F(ConstructorTest, NewOfWhatIsNoFunction) {
    RValue notAMethod = NewStruct();
    const struct {
        RValue constructor;
        const char* message;
    } cases[] = {
        {kUnset, "Trying to find a constructor which does not exist"},
        {notAMethod, "Trying to construct something that isn't a function"},
        {Num(123), "Trying to construct something that isn't a function"},
        {Num(100000 + kShapesRowCount + 5), "Trying to construct something that isn't a function"},
        {kUndefined, "Trying to construct something that isn't a function"},
    };
    for (const auto& c : cases) {
        RValue made = kUndefined;
        EXPECT_EQ(Noted([&] { made = New(c.constructor); }), c.message);
        // The struct is made before the constructor is looked for.
        ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
        EXPECT_EQ(made.pObj->prototype, Struct_GetSharedPrototype());
    }
}

// The kit's `new` of a constructor record (vnl::New, which hands the index
// to Constructor_New) answers as the builtin called with the index as a
// value: the struct, its prototype, class name and members, the message
// raised, the pending-new counter and the root stack, also once the global
// that keeps the constructor's method holds another method (the kept entry
// reads the global's live cell).
TEST_F(ConstructorTest, TheKitsNewOfARecordMatchesTheBuiltin) {
    QXCFunctionRef notAScript = {"not a script", 123};
    QXCFunctionRef pastTheTable = {"past the table", 100000 + kShapesRowCount + 5};
    struct Case {
        const QXCFunctionRef* ctor;
        bool rebindPointToPair;
    };
    const Case cases[] = {
        {&g_FUNC_vnl_Script_Point, false}, {&g_FUNC_vnl_Script_Point, false},  // the second hits the kept entry
        {&g_FUNC_vnl_Script_plain, false}, {&g_FUNC_vnl_Script_Broken, false},
        {&g_FUNC_vnl_Script_Line, false},  {&g_FUNC_vnl_Script____struct___0, false},
        {&notAScript, false},              {&pastTheTable, false},
        {&g_FUNC_vnl_Script_Point, true},
    };
    auto describe = [](const RValue& made) {
        if (RValue_Kind(&made) != VALUE_OBJECT || made.pObj == nullptr) return std::string("no struct");
        std::string out = std::string(made.pObj->className) + " proto ";
        const QXObjectBase* proto = made.pObj->prototype;
        out += proto == Struct_GetSharedPrototype() ? "shared" : proto == nullptr ? "none" : proto->className;
        // A struct's flags and the three hooks of the script-language layer.
        out += " flags " + std::to_string(made.pObj->flags);
        out += made.pObj->getOwnProperty == JS_GetOwnProperty ? " get" : " -";
        out += made.pObj->deleteProperty == JS_DeleteProperty ? " delete" : " -";
        out += made.pObj->putProperty == JS_DefineOwnProperty ? " put" : " -";
        for (int32_t slot : {g_VAR_x.slot, g_VAR_y.slot, g_VAR_start.slot, g_VAR_a.slot}) {
            const RValue* cell = made.pObj->FindVariableBySlot(slot);
            out += " " + (cell == nullptr ? std::string("-") : std::to_string(RValue_Kind(cell)));
        }
        return out;
    };
    // Each constructor's first run names its first struct: both courses
    // are compared after it.
    for (const Case& c : cases) Noted([&] { New(Num(c.ctor->index), {Num(1), Num(2)}); });
    g_PendingNewCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctor->name);
        RValue* pointCell = g_GlobalObject->FindVariable("Point");
        RValue pointMethod = kUndefined;
        if (c.rebindPointToPair) {
            ASSERT_NE(pointCell, nullptr);
            pointMethod = *pointCell;
            RValue_NewMethod(pointCell, vnl_Script____struct___0_make_pair_scr_shapes, nullptr);
        }
        const int32_t roots = g_GCRootStack.depth;
        RValue byBuiltin = kUndefined;
        const std::string builtinMessage =
            Noted([&] { byBuiltin = New(Num(c.ctor->index), {Num(1), Num(2)}); });
        const int32_t pendingAfterBuiltin = g_PendingNewCount;
        vnl::Local byKit;
        const std::string kitMessage = Noted([&] {
            CInstance* s = Self();
            byKit = vnl::New(s, s, g_FUNC_NewVNLObject, *c.ctor, 1, 2);
        });
        EXPECT_EQ(builtinMessage, kitMessage);
        EXPECT_EQ(describe(byBuiltin), describe(byKit));
        EXPECT_EQ(g_PendingNewCount, pendingAfterBuiltin);
        EXPECT_EQ(g_GCRootStack.depth, roots);
        if (c.rebindPointToPair) {
            EXPECT_EQ(byKit.pObj->prototype, Script_GetStaticObject(g_FUNC_vnl_Script____struct___0.index));
            *pointCell = pointMethod;
        }
        g_PendingNewCount = 0;
    }
}

// The kit's `new` hands the constructor its arguments where they are (a
// compiled constructor only reads them): the members take counted copies,
// the caller's values and counts stay as they were, and an object argument
// stored while a collection marks is queued as by the builtin's `new`.
TEST_F(ConstructorTest, TheKitsNewPassesItsArgumentsInPlace) {
    Noted([&] { New(Num(g_FUNC_vnl_Script_Point.index), {Num(1), Num(2)}); });  // the first run
    g_PendingNewCount = 0;
    vnl::Local text;
    RValue_InitString(&text, "kept by the caller");
    QXObjectBase* child = NewStruct().pObj;
    GCRootScope keepChild(child);
    vnl::Local held;
    RValue_FromObject(&held, child);
    const uint32_t stamp = g_GCStamp;
    const int32_t state = g_GCState, beingMarked = g_GCGenerationBeingMarked, collected = g_GCGenerationCollected;
    const int32_t marks = g_GCMarkStack.count;
    int32_t queued[2] = {0, 0};
    for (const bool byKit : {false, true}) {
        SCOPED_TRACE(byKit ? "the kit's new" : "the builtin");
        const int32_t count = text.pRefString->refCount;
        // A collection marks: the new struct is made during it.
        ++g_GCStamp;
        g_GCState = GC_STATE_MARKING;
        g_GCGenerationBeingMarked = 0;
        g_GCGenerationCollected = 0;
        RValue made = kUndefined;
        if (byKit) {
            CInstance* s = Self();
            made = vnl::New(s, s, g_FUNC_NewVNLObject, g_FUNC_vnl_Script_Point, text, held).Hand();
        } else {
            made = New(Num(g_FUNC_vnl_Script_Point.index), {text, held});
        }
        bool childQueued = false;
        for (int32_t i = marks; i < g_GCMarkStack.count; ++i) childQueued |= g_GCMarkStack.entries[i].object == child;
        queued[byKit] = childQueued ? 1 : 0;
        g_GCMarkStack.count = marks;
        g_GCState = state;
        g_GCGenerationBeingMarked = beingMarked;
        g_GCGenerationCollected = collected;
        g_GCStamp = stamp;
        child->flags &= ~kObjectFlagQueued;

        ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
        const RValue* x = made.pObj->FindVariableBySlot(g_VAR_x.slot);
        const RValue* y = made.pObj->FindVariableBySlot(g_VAR_y.slot);
        ASSERT_TRUE(x != nullptr && y != nullptr);
        EXPECT_EQ(RValue_Kind(x), VALUE_STRING);
        EXPECT_EQ(x->pRefString, text.pRefString);
        EXPECT_EQ(text.pRefString->refCount, count + 1) << "the member's copy, and no other";
        EXPECT_EQ(RValue_Kind(y), VALUE_OBJECT);
        EXPECT_EQ(y->pObj, child);
        EXPECT_EQ(RValue_Kind(&held), VALUE_OBJECT);
        EXPECT_EQ(held.pObj, child);
        RValue_FreeIfCounted(&made);
    }
    EXPECT_EQ(queued[0], 1);
    EXPECT_EQ(queued[1], queued[0]);
}

// --- statics -----------------------------------------------------------------------------------

// Constructor_New of a kept compiled constructor takes any argument count
// (the constructor sees each argument, or undefined past the last; more than
// eight take the general course) and releases what the result held before:
// each struct gets the static struct as prototype, the hooks and its members.
TEST_F(ConstructorTest, NewOfAKeptConstructorTakesAnyArgumentCountAndReleasesTheResult) {
    const int32_t point = g_FUNC_vnl_Script_Point.index;
    Noted([&] { New(Num(point), {Num(1), Num(2)}); });  // the first run, and the kept entry
    QXObjectBase* statics = Script_GetStaticObject(point);
    ASSERT_NE(statics, nullptr);
    CInstance* self = Self();
    auto member = [](const RValue& made, int32_t slot) {
        const RValue* cell = made.pObj->FindVariableBySlot(slot);
        if (cell == nullptr) return std::string("none");
        if (RValue_Kind(cell) == VALUE_NUMBER) return std::to_string(int(cell->val));
        return "kind " + std::to_string(RValue_Kind(cell));
    };
    for (const int32_t n : {0, 1, 2, 8, 9}) {
        SCOPED_TRACE(n);
        RValue args[9];
        for (int32_t i = 0; i < 9; ++i) RValue_FromReal(&args[i], 10 + i);
        const int32_t roots = g_GCRootStack.depth;
        RValue made;
        RValue_InitString(&made, "held before");
        RValue kept;
        RValue_CopyInit(&kept, &made);
        const int32_t count = kept.pRefString->refCount;
        Constructor_New(made, self, self, point, n, n > 0 ? args : nullptr);
        EXPECT_EQ(kept.pRefString->refCount, count - 1) << "the result's old string is released";
        RValue_FreeIfCounted(&kept);
        ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
        EXPECT_EQ(made.pObj->prototype, statics);
        EXPECT_STREQ(made.pObj->className, "struct");
        EXPECT_EQ(made.pObj->getOwnProperty, JS_GetOwnProperty);
        EXPECT_EQ(made.pObj->deleteProperty, JS_DeleteProperty);
        EXPECT_EQ(made.pObj->putProperty, JS_DefineOwnProperty);
        EXPECT_EQ(member(made, g_VAR_x.slot), n > 0 ? "10" : "kind " + std::to_string(VALUE_UNDEFINED));
        EXPECT_EQ(member(made, g_VAR_y.slot), n > 1 ? "11" : "kind " + std::to_string(VALUE_UNDEFINED));
        std::string order;
        for (const VariableMapEntry& e : *made.pObj->members) order += std::to_string(e.key) + ",";
        EXPECT_EQ(order, std::to_string(g_VAR_x.slot) + "," + std::to_string(g_VAR_y.slot) + ",");
        EXPECT_EQ(g_PendingNewCount, 0);
        EXPECT_EQ(g_GCRootStack.depth, roots);
        RValue_FreeIfCounted(&made);
    }
}

TEST_F(ConstructorTest, StaticStructsAreMadeOnceAndNamedOnTheFirstRun) {
    EXPECT_EQ(Script_GetStaticObject(99999), nullptr);
    EXPECT_EQ(Script_GetStaticObject(100000 + kShapesRowCount + 3), nullptr);

    QXObjectBase* statics = Script_GetStaticObject(g_FUNC_vnl_Script_tally.index);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(Script_GetStaticObject(g_FUNC_vnl_Script_tally.index), statics);
    EXPECT_EQ(Script_Data(kRowTally)->staticStruct, statics);
    EXPECT_STREQ(statics->className, "[[Method]]");

    RValue r = kUndefined;
    vnl_Script_tally(Self(), Self(), r, 0, nullptr);
    EXPECT_EQ(r.val, 1);
    vnl_Script_tally(Self(), Self(), r, 0, nullptr);
    EXPECT_EQ(r.val, 2);
    EXPECT_STREQ(statics->className, "vnl_Script_tally");
    EXPECT_STREQ(self.pObj->className, "vnl_Script_tally");
    QXObjectBase::SetClassName(statics, "renamed");
    EXPECT_STREQ(statics->className, "vnl_Script_tally");
    QXObjectBase::SetClassName(nullptr, "nothing");
}

bool KeptAlive(QXObjectBase* o) { return g_GCObjectContainer->set->Find(o) != nullptr; }

// What a pass of the restart loop does to the statics: the next run starts
// with a new global object (here: the methods `new` stored are dropped) and
// Script_ForgetStaticObjects.
void SimulateRestart() {
    for (const QXCScriptRow& row : g_Rows) {
        RValue* cell = g_GlobalObject->FindVariable(row.name + std::strlen("vnl_Script_"));
        if (cell == nullptr) continue;
        RValue_FreeIfCounted(cell);
        cell->kind = VALUE_UNSET;
    }
    Script_ForgetStaticObjects();
}

TEST_F(ConstructorTest, ARestartLeavesNoStaticStructOfTheRunBefore) {
    RValue r = kUndefined;
    vnl_Script_tally(Self(), Self(), r, 0, nullptr);
    RValue p1 = New(Num(g_FUNC_vnl_Script_Point.index), {Num(1), Num(2)});
    QXObjectBase* oldTally = Script_Data(kRowTally)->staticStruct;
    QXObjectBase* oldPoint = p1.pObj->prototype;
    ASSERT_NE(oldTally, nullptr);
    ASSERT_NE(oldPoint, nullptr);
    EXPECT_TRUE(KeptAlive(oldTally));

    SimulateRestart();
    for (int32_t i = 0; i < kShapesRowCount; ++i) EXPECT_EQ(Script_Data(i)->staticStruct, nullptr) << i;
    EXPECT_FALSE(KeptAlive(oldTally));
    EXPECT_FALSE(KeptAlive(oldPoint));

    // The compiled functions fetch the new run's structs and initialise
    // their static variables again.
    vnl_Script_tally(Self(), Self(), r, 0, nullptr);
    EXPECT_EQ(r.val, 1);
    QXObjectBase* newTally = Script_GetStaticObject(g_FUNC_vnl_Script_tally.index);
    EXPECT_NE(newTally, oldTally);
    EXPECT_EQ(Script_Data(kRowTally)->staticStruct, newTally);
    EXPECT_STREQ(newTally->className, "vnl_Script_tally");
    RValue p2 = New(Num(g_FUNC_vnl_Script_Point.index), {Num(3), Num(4)});
    EXPECT_NE(p2.pObj->prototype, oldPoint);
    EXPECT_EQ(p2.pObj->prototype, Script_GetStaticObject(g_FUNC_vnl_Script_Point.index));
    EXPECT_EQ(Member(p2.pObj, g_VAR_made.slot), 1);

    // The tests after this one start a fresh run too.
    SimulateRestart();
}

TEST_F(ConstructorTest, MethodsOfScriptsCarryTheConstructorMarkAndTheStaticStruct) {
    RValue point, plain;
    RValue_NewMethod(&point, vnl_Script_Point, nullptr);
    RValue_NewMethod(&plain, vnl_Script_plain, nullptr);
    auto* p = static_cast<CScriptRef*>(point.pObj);
    auto* q = static_cast<CScriptRef*>(plain.pObj);
    EXPECT_NE(p->flags & kObjectFlagConstructor, 0u);
    EXPECT_EQ(q->flags & kObjectFlagConstructor, 0u);
    EXPECT_EQ(p->staticStruct, Script_GetStaticObject(g_FUNC_vnl_Script_Point.index));
    EXPECT_EQ(q->staticStruct, Script_GetStaticObject(g_FUNC_vnl_Script_plain.index));
    EXPECT_NE(p->staticStruct, q->staticStruct);

    // A function that is no script of the table gets neither.
    RValue other;
    RValue_NewMethod(&other, [](CInstance*, CInstance*, RValue& r, int32_t, RValue**) -> RValue& { return r; },
                     nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(other.pObj)->staticStruct, nullptr);
    EXPECT_EQ(other.pObj->flags & kObjectFlagConstructor, 0u);

    RValue empty;
    RValue_NewEmptyMethod(&empty);
    ASSERT_EQ(empty.pObj->kind, OBJECT_KIND_SCRIPTREF);
    auto* e = static_cast<CScriptRef*>(empty.pObj);
    EXPECT_EQ(e->compiledFunction, nullptr);
    EXPECT_EQ(e->builtinFunction, nullptr);
    EXPECT_EQ(RValue_Kind(&e->boundSelf), VALUE_UNSET);
}

// --- @@new@@ and @@instanceof@@ --------------------------------------------------------------

void NativeNothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(ConstructorTest, NewOfNativeFunctionObjects) {
    RValue constructs = Obj(JS_NewNativeFunction(NativeNothing, 0, true));
    RValue made = Call("@@new@@", {constructs, Num(1)});
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    EXPECT_STREQ(made.pObj->className, "struct");
    EXPECT_EQ(made.pObj->prototype, Struct_GetSharedPrototype());

    RValue plain = Obj(JS_NewNativeFunction(NativeNothing, 0, false));
    RValue notAMethod = NewStruct();
    const struct {
        RValue target;
        const char* message;
    } cases[] = {
        {plain, "Trying to construct something that does not have a constructor"},
        {notAMethod, "Trying to construct something that isn't a function"},
        {Num(3), "Trying to construct something which isn't an object"},
        {kUnset, "Trying to find a constructor which does not exist"},
    };
    for (const auto& c : cases) EXPECT_EQ(Noted([&] { Call("@@new@@", {c.target}); }), c.message);
}

TEST_F(ConstructorTest, InstanceofWalksThePrototypeChain) {
    CScriptRef* f = JS_NewNativeFunction(NativeNothing, 0, true);
    RValue fv = Obj(f);
    RValue proto = NewStruct();
    f->AddObjectBySlot(0, proto.pObj, 0);

    // value -> middle -> proto
    RValue middle = NewStruct();
    middle.pObj->prototype = proto.pObj;
    RValue value = NewStruct();
    value.pObj->prototype = middle.pObj;
    RValue stranger = NewStruct();

    const auto answer = [&](RValue v) {
        RValue r = Call("@@instanceof@@", {fv, v});
        EXPECT_EQ(RValue_Kind(&r), VALUE_BOOL);
        return r.val == 1.0;
    };
    EXPECT_TRUE(answer(value));
    EXPECT_TRUE(answer(middle));
    EXPECT_FALSE(answer(proto)) << "an object is no instance of its own prototype's holder";
    EXPECT_FALSE(answer(stranger));
    EXPECT_FALSE(answer(Num(5)));
    EXPECT_FALSE(answer(Obj(nullptr)));
    RValue nullConstructor = Call("@@instanceof@@", {Obj(nullptr), value});
    EXPECT_EQ(nullConstructor.val, 0.0);
}

TEST_F(ConstructorTest, InstanceofOfWhatIsNoFunction) {
    CScriptRef* withoutPrototype = JS_NewNativeFunction(NativeNothing, 0, false);
    withoutPrototype->AddRealBySlot(0, 1, 0);
    RValue compiled;
    RValue_NewMethod(&compiled, vnl_Script_Point, nullptr);
    RValue value = NewStruct();
    const struct {
        RValue constructor;
        RValue tested;
        const char* message;
    } cases[] = {
        {Obj(withoutPrototype), value, "Left-hand side of instanceof is not an object"},
        {Num(1), value, "Trying to look for instances of something which isn't an object"},
        {NewStruct(), value, "Trying to find instances of something which isn't a function (2)"},
        {compiled, value, "Trying to find instances of something which isn't a function (1)"},
        {Obj(withoutPrototype), kUnset, "lhs of instanceof does not exist"},
        {kUnset, value, "rhs of instanceof does not exist"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Noted([&] { Call("@@instanceof@@", {c.constructor, c.tested}); }), c.message);
    }
    // A number tested against a constructor without prototype object is
    // simply no instance.
    EXPECT_EQ(Noted([&] { Call("@@instanceof@@", {Obj(withoutPrototype), Num(4)}); }), "<none>");
}

// --- object and scope builtins --------------------------------------------------------------

TEST_F(ConstructorTest, ScopeBuiltinsNameSelfOtherAndTheGlobalObject) {
    RValue otherStruct = NewStruct();
    CInstance* other = ScriptCall_Instance(otherStruct.pObj);
    const struct {
        const char* name;
        QXObjectBase* expected;
    } cases[] = {
        {"@@This@@", self.pObj},
        {"@@Other@@", otherStruct.pObj},
        {"@@Global@@", g_GlobalObject},
        {"@@GlobalScope@@", g_GlobalObject},
        {"@@NullObject@@", nullptr},
    };
    for (const auto& c : cases) {
        RValue r = Call(c.name, {}, other);
        EXPECT_EQ(RValue_Kind(&r), VALUE_OBJECT) << c.name;
        EXPECT_EQ(r.pObj, c.expected) << c.name;
    }
    const RValue null = Call("@@Null@@", {});
    EXPECT_EQ(RValue_Kind(&null), VALUE_NULL);

    EXPECT_EQ(Call("@@GetInstance@@", {Num(-1)}, other).pObj, self.pObj);
    EXPECT_EQ(Call("@@GetInstance@@", {Num(-2)}, other).pObj, otherStruct.pObj);
    EXPECT_EQ(Call("@@GetInstance@@", {Num(-5)}, other).pObj, g_GlobalObject);
    RValue none = Call("@@GetInstance@@", {Num(-4)}, other);
    EXPECT_EQ(RValue_Kind(&none), VALUE_OBJECT);
    EXPECT_EQ(none.pObj, nullptr);
}

TEST_F(ConstructorTest, NewObjectHoldsCopiesUnderTheirNames) {
    RValue nameA, nameB, text;
    RValue_InitString(&nameA, "alpha");
    RValue_InitString(&nameB, "beta");
    RValue_InitString(&text, "kept");
    const uint32_t countBefore = text.pRefString->refCount;
    RValue s = Call("@@NewObject@@", {nameA, Num(3), nameB, text, Num(9)});
    ASSERT_EQ(RValue_Kind(&s), VALUE_OBJECT);
    EXPECT_STREQ(s.pObj->className, "struct");
    const RValue* alpha = s.pObj->FindVariable("alpha");
    const RValue* beta = s.pObj->FindVariable("beta");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(alpha->val, 3);
    EXPECT_EQ(alpha->flags, 7u);
    EXPECT_EQ(beta->pRefString, text.pRefString);
    EXPECT_EQ(beta->flags, 7u);
    EXPECT_EQ(text.pRefString->refCount, countBefore + 1) << "the member holds its own reference";
    // The odd trailing entry adds nothing.
    EXPECT_EQ(s.pObj->members->count, 2);
    RValue_FreeIfCounted(&nameA);
    RValue_FreeIfCounted(&nameB);
    RValue_FreeIfCounted(&text);
}

int g_ConstructorGetterCalls = 0;
void CountingGetter(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    ++g_ConstructorGetterCalls;
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, 42);
}

TEST_F(ConstructorTest, NewPropertyMakesAnAccessorPairGetterFirst) {
    RValue getter = Obj(JS_NewNativeFunction(CountingGetter, 0, false));
    RValue setter = Obj(JS_NewNativeFunction(NativeNothing, 1, false));
    RValue pair = Call("@@NewProperty@@", {setter, getter});
    ASSERT_EQ(RValue_Kind(&pair), VALUE_OBJECT);
    ASSERT_EQ(pair.pObj->kind, OBJECT_KIND_ACCESSOR_PAIR);
    const RValue* m0 = pair.pObj->FindVariableBySlot(0);
    const RValue* m1 = pair.pObj->FindVariableBySlot(1);
    ASSERT_NE(m0, nullptr);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(RValue_Kind(m0), VALUE_ACCESSOR);
    EXPECT_EQ(m0->pObj, getter.pObj);
    EXPECT_EQ(RValue_Kind(m1), VALUE_ACCESSOR);
    EXPECT_EQ(m1->pObj, setter.pObj);

    g_ConstructorGetterCalls = 0;
    RValue read = kUndefined;
    Accessor_CallGetter(Self(), read, &pair);
    EXPECT_EQ(g_ConstructorGetterCalls, 1);
    EXPECT_EQ(read.val, 42);

    // Without a getter the pair reads undefined.
    RValue setterOnly = Call("@@NewProperty@@", {setter, kUndefined});
    EXPECT_EQ(setterOnly.pObj->FindVariableBySlot(0), nullptr);
    RValue_FromReal(&read, 1);
    Accessor_CallGetter(Self(), read, &setterOnly);
    EXPECT_EQ(RValue_Kind(&read), VALUE_UNDEFINED);
}

}  // namespace
