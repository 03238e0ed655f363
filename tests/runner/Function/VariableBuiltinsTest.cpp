// Variables by name and slot over structs, instances and globals, member
// names and counts in bucket order, removal, struct_foreach, static structs
// and variable_clone with its sharing, depth budget and method rebinding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function_Variable.h"
#include "runner/Object/Instance.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace variable_builtins_test {

double g_Score = 0;
double g_X = 0;

bool GetScore(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, g_Score);
    return true;
}
bool SetScore(CInstance*, int32_t, const RValue* v) {
    g_Score = v->val;
    return true;
}
bool GetX(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, g_X);
    return true;
}
bool SetX(CInstance*, int32_t, const RValue* v) {
    g_X = v->val;
    return true;
}

using Fn = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// A one-element array of texts.
RValue TextArrayValue() {
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    RValue s = Str("item");
    Array_SetElement(&a, &s, nullptr, 0);
    RValue_FreeIfCounted(&s);
    return a;
}

class VariableBuiltins : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Variable_SetGlobalCount(0);
        Variable_FreeTables();
        Variable_BuiltIn_Add("x", GetX, SetX, 0);
        g_InstanceBuiltinCount = 1;
        Variable_BuiltIn_Add("score", GetScore, SetScore, 0);
        Variable_Global_Init();
        g_ScriptsLoaded = false;
        g_Score = 0;
        g_X = 0;
        global = GlobalObject_Create(16);
    }
    void TearDown() override {
        EXPECT_EQ(g_GCRootStack.depth, 0);
        GC_DropGlobalRoots();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        g_GlobalObject = nullptr;
        Variable_FreeTables();
        Variable_BuiltIn_Init();
        Variable_SetGlobalCount(0);
        Variable_Init(0, 0);
        ObjectTest::TearDown();
    }

    // Calls fn; the result is returned (the caller frees it), the arguments
    // are released.
    RValue Call(Fn fn, std::vector<RValue> args, CInstance* self = nullptr) {
        RValue r;
        RValue_InitUndefined(&r);
        fn(r, self, self, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return r;
    }
    double Number(Fn fn, std::vector<RValue> args) {
        RValue r = Call(fn, std::move(args));
        EXPECT_TRUE(RValue_Kind(&r) == VALUE_NUMBER || RValue_Kind(&r) == VALUE_BOOL);
        const double d = r.val;
        RValue_FreeIfCounted(&r);
        return d;
    }
    // A struct value with a reference of its own (the test holds it).
    static RValue Held(QXObjectBase* o) { return Obj(o); }
    std::vector<std::string> Names(QXObjectBase* o) {
        RValue r = Call(F_VariableInstanceGetNames, {Obj(o)});
        std::vector<std::string> out;
        for (int32_t k = 0; k < r.pRefArray->length; ++k) out.push_back(RefCountedString_Text(r.pRefArray->items[k].pRefString));
        RValue_FreeIfCounted(&r);
        return out;
    }

    QXObjectBase* global = nullptr;
};

