// The builtins that call a script function per element: visit order and
// indices, the fixed number of visits, results, presets, a function that
// raises and bound methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Exception.h"
#include "runner/Function/Function_Array.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

// One call of the script function. An argument that is not a number is stored as -99, so the whole
// list can be compared as plain doubles.
struct Visit {
    std::vector<double> args;
    QXObjectBase* self;
    QXObjectBase* other;
};
// Appended to by each WalkFunction call. Globals outlast a test, so SetUp empties it, and a test
// clears it between builtins when it checks the visits of one alone.
std::vector<Visit> g_visits;
int g_walkMode = 0;  // 0 even test, 1 sum of (acc, e), 2 raise at the second call, 3 shorten the array
// Must be set to the walked array before a walk in mode 3, because that mode uses its pRefArray
// without a check.
RValue g_walkTarget;

// Stands in for the script function. It records the visit before acting on the mode, so even a
// call that raises is counted.
void WalkFunction(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Visit v{{}, ScriptCall_Object(self), ScriptCall_Object(other)};
    for (int32_t i = 0; i < argc; ++i) v.args.push_back(RValue_Kind(&args[i]) == VALUE_NUMBER ? args[i].val : -99);
    g_visits.push_back(v);
    const double first = argc > 0 ? v.args[0] : 0;
    switch (g_walkMode) {
        case 0: RValue_SetBool(&result, int64_t(first) % 2 == 0); break;
        // Reads two arguments unchecked, so mode 1 suits only builtins that pass at least two;
        // array_create_ext passes just the index and is run in mode 0.
        case 1: RValue_SetReal(&result, v.args[0] + v.args[1]); break;
        case 2:
            if (g_visits.size() == 2) Error_Raise("walk failed");
            RValue_SetReal(&result, first * 10);
            break;
        case 3:
            Array_SetLength(g_walkTarget.pRefArray, 1);
            RValue_SetReal(&result, first);
            break;
    }
}

class ArrayWalkTest : public BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        g_visits.clear();
        g_walkMode = 0;
    }
    // Wraps WalkFunction in a method value. Without boundTo, boundSelf is left as constructed and
    // the function runs on the caller's own self and other.
    RValue Function(QXObjectBase* boundTo = nullptr) {
        auto* m = new CScriptRef(0, kDefaultMemberKindUnset);
        m->builtinFunction = WalkFunction;
        if (boundTo != nullptr) RValue_FromObject(&m->boundSelf, boundTo);
        return Obj(m);
    }
    std::vector<std::vector<double>> Seen() const {
        std::vector<std::vector<double>> out;
        for (const Visit& v : g_visits) out.push_back(v.args);
        return out;
    }
};

using Calls = std::vector<std::vector<double>>;

TEST_F(ArrayWalkTest, TestsVisitTheRangeInOrderAndStopAtTheDecidingElement) {
    struct Case {
        const char* name;
        std::vector<double> array;
        std::vector<double> range;  // offset, length when given
        double want;
        Calls calls;
    };
    // Calls are listed as {element, index}. A negative length walks downwards from the offset: {2,
    // -3} over {2, 4, 6} visits indices 2, 1, 0. The walk ends once the answer is known, so
    // array_all over {2, 4, 5, 6} never reaches 6.
    const std::vector<Case> cases = {
        {"array_all", {}, {}, 1, {}},
        {"array_any", {}, {}, 0, {}},
        {"array_find_index", {}, {}, -1, {}},
        {"array_all", {2, 4, 5, 6}, {}, 0, {{2, 0}, {4, 1}, {5, 2}}},
        {"array_all", {1, 2, 3}, {0, -1}, 0, {{1, 0}}},
        {"array_all", {2, 4, 6}, {2, -3}, 1, {{6, 2}, {4, 1}, {2, 0}}},
        {"array_any", {1, 3, 4, 6}, {}, 1, {{1, 0}, {3, 1}, {4, 2}}},
        {"array_find_index", {1, 3, 4, 6}, {3, -4}, 3, {{6, 3}}},
        {"array_find_index", {1, 3}, {}, -1, {{1, 0}, {3, 1}}},
    };
    for (const Case& c : cases) {
        g_visits.clear();
        RValue a = NumArr({});
        for (size_t i = 0; i < c.array.size(); ++i) {
            RValue v = Num(c.array[i]);
            Array_SetElement(&a, &v, nullptr, int32_t(i));
        }
        RValue r = c.range.empty() ? Call(c.name, {a, Function()})
                                   : Call(c.name, {a, Function(), Num(c.range[0]), Num(c.range[1])});
        EXPECT_EQ(r.val, c.want) << c.name;
        EXPECT_EQ(Seen(), c.calls) << c.name;
    }
}

