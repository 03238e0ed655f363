// A builtin call by row index with three arguments, the way compiled scripts
// make one: the arguments copied into a contiguous array, the result reset to
// undefined, the row made current around the call, and the builtin reading
// its arguments through the number readers.
#include <benchmark/benchmark.h>

#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"

namespace {

void Clamp3(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double value = Arg_GetReal(argc, args, 0);
    const double low = Arg_GetReal(argc, args, 1);
    const double high = Arg_GetReal(argc, args, 2);
    RValue_FromReal(&result, value < low ? low : value > high ? high : value);
}

void Unused(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

RValue* CallByIndex(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                    RValue** args) {
    RValue copies[8];
    for (int32_t k = 0; k < argc; ++k) copies[k] = *args[k];
    RValue_FreeIfCounted(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    BuiltinFunctionEntry* saved = g_CurrentBuiltin;
    g_CurrentBuiltin = &g_BuiltinFunctions[index];
    g_CurrentBuiltin->function(*result, self, other, argc, copies);
    g_CurrentBuiltin = saved;
    return result;
}

void BM_BuiltinCallByIndex(benchmark::State& state) {
    Function_FreeTable();
    // A table of realistic size, the called row in the middle.
    static std::string names[2900];
    for (int k = 0; k < 2900; ++k) {
        names[k] = "builtin_" + std::to_string(k);
        Function_Add(names[k].c_str(), k == 1450 ? Clamp3 : Unused, k == 1450 ? 3 : -1, 0);
    }
    int32_t index;
    Function_Find("builtin_1450", &index);

    RValue value, low, high, result{};
    RValue_FromReal(&value, 7.5);
    RValue_FromReal(&low, 0.0);
    RValue_FromReal(&high, 5.0);
    RValue* args[3] = {&value, &low, &high};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallByIndex(nullptr, nullptr, &result, 3, index, args));
        benchmark::ClobberMemory();
    }
    if (result.val != 5.0) state.SkipWithError("wrong result");
    Function_FreeTable();
}
BENCHMARK(BM_BuiltinCallByIndex);

}  // namespace