TEST_F(VariableBuiltins, SetGetExistsAndRemoveOnAStruct) {
    QXObjectBase* s = NewStruct();
    Call(F_VariableInstanceSet, {Obj(s), Str("hp"), Num(5)});
    RValue got = Call(F_VariableInstanceGet, {Obj(s), Str("hp")});
    EXPECT_EQ(RValue_Kind(&got), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(got.val, 5);
    EXPECT_EQ(Number(F_VariableInstanceExists, {Obj(s), Str("hp")}), 1);
    EXPECT_EQ(Number(F_VariableInstanceExists, {Obj(s), Str("never_named")}), 0);
    const double hash = Number(F_VariableGetHash, {Str("hp")});
    EXPECT_GE(hash, 100000);
    EXPECT_EQ(Number(F_StructGetFromHash, {Obj(s), Num(hash)}), 5);
    Call(F_StructSetFromHash, {Obj(s), Num(hash), Num(6)});
    EXPECT_EQ(Number(F_StructGetFromHash, {Obj(s), Num(hash)}), 6);
    EXPECT_EQ(Number(F_StructExistsFromHash, {Obj(s), Num(-1)}), 0);
    // Reads follow the prototype chain; removal only touches own members.
    QXObjectBase* child = NewStruct();
    child->prototype = s;
    EXPECT_EQ(Number(F_VariableInstanceGet, {Obj(child), Str("hp")}), 6);
    Call(F_VariableStructRemove, {Obj(child), Str("hp")});
    EXPECT_EQ(Number(F_VariableInstanceExists, {Obj(child), Str("hp")}), 1);
    Call(F_VariableStructRemove, {Obj(s), Str("hp")});
    EXPECT_EQ(Number(F_VariableInstanceExists, {Obj(s), Str("hp")}), 0);
    RValue gone = Call(F_VariableInstanceGet, {Obj(s), Str("hp")});
    EXPECT_EQ(RValue_Kind(&gone), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Number(F_VariableGetHash, {Str("@@Dispose@@")}), -1);
    // pre answers the new value, post the old one.
    EXPECT_EQ(Number(F_VariableStructSetPre, {Obj(s), Str("n"), Num(1)}), 1);
    EXPECT_EQ(Number(F_VariableStructSetPost, {Obj(s), Str("n"), Num(2)}), 1);
    EXPECT_EQ(Number(F_VariableInstanceGet, {Obj(s), Str("n")}), 2);
}

TEST_F(VariableBuiltins, NameChecksOfTheSetters) {
    QXObjectBase* s = NewStruct();
    Errors errors;
    RValue r = Call(F_VariableInstanceSet, {Obj(s), Str(""), Num(1)});
    EXPECT_EQ(errors.Last(), "variable_struct_set: illegal to use empty names");
    r = Call(F_VariableStructSetPre, {Obj(s), Str(""), Num(1)});
    EXPECT_EQ(errors.Last(), "illegal to use empty names");
    r = Call(F_VariableInstanceSet, {Obj(s), Str("@@x"), Num(1)});
    EXPECT_EQ(errors.Last(), "illegal to use internal names (names that start with @@)");
    EXPECT_EQ(Number(F_VariableInstanceNamesCount, {Obj(s)}), 0);
}

TEST_F(VariableBuiltins, NamesAndCountsFollowTheBuckets) {
    QXObjectBase* s = NewStruct();
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) Call(F_VariableInstanceSet, {Obj(s), Str(n), Num(1)});
    // The order is the member table's, whatever order the names came in.
    std::vector<std::string> expected;
    for (const VariableMapEntry& e : *s->members) expected.push_back(Variable_GetName(e.key));
    EXPECT_EQ(Names(s), expected);
    EXPECT_EQ(Number(F_VariableInstanceNamesCount, {Obj(s)}), 7);
    // The statics marker is hidden from the names, not from the count.
    RValue one = Num(1);
    s->GetOrCreateVariableDirect(99999)[0] = one;
    Variable_RegisterName("@@statics@@", 99999);
    EXPECT_EQ(Names(s).size(), 7u);
    EXPECT_EQ(Number(F_VariableInstanceNamesCount, {Obj(s)}), 8);
    EXPECT_EQ(Number(F_VariableInstanceNamesCount, {Num(-4)}), -1);
    RValue none = Call(F_VariableInstanceGetNames, {Num(-4)});
    EXPECT_EQ(none.pRefArray->length, 0);
}

TEST_F(VariableBuiltins, Globals) {
    Call(F_VariableGlobalSet, {Str("lives_left"), Num(3)});
    EXPECT_EQ(Number(F_VariableGlobalExists, {Str("lives_left")}), 1);
    EXPECT_EQ(Number(F_VariableGlobalGet, {Str("lives_left")}), 3);
    g_Score = 42;
    EXPECT_EQ(Number(F_VariableGlobalGet, {Str("score")}), 42);
    Call(F_VariableGlobalSet, {Str("score"), Num(7)});
    EXPECT_EQ(g_Score, 7);
    RValue x = Call(F_VariableGlobalGet, {Str("x")});
    EXPECT_EQ(RValue_Kind(&x), uint32_t(VALUE_UNDEFINED));
    Call(F_VariableGlobalSet, {Str("x"), Num(9)});
    EXPECT_EQ(g_X, 0);
    EXPECT_EQ(Number(F_VariableGlobalExists, {Str("no_such_global")}), 0);
}

