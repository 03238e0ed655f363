// Calling registered builtin rows by name from tests. Every result is kept
// (in a deque, so earlier results stay where they are) until Clear, which a
// fixture's tear-down calls; the arguments are released after each call.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"

class BuiltinCalls {
public:
    const RValue& Call(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        RValue& result = m_results.emplace_back();
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        if (fn != nullptr) fn(result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return result;
    }
    void Clear() {
        for (RValue& v : m_results) RValue_FreeIfCounted(&v);
        m_results.clear();
    }

private:
    std::deque<RValue> m_results;
};
