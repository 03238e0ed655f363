// Hash map speed: member lookups and insertions at typical object sizes, text
// lookups, and pointer insert/remove churn (the keep-alive container).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Platform/HashMap.h"

namespace {

RValue* Cell(uintptr_t n) { return reinterpret_cast<RValue*>(0x10000 + n * 16); }

// Hits on a member map of N members, cycling through all of them.
void BM_VariableMapFind(benchmark::State& state) {
    const int32_t members = static_cast<int32_t>(state.range(0));
    VariableMap map;
    for (int32_t s = 0; s < members; ++s) map.Insert(s * 3 + 100, Cell(s));
    int32_t s = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(s * 3 + 100));
        if (++s == members) s = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariableMapFind)->Arg(8)->Arg(64);

// Misses: slots that are not members (prototype-chain walks start so).
void BM_VariableMapFindAbsent(benchmark::State& state) {
    const int32_t members = static_cast<int32_t>(state.range(0));
    VariableMap map;
    for (int32_t s = 0; s < members; ++s) map.Insert(s * 3 + 100, Cell(s));
    int32_t s = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(s * 3 + 101));
        if (++s == members) s = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariableMapFindAbsent)->Arg(8)->Arg(64);

// Filling a fresh member map with N members, growth included; reported per
// insertion.
void BM_VariableMapInsert(benchmark::State& state) {
    const int32_t members = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        VariableMap map;
        for (int32_t s = 0; s < members; ++s) map.Insert(s * 3 + 100, Cell(s));
        benchmark::DoNotOptimize(map.entries);
    }
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_VariableMapInsert)->Arg(8)->Arg(64);

// Name lookups in a table of 1000 variable names (hashing included).
void BM_StringMapFind(benchmark::State& state) {
    std::vector<std::string> names;
    for (int n = 0; n < 1000; ++n) names.push_back("variable_name_" + std::to_string(n));
    StringHashMap map;
    for (int n = 0; n < 1000; ++n) map.Insert(names[n].c_str(), n);
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HashMap_FindString(&map, names[n].c_str()));
        if (++n == names.size()) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringMapFind);

// Insert and remove of object addresses 48 bytes apart (clustered hashes)
// in a set holding about 1000 of them; one insert plus one remove per item.
void BM_PointerMapChurn(benchmark::State& state) {
    constexpr uintptr_t kBase = 0x7F0000000000u;
    constexpr uintptr_t kLive = 1000;
    PointerHashMap map;
    for (uintptr_t n = 0; n < kLive; ++n) map.Insert(reinterpret_cast<void*>(kBase + n * 48), nullptr);
    uintptr_t next = kLive;
    for (auto _ : state) {
        void* in = reinterpret_cast<void*>(kBase + next * 48);
        void* out = reinterpret_cast<void*>(kBase + (next - kLive) * 48);
        HashMap_InsertPointer(&map, in, in);
        HashMap_RemovePointer(&map, out);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["capacity"] = map.capacity;
}
BENCHMARK(BM_PointerMapChurn);

}  // namespace
