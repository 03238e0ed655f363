// The GPU state snapshot: gpu_get_state (a ds_map of the 106 keyed states)
// followed by gpu_set_state of that map, and the map's release, per
// iteration. No renderer: the builtins only record requested states.
#include <benchmark/benchmark.h>

#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Support/DsContainers.h"

namespace {

BuiltinScriptFn GPUStateBenchRow(const char* name) {
    int32_t index = -1;
    if (!Function_Find(name, &index)) return nullptr;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    return fn;
}

void BM_GPUGetSetState(benchmark::State& state) {
    Function_FreeTable();
    Builtins_Register3D();
    RenderStateManager::InitDefaults();
    BuiltinScriptFn get = GPUStateBenchRow("gpu_get_state"), set = GPUStateBenchRow("gpu_set_state");
    if (get == nullptr || set == nullptr) {
        state.SkipWithError("the GPU state builtins are not registered");
        return;
    }
    for (auto _ : state) {
        RValue map{}, result{};
        get(map, nullptr, nullptr, 0, nullptr);
        set(result, nullptr, nullptr, 1, &map);
        DsMap_Destroy(int32_t(map.val));
        benchmark::DoNotOptimize(result.val);
    }
    RenderStateManager::InitDefaults();
    Function_FreeTable();
}
BENCHMARK(BM_GPUGetSetState)->Unit(benchmark::kMicrosecond);

}  // namespace