TEST_F(ArrayWalkTest, SelectionAndTransformation) {
    EXPECT_EQ(Nums(Call("array_filter", {NumArr({1, 2, 3, 4}), Function()})), (std::vector<double>{2, 4}));
    EXPECT_EQ(Nums(Call("array_copy_while", {NumArr({2, 4, 5, 6}), Function()})), (std::vector<double>{2, 4}));
    RValue a = NumArr({1, 2, 3, 4});
    EXPECT_EQ(Call("array_filter_ext", {a, Function()}).val, 2);
    // The matches 2 and 4 are moved to the front in place and the length stays 4, so the old 3 and
    // 4 remain behind the returned count of 2.
    EXPECT_EQ(Nums(a), (std::vector<double>{2, 4, 3, 4}));

    g_walkMode = 1;
    g_visits.clear();
    // Results follow visit order, not index order: index 2 gives 3 + 2 = 5, then index 1 gives 2 +
    // 1 = 3.
    EXPECT_EQ(Nums(Call("array_map", {NumArr({1, 2, 3}), Function(), Num(2), Num(-2)})), (std::vector<double>{5, 3}));
    EXPECT_EQ(Seen(), (Calls{{3, 2}, {2, 1}}));
    RValue b = NumArr({1, 2, 3});
    EXPECT_EQ(Call("array_map_ext", {b, Function(), Num(1)}).val, 2);
    // Offset 1 leaves index 0 alone; the others become 2 + 1 = 3 and 3 + 2 = 5, and the result
    // counts those two.
    EXPECT_EQ(Nums(b), (std::vector<double>{1, 3, 5}));

    g_visits.clear();
    // With no initial value the first element becomes the accumulator and visits start at index 1:
    // 1 + 2 = 3, then 3 + 3 = 6. The arguments are accumulator, element, index.
    EXPECT_EQ(Call("array_reduce", {NumArr({1, 2, 3}), Function()}).val, 6);
    EXPECT_EQ(Seen(), (Calls{{1, 2, 1}, {3, 3, 2}}));
    g_visits.clear();
    EXPECT_EQ(Call("array_reduce", {NumArr({1, 2, 3}), Function(), Num(10)}).val, 16);
    EXPECT_EQ(Seen()[0], (std::vector<double>{10, 1, 0}));
    g_visits.clear();
    // An initial value makes an empty array valid: it comes back unchanged and the function is not
    // called.
    EXPECT_EQ(Call("array_reduce", {NumArr({}), Function(), Num(5)}).val, 5);
    EXPECT_TRUE(g_visits.empty());

    g_walkMode = 0;
    g_visits.clear();
    RValue made = Call("array_create_ext", {Num(3), Function()});
    EXPECT_EQ(Seen(), (Calls{{0}, {1}, {2}}));
    EXPECT_EQ(made.pRefArray->length, 3);
    EXPECT_EQ(made.pRefArray->items[0].kind, uint32_t(VALUE_BOOL));
    g_visits.clear();
    EXPECT_EQ(Call("array_create_ext", {Num(0), Function()}).pRefArray->length, 0);
    EXPECT_TRUE(g_visits.empty());
}

TEST_F(ArrayWalkTest, ErrorsWarningsAndPresets) {
    Errors errors;
    Call("array_reduce", {NumArr({}), Function()});
    EXPECT_EQ(errors.Last(), "array_reduce :: called with both empty array and no initial value");
    Call("array_map", {NumArr({1})});
    EXPECT_EQ(errors.Last(), "array_map : requires at least 2 arguments");
    // The rejected callback still leaves a result, the same true that array_all gives for an empty
    // array.
    RValue& all = Call("array_all", {NumArr({1}), Num(kNaN)});
    EXPECT_EQ(errors.Last(), "array_all :: argument 1 is neither a method or a function");
    EXPECT_EQ(all.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(all.val, 1);
    EXPECT_EQ(Call("array_filter", {Num(1), Function()}).pRefArray->length, 0);
    EXPECT_EQ(Call("array_filter_ext", {NumArr({1}), Undefined()}).val, 0);

    g_WarningsAreErrors = 1;
    Errors warnings;
    Call("array_foreach", {NumArr({1}), Function(), Num(3)});
    EXPECT_EQ(warnings.Last(), "array_for_each :: index is not within the array bounds.\n");
    // reduce writes its text to the debug console instead of warning.
    const int before = warnings.Count();
    EXPECT_EQ(RValue_Kind(&Call("array_reduce", {NumArr({1}), Function(), Num(0), Num(4)})), VALUE_UNDEFINED);
    EXPECT_EQ(warnings.Count(), before);
    // Nothing clears the visits within this test, so this covers every call above: none of them
    // reached the function.
    EXPECT_TRUE(g_visits.empty());
}

TEST_F(ArrayWalkTest, AFunctionThatRaisesLeavesTheWalkAndKeepsStoresMade) {
    g_walkMode = 2;
    // Set only around the walk that has to throw. A failed EXPECT_THROW does not leave the test,
    // so the reset below still runs.
    g_ScriptsLoaded = true;
    RValue a = NumArr({1, 2, 3});
    EXPECT_THROW(Call("array_map_ext", {a, Function()}), QXVNLException);
    g_ScriptsLoaded = false;
    EXPECT_EQ(g_visits.size(), 2u);
    // The first result, 1 * 10, was stored before the second call raised; elements 2 and 3 were
    // never written.
    EXPECT_EQ(Nums(a), (std::vector<double>{10, 2, 3}));
}

TEST_F(ArrayWalkTest, AShortenedArrayStillGetsTheFixedNumberOfVisits) {
    g_walkMode = 3;
    RValue a = NumArr({1, 2, 3});
    // Has to refer to the same array as the one walked, or the shrink would not affect the walk.
    g_walkTarget = a;
    Call("array_foreach", {a, Function()});
    // Visits past the new end read what the shrink left there: undefined.
    EXPECT_EQ(Seen(), (Calls{{1, 0}, {-99, 1}, {-99, 2}}));
}

TEST_F(ArrayWalkTest, BoundMethodsRunOnTheirObjectWithTheCallerAsOther) {
    QXObjectBase* bound = NewStruct();
    Call("array_foreach", {NumArr({1}), Function(bound)});
    ASSERT_EQ(g_visits.size(), 1u);
    EXPECT_EQ(g_visits[0].self, bound);
    // Binding shifts the objects by one: the bound struct becomes self and the caller's self
    // becomes other, while the caller's other is not passed.
    EXPECT_EQ(g_visits[0].other, self);
    g_visits.clear();
    Call("array_foreach", {NumArr({1}), Function()});
    EXPECT_EQ(g_visits[0].self, self);
    EXPECT_EQ(g_visits[0].other, other);
}

}  // namespace
