// A collision world with the collision, geometry and motion builtins
// registered, called by name the way a script's builtin call reaches them.
#pragma once

#include <vector>

#include "CollisionWorld.h"
#include "runner/Code/Array.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Function/Function_Game.h"

class BuiltinWorld : public CollisionWorld {
protected:
    void SetUp() override {
        CollisionWorld::SetUp();
        Function_FreeTable();
        Builtins_RegisterGame();
    }
    void TearDown() override {
        Function_FreeTable();
        CollisionWorld::TearDown();
    }
    static RValue Real(double d) {
        RValue v;
        RValue_FromReal(&v, d);
        return v;
    }
    static RValue Ref(uint32_t type, int32_t index) {
        RValue v;
        v.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
        v.flags = 0;
        v.kind = VALUE_REF;
        return v;
    }
    // An array value holding copies of items (released by Call).
    static RValue ArrayOf(std::vector<RValue> items) {
        RValue a{};
        a.pRefArray = Array_Create();
        a.kind = VALUE_ARRAY;
        for (size_t k = 0; k < items.size(); ++k) Array_SetElement(&a, &items[k], nullptr, int32_t(k));
        return a;
    }
    static RValue Undefined() {
        RValue v;
        RValue_InitUndefined(&v);
        return v;
    }
    // The builtin's answer; the caller releases what it holds (Release).
    RValue Call(const char* name, CInstance* self, CInstance* other, std::vector<RValue> args) {
        int32_t index = -1;
        RValue result;
        RValue_InitUndefined(&result);
        if (!Function_Find(name, &index)) {
            ADD_FAILURE() << name << " is not registered";
            return result;
        }
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        fn(result, self, other, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return result;
    }
    double CallReal(const char* name, CInstance* self, std::vector<RValue> args) {
        RValue r = Call(name, self, nullptr, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << name;
        const double d = RValue_Kind(&r) == VALUE_NUMBER ? r.val : -12345;
        RValue_FreeIfCounted(&r);
        return d;
    }
    // A reference answer as (type code, index).
    static std::pair<uint32_t, int32_t> RefOf(const RValue& v) {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        return {RValue_RefType(&v), RValue_RefIndex(&v)};
    }
};
