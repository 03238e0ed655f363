// Builtin calls the way compiled scripts make them: the kit's call from the
// call site (arguments made in place or borrowed from locals), the runner's
// Function_CallBuiltin with an array of argument pointers, and the builtin
// reading its arguments through the number readers.
#include <benchmark/benchmark.h>

#include <string>

#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Script/CompiledGame.h"

namespace {

void Clamp3(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double value = Arg_GetReal(argc, args, 0);
    const double low = Arg_GetReal(argc, args, 1);
    const double high = Arg_GetReal(argc, args, 2);
    RValue_FromReal(&result, value < low ? low : value > high ? high : value);
}

// Four float arguments, as draw_vertex_colour reads its own.
void Vertex4(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const float x = Arg_GetFloat(argc, args, 0);
    const float y = Arg_GetFloat(argc, args, 1);
    const int32_t colour = Arg_GetInt32(argc, args, 2);
    const float alpha = Arg_GetFloat(argc, args, 3);
    RValue_FromReal(&result, double(x) + double(y) + double(colour) + double(alpha));
}

void Unused(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// A table of realistic size, the called rows in the middle.
class BenchTable {
public:
    BenchTable() {
        Function_FreeTable();
        static std::string names[2900];
        for (int k = 0; k < 2900; ++k) {
            names[k] = "bench_builtin_" + std::to_string(k);
            BuiltinScriptFn fn = k == 1450 ? Clamp3 : k == 1451 ? Vertex4 : Unused;
            Function_Add(names[k].c_str(), fn, k == 1450 ? 3 : k == 1451 ? 4 : -1, 0);
        }
    }
    ~BenchTable() { Function_FreeTable(); }
};

void BM_BuiltinCallByIndex(benchmark::State& state) {
    BenchTable table;
    RValue value, low, high, result{};
    RValue_FromReal(&value, 7.5);
    RValue_FromReal(&low, 0.0);
    RValue_FromReal(&high, 5.0);
    RValue* args[3] = {&value, &low, &high};
    for (auto _ : state) {
        benchmark::DoNotOptimize(&Function_CallBuiltin(nullptr, nullptr, result, 3, 1450, args));
        benchmark::ClobberMemory();
    }
    if (result.val != 5.0) state.SkipWithError("wrong result");
}
BENCHMARK(BM_BuiltinCallByIndex);

// min-like call with borrowed locals: VNL_CALL(clamp, v, lo, hi).
void BM_BuiltinCallKitLocals(benchmark::State& state) {
    BenchTable table;
    const QXCFunctionRef clamp{"bench_builtin_1450", 1450};
    vnl::Local value = 7.5, low = 0.0, high = 5.0;
    double sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        const vnl::Local r = vnl::CallBuiltin(nullptr, nullptr, clamp, value, low, high);
        sum += r.val;
    }
    if (sum != 5.0 * double(state.iterations())) state.SkipWithError("wrong result");
}
BENCHMARK(BM_BuiltinCallKitLocals);

// A vertex-like call with numbers made in place: VNL_CALL(vertex, x, y, c, a).
void BM_BuiltinCallKitNumbers(benchmark::State& state) {
    BenchTable table;
    const QXCFunctionRef vertex{"bench_builtin_1451", 1451};
    double x = 1.0, sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        const vnl::Local r = vnl::CallBuiltin(nullptr, nullptr, vertex, x, 2.0, 3.0, 0.5);
        sum += r.val;
    }
    if (sum != 6.5 * double(state.iterations())) state.SkipWithError("wrong result");
}
BENCHMARK(BM_BuiltinCallKitNumbers);

// buffer_peek(buffer, offset, buffer_u8) by the kit, as a script reading a
// picture's bytes back makes it: the registered builtin on a fixed buffer of
// 4 KB holding its offsets' low bytes, read in turn.
void BM_BuiltinCallBufferPeek(benchmark::State& state) {
    Function_FreeTable();
    Builtins_RegisterBuffers();
    QXCFunctionRef create{"buffer_create", -1}, poke{"buffer_poke", -1}, peek{"buffer_peek", -1};
    for (QXCFunctionRef* f : {&create, &poke, &peek}) Function_Find(f->name, &f->index);
    const vnl::Local buffer = vnl::CallBuiltin(nullptr, nullptr, create, 4096, 0, 1);
    for (int i = 0; i < 4096; ++i) vnl::CallBuiltin(nullptr, nullptr, poke, buffer, i, 1, i & 255);
    int offset = 0;
    double sum = 0, expected = 0;
    for (auto _ : state) {
        sum += vnl::Real(vnl::CallBuiltin(nullptr, nullptr, peek, buffer, offset, 1));
        expected += offset & 255;
        offset = (offset + 1) & 4095;
    }
    if (sum != expected) state.SkipWithError("wrong result");
    Buffer_DeleteAll();
    Function_FreeTable();
}
BENCHMARK(BM_BuiltinCallBufferPeek);

}  // namespace