// Compiled code passes one string record as a name again and again: each
// call answers for what the name means now (a name added or mapped again
// since, a builtin row added since, other text at the same address), not for
// what it meant at the first call.
TEST_F(VariableBuiltins, OneNameRecordPassedAgainAnswersForItsTextNow) {
    QXObjectBase* s = NewStruct();
    Call(F_VariableInstanceSet, {Obj(s), Str("hp"), Num(5)});
    Call(F_VariableInstanceSet, {Obj(s), Str("mp"), Num(7)});
    RValue name = Str("zz");
    char* text = const_cast<char*>(RefCountedString_Text(name.pRefString));
    // Each call gets its own copy of the one record, as compiled code passes it.
    auto get = [&](QXObjectBase* o) {
        RValue copy;
        RValue_CopyInit(&copy, &name);
        return Call(F_VariableInstanceGet, {Obj(o), copy});
    };
    RValue r = get(s);
    EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED)) << "no such name yet";
    Call(F_VariableInstanceSet, {Obj(s), Str("zz"), Num(3)});
    r = get(s);
    EXPECT_EQ(r.val, 3) << "the name was added since";
    Variable_FindOrAddSlot("an_unrelated_name");
    EXPECT_EQ(get(s).val, 3);
    Variable_RegisterName("zz", Variable_FindSlot("mp"));
    EXPECT_EQ(get(s).val, 7) << "the name was mapped again";
    Variable_RegisterName("zz", Variable_FindSlot("hp"));
    EXPECT_EQ(get(s).val, 5);
    std::memcpy(text, "hp", 3);
    EXPECT_EQ(get(s).val, 5) << "other text at the same address";
    std::memcpy(text, "mp", 3);
    EXPECT_EQ(get(s).val, 7);

    // Globals: a name that was no builtin row becomes one.
    std::memcpy(text, "lv", 3);
    auto global = [&](Fn fn) {
        RValue copy;
        RValue_CopyInit(&copy, &name);
        return Call(fn, {copy});
    };
    EXPECT_EQ(global(F_VariableGlobalExists).val, 0);
    r = global(F_VariableGlobalGet);
    EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED));
    Variable_BuiltIn_Add("lv", GetScore, SetScore, 0);
    g_Score = 11;
    EXPECT_EQ(global(F_VariableGlobalExists).val, 1);
    EXPECT_EQ(global(F_VariableGlobalGet).val, 11);
    RValue_FreeIfCounted(&name);
}

// Many names whose texts lie close together, read over and over in changing
// orders as compiled code passes them: every read answers for the text it
// passes, also after the texts at those addresses are replaced by other
// names (freed text reused) and by names not yet known.
TEST_F(VariableBuiltins, NamesCloseTogetherEachAnswerForTheirOwnText) {
    QXObjectBase* s = NewStruct();
    constexpr int kNames = 3000;
    constexpr size_t kStride = 16;
    std::vector<char> texts(kNames * kStride);
    auto at = [&](int i) { return texts.data() + size_t(i) * kStride; };
    auto write = [&](int i, const std::string& name) { std::memcpy(at(i), name.c_str(), name.size() + 1); };
    for (int i = 0; i < kNames; ++i) {
        write(i, "n" + std::to_string(i));
        Call(F_VariableInstanceSet, {Obj(s), Str(at(i)), Num(i)});
    }
    // A read by the text at place i, through a record over that text.
    auto read = [&](int i) {
        RValue name;
        name.flags = 0;
        RValue_SetConstString(&name, at(i));
        return Call(F_VariableInstanceGet, {Obj(s), name});
    };
    const int orders[][2] = {{0, 1}, {kNames - 1, -1}, {0, 7}, {3, 2}, {1, 2}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [first, step] : orders) {
            for (int k = 0, i = first; k < kNames; ++k, i = ((i + step) % kNames + kNames) % kNames) {
                RValue r = read(i);
                ASSERT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << "name n" << i;
                ASSERT_EQ(r.val, i) << "name n" << i << " in pass " << pass;
            }
        }
    }
    // A few places read again (so their answers are remembered), then their
    // texts move: each place now holds the name of another place, and every
    // tenth a name the struct does not have.
    constexpr int kMoved = 300;
    for (int i = 0; i < kMoved; ++i) ASSERT_EQ(read(i).val, i);
    for (int i = 0; i < kMoved; ++i) write(i, i % 10 == 0 ? "m" + std::to_string(i) : "n" + std::to_string((i * 7 + 3) % kNames));
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kMoved; ++i) {
            RValue r = read(i);
            if (i % 10 == 0) {
                ASSERT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED)) << "name m" << i;
            } else {
                ASSERT_EQ(r.val, (i * 7 + 3) % kNames) << "place " << i;
            }
        }
    }
    // A name that was not there is added: its read answers at once.
    Call(F_VariableInstanceSet, {Obj(s), Str("m10"), Num(-10)});
    EXPECT_EQ(read(10).val, -10);
}

