/*
 * Drives the runner's script object layer through its C++ entry points and compares the outcome:
 * struct text, property rules, value conversions, the internal builtins and the JSON export. Tests
 * build objects by hand, install small stub functions as methods or accessors, then look at
 * returned values, member cells, flags and reference counts. The stubs and the error code report
 * through globals, which the fixture resets before each test, so a test sets g_Returned or the
 * error switches only after SetUp has run. Errors are recorded instead of thrown by default; tests
 * that expect an exception flip two switches first. Member order in printed text depends on slots,
 * so tests with several visible members pick their names with care.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Platform/HashMap.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/JSObject.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "support/Values.h"

namespace {

// Quiet NaN with the sign clear and the other bits set, compared as an integer through v64 because
// a NaN is unequal to itself as a double. The exact bits tell bad text apart from any other NaN.
constexpr int64_t kBadTextNaN = 0x7FFFFFFFFFFFFFFF;



// The payload is stored as raw bits, not converted: a bool of true has to be passed as
// 0x3FF0000000000000, the bits of the double 1.0. The value starts zeroed, so its flags are 0.
RValue Kind(uint32_t kind, int64_t payload = 0) {
    RValue v{};
    v.v64 = payload;
    v.kind = kind;
    return v;
}



// A value of another kind gives a marker text instead of having its payload followed as a string
// pointer, so a wrong kind shows up as a failed comparison.
std::string Text(const RValue& v) {
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
}

// The text conversion of a value, as printing shows it.
std::string Printed(const RValue& v) {
    // The text is copied out before the buffer is freed. A buffer whose text is still null counts
    // as empty text.
    TextBuffer buffer{};
    TextBuffer_AppendValue(&buffer, &v);
    std::string text = buffer.text != nullptr ? buffer.text : "";
    TextBuffer_Free(&buffer);
    return text;
}

// A name no other test uses, with a fresh slot.
std::string FreshName(const char* base) {
    // The counter runs on for the whole process, so names stay distinct between tests as well as
    // within one. The first call with "a" gives "h17_a_1", a second one "h17_a_2".
    static int counter = 0;
    return std::string("h17_") + base + "_" + std::to_string(++counter);
}

// Members land in bucket (slot + 1) & 7 of a new member map: n fresh names
// whose buckets follow each other, so the map lists them in this order.
std::vector<std::string> NamesInMapOrder(const char* const* bases, int n) {
    // A failed attempt has used up its slots, so the next one starts further along and reaches
    // another bucket.
    for (;;) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back(FreshName(bases[i]));
        // Slots are given now, one after the other, not when first used.
        const int32_t first = Variable_FindOrAddSlot(names[0].c_str());
        for (int i = 1; i < n; ++i) Variable_FindOrAddSlot(names[i].c_str());
        // Accepts the names only if their buckets do not wrap past 7. With n = 2 and first = 6 the
        // first bucket is 7, and 7 + 2 = 9 is refused; the next pair starts at slot 8, bucket 1,
        // and 1 + 2 = 3 passes.
        if (((first + 1) & 7) + n <= 8) return names;
    }
}

// Builtin-style functions the tests install as methods.
RValue g_Returned = kUndefined;
// Counted by ReturnsGiven and RecordsArgument only; the other two stubs leave it alone.
int g_Calls = 0;
// A plain copy that takes no reference, so it is never destroyed. The tests that read it pass
// numbers, which need none.
RValue g_LastArgument = kUndefined;

// g_Returned stays in place after a call, so one setup serves repeated calls and several methods
// of the same object.
void ReturnsGiven(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    ++g_Calls;
    RValue_Assign(&result, &g_Returned);
}

// Serves as a setter: it keeps what it was handed and leaves the result untouched. A call without
// arguments records undefined, so args is not read when argc is 0.
void RecordsArgument(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    ++g_Calls;
    g_LastArgument = argc > 0 ? args[0] : kUndefined;
}

// Leaves by exception only with g_ErrorsSuppressed at 0 and g_ScriptsLoaded true, which the test
// using it sets up.
void RaisesError(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("toString failed"); }

// Getter in the form Property_Create takes: the result comes by pointer and the arguments as an
// array of pointers, unlike the builtin-style stubs above.
void PropertyGetsSeven(RValue* result, QXObjectBase*, QXObjectBase*, int32_t, RValue**) {
    RValue seven = Num(7);
    RValue_Assign(result, &seven);
}

// Gives each test the same starting state for errors, stubs and printing, and holds the helpers
// that build structs and accessor pairs.
class JSObjectTest : public ObjectTest {
protected:
    // With errors suppressed, a raised error leaves its text in g_LastErrorMessage and the call
    // goes on to return, so tests can check both the message and the answer. The message is
    // emptied so that text from an earlier test cannot satisfy a comparison.
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        g_ErrorsSuppressed = 1;
        g_ErrorRaiseCount = 0;
        g_LastErrorMessage[0] = '\0';
        g_Calls = 0;
        g_Returned = kUndefined;
        g_LastArgument = kUndefined;
    }
    // Undoes what single tests switch: two of them turn throwing on, and many leave a value in
    // g_Returned that may own a string. The base class is torn down last, after the value has been
    // released.
    void TearDown() override {
        RValue_Destroy(&g_Returned);
        g_Returned = kUndefined;
        g_ErrorsSuppressed = 0;
        g_ScriptsLoaded = false;
        // Runs after each test, so a print that fails to lower its nesting level is caught in the
        // test that caused it and not in a later one.
        EXPECT_EQ(g_PrintNestingLevel, 0);
        ObjectTest::TearDown();
    }

    // Hands back the bare object; callers wrap it with Obj again where a value is needed. The
    // object comes with the shared struct prototype, and so with a "toString".
    static QXObjectBase* NewJSStruct() {
        RValue v;
        JS_NewStruct(&v);
        return v.pObj;
    }

    // An accessor pair (object kind 2) of function objects.
    static QXObjectBase* NewPair(BuiltinScriptFn getter, BuiltinScriptFn setter) {
        // Slot 0 holds the getter and slot 1 the setter. A null function leaves its cell
        // uncreated, which is how tests get a property that cannot be read or cannot be written.
        QXObjectBase* pair = QXObjectBase::Alloc(2, kDefaultMemberKindUnset, OBJECT_KIND_ACCESSOR_PAIR);
        BuiltinScriptFn functions[2] = {getter, setter};
        for (int32_t i = 0; i < 2; ++i) {
            if (functions[i] == nullptr) continue;
            RValue* cell = pair->GetOrCreateVariableDirect(i);
            cell->pObj = JS_NewNativeFunction(functions[i], 0, false);
            cell->kind = VALUE_ACCESSOR;
        }
        return pair;
    }

    // Finds own members only. The prototype is not searched, so null means the object itself has
    // no such cell, even if the name can be read through the chain.
    static RValue* Member(QXObjectBase* o, const char* name) { return o->FindVariable(name); }
    // Counterpart for the plain struct test, which adds the same name and value to its own struct
    // and expects equal text.
    static QXObjectBase* NewJSStructWithX() {
        QXObjectBase* s = NewJSStruct();
        s->AddReal("x", 1, kPropertyDefault);
        return s;
    }
};

// --- struct text --------------------------------------------------------------------

TEST_F(JSObjectTest, StructTextListsVisibleMembersInMapOrder) {
    // Empty.
    RValue empty = Obj(NewJSStruct());
    // Two spaces, because the opening "{ " and the closing " }" are both written with nothing
    // between them.
    EXPECT_EQ(Printed(empty), "{  }");

    // A number and a string: strings are quoted inside the struct.
    const char* const twoBases[] = {"a", "b"};
    // With two plain fresh names the order in the map would depend on where their slots happen to
    // fall, and the exact text below could not be predicted.
    const std::vector<std::string> ab = NamesInMapOrder(twoBases, 2);
    QXObjectBase* s = NewJSStruct();
    s->AddReal(ab[0].c_str(), 1, kPropertyDefault);
    s->AddString(ab[1].c_str(), "x", kPropertyDefault);
    EXPECT_EQ(Printed(Obj(s)), "{ " + ab[0] + " : 1, " + ab[1] + " : \"x\" }");

    // Nested structs print through their own "toString"; undefined prints
    // as such.
    const char* const nestBases[] = {"inner", "u"};
    const std::vector<std::string> nest = NamesInMapOrder(nestBases, 2);
    // An ordinary fresh name is enough here, as the inner struct has a single member and so a
    // single possible order.
    const std::string c = FreshName("c");
    QXObjectBase* inner = NewJSStruct();
    inner->AddReal(c.c_str(), 2, kPropertyDefault);
    QXObjectBase* outer = NewJSStruct();
    outer->AddObject(nest[0].c_str(), inner, kPropertyDefault);
    outer->Add(nest[1].c_str(), &kUndefined, kPropertyDefault);
    EXPECT_EQ(Printed(Obj(outer)), "{ " + nest[0] + " : { " + c + " : 2 }, " + nest[1] + " : undefined }");
}

// Three members stay out for three different reasons: a name starting with "@@", the reserved
// hidden slot, and a cell that was created but never given a value. The exact match also shows
// that skipped members leave no stray comma behind.
TEST_F(JSObjectTest, StructTextHidesMarkedHiddenAndUnsetMembers) {
    QXObjectBase* s = NewJSStruct();
    const std::string hidden = "@@" + FreshName("hidden");
    const std::string unset = FreshName("unset");
    const std::string shown = FreshName("shown");
    s->AddReal(hidden.c_str(), 1, kPropertyDefault);
    s->AddRealBySlot(kHiddenMemberSlot, 2, kPropertyDefault);
    s->FindOrAllocVariable(unset.c_str());  // created unset
    s->AddReal(shown.c_str(), 3, kPropertyDefault);
    EXPECT_EQ(Printed(Obj(s)), "{ " + shown + " : 3 }");
}

// A struct that holds itself would print without end. The print keeps track of the structs it is
// inside of, and a member leading back to one of them becomes a quoted warning.
TEST_F(JSObjectTest, StructTextWarnsWhereItMeetsItself) {
    QXObjectBase* s = NewJSStruct();
    const std::string me = FreshName("me");
    s->AddObject(me.c_str(), s, kPropertyDefault);
    EXPECT_EQ(Printed(Obj(s)), "{ " + me + " : \"Warning: recursive struct found\" }");

    // Called directly (not from a print), the struct is met one level down.
    RValue result = kUndefined;
    // Nothing has marked s as being printed yet, so its member prints s once in full, and only the
    // member inside that text finds s already in progress.
    Struct_ToString(result, ScriptCall_Instance(s), nullptr, 0, nullptr);
    EXPECT_EQ(Text(result), "{ " + me + " : { " + me + " : \"Warning: recursive struct found\" } }");
    RValue_Destroy(&result);
}

// Own members come first and prototype accessors after them. The accessor is listed by its value,
// 7, even though it was added with flags 0.
TEST_F(JSObjectTest, StructTextListsPrototypeAccessorsReadWithSelf) {
    QXObjectBase* proto = NewJSStruct();
    const std::string p = FreshName("p");
    proto->AddObject(p.c_str(), Property_Create(nullptr, PropertyGetsSeven, nullptr), 0);
    proto->AddReal(FreshName("plain").c_str(), 1, kPropertyDefault);  // plain prototype members are not listed
    QXObjectBase* s = NewJSStruct();
    // proto is a struct too, so "toString" is still found, now two steps up: from s to proto to
    // the shared struct prototype.
    s->prototype = proto;
    const std::string own = FreshName("own");
    s->AddReal(own.c_str(), 4, kPropertyDefault);
    EXPECT_EQ(Printed(Obj(s)), "{ " + own + " : 4, " + p + " : 7 }");
}

// Info structs are plain structs: class "Object" over one shared prototype
// of their own, which prints them as structs.
TEST_F(JSObjectTest, PlainStructsShareTheirOwnPrototype) {
    // Two structs are set up one after the other so that the second shows whether the prototype is
    // reused or made anew.
    RValue a, b;
    RValue_NewStruct(&a);
    RValue_NewStruct(&b);
    Struct_SetupPlainObject(&a);
    Struct_SetupPlainObject(&b);
    QXObjectBase* p = a.pObj->prototype;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.pObj->prototype, p) << "one prototype for every plain struct";
    EXPECT_NE(p, Struct_GetSharedPrototype()) << "not the general struct prototype";
    EXPECT_STREQ(a.pObj->className, "Object");
    EXPECT_STREQ(p->className, "___struct___");
    EXPECT_EQ(p->kind, OBJECT_KIND_PROTOTYPE);
    EXPECT_EQ(p->prototype, nullptr);
    EXPECT_NE(Member(p, "toString"), nullptr);
    EXPECT_NE(a.pObj->getOwnProperty, nullptr);
    EXPECT_NE(a.pObj->flags & kObjectFlagExtensible, 0u);
    a.pObj->AddReal("x", 1, kPropertyDefault);
    // The two structs have different prototypes, so equal text shows that both prototypes format
    // members alike.
    EXPECT_EQ(Printed(a), Printed(Obj(NewJSStructWithX())));
    RValue number = Num(3);
    // The setup has to check the kind before it uses pObj, because a number's payload is not a
    // pointer.
    Struct_SetupPlainObject(&number);
    EXPECT_EQ(RValue_Kind(&number), VALUE_NUMBER) << "a value holding no object is left alone";
}

// An own "toString" is found before the one on the shared prototype, and its returned text is used
// as it is, without braces or quotes.
TEST_F(JSObjectTest, PrintingUsesTheNearestToStringMethodOnly) {
    QXObjectBase* s = NewJSStruct();
    g_Returned = Str("custom");
    s->AddObject("toString", JS_NewNativeFunction(ReturnsGiven, 0, false), kPropertyDefault);
    EXPECT_EQ(Printed(Obj(s)), "custom");

    QXObjectBase* notCallable = NewJSStruct();
    // The search stops at the nearest member of that name even if it cannot be called. It does not
    // go on to the prototype's working method, so the text is empty.
    notCallable->AddReal("toString", 5, kPropertyDefault);
    EXPECT_EQ(Printed(Obj(notCallable)), "");
}

// Both switches are needed for a real exception; the fixture starts with errors suppressed.
TEST_F(JSObjectTest, ARaisingToStringLeavesThePrintStateClean) {
    g_ErrorsSuppressed = 0;
    g_ScriptsLoaded = true;
    QXObjectBase* s = NewJSStruct();
    s->AddObject("toString", JS_NewNativeFunction(RaisesError, 0, false), kPropertyDefault);
    QXObjectBase* outer = NewJSStruct();
    // Nesting puts two structs in the print set before the error is raised, so the unwinding has
    // to take out both the inner and the outer one.
    outer->AddObject(FreshName("bad").c_str(), s, kPropertyDefault);
    // The exception has to pass through the nested print and reach the caller, not be swallowed on
    // the way.
    EXPECT_THROW(Printed(Obj(outer)), QXVNLException);
    EXPECT_FALSE(PrintSet_Contains(s));
    EXPECT_FALSE(PrintSet_Contains(outer));
    EXPECT_EQ(g_PrintNestingLevel, 0);
}

// The struct takes its text from the prototype chain like any other, so its fields show up as
// ordinary "name : value" members, strings in quotes.
TEST_F(JSObjectTest, ExceptionValuesPrintAsStructs) {
    RValue e = kUndefined;
    Exception_MakeStruct(&e, nullptr, nullptr, "boom", "long", "scr", 3, nullptr, 0);
    EXPECT_STREQ(e.pObj->className, "QXVNLException");
    ASSERT_NE(e.pObj->prototype, nullptr);
    EXPECT_STREQ(e.pObj->prototype->className, "[[QXVNLException]]");
    // Only parts of the text are checked, because the order of these members depends on slots the
    // test does not choose.
    const std::string text = Printed(e);
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(text.rfind("{ ", 0), 0u) << text;
    EXPECT_NE(text.find("message : \"boom\""), std::string::npos) << text;
    EXPECT_NE(text.find("line : 3"), std::string::npos) << text;
}

// --- shared objects ------------------------------------------------------------------

TEST_F(JSObjectTest, StructsShareOnePrototypeAndOneToString) {
    QXObjectBase* a = NewJSStruct();
    QXObjectBase* b = NewJSStruct();
    EXPECT_STREQ(a->className, "struct");
    EXPECT_EQ(a->kind, OBJECT_KIND_STRUCT);
    EXPECT_TRUE(a->IsExtensible());
    // Property access goes through handlers stored in each object, which is how an "Arguments"
    // object can answer reads in its own way. Plain structs must carry these three defaults.
    EXPECT_EQ(a->getOwnProperty, &JS_GetOwnProperty);
    EXPECT_EQ(a->deleteProperty, &JS_DeleteProperty);
    EXPECT_EQ(a->putProperty, &JS_DefineOwnProperty);

    QXObjectBase* proto = a->prototype;
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(b->prototype, proto);
    EXPECT_EQ(proto, Struct_GetSharedPrototype());
    EXPECT_EQ(proto->kind, OBJECT_KIND_PROTOTYPE);
    EXPECT_STREQ(proto->className, "struct");
    EXPECT_EQ(proto->prototype, nullptr);
    EXPECT_EQ(proto->getOwnProperty, &JS_GetOwnProperty);

    const RValue* toString = proto->FindVariable("toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, kPropertyBuiltin);
    ASSERT_TRUE(JS_IsCallable(toString));
    // The cast relies on the assertion just before it: only a callable object is known to be a
    // CScriptRef here.
    auto* f = static_cast<CScriptRef*>(toString->pObj);
    EXPECT_STREQ(f->className, "Function");
    EXPECT_EQ(f->builtinFunction, &Struct_ToString);
    EXPECT_EQ(f->callHandler, &Function_HasInstance);
    EXPECT_EQ(f->constructHandler, nullptr);
    const RValue* length = f->FindVariable("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->val, 0.0);
    EXPECT_EQ(length->flags, 0u);
    // The cached slots must be the ones the names resolve to, or lookups by slot and by name would
    // reach different members.
    EXPECT_EQ(g_JSToStringSlot, Variable_FindSlot("toString"));
    EXPECT_EQ(g_JSLengthSlot, Variable_FindSlot("length"));
}

// The order matters: a function object takes its prototype when it is made. The first one is
// created before JS_CreateFunctionPrototype has run and has none, the later one has it.
TEST_F(JSObjectTest, FunctionObjectsTakeTheFunctionPrototypeAndConstructStructs) {
    CScriptRef* early = JS_NewNativeFunction(ReturnsGiven, 2, true);
    EXPECT_EQ(early->prototype, nullptr) << "no function prototype yet";
    EXPECT_EQ(Member(early, "length")->val, 2.0);
    ASSERT_NE(early->constructHandler, nullptr);
    RValue made = kUndefined;
    // The handler exists because the last argument of JS_NewNativeFunction was true. Called
    // directly, it writes a new struct with the usual shared prototype into made.
    early->constructHandler(&made, early, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(&made), uint32_t(VALUE_OBJECT));
    EXPECT_STREQ(made.pObj->className, "struct");
    EXPECT_EQ(made.pObj->prototype, Struct_GetSharedPrototype());

    QXObjectBase* functionProto = JS_CreateFunctionPrototype();
    // A repeated call returns the object made by the first one, so functions created at different
    // times share it.
    EXPECT_EQ(JS_CreateFunctionPrototype(), functionProto);
    EXPECT_STREQ(functionProto->className, "[[Method]]");
    EXPECT_EQ(functionProto->getOwnProperty, nullptr);
    CScriptRef* later = JS_NewNativeFunction(ReturnsGiven, 0, false);
    EXPECT_EQ(later->prototype, functionProto);
    EXPECT_EQ(later->constructHandler, nullptr);

    // A method's text comes from its prototype's "toString".
    EXPECT_EQ(Printed(Obj(later)), "function");
    RValue plain;
    RValue_NewMethod(&plain, nullptr, nullptr);
    EXPECT_EQ(plain.pObj->prototype, Method_GetDefaultPrototype());
    EXPECT_EQ(Printed(plain), "function");
}

// The answer has three values: 1 if the object in member 0 of the function is on the value's
// prototype chain, 0 if it is not, and 2 if member 0 is no object and the question cannot be
// answered.
TEST_F(JSObjectTest, HasInstanceWalksThePrototypeChain) {
    CScriptRef* f = JS_NewNativeFunction(ReturnsGiven, 0, true);
    QXObjectBase* instance = NewJSStruct();
    RValue value = Obj(instance);
    RValue number = Num(1);
    EXPECT_EQ(Function_HasInstance(f, &value), 2) << "member 0 is not an object";
    // A value that is no object gives 0 even while member 0 is missing, so the value is checked
    // before the function is.
    EXPECT_EQ(Function_HasInstance(f, &number), 0);

    QXObjectBase* proto = NewJSStruct();
    f->AddObjectBySlot(0, proto, 0);
    EXPECT_EQ(Function_HasInstance(f, &value), 0);
    // proto is placed two steps up, from instance to middle to proto, so a check of the direct
    // prototype alone would give 0.
    QXObjectBase* middle = NewJSStruct();
    middle->prototype = proto;
    instance->prototype = middle;
    EXPECT_EQ(Function_HasInstance(f, &value), 1);
}

// --- property rules ----------------------------------------------------------------------

TEST_F(JSObjectTest, DefineOwnPropertyRules) {
    constexpr uint32_t E = kPropertyEnumerable, C = kPropertyConfigurable, W = kPropertyWritable;
    // One definition against one existing member. The cell's value and flags are compared after
    // refusals too, so a refusal that had already changed part of the cell would fail.
    struct Case {
        const char* what;
        uint32_t currentFlags;
        double currentValue;
        uint32_t newFlags;
        double newValue;
        int32_t answer;  // with throwOnReject false
        double valueAfter;
        uint32_t flagsAfter;
    };
    // "Fixed" rows lack the configurable bit and "frozen" ones have no bits at all. A writable
    // fixed member may take a new value and even give up its writable bit, as in the row going
    // from value 1 with W to value 2 with 0. Without the writable bit only a definition that
    // changes nothing is accepted.
    const Case cases[] = {
        {"configurable: anything goes", E | C | W, 1, 0, 2, 1, 2, 0},
        {"fixed: cannot become configurable", W, 1, W | C, 2, 0, 1, W},
        {"fixed: cannot become enumerable", W, 1, W | E, 2, 0, 1, W},
        {"fixed but writable: value changes", W, 1, W, 2, 1, 2, W},
        {"fixed writable may drop writable", W, 1, 0, 2, 1, 2, 0},
        {"frozen: same value and flags accepted", 0, 1, 0, 1, 1, 1, 0},
        {"frozen: other value refused", 0, 1, 0, 2, 0, 1, 0},
        {"frozen: cannot become writable", 0, 1, W, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        QXObjectBase* o = NewJSStruct();
        const std::string name = FreshName("p");
        o->AddReal(name.c_str(), c.currentValue, c.currentFlags);
        RValue d = Num(c.newValue);
        d.flags = c.newFlags;
        EXPECT_EQ(JS_DefineOwnProperty(o, name.c_str(), &d, false), c.answer) << c.what;
        if (c.answer == 0) {
            // Repeats the refused definition with throwOnReject set. The answer is then 2 instead
            // of 0 and no error is raised, so a caller has to act on the number itself.
            EXPECT_EQ(JS_DefineOwnProperty(o, name.c_str(), &d, true), 2) << c.what;
        }
        const RValue* cell = Member(o, name.c_str());
        EXPECT_EQ(cell->val, c.valueAfter) << c.what;
        EXPECT_EQ(cell->flags, c.flagsAfter) << c.what;
    }
    EXPECT_EQ(g_ErrorRaiseCount, 0) << "rejections raise nothing";
}

TEST_F(JSObjectTest, DefineOwnPropertyOnNewNamesAndAccessors) {
    // A new name takes the descriptor's attributes; a closed object refuses.
    QXObjectBase* o = NewJSStruct();
    const std::string fresh = FreshName("fresh");
    RValue d = Str("v");
    d.flags = kPropertyEnumerable;
    EXPECT_EQ(JS_DefineOwnProperty(o, fresh.c_str(), &d, false), 1);
    EXPECT_EQ(Text(*Member(o, fresh.c_str())), "v");
    EXPECT_EQ(Member(o, fresh.c_str())->flags, kPropertyEnumerable);
    EXPECT_EQ(d.pRefString->refCount, 2u) << "the member holds a counted copy";
    // Closes the object after its first member exists; from here on a name it does not have yet is
    // refused, with 2 because throwOnReject is set.
    o->flags &= ~kObjectFlagExtensible;
    EXPECT_EQ(JS_DefineOwnProperty(o, FreshName("closed").c_str(), &d, true), 2);
    RValue_Destroy(&d);

    // An accessor replaced by data keeps only the enumerable and
    // configurable bits it had.
    const std::string acc = FreshName("acc");
    QXObjectBase* s = NewJSStruct();
    s->AddObject(acc.c_str(), NewPair(ReturnsGiven, nullptr), kPropertyConfigurable);
    RValue data = Num(5);
    data.flags = kPropertyDefault;
    EXPECT_EQ(JS_DefineOwnProperty(s, acc.c_str(), &data, false), 1);
    EXPECT_EQ(Member(s, acc.c_str())->val, 5.0);
    // The accessor had just the configurable bit. That bit stays, writable comes in with the data,
    // and enumerable is not gained although it was not present to be kept.
    EXPECT_EQ(Member(s, acc.c_str())->flags, kPropertyConfigurable | kPropertyWritable);

    // Two accessors are not merged.
    const std::string both = FreshName("both");
    s->AddObject(both.c_str(), NewPair(ReturnsGiven, nullptr), kPropertyDefault);
    RValue other = Obj(NewPair(nullptr, RecordsArgument));
    other.flags = kPropertyConfigurable;
    // This refusal does raise an error, even with throwOnReject false. The call returns 0 only
    // because errors are suppressed in this test.
    EXPECT_EQ(JS_DefineOwnProperty(s, both.c_str(), &other, false), 0);
    EXPECT_STREQ(g_LastErrorMessage, "these are both accessors i guess??");
}

TEST_F(JSObjectTest, PutFollowsWritabilityAndAccessors) {
    QXObjectBase* o = NewJSStruct();
    const std::string fixed = FreshName("fixed");
    o->AddReal(fixed.c_str(), 1, kPropertyEnumerable);  // not writable
    RValue two = Num(2);
    EXPECT_FALSE(JS_CanPut(o, fixed.c_str()));
    // The last argument decides how a refused put shows: with false it is dropped silently, with
    // true it raises. The value stays 1 either way.
    JS_Put(o, &two, fixed.c_str(), false);
    EXPECT_EQ(g_ErrorRaiseCount, 0);
    JS_Put(o, &two, fixed.c_str(), true);
    EXPECT_STREQ(g_LastErrorMessage, "NoMessage");
    EXPECT_EQ(Member(o, fixed.c_str())->val, 1.0);

    // An own data property keeps its attributes; a new one gets flags 7.
    const std::string kept = FreshName("kept");
    o->AddReal(kept.c_str(), 1, kPropertyEnumerable | kPropertyWritable);
    JS_Put(o, &two, kept.c_str(), true);
    EXPECT_EQ(Member(o, kept.c_str())->val, 2.0);
    EXPECT_EQ(Member(o, kept.c_str())->flags, kPropertyEnumerable | kPropertyWritable);
    const std::string added = FreshName("added");
    JS_Put(o, &two, added.c_str(), true);
    EXPECT_EQ(Member(o, added.c_str())->flags, kPropertyDefault);

    // The prototype's writable "toString" is shadowed, not overwritten.
    JS_Put(o, &two, "toString", true);
    EXPECT_EQ(Member(o, "toString")->val, 2.0);
    // Structs from JS_NewStruct print through this one shared method, so writing through to it
    // would break the text of all of them.
    EXPECT_TRUE(JS_IsCallable(Struct_GetSharedPrototype()->FindVariable("toString")));

    // Accessors, inherited or own, run their setter; without one nothing
    // can be put.
    const std::string prop = FreshName("prop");
    QXObjectBase* proto = NewJSStruct();
    proto->AddObject(prop.c_str(), NewPair(nullptr, RecordsArgument), kPropertyDefault);
    QXObjectBase* child = NewJSStruct();
    child->prototype = proto;
    RValue three = Num(3);
    JS_Put(child, &three, prop.c_str(), true);
    EXPECT_EQ(g_Calls, 1);
    EXPECT_EQ(g_LastArgument.val, 3.0);
    // Running the inherited setter must not also create an own member on the child, which would
    // hide the accessor from then on.
    EXPECT_EQ(child->FindVariable(prop.c_str()), nullptr);
    child->AddObject(prop.c_str(), NewPair(nullptr, RecordsArgument), kPropertyDefault);
    JS_Put(child, &two, prop.c_str(), true);
    EXPECT_EQ(g_Calls, 2);
    EXPECT_EQ(g_LastArgument.val, 2.0);
    // The setter received the value and the cell still holds the pair; overwriting the cell would
    // have turned the accessor into plain data.
    EXPECT_EQ(child->FindVariable(prop.c_str())->pObj->kind, OBJECT_KIND_ACCESSOR_PAIR) << "not replaced";
    const std::string readOnly = FreshName("readonly");
    child->AddObject(readOnly.c_str(), NewPair(ReturnsGiven, nullptr), kPropertyDefault);
    // A getter alone does not make a property writable, whatever its attribute flags say.
    EXPECT_FALSE(JS_CanPut(child, readOnly.c_str()));

    // A closed object takes no new names.
    child->flags &= ~kObjectFlagExtensible;
    EXPECT_FALSE(JS_CanPut(child, FreshName("new").c_str()));
}

// Three ways of finding nothing to run or read are kept apart: an accessor without a getter reads
// undefined, an unknown name reads unset, and a name held by the prototype is read from there.
TEST_F(JSObjectTest, GetValueRunsGetters) {
    QXObjectBase* o = NewJSStruct();
    const std::string withGetter = FreshName("g");
    const std::string withoutGetter = FreshName("s");
    const std::string data = FreshName("d");
    o->AddObject(withGetter.c_str(), NewPair(ReturnsGiven, nullptr), kPropertyDefault);
    o->AddObject(withoutGetter.c_str(), NewPair(nullptr, RecordsArgument), kPropertyDefault);
    o->AddString(data.c_str(), "text", kPropertyDefault);
    g_Returned = Num(9);

    RValue out;
    JS_GetValue(o, &out, withGetter.c_str());
    EXPECT_EQ(out.val, 9.0);
    JS_GetValue(o, &out, withoutGetter.c_str());
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNDEFINED));
    JS_GetValue(o, &out, data.c_str());
    EXPECT_EQ(Text(out), "text");
    EXPECT_EQ(out.pRefString->refCount, 2u) << "out holds its own reference";
    // Drops the counted reference before the next read puts a new value into out.
    RValue_Destroy(&out);
    JS_GetValue(o, &out, "toString");
    EXPECT_TRUE(JS_IsCallable(&out)) << "found on the prototype";
    JS_GetValue(o, &out, FreshName("missing").c_str());
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNSET));
    EXPECT_FALSE(JS_HasProperty(o, FreshName("missing").c_str()));
    EXPECT_TRUE(JS_HasProperty(o, "toString"));
}

TEST_F(JSObjectTest, DeleteRemovesConfigurableMembersOnly) {
    QXObjectBase* o = NewJSStruct();
    const std::string loose = FreshName("loose");
    const std::string fixed = FreshName("fixed");
    o->AddString(loose.c_str(), "gone", kPropertyDefault);
    o->AddReal(fixed.c_str(), 1, 0);
    RValue out;

    EXPECT_TRUE(JS_DeleteProperty(o, &out, loose.c_str(), true));
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_BOOL));
    EXPECT_EQ(out.val, 1.0);
    // Deleting does not take the cell out of the map; it stays with kind unset. Member therefore
    // still returns a pointer, while HasVariable treats the name as gone.
    EXPECT_EQ(RValue_Kind(Member(o, loose.c_str())), uint32_t(VALUE_UNSET));
    EXPECT_FALSE(o->HasVariable(loose.c_str()));

    EXPECT_FALSE(JS_DeleteProperty(o, &out, fixed.c_str(), false));
    EXPECT_EQ(g_ErrorRaiseCount, 0);
    // The same refusal as above, but the last argument now makes it raise. The member has to
    // survive both attempts.
    EXPECT_FALSE(JS_DeleteProperty(o, &out, fixed.c_str(), true));
    EXPECT_STREQ(g_LastErrorMessage, "Trying to delete a non-configurable variable in a strict mode script.");
    EXPECT_EQ(Member(o, fixed.c_str())->val, 1.0);

    // Deleting a name that was never there counts as success, also in strict use.
    EXPECT_TRUE(JS_DeleteProperty(o, &out, FreshName("never").c_str(), true));

    // Thrown as a script exception while scripts run.
    g_ErrorsSuppressed = 0;
    g_ScriptsLoaded = true;
    EXPECT_THROW(JS_DeleteProperty(o, &out, fixed.c_str(), true), QXVNLException);
}

// --- the "Arguments" object --------------------------------------------------------------

TEST_F(JSObjectTest, ArgumentsObjectHoldsCopiesInItsBackingObject) {
    // The function declares 3 parameters and the call passes 2. Indices 0 and 1 are thus passed, 2
    // is declared but not passed, and 3 lies outside, which gives one index for each case below.
    CScriptRef* f = JS_NewNativeFunction(ReturnsGiven, 3, false);
    RValue args[2] = {Str("first"), Num(2)};
    RValue a = kUndefined;
    // With false as the last argument the object gets a "callee" member; the second call near the
    // end passes true and gets none.
    Arguments_Create(&a, f, 2, args, false);
    QXObjectBase* o = a.pObj;
    EXPECT_STREQ(o->className, "Arguments");
    EXPECT_EQ(o->getOwnProperty, &Arguments_Get);
    EXPECT_EQ(Member(o, "length")->val, 2.0);
    EXPECT_EQ(Member(o, "length")->flags, kPropertyBuiltin);
    const RValue* callee = Member(o, "callee");
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->pObj, f);
    EXPECT_EQ(callee->flags, kPropertyBuiltin);
    // One reference is held by the test's array and one by the backing object, so the copy does
    // not depend on the caller's arguments.
    EXPECT_EQ(args[0].pRefString->refCount, 2u);

    RValue out;
    Arguments_Get(o, &out, "0");
    EXPECT_EQ(Text(out), "first");
    EXPECT_EQ(out.flags, kPropertyDefault);
    Arguments_Get(o, &out, "2");
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNDEFINED)) << "declared but not passed";
    Arguments_Get(o, &out, "3");
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNSET)) << "past the function's length";

    // Writes and deletes of indices go to the backing object.
    RValue seven = Num(7);
    JS_Put(o, &seven, "1", true);
    Arguments_Get(o, &out, "1");
    EXPECT_EQ(out.val, 7.0);
    JS_Put(o, &seven, "2", true);  // declared but not passed
    Arguments_Get(o, &out, "2");
    EXPECT_EQ(out.val, 7.0);
    EXPECT_EQ(out.flags, kPropertyDefault);
    // A deleted index below the function's length reads undefined, not unset. The count falling
    // back to 1 shows that the backing object let go of its string.
    EXPECT_TRUE(JS_DeleteProperty(o, &out, "0", true));
    Arguments_Get(o, &out, "0");
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(args[0].pRefString->refCount, 1u);
    // Index 3 is outside the function's length, so the delete is refused, unlike the delete of an
    // unknown name on a plain struct.
    EXPECT_FALSE(JS_DeleteProperty(o, &out, "3", true));

    RValue b = kUndefined;
    Arguments_Create(&b, f, 1, args, true);
    EXPECT_EQ(Member(b.pObj, "callee"), nullptr);
    RValue_Destroy(&args[0]);
}

// --- conversions -----------------------------------------------------------------------

TEST_F(JSObjectTest, ToNumberOfText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected;  // NaN: the bad-text NaN
    };
    // Only marks a row as bad text; the loop sees it with isnan and then compares bits, not this
    // value.
    const double bad = std::numeric_limits<double>::quiet_NaN();
    // White space is dropped at both ends, and what remains must be a number from start to end.
    // Hexadecimal takes no sign, "Infinity" is case-sensitive, empty text is 0, and a number too
    // large for a double becomes infinity. Literals such as "\x80" "5" are split because a
    // hexadecimal escape would otherwise take in the digit that follows.
    const Case cases[] = {
        {" 0x1F ", 31},
        {"0x", bad},
        {"0xg", bad},
        {"12abc", bad},
        {"1X5", bad},
        {"", 0},
        {" \t\n", 0},
        {"-Infinity", -inf},
        {"Infinity", inf},
        {"+Infinity ", inf},
        {"Infinityx", bad},
        {"infinity", bad},
        {"\xC2\xA0 42\xE2\x80\xA8", 42},  // no-break space, line separator
        {"\xE3\x80\x80" "5", 5},           // ideographic space (Zs)
        {"7\xC2\xAD", 7},                  // soft hyphen (Cf)
        {"\xE0\xA4\x83" "8", 8},           // spacing combining mark (Mc)
        {"7\xCC\x81", bad},                // non-spacing mark (Mn) is not space
        {"7\xFF", bad},                    // malformed UTF-8
        {"1e3", 1000},
        {"1e", bad},
        {".5", 0.5},
        {"1.", 1},
        {"-.5e-1", -0.05},
        {"0.1", 0.1},
        {"1e400", inf},
        {".", bad},
        {"+", bad},
        {"-0x10", bad},
        {"+0x10", bad},
        {"nan", bad},
        {"0x7FFFFFFF", 2147483647},
    };
    for (const Case& c : cases) {
        RValue text = Str(c.text);
        // Starting from unset shows that the conversion wrote a result. Bad text also returns
        // kJSDone, so only the NaN in out tells it apart.
        RValue out = kUnset;
        EXPECT_EQ(JS_ToNumber(&out, &text, false), kJSDone) << c.text;
        EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_NUMBER)) << c.text;
        if (std::isnan(c.expected)) {
            EXPECT_EQ(out.v64, kBadTextNaN) << c.text;
        } else {
            EXPECT_EQ(out.val, c.expected) << c.text;
        }
        RValue_Destroy(&text);
    }

    // Hexadecimal text outside int32, or asked for as int64, stays an int64.
    struct HexCase {
        const char* text;
        bool wantInt64;
        int64_t expected;
    };
    // 0x80000000 is 2147483648, one more than int32 can hold, so it stays an int64, whereas
    // 0x7FFFFFFF in the table above became a number. "0X10" would fit, but the caller asked for
    // int64.
    const HexCase hex[] = {{"0xFFFFFFFF", false, 0xFFFFFFFF}, {"0X10", true, 16}, {"0x80000000", false, 0x80000000}};
    for (const HexCase& c : hex) {
        RValue text = Str(c.text);
        RValue out = kUnset;
        JS_ToNumber(&out, &text, c.wantInt64);
        EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_INT64)) << c.text;
        EXPECT_EQ(out.v64, c.expected) << c.text;
        RValue_Destroy(&text);
    }
}

TEST_F(JSObjectTest, ToNumberOfOtherKinds) {
    struct Case {
        const char* what;
        RValue value;
        double expected;
    };
    // The payloads are raw bits: the bool holds a double 1.0, the int64 holds -7 itself, and the
    // ref keeps its index in the low 32 bits, so only the 3 counts and the upper half is ignored.
    const Case cases[] = {
        {"int32", Int32(5), 5},
        {"bool", Kind(VALUE_BOOL, 0x3FF0000000000000), 1},
        {"int64", Kind(VALUE_INT64, -7), -7},
        {"ref uses its index", Kind(VALUE_REF, (int64_t{0x01000005} << 32) | 3), 3},
        {"undefined", kUndefined, 0},
        {"null", Kind(VALUE_NULL), 0},
    };
    for (const Case& c : cases) {
        RValue out = kUnset;
        EXPECT_EQ(JS_ToNumber(&out, &c.value, false), kJSDone) << c.what;
        EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_NUMBER)) << c.what;
        EXPECT_EQ(out.val, c.expected) << c.what;
    }
    RValue array = Kind(VALUE_ARRAY);
    // 42 is a marker. An array writes nothing, so a caller sees whatever out held before the call.
    RValue out = Int32(42);
    JS_ToNumber(&out, &array, false);
    EXPECT_EQ(out.v32, 42) << "left untouched";

    // A struct without valueOf is NaN; one with a valueOf gives its result.
    QXObjectBase* s = NewJSStruct();
    RValue sv = Obj(s);
    EXPECT_EQ(JS_ToNumber(&out, &sv, false), kJSDone);
    EXPECT_TRUE(std::isnan(out.val));
    // The method returns text, not a number, so its result has to be converted in turn: "12"
    // becomes 12.
    g_Returned = Str("12");
    s->AddObject("valueOf", JS_NewNativeFunction(ReturnsGiven, 0, false), kPropertyDefault);
    JS_ToNumber(&out, &sv, false);
    EXPECT_EQ(out.val, 12.0);
}

TEST_F(JSObjectTest, ToStringTable) {
    struct Case {
        const char* what;
        RValue value;
        const char* expected;
    };
    // Minus zero loses its sign, and 1e21 is written with an exponent. Kinds without a text of
    // their own give "[[unknown]]" and still return kJSDone, so the return value does not reveal
    // them.
    const Case cases[] = {
        {"int32", Int32(5), "5"},
        {"minus zero", Num(-0.0), "0"},
        {"1e21", Num(1e21), "1e+21"},
        {"fraction", Num(0.1), "0.1"},
        {"NaN", Num(std::nan("")), "NaN"},
        {"infinity", Num(std::numeric_limits<double>::infinity()), "Infinity"},
        {"minus infinity", Num(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {"int64", Kind(VALUE_INT64, 1234567), "1234567"},
        {"true", Kind(VALUE_BOOL, 0x3FF0000000000000), "true"},
        {"false", Kind(VALUE_BOOL, 0), "false"},
        {"undefined", kUndefined, "undefined"},
        {"null", Kind(VALUE_NULL), "null"},
        {"array", Kind(VALUE_ARRAY), "[[unknown]]"},
        {"unset", kUnset, "[[unknown]]"},
    };
    for (const Case& c : cases) {
        RValue out;
        EXPECT_EQ(JS_ToString(&out, &c.value), kJSDone) << c.what;
        EXPECT_EQ(Text(out), c.expected) << c.what;
        RValue_Destroy(&out);
    }

    RValue s = Str("same");
    RValue out;
    JS_ToString(&out, &s);
    // Text is not duplicated: out points at the same string with one more reference, which is why
    // both values are destroyed below.
    EXPECT_EQ(out.pRefString, s.pRefString);
    EXPECT_EQ(s.pRefString->refCount, 2u);
    RValue_Destroy(&out);
    RValue_Destroy(&s);

    RValue st = Obj(NewJSStruct());
    JS_ToString(&out, &st);
    EXPECT_EQ(Text(out), "{  }");
    RValue_Destroy(&out);
}

TEST_F(JSObjectTest, DefaultValueByHint) {
    QXObjectBase* s = NewJSStruct();
    RValue out = Int32(-1);
    // A plain struct has no "valueOf" that yields a number, so the number hint ends in NaN while
    // the call itself still succeeds.
    EXPECT_EQ(JS_DefaultValue(s, &out, kJSHintNumber), kJSDone);
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_NUMBER));
    EXPECT_TRUE(std::isnan(out.val));
    EXPECT_EQ(JS_DefaultValue(s, &out, kJSHintString), kJSDone);
    EXPECT_EQ(Text(out), "{  }");
    RValue_Destroy(&out);

    // toString and valueOf that give no primitive: no value can be made.
    QXObjectBase* odd = NewJSStruct();
    // An object is not a primitive, so neither method returning it can settle the conversion.
    g_Returned = Obj(NewJSStruct());
    odd->AddObject("toString", JS_NewNativeFunction(ReturnsGiven, 0, false), kPropertyDefault);
    odd->AddObject("valueOf", JS_NewNativeFunction(ReturnsGiven, 0, false), kPropertyDefault);
    out = Int32(-1);
    EXPECT_EQ(JS_DefaultValue(odd, &out, kJSHintString), kJSNoPrimitive);
    EXPECT_EQ(out.v32, -1) << "out untouched";
    // Both methods were tried, once each. The count is checked here because the JS_ToString call
    // on odd below runs them again.
    EXPECT_EQ(g_Calls, 2);
    EXPECT_EQ(JS_ToString(&out, &g_Returned), kJSDone) << "a struct of its own";

    RValue v = Obj(odd);
    EXPECT_EQ(JS_ToString(&out, &v), kJSNoPrimitive);
    RValue vec = Kind(VALUE_VEC3);
    // A kind the function does not handle raises an error naming that kind and also returns
    // kJSNoPrimitive, so the caller learns of it even when errors are suppressed.
    EXPECT_EQ(F_JS_ToPrimitive(&out, &vec, kJSHintNumber), kJSNoPrimitive);
    EXPECT_STREQ(g_LastErrorMessage, "unhandled type for F_JS_ToPrimitive (4)");
}

TEST_F(JSObjectTest, SameValueAndCallable) {
    // a and b are separate strings with equal text, so the first row passes only if the contents
    // are compared and not the pointers.
    RValue a = Str("x"), b = Str("x"), c = Str("y");
    QXObjectBase* o = NewJSStruct();
    struct Case {
        const char* what;
        RValue left, right;
        bool same;
    };
    // Two NaNs count as the same value, unlike with ==. The kind matters too: a number 1 and an
    // int32 1 differ. Arrays are not matched at all, even with equal payloads. The rows are plain
    // copies without references, so only a, b and c are destroyed afterwards.
    const Case cases[] = {
        {"texts", a, b, true},
        {"other text", a, c, false},
        {"NaN", Num(std::nan("")), Num(std::nan("")), false},
        {"number and int32", Num(1), Int32(1), false},
        {"bools", Kind(VALUE_BOOL, 0x3FF0000000000000), Kind(VALUE_BOOL, 0x3FF0000000000000), true},
        {"undefined", kUndefined, kUndefined, true},
        {"same object", Obj(o), Obj(o), true},
        {"other object", Obj(o), Obj(NewJSStruct()), false},
        {"arrays", Kind(VALUE_ARRAY), Kind(VALUE_ARRAY), false},
    };
    for (const Case& k : cases) EXPECT_EQ(JS_SameValue(&k.left, &k.right), k.same) << k.what;
    RValue_Destroy(&a);
    RValue_Destroy(&b);
    RValue_Destroy(&c);

    RValue method = Obj(JS_NewNativeFunction(ReturnsGiven, 0, false));
    // A value of object kind may hold a null pointer; it is simply not callable and raises
    // nothing.
    RValue empty = Obj(nullptr);
    EXPECT_TRUE(JS_IsCallable(&method));
    EXPECT_FALSE(JS_IsCallable(&empty));
    EXPECT_FALSE(JS_IsCallable(&kUnset));
    EXPECT_EQ(g_ErrorRaiseCount, 0);
    RValue ptr = Kind(VALUE_PTR);
    EXPECT_FALSE(JS_IsCallable(&ptr));
    EXPECT_STREQ(g_LastErrorMessage, "unhandled type for JS_IsCallable 3");
}

TEST_F(JSObjectTest, GetElementByKey) {
    QXObjectBase* s = NewJSStruct();
    s->AddReal("1", 10, kPropertyDefault);
    RValue sv = Obj(s);
    // The number key has to become the text "1" to match the member's name.
    RValue key = Num(1);
    RValue out;
    EXPECT_TRUE(JS_GetElement(&sv, &key, &out));
    EXPECT_EQ(out.val, 10.0);
    RValue missing = Num(2);
    EXPECT_FALSE(JS_GetElement(&sv, &missing, &out));
    RValue number = Num(3);
    EXPECT_FALSE(JS_GetElement(&number, &key, &out));

    // "Array" objects index their backing object; past it reads undefined.
    QXObjectBase* a = NewJSStruct();
    // The class name alone turns this struct into an array-like object; its elements then come
    // from the object in slot 1 and not from named members.
    a->className = "Array";
    QXObjectBase* backing = QXObjectBase::Alloc(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    backing->AddRealBySlot(1, 5, kPropertyDefault);
    a->AddObjectBySlot(1, backing, 0);
    RValue av = Obj(a);
    // The fraction is cut off: 1.7 reads index 1, which holds 5.
    RValue fraction = Num(1.7);
    EXPECT_TRUE(JS_GetElement(&av, &fraction, &out));
    EXPECT_EQ(out.val, 5.0);
    RValue past = Num(2), negative = Num(-1);
    for (const RValue* k : std::vector<const RValue*>{&past, &negative, &kUndefined}) {
        // Without this reset the undefined left by the previous key would let a read that writes
        // nothing pass. The result is true for these keys, while a missing member of a plain
        // struct gives false.
        out = Num(99);
        EXPECT_TRUE(JS_GetElement(&av, k, &out));
        EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNDEFINED));
    }
}

// --- internal builtins ------------------------------------------------------------------

TEST_F(JSObjectTest, TypeOfTable) {
    QXObjectBase* s = NewJSStruct();
    struct Case {
        RValue value;
        const char* expected;
    };
    // A null object pointer and null are both "object". Unset counts as "undefined" here, although
    // JS_ToString gives "[[unknown]]" for it.
    const Case cases[] = {
        {Num(1), "number"},
        {Int32(1), "number"},
        {Kind(VALUE_INT64, 1), "number"},
        {Kind(VALUE_REF, 1), "number"},
        {Str("s"), "string"},
        {kUndefined, "undefined"},
        {kUnset, "undefined"},
        {Obj(JS_NewNativeFunction(ReturnsGiven, 0, false)), "function"},
        {Obj(s), "object"},
        {Obj(nullptr), "object"},
        {Kind(VALUE_NULL), "object"},
        {Kind(VALUE_BOOL), "boolean"},
        {Kind(VALUE_ARRAY), "[[unknown]]"},
        {Kind(VALUE_PTR), "[[unknown]]"},
        {Kind(VALUE_VEC4), "[[unknown]]"},
        {Kind(VALUE_ACCESSOR), "[[unknown]]"},
    };
    for (const Case& c : cases) {
        RValue argument = c.value;
        RValue result = kUndefined;
        F_JSTypeOf(result, nullptr, nullptr, 1, &argument);
        EXPECT_EQ(Text(result), c.expected) << c.expected << " for kind " << RValue_Kind(&c.value);
        RValue_Destroy(&result);
        // argument and the table row share a single reference to the text, so it is released once,
        // and only for the string row.
        if (RValue_Kind(&c.value) == VALUE_STRING) RValue_Destroy(&argument);
    }
}

// The builtin overwrites its argument with undefined but must not release the text, because the
// caller still owns it. Had it done so, held would point to a freed string.
TEST_F(JSObjectTest, DeleteBuiltinLeavesTheCallersReferenceAlone) {
    RValue held = Str("kept");
    RValue borrowed = held;  // what a builtin call hands over
    RValue result = Num(1);
    F_JSDelete(result, nullptr, nullptr, 1, &borrowed);
    EXPECT_EQ(RValue_Kind(&borrowed), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(held.pRefString->refCount, 1u);
    EXPECT_EQ(Text(held), "kept");
    RValue_Destroy(&held);
}

TEST_F(JSObjectTest, NewVNLArrayCopiesItsArguments) {
    // A recognisable stamp that is not 0, so that a call leaving its own stamp behind would be
    // noticed.
    g_ArrayOwnerStamp = 5;
    RValue elements[3] = {Num(1), Str("two"), Num(3)};
    RValue result = kUndefined;
    F_JSNewVNLArray(result, nullptr, nullptr, 3, elements);
    EXPECT_EQ(g_ArrayOwnerStamp, 5) << "stamp restored";
    g_ArrayOwnerStamp = 0;
    ASSERT_EQ(RValue_Kind(&result), uint32_t(VALUE_ARRAY));
    RefCountedArray* a = result.pRefArray;
    ASSERT_EQ(a->length, 3);
    EXPECT_EQ(a->capacity, 3) << "sized once by the last element";
    EXPECT_EQ(a->items[0].val, 1.0);
    EXPECT_EQ(Text(a->items[1]), "two");
    EXPECT_EQ(elements[1].pRefString->refCount, 2u);
    EXPECT_EQ(a->items[2].val, 3.0);
    // Releases the caller's reference only; the array keeps its own.
    RValue_Destroy(&elements[1]);

    RValue empty = kUndefined;
    // With a count of 0 the null argument pointer must not be read, and the result is still an
    // array, just an empty one.
    F_JSNewVNLArray(empty, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(&empty), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(empty.pRefArray->length, 0);
}

TEST_F(JSObjectTest, RegistersTheInternalBuiltinsInOrder) {
    // The table is emptied first so that the rows start at index 0 and line up with the expected
    // list.
    Function_FreeTable();
    JS_RegisterBuiltins();
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"@@NewVNLObject@@", 0}, {"@@NewVNLArray@@", 0}, {"@@This@@", 0},
        {"@@Global@@", 0},       {"@@throw@@", 1},       {"@@try_hook@@", 2},
        {"@@try_unhook@@", 0},   {"@@finish_catch@@", 0}, {"@@finish_finally@@", 0},
        {"$PRINT", 1},           {"$FAIL", 1},
        {"$ERROR", 1},           {"ERROR", 1},           {"testFailed", 1},
        {"@@typeof@@", 1},       {"@@new@@", 1},         {"@@delete@@", 1},
        {"exception_unhandled_handler", 1},              {"@@instanceof@@", 2},
        {"@@Null@@", 0},         {"@@NullObject@@", 0},  {"@@Other@@", 0},
        {"@@GetInstance@@", 1},  {"@@GlobalScope@@", 0}, {"@@NewObject@@", 0},
        {"@@NewProperty@@", 0},  {"@@CopyStatic@@", 1},  {"@@SetStatic@@", 1},
    };
    // Has to stop the test on a mismatch, because the loop runs to the table's count and indexes
    // expected with it.
    ASSERT_EQ(g_BuiltinFunctionCount, static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        EXPECT_EQ(g_BuiltinFunctions[i].name, expected[i].first);
        EXPECT_EQ(g_BuiltinFunctions[i].argumentCount, expected[i].second) << expected[i].first;
    }
    int32_t row = -1;
    // The lookup by name must give the row index used on the next line; row stays -1 if nothing is
    // found, hence the assertion.
    ASSERT_TRUE(Function_Find("@@typeof@@", &row));
    EXPECT_EQ(g_BuiltinFunctions[row].function, &F_JSTypeOf);
    Function_FreeTable();
}

// --- JSON ---------------------------------------------------------------------------

std::map<std::string, std::string>* g_Json = nullptr;

TEST_F(JSObjectTest, JSONObjectHoldsVisibleMembersOnce) {
    std::map<std::string, std::string> json;
    // The callbacks capture nothing, so they reach the local map through this global. newObject
    // hands out the same map on each call.
    g_Json = &json;
    g_StructJSON.newObject = [] { return static_cast<void*>(g_Json); };
    g_StructJSON.hasKey = [](void* o, const char* key) {
        return static_cast<std::map<std::string, std::string>*>(o)->count(key) > 0;
    };
    // Writing through [] replaces an existing entry, so this callback does not protect a key that
    // is already there; hasKey has to be asked before a prototype's member is added.
    g_StructJSON.addMember = [](void* o, const char* key, const RValue* value) {
        (*static_cast<std::map<std::string, std::string>*>(o))[key] = Printed(*value);
    };

    const std::string x = FreshName("x"), y = FreshName("y"), p = FreshName("p");
    QXObjectBase* proto = NewStruct();  // no prototype of its own
    proto->AddReal(x.c_str(), 1, kPropertyDefault);
    proto->AddReal(y.c_str(), 2, kPropertyDefault);

    // A struct lists its own members only; accessors read whole.
    QXObjectBase* s = NewJSStruct();
    // The prototype is replaced by one with a clashing x and an extra y, so a walk up the chain
    // would show in the result.
    s->prototype = proto;
    s->AddReal(x.c_str(), 10, kPropertyDefault);
    s->AddObject(p.c_str(), Property_Create(nullptr, PropertyGetsSeven, nullptr), 0);
    s->AddRealBySlot(kHiddenMemberSlot, 3, kPropertyDefault);
    s->FindOrAllocVariable(FreshName("unset").c_str());
    EXPECT_EQ(Struct_ToJSONObject(s), &json);
    // y is absent because this is a struct, and the hidden slot and the unset cell are left out as
    // they are in printed text. The accessor appears as 7, the value its getter returns.
    EXPECT_EQ(json, (std::map<std::string, std::string>{{x, "10"}, {p, "7"}}));

    // Other objects add their prototypes' members after their own.
    json.clear();
    // A kind other than struct, which is what makes the export go on to the prototype.
    QXObjectBase* native = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
    native->prototype = proto;
    native->AddReal(x.c_str(), 10, kPropertyDefault);
    Struct_ToJSONObject(native);
    // The object's own x of 10 wins over the prototype's 1, and y comes in from the prototype.
    EXPECT_EQ(json, (std::map<std::string, std::string>{{x, "10"}, {y, "2"}}));

    // Without callbacks the export returns null. Clearing them also keeps later code from writing
    // into the local map after this test has ended.
    g_StructJSON = StructJSONInterface{nullptr, nullptr, nullptr};
    EXPECT_EQ(Struct_ToJSONObject(s), nullptr);
    g_Json = nullptr;
}

}  // namespace
