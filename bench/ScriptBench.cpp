// A script-to-script call with two arguments, the way compiled code calls a
// script it knows only by function index: Script_Call makes the arguments
// current, hands the callee pointers to them, and puts the caller's
// arguments back. The callee keeps its call-stack frame and adds its two
// arguments.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Variable/VariableNames.h"

namespace {

// By hand, and the same function written with the compiled-game kit.
RValue& vnl_Script_bench_add(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_bench_add", 1);
    if (argc >= 2) {
        RValue sum;
        RValue_Add(&sum, args[0], args[1]);
        RValue_Assign(&result, &sum);
        RValue_FreeIfCounted(&sum);
    }
    return result;
}
VNL_SCRIPT(bench_add_kit) { VNL_RETURN(vnl::Add(VNL_ARG(0), VNL_ARG(1))); }

QXCFunctionRef g_FUNC_vnl_Script_bench_add = {"vnl_Script_bench_add", 100000};
QXCVariableRef* g_NoVariables[] = {nullptr};
QXCFunctionRef* g_AddFunctions[] = {&g_FUNC_vnl_Script_bench_add, nullptr};
QXCScriptRow g_AddRows[] = {{"vnl_Script_bench_add", vnl_Script_bench_add, &g_FUNC_vnl_Script_bench_add}};
CallStackFrame* g_Head = nullptr;

// A game file image holding the script chunk of the one script.
std::vector<uint8_t> AddScriptImage(uint32_t* body, uint32_t* bodySize) {
    std::vector<uint8_t> image(8, 0);
    auto u32 = [&](uint32_t v) {
        const size_t at = image.size();
        image.resize(at + 4);
        std::memcpy(image.data() + at, &v, 4);
        return uint32_t(at);
    };
    *body = u32(1);
    const uint32_t entry = u32(0);
    *bodySize = uint32_t(image.size()) - *body;
    const uint32_t record = u32(0);
    u32(0);  // code index 0: row 0
    const uint32_t name = uint32_t(image.size());
    const char text[] = "vnl_Script_bench_add";
    image.insert(image.end(), text, text + sizeof text);
    std::memcpy(image.data() + entry, &record, 4);
    std::memcpy(image.data() + record, &name, 4);
    return image;
}

// range(0): 0 the hand-written callee, 1 the kit's.
void BM_ScriptCallTwoArguments(benchmark::State& state) {
    g_AddRows[0].script = state.range(0) == 0 ? vnl_Script_bench_add : CompiledScriptFn(vnl_Script_bench_add_kit);
    QXCDescriptor descriptor{nullptr, 0, 0, 0, 1, g_NoVariables, g_AddFunctions, g_AddRows, &g_Head};
    QXC_BindDeclaredVariables(&descriptor, true);
    uint32_t body = 0, bodySize = 0;
    std::vector<uint8_t> image = AddScriptImage(&body, &bodySize);
    Script_Load(image.data() + body, bodySize, image.data(), image.size());
    QXC_Bind(&descriptor);
    if (!Script_Prepare()) {
        state.SkipWithError("the script did not link");
        return;
    }

    RValue args[2];
    RValue_FromReal(&args[0], 19.5);
    RValue_FromReal(&args[1], 22.5);
    RValue result;
    RValue_FromReal(&result, 0);
    const int32_t index = g_FUNC_vnl_Script_bench_add.index;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Script_Call(index, nullptr, nullptr, 2, &result, args));
        benchmark::ClobberMemory();
    }
    if (result.val != 42.0) state.SkipWithError("wrong result");

    Script_Free();
    QXC_Release();
    Variable_Init(0, 0);
}
BENCHMARK(BM_ScriptCallTwoArguments)->Arg(0)->Arg(1);

}  // namespace
