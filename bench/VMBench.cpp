// The bytecode interpreter on programs built with the tests' assembler:
//  - BM_VMFib25: recursive fib(25) as bytecode calls (242,785 calls); the
//    same function compiled with the kit is BM_ScriptFib27 (fib(27)).
//  - BM_VMArithmeticLoop: 1,000,000 iterations of i += 1; s += i * 2 on
//    locals.
//  - BM_VMWithStructs: `with` over 1,000 struct values, one store each.
//  - BM_VMStringConcat: 1,000 concatenations of a one-letter string.
//  - BM_VMPrepareHandlers: preparing a 64 KiB block.
//  - BM_VMRecursionDepth/n: f(n) = n <= 0 ? 0 : f(n - 1) + 1, n deep; the
//    value stack grows by doubling, so 60,000 deep costs about six times
//    10,000 deep (the anchor in the same run), not forty.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Script/VM.h"
#include "runner/Script/Code.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/QXObjectBase.h"
#include "support/VMAssembler.h"

namespace {

// These slots are used in two ways: the loop programs keep their counter and running value in them
// as locals, while BM_VMWithStructs stores to kSlotI as a member of each struct.
constexpr int32_t kSlotI = 100001;
constexpr int32_t kSlotS = 100002;
// push_s takes an index into this table: in BM_VMStringConcat entry 0 is the starting value and
// entry 1 the letter appended.
const char* const kBenchStrings[] = {"", "a"};

// Global because the script lookup hooks below are lambdas without captures and can reach the code
// no other way. The hooks read entry 0 unchecked, so it must be filled before a program runs.
std::vector<std::unique_ptr<CCode>> g_benchScripts;

// Wraps assembled bytes as runnable code. The byte vector dies on return, so the buffer gets a
// heap copy. Mind the order: VMBuffer takes locals before args, the reverse of this function's
// parameters.
std::unique_ptr<CCode> BenchCode(const VMAsm& a, int32_t args, int32_t locals) {
    auto code = std::make_unique<CCode>(-1, 0);
    std::vector<uint8_t> bytes = a.Bytes();
    auto* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    code->bytecode = new VMBuffer(copy, int32_t(bytes.size()), locals, args, true);
    code->name = "bench";
    code->argumentsCount = args;
    code->localsCount = locals;
    return code;
}

// Runs the code once, with self passed as both self and other. A result that isn't a number
// becomes -1, which none of the expected values equals, so the callers' checks catch it. The
// number is read out before the result is released.
double RunOnce(CCode* code, CInstance* self, RValue* args, int32_t argc) {
    RValue r;
    RValue_InitUnset(&r);
    VM_Exec(code, self, self, &r, nullptr, argc, args);
    double v = RValue_Kind(&r) == VALUE_NUMBER ? r.val : -1;
    RValue_FreeIfCounted(&r);
    return v;
}

// Each call with n below 2 returns n, and any other makes two more calls, so fib(n) takes 2 *
// fib(n + 1) - 1 calls: 2 * 121393 - 1 = 242785 for n = 25.
void BM_VMFib25(benchmark::State& state) {
    g_benchScripts.clear();
    auto* saved = g_VMScriptCodeOf;
    // The programs call function 100000, which reaches this hook as script index 0, so the code
    // calls itself.
    g_VMScriptCodeOf = [](int32_t i) -> CCode* { return i == 0 ? g_benchScripts[0].get() : nullptr; };
    VMAsm f;
    // The 0 pushed before each argument read is the index of the argument wanted. Comparison 1 is
    // "less than"; bf jumps to rec when it fails.
    f.push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(2).set(1, kVMInt32, kVMVariable).bf("rec")
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).ret()
        .label("rec")
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(2).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .arith(kOpAdd, kVMVariable, kVMVariable).ret();
    g_benchScripts.push_back(BenchCode(f, 1, 0));
    RValue n;
    RValue_FromReal(&n, 25);
    double result = 0;
    for (auto _ : state) benchmark::DoNotOptimize(result = RunOnce(g_benchScripts[0].get(), nullptr, &n, 1));
    if (result != 75025) state.SkipWithError("wrong result");
    // The hook goes back before the scripts are cleared, so it can't index an empty vector. A
    // wrong result doesn't return early, so this cleanup still runs.
    g_VMScriptCodeOf = saved;
    g_benchScripts.clear();
}
BENCHMARK(BM_VMFib25)->Unit(benchmark::kMillisecond);