// Reads by a remembered name answer what the member holds now, whichever
// struct the read meets: after writes (also of other kinds), a removal, a
// member found on the prototype and then shadowed, and between two structs.
TEST_F(VariableBuiltins, ReadsByOneNameFollowTheMemberTheyMeet) {
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    QXObjectBase* base = NewStruct();
    RValue name = Str("hp");
    auto get = [&](QXObjectBase* o) {
        RValue copy;
        RValue_CopyInit(&copy, &name);
        RValue r = Call(F_VariableInstanceGet, {Obj(o), copy});
        std::string text = RValue_Kind(&r) == VALUE_STRING ? RefCountedString_Text(r.pRefString)
                           : RValue_Kind(&r) == VALUE_NUMBER ? std::to_string(int(r.val))
                                                              : "undefined";
        RValue_FreeIfCounted(&r);
        return text;
    };
    auto set = [&](QXObjectBase* o, RValue v) { Call(F_VariableInstanceSet, {Obj(o), Str("hp"), v}); };
    auto remove = [&](QXObjectBase* o) { Call(F_VariableStructRemove, {Obj(o), Str("hp")}); };
    const struct {
        const char* step;
        std::function<void()> change;
        QXObjectBase* read;
        const char* value;
    } steps[] = {
        {"a new member", [&] { set(a, Num(5)); }, a, "5"},
        {"read again", [] {}, a, "5"},
        {"a write", [&] { set(a, Num(6)); }, a, "6"},
        {"a write of another kind", [&] { set(a, Str("full")); }, a, "full"},
        {"another struct without it", [] {}, b, "undefined"},
        {"another struct with it", [&] { set(b, Num(1)); }, b, "1"},
        {"back to the first", [] {}, a, "full"},
        {"a removal", [&] { remove(a); }, a, "undefined"},
        {"found on the prototype", [&] { a->prototype = base; set(base, Num(9)); }, a, "9"},
        {"the prototype's member changes", [&] { set(base, Num(10)); }, a, "10"},
        {"shadowed by an own member", [&] { set(a, Num(2)); }, a, "2"},
        {"the own member removed again", [&] { remove(a); }, a, "10"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change();
        EXPECT_EQ(get(s.read), s.value);
    }
    RValue_FreeIfCounted(&name);
}

TEST_F(VariableBuiltins, InstancesReadBuiltinsThroughTheirGetters) {
    auto* inst = new CInstance(0, 0, 0, -1, false);
    g_X = 12;
    EXPECT_EQ(Number(F_VariableInstanceGet, {Obj(inst), Str("x")}), 12);
    Call(F_VariableInstanceSet, {Obj(inst), Str("x"), Num(4)});
    EXPECT_EQ(g_X, 4);
    Call(F_VariableInstanceSet, {Obj(inst), Str("speed_bonus"), Num(2)});
    EXPECT_EQ(Number(F_VariableInstanceExists, {Obj(inst), Str("speed_bonus")}), 1);
    // -1 is the caller's self.
    RValue r = Call(F_VariableInstanceGet, {Num(-1), Str("speed_bonus")}, inst);
    EXPECT_EQ(r.val, 2);
}

// One name record read by name from targets of different kinds in turn (as
// a script's helper passes its constant to whatever it is given): each read
// answers the target's own member, a builtin row's getter on an instance and
// an ordinary member of the same name on a struct, whatever the last read
// through that record met.
TEST_F(VariableBuiltins, OneNameRecordOnTargetsOfDifferentKinds) {
    auto* inst = new CInstance(0, 0, 0, -1, false);
    QXObjectBase* s = NewStruct();
    QXObjectBase* t = NewStruct();
    Call(F_VariableInstanceSet, {Obj(s), Str("x"), Num(30)});
    Call(F_VariableInstanceSet, {Obj(inst), Str("bonus"), Num(2)});
    Call(F_VariableInstanceSet, {Obj(s), Str("bonus"), Num(20)});
    RValue x = Str("x");
    RValue bonus = Str("bonus");
    auto get = [&](QXObjectBase* o, const RValue& name) {
        RValue copy;
        RValue_CopyInit(&copy, &name);
        RValue r = Call(F_VariableInstanceGet, {Obj(o), copy});
        const double d = RValue_Kind(&r) == VALUE_NUMBER ? r.val : -1;
        RValue_FreeIfCounted(&r);
        return d;
    };
    const struct {
        QXObjectBase* target;
        const RValue& name;
        double value;
    } reads[] = {
        {inst, x, 12}, {s, x, 30}, {inst, x, 12}, {t, x, -1}, {s, x, 30},
        {inst, bonus, 2}, {s, bonus, 20}, {t, bonus, -1}, {inst, bonus, 2},
    };
    g_X = 12;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& r : reads) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", value " << r.value);
            EXPECT_EQ(get(r.target, r.name), r.value);
        }
    }
    RValue_FreeIfCounted(&x);
    RValue_FreeIfCounted(&bonus);
}

