// The calls compiled scripts make on every statement that calls something: a
// builtin by row index, a method value bound to a struct, and one script
// calling another through the script table.
#include <benchmark/benchmark.h>

#include <string>

#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

namespace {

void Clamp3(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    const double value = args[0].val;
    const double low = args[1].val;
    const double high = args[2].val;
    RValue_FromReal(&result, value < low ? low : value > high ? high : value);
}

void Unused(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

RValue& AddTwo(CInstance*, CInstance*, RValue& result, int32_t, RValue** args) {
    RValue_FromReal(&result, args[0]->val + args[1]->val);
    return result;
}

void BM_FunctionCallBuiltin(benchmark::State& state) {
    Function_FreeTable();
    // A table of realistic size, the called row in the middle.
    static std::string names[2900];
    for (int k = 0; k < 2900; ++k) {
        names[k] = "bench_builtin_" + std::to_string(k);
        Function_Add(names[k].c_str(), k == 1450 ? Clamp3 : Unused, k == 1450 ? 3 : -1, 0);
    }
    RValue value, low, high, result;
    RValue_FromReal(&value, 7.5);
    RValue_FromReal(&low, 0.0);
    RValue_FromReal(&high, 5.0);
    RValue_FromReal(&result, 0.0);
    RValue* args[3] = {&value, &low, &high};
    for (auto _ : state) {
        benchmark::DoNotOptimize(&Function_CallBuiltin(nullptr, nullptr, result, 3, 1450, args));
        benchmark::ClobberMemory();
    }
    if (result.val != 5.0) state.SkipWithError("wrong result");
    Function_FreeTable();
}
BENCHMARK(BM_FunctionCallBuiltin);

void BM_MethodCallBound(benchmark::State& state) {
    Runner_MarkMainThread();  // the write barrier of the method's creation checks it
    QXObjectBase* self = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    RValue method;
    RValue_NewMethod(&method, AddTwo, self);
    RValue a, b, result;
    RValue_FromReal(&a, 2.0);
    RValue_FromReal(&b, 3.0);
    RValue_FromReal(&result, 0.0);
    RValue* args[2] = {&a, &b};
    CInstance* caller = ScriptCall_Instance(self);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&Method_Call(caller, nullptr, result, 2, &method, args));
        benchmark::ClobberMemory();
    }
    if (result.val != 5.0) state.SkipWithError("wrong result");
}
BENCHMARK(BM_MethodCallBound);

// Script 0 of a one-entry script table, called by its function index.
void BM_ScriptCallByIndex(benchmark::State& state) {
    static QXCScriptRow row("vnl_Script_add_two", AddTwo, nullptr);
    CScript script;
    script.compiledRow = &row;
    CScript* items[1] = {&script};
    CScript** savedItems = Script_Main_items;
    const int32_t savedNumber = Script_Main_number;
    Script_Main_items = items;
    Script_Main_number = 1;

    RValue args[2], result;
    RValue_FromReal(&args[0], 2.0);
    RValue_FromReal(&args[1], 3.0);
    RValue_FromReal(&result, 0.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Script_Call(kFunctionIndexScriptBase, nullptr, nullptr, 2, &result, args));
        benchmark::ClobberMemory();
    }
    if (result.val != 5.0) state.SkipWithError("wrong result");
    Script_Main_items = savedItems;
    Script_Main_number = savedNumber;
}
BENCHMARK(BM_ScriptCallByIndex);

}  // namespace