void BM_VMRecursionDepth(benchmark::State& state) {
    g_benchScripts.clear();
    auto* saved = g_VMScriptCodeOf;
    g_VMScriptCodeOf = [](int32_t i) -> CCode* { return i == 0 ? g_benchScripts[0].get() : nullptr; };
    VMAsm f;
    // Comparison 2 is "less than or equal". The add comes after the call, so every level stays
    // live until the deepest returns: f(2) becomes (0 + 1) + 1 = 2, and the result must equal the
    // depth.
    f.push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(0).set(2, kVMInt32, kVMVariable).bf("rec")
        .push_i(0).conv(kVMInt32, kVMVariable).ret()
        .label("rec")
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .push_i(1).arith(kOpAdd, kVMInt32, kVMVariable).ret();
    g_benchScripts.push_back(BenchCode(f, 1, 0));
    const double depth = double(state.range(0));
    RValue n;
    RValue_FromReal(&n, depth);
    double result = 0;
    for (auto _ : state) benchmark::DoNotOptimize(result = RunOnce(g_benchScripts[0].get(), nullptr, &n, 1));
    if (result != depth) state.SkipWithError("wrong result");
    g_VMScriptCodeOf = saved;
    g_benchScripts.clear();
}
BENCHMARK(BM_VMRecursionDepth)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_VMArithmeticLoop(benchmark::State& state) {
    VMAsm a;
    a.push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotI)
        .push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotS)
        .label("top")
        .push_v(kVMLocal, kSlotI).push_int(1000000).set(1, kVMInt32, kVMVariable).bf("done")
        .push_v(kVMLocal, kSlotI).push_i(1).arith(kOpAdd, kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotI)
        .push_v(kVMLocal, kSlotS).push_v(kVMLocal, kSlotI).push_i(2).arith(kOpMul, kVMInt32, kVMVariable)
        .arith(kOpAdd, kVMVariable, kVMVariable).pop_v(kVMLocal, kSlotS)
        .b("top")
        .label("done")
        .push_v(kVMLocal, kSlotS);
    auto code = BenchCode(a, 0, 2);
    double result = 0;
    for (auto _ : state) benchmark::DoNotOptimize(result = RunOnce(code.get(), nullptr, nullptr, 0));
    // i is raised before it is added, so s sums 2 * i for i from 1 to 1000000, which is 1000000 *
    // 1000001. The program has no ret: s is left on the stack as its result.
    if (result != 1000001000000.0) state.SkipWithError("wrong result");
}
BENCHMARK(BM_VMArithmeticLoop)->Unit(benchmark::kMillisecond);

void BM_VMWithStructs(benchmark::State& state) {
    std::vector<RValue> targets(1000);
    // The structs start without members and are reused by every iteration, so the first run's
    // store creates the member and later runs overwrite it.
    for (RValue& t : targets) RValue_FromObject(&t, QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT));
    VMAsm a;
    // Block for argument 0; the loop below starts at 1. The struct is pushed first, then -9, and
    // pushenv takes its target from them.
    a.push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(-9).pushenv("e")
        .label("b").push_i(1).pop_v(kVMSelf, kSlotI, kVMInt32).popenv("b").label("e");
    for (size_t k = 1; k < 1000; ++k) {
        // Unrolled: one block per argument.
        std::string l = "b" + std::to_string(k), e = "e" + std::to_string(k);
        // The argument index is fixed in the bytecode, hence one block per struct, and each block
        // needs its own label names.
        a.push_i(int32_t(k)).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(-9).pushenv(e)
            .label(l).push_i(1).pop_v(kVMSelf, kSlotI, kVMInt32).popenv(l).label(e);
    }
    auto code = BenchCode(a, 1000, 0);
    for (auto _ : state) RunOnce(code.get(), nullptr, targets.data(), 1000);
    for (RValue& t : targets) GC_FreeObject(t.pObj, false);
}
BENCHMARK(BM_VMWithStructs)->Unit(benchmark::kMicrosecond);

void BM_VMStringConcat(benchmark::State& state) {
    // The string table is shared interpreter state: it must be set before the program runs, and it
    // is reset after the loop.
    VM_SetStringTable(kBenchStrings, 2);
    VMAsm a;
    // s is set back to entry 0 at the start of each run, so the string ends at 1000 letters every
    // time and doesn't grow across iterations.
    a.push_s(0).conv(kVMString, kVMVariable).pop_v(kVMLocal, kSlotS)
        .push_i(0).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotI)
        .label("top")
        .push_v(kVMLocal, kSlotI).push_i(1000).set(1, kVMInt32, kVMVariable).bf("done")
        .push_v(kVMLocal, kSlotS).push_s(1).conv(kVMString, kVMVariable).arith(kOpAdd, kVMVariable, kVMVariable)
        .pop_v(kVMLocal, kSlotS)
        .push_v(kVMLocal, kSlotI).push_i(1).arith(kOpAdd, kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotI)
        .b("top")
        .label("done");
    auto code = BenchCode(a, 0, 2);
    for (auto _ : state) RunOnce(code.get(), nullptr, nullptr, 0);
    VM_SetStringTable(nullptr, 0);
}
BENCHMARK(BM_VMStringConcat)->Unit(benchmark::kMicrosecond);

void BM_VMPrepareHandlers(benchmark::State& state) {
    VMAsm a;
    while (a.Here() < 65536 - 16) a.push_i(1).conv(kVMInt32, kVMVariable).pop_v(kVMLocal, kSlotI);
    std::vector<uint8_t> bytes = a.Bytes();
    for (auto _ : state) {
        // A new buffer each time, so that no iteration finds the handlers already prepared; its
        // construction and destruction are timed too. The bytes stay with the vector, hence false
        // here where BenchCode passes true.
        VMBuffer buffer(bytes.data(), int32_t(bytes.size()), 1, 0, false);
        benchmark::DoNotOptimize(buffer.PrepareHandlers());
    }
}
BENCHMARK(BM_VMPrepareHandlers)->Unit(benchmark::kMicrosecond);

}  // namespace