// What struct_foreach's callback saw; it adds a member the first time.
std::vector<std::string> g_Seen;
QXObjectBase* g_Grow = nullptr;

RValue& SeeMember(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    if (argc == 2) g_Seen.push_back(RefCountedString_Text(args[0]->pRefString));
    if (g_Grow != nullptr) {
        RValue n = Num(0);
        QXObjectBase* target = g_Grow;
        g_Grow = nullptr;
        for (int k = 0; k < 20; ++k) Variable_SetOnObject(target, Variable_FindOrAddSlot(("more" + std::to_string(k)).c_str()), kArrayIndexWhole, &n);
    }
    return result;
}

TEST_F(VariableBuiltins, ForeachVisitsMembersAndSurvivesGrowth) {
    QXObjectBase* s = NewStruct();
    Call(F_VariableInstanceSet, {Obj(s), Str("a"), Num(1)});
    Call(F_VariableInstanceSet, {Obj(s), Str("b"), Num(2)});
    g_Seen.clear();
    RValue m{};
    RValue_NewMethod(&m, SeeMember, nullptr);
    RValue r = Call(F_StructForeach, {Obj(s), m});
    std::vector<std::string> sorted = g_Seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b"}));
    // Members added by the callback: the walk reads the grown map and ends.
    g_Seen.clear();
    g_Grow = s;
    RValue m2{};
    RValue_NewMethod(&m2, SeeMember, nullptr);
    r = Call(F_StructForeach, {Obj(s), m2});
    // A rehash may move a member past the walk's position and show it twice,
    // but the walk visits each bucket once, so it ends.
    EXPECT_GE(g_Seen.size(), 2u);
    EXPECT_LE(g_Seen.size(), 44u);
    Errors errors;
    r = Call(F_StructForeach, {Num(1), Num(2)});
    EXPECT_EQ(errors.Last(), "struct_foreach :: argument 0 should be of type struct");
}

TEST_F(VariableBuiltins, StaticGetAndSet) {
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    Call(F_StaticSet, {Obj(b), Obj(a)});
    EXPECT_EQ(b->prototype, a);
    RValue got = Call(F_StaticGet, {Obj(b)});
    EXPECT_EQ(got.pObj, a);
    Errors errors;
    Call(F_StaticSet, {Obj(a), Obj(b)});
    EXPECT_EQ(errors.Last(), "static_set :: infinite loop detected, unable to set");
    EXPECT_EQ(a->prototype, nullptr);
}

// The value of member name of the struct held by v.
const RValue* Member(const RValue& v, const char* name) {
    return v.pObj->FindVariableBySlot(Variable_FindSlot(name));
}

