// Calling registered builtins by name with owned argument values, and making
// and reading arrays, for the array and maths builtin tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Math.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "support/Values.h"

// A new array value holding the given values (which it takes over).
inline RValue Arr(std::initializer_list<RValue> values) {
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    int32_t i = 0;
    for (const RValue& v : values) {
        Array_SetElement(&a, &v, nullptr, i++);
        RValue copy = v;
        RValue_FreeIfCounted(&copy);
    }
    return a;
}

inline RValue NumArr(std::initializer_list<double> values) {
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    int32_t i = 0;
    for (double d : values) {
        RValue v = Num(d);
        Array_SetElement(&a, &v, nullptr, i++);
    }
    return a;
}

// The elements of an array value read as numbers (NaN for other kinds).
inline std::vector<double> Nums(const RValue& a) {
    std::vector<double> out;
    if (RValue_Kind(&a) != VALUE_ARRAY || a.pRefArray == nullptr) return out;
    for (int32_t i = 0; i < a.pRefArray->length; ++i) {
        const RValue* e = &a.pRefArray->items[i];
        out.push_back(RValue_Kind(e) == VALUE_NUMBER ? e->val : kNaN);
    }
    return out;
}

// The fixture: a fresh object table, the maths group registered, errors
// shown rather than thrown (unless a test turns throwing on).
class BuiltinTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 0;
        g_WarningsAreErrors = 0;
        Function_FreeTable();
        Builtins_RegisterMath();
        self = NewStruct();
        other = NewStruct();
    }
    void TearDown() override {
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        g_ScriptsLoaded = false;
        g_WarningsAreErrors = 0;
        g_CurrentBuiltin = nullptr;
        g_ArrayOwnerStamp = 0;
        Function_FreeTable();
        ObjectTest::TearDown();
    }

public:
    // Calls the builtin registered under name; the arguments are released
    // after the call, the result is kept until the test ends.
    RValue& Call(const char* name, std::initializer_list<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue> values(args);
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        held.push_back(Undefined());
        RValue& result = held.back();
        Function_CallBuiltin(ScriptCall_Instance(self), ScriptCall_Instance(other), result,
                             static_cast<int32_t>(values.size()), row, pointers.data());
        for (RValue& v : values) RValue_FreeIfCounted(&v);
        return result;
    }

protected:
    // A value kept until the test ends (a copy that takes its own reference).
    RValue Keep(const RValue& v) {
        held.push_back(Undefined());
        RValue_CopyInit(&held.back(), &v);
        return v;
    }

    QXObjectBase* self = nullptr;
    QXObjectBase* other = nullptr;
    std::deque<RValue> held;
};
