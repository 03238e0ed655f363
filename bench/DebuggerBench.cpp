// The debugger's interpreter side:
//  - BM_DebugGetSourceLineFirst: the line of the last position of a
//    100,000-line source with its line table built (the cache emptied each
//    time); BM_DebugGetSourceLineCached the same lookup once cached.
//  - BM_DisasmCode64KiB: listing 64 KiB of bytecode to a console that drops
//    the lines.
//  - BM_VMFib20Plain / BM_VMFib20Hooked: recursive fib(20) in the plain loop
//    and in the hooked loop an attached debugger selects (no breakpoints, no
//    step request): the price of the per-instruction checks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Debug/Disasm.h"
#include "runner/Script/Code.h"
#include "runner/Script/VM.h"
#include "support/VMAssembler.h"

namespace {

struct DropConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

std::string LongSource() {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "x = x + 1;\n";
    return text;
}

void BM_DebugGetSourceLineFirst(benchmark::State& state) {
    const std::string text = LongSource();
    DebugLineRecord r{0, int32_t(text.size() - 2)};
    int32_t line = 0;
    for (auto _ : state) {
        SourceLineCache_Reset();
        benchmark::DoNotOptimize(line = Debug_GetSourceLine(&r, text.c_str(), nullptr));
    }
    SourceLineCache_Reset();
    if (line != 100000) state.SkipWithError("wrong line");
}
BENCHMARK(BM_DebugGetSourceLineFirst)->Unit(benchmark::kMillisecond);

void BM_DebugGetSourceLineCached(benchmark::State& state) {
    const std::string text = LongSource();
    DebugLineRecord r{0, int32_t(text.size() - 2)};
    int32_t line = Debug_GetSourceLine(&r, text.c_str(), nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(line = Debug_GetSourceLine(&r, text.c_str(), nullptr));
    SourceLineCache_Reset();
    if (line != 100000) state.SkipWithError("wrong line");
}
BENCHMARK(BM_DebugGetSourceLineCached);

void BM_DisasmCode64KiB(benchmark::State& state) {
    VMAsm a;
    while (a.Here() < 65536 - 12) a.push_i(1).push_d(2.5).arith(kOpAdd, kVMDouble, kVMInt32);
    const std::vector<uint8_t> bytes = a.Bytes();
    VMBuffer buffer(bytes.data(), int32_t(bytes.size()), 0, 0, false);
    DropConsole console;
    for (auto _ : state) Disasm_Code(&buffer, &console);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DisasmCode64KiB)->Unit(benchmark::kMillisecond);

std::unique_ptr<CCode> g_fib;

void Fib(benchmark::State& state, bool hooked) {
    auto* saved = g_VMScriptCodeOf;
    g_VMScriptCodeOf = [](int32_t i) -> CCode* { return i == 0 ? g_fib.get() : nullptr; };
    VMAsm f;
    f.push_i(0).push_v(kVMArgument, 0, kVarRefInstanceInWord).push_i(2).set(1, kVMInt32, kVMVariable).bf("rec")
        .push_i(0).push_v(kVMArgument, 0, kVarRefInstanceInWord).ret()
        .label("rec")
        .push_i(0).push_v(kVMArgument, 0, kVarRefInstanceInWord).push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .push_i(0).push_v(kVMArgument, 0, kVarRefInstanceInWord).push_i(2).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .arith(kOpAdd, kVMVariable, kVMVariable).ret();
    g_fib = std::make_unique<CCode>(-1, 0);
    const std::vector<uint8_t> bytes = f.Bytes();
    auto* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    g_fib->bytecode = new VMBuffer(copy, int32_t(bytes.size()), 0, 1, true);
    g_fib->name = "fib";
    g_fib->argumentsCount = 1;
    g_DebugState = DebugState{};
    g_DebugState.serverExists = hooked;
    g_DebugState.gameRunning = false;  // no keep-alive tick in the measurement
    RValue n;
    RValue_FromReal(&n, 20);
    double result = 0;
    for (auto _ : state) {
        RValue r;
        RValue_InitUnset(&r);
        VM_Exec(g_fib.get(), nullptr, nullptr, &r, nullptr, 1, &n);
        benchmark::DoNotOptimize(result = RValue_Kind(&r) == VALUE_NUMBER ? r.val : -double(RValue_Kind(&r)));
        RValue_FreeIfCounted(&r);
    }
    g_DebugState = DebugState{};
    if (result != 6765) state.SkipWithError(("wrong result " + std::to_string(result) + " " + VM_LastError()).c_str());
    g_VMScriptCodeOf = saved;
    g_fib.reset();
}
void BM_VMFib20Plain(benchmark::State& state) { Fib(state, false); }
void BM_VMFib20Hooked(benchmark::State& state) { Fib(state, true); }
BENCHMARK(BM_VMFib20Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VMFib20Hooked)->Unit(benchmark::kMillisecond);

}  // namespace