TEST_F(VariableBuiltins, CloneKeepsSharingAndCycles) {
    // s = { self: s, list: [t, t], n: 5 }, t = { v: "x" }
    QXObjectBase* s = NewStruct();
    QXObjectBase* t = NewStruct();
    Call(F_VariableInstanceSet, {Obj(t), Str("v"), Str("x")});
    Call(F_VariableInstanceSet, {Obj(s), Str("self"), Obj(s)});
    RValue list{};
    list.pRefArray = Array_Create();
    list.kind = VALUE_ARRAY;
    RValue tv = Obj(t);
    Array_SetElement(&list, &tv, nullptr, 0);
    Array_SetElement(&list, &tv, nullptr, 1);
    Call(F_VariableInstanceSet, {Obj(s), Str("list"), list});
    Call(F_VariableInstanceSet, {Obj(s), Str("n"), Num(5)});

    RValue clone = Call(F_VariableClone, {Obj(s)});
    ASSERT_EQ(RValue_Kind(&clone), uint32_t(VALUE_OBJECT));
    EXPECT_NE(clone.pObj, s);
    EXPECT_EQ(Member(clone, "self")->pObj, clone.pObj);
    const RValue* items = Member(clone, "list")->pRefArray->items;
    EXPECT_NE(items[0].pObj, t);
    EXPECT_EQ(items[0].pObj, items[1].pObj);
    EXPECT_EQ(Member(clone, "n")->val, 5);
    EXPECT_EQ(Member(clone, "list")->pRefArray == list.pRefArray, false);

    // Depth 0: the top struct is new, its members are shared.
    RValue shallow = Call(F_VariableClone, {Obj(s), Num(0)});
    EXPECT_NE(shallow.pObj, s);
    EXPECT_EQ(Member(shallow, "list")->pRefArray, s->FindVariableBySlot(Variable_FindSlot("list"))->pRefArray);
    RValue_FreeIfCounted(&shallow);
    RValue_FreeIfCounted(&clone);
}

TEST_F(VariableBuiltins, CloneRebindsMethodsAndRefusesStatics) {
    QXObjectBase* s = NewStruct();
    RValue m{};
    RValue_NewMethod(&m, SeeMember, s);
    Call(F_VariableInstanceSet, {Obj(s), Str("act"), m});
    QXObjectBase* outside = NewStruct();
    RValue o{};
    RValue_NewMethod(&o, SeeMember, outside);
    Call(F_VariableInstanceSet, {Obj(s), Str("other_act"), o});
    RValue clone = Call(F_VariableClone, {Obj(s)});
    const auto* act = static_cast<const CScriptRef*>(Member(clone, "act")->pObj);
    EXPECT_EQ(act->boundSelf.pObj, clone.pObj);
    const auto* otherAct = static_cast<const CScriptRef*>(Member(clone, "other_act")->pObj);
    EXPECT_EQ(otherAct->boundSelf.pObj, outside);
    RValue_FreeIfCounted(&clone);

    Errors errors;
    RValue unset = Call(F_VariableClone, {kUnset});
    EXPECT_EQ(RValue_Kind(&unset), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(errors.Last(), "variable_clone :: argument is unset");
    QXObjectBase* statics = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
    RValue st = Call(F_VariableClone, {Obj(statics)});
    EXPECT_EQ(errors.Last(), "variable_clone(): Unable to clone a static structure");
    RValue_FreeIfCounted(&st);
    // An instance is shared, not copied.
    auto* inst = new CInstance(0, 0, 0, -1, false);
    RValue same = Call(F_VariableClone, {Obj(inst)});
    EXPECT_EQ(same.pObj, inst);
}

TEST_F(VariableBuiltins, CloneOfDeepDataUsesNoNativeRecursion) {
    // A chain of 200000 nested arrays, cloned with a huge depth budget.
    RValue top{};
    top.pRefArray = Array_Create();
    top.kind = VALUE_ARRAY;
    RValue current = top;
    for (int k = 0; k < 200000; ++k) {
        RValue next{};
        next.pRefArray = Array_Create();
        next.kind = VALUE_ARRAY;
        Array_SetElement(&current, &next, nullptr, 0);
        RValue_FreeIfCounted(&next);
        current = current.pRefArray->items[0];
    }
    RValue clone = Call(F_VariableClone, {top, Num(1e9)});
    int levels = 0;
    for (const RValue* v = &clone; RValue_Kind(v) == VALUE_ARRAY && v->pRefArray->length > 0; v = &v->pRefArray->items[0]) ++levels;
    EXPECT_EQ(levels, 200000);
    RValue_FreeIfCounted(&clone);
}

TEST_F(VariableBuiltins, CloneMembersIntoAnInstance) {
    QXObjectBase* s = NewStruct();
    Call(F_VariableInstanceSet, {Obj(s), Str("items"), TextArrayValue()});
    auto* inst = new CInstance(0, 0, 0, -1, false);
    Variable_CloneMembersInto(inst, s, 128, nullptr);
    const RValue* copied = inst->FindVariableBySlot(Variable_FindSlot("items"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->pRefArray, s->FindVariableBySlot(Variable_FindSlot("items"))->pRefArray);
    EXPECT_EQ(copied->pRefArray->length, 1);
}

}  // namespace variable_builtins_test
