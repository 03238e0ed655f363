// The collector: allocating 100k structs, a young collection of 100k dead
// structs (lying in memory in the order they were made, or scattered), and
// the pause of one per-frame step with 1M live objects in the old
// generations (a young step, and steps of an incremental collection of
// generation 3 within the default 100 µs budget; "p99_us" is the 99th
// percentile of the single steps' CPU time once the collector has settled
// (see FrameSteps), "longest_us" the longest).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace {

constexpr int32_t kStructs = 100000;

QXObjectBase* NewStruct() { return QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT); }

// A fresh table and collector with a global object in generation 4, as the
// game data loader leaves them.
QXObjectBase* StartWorld() {
    Runner_MarkMainThread();
    ObjectTable_Init();
    for (GCGeneration& r : g_GCGenerations) GCGeneration_Reset(&r);
    g_GCActive = true;
    g_GCAutomatic = true;
    g_GCStepCounter = 0;
    g_GCNextGeneration = 0;
    g_GCTargetStepTime = 100;
    g_GCCurrentGeneration = 4;
    QXObjectBase* global = NewStruct();
    g_GCObjectContainer = new GCObjectContainer();
    global->AddObject("@@ObjectContainer@@", g_GCObjectContainer, 0);
    GC_RegisterGlobalObject(global);
    g_GCCurrentGeneration = 0;
    return global;
}

void EndWorld() {
    GC_StopThread();
    GC_DropGlobalRoots();
    GC_CollectAll();
    GC_ResetGenerations();
    QXObjectBase::DeleteFreeLists();
    ObjectTable_Init();
}

// 100k structs with one member each; released (outside the timing) by a
// young collection, so later rounds reuse them from the free list as a game
// does.
void BM_AllocateStructs(benchmark::State& state) {
    StartWorld();
    const int32_t slot = Variable_FindOrAddSlot("x");
    for (auto _ : state) {
        for (int32_t i = 0; i < kStructs; ++i) NewStruct()->AddRealBySlot(slot, i, 0);
        state.PauseTiming();
        GC_Collect(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStructs);
    EndWorld();
}
BENCHMARK(BM_AllocateStructs)->Unit(benchmark::kMillisecond);

// A blocking young collection that frees 100k dead structs (Arg 0), or the
// incremental form whose release goes to the collector thread (Arg 1): the
// time is the main thread's.
void BM_YoungCollection(benchmark::State& state) {
    const bool thread = state.range(0) != 0;
    QXObjectBase* global = StartWorld();
    if (thread) GC_StartThread();
    const int32_t slot = Variable_FindOrAddSlot("x");
    // A few live young structs the collection has to mark.
    QXObjectBase* keep = NewStruct();
    global->AddObject("keep", keep, 0);
    for (int32_t i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%d", i);
        keep->AddObject(name, NewStruct(), 0);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < kStructs; ++i) NewStruct()->AddRealBySlot(slot, i, 0);
        if (thread) GC_WaitForThread();
        state.ResumeTiming();
        if (thread) {
            g_GCUseNotedGeneration = false;
            g_GCNextGeneration = 0;
            g_GCTargetStepTime = 60000000;
            do GC_Collect(-1);
            while (!g_GCStepCompleted);
        } else {
            GC_Collect(0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStructs);
    EndWorld();
}
BENCHMARK(BM_YoungCollection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The blocking young collection of 100k dead structs whose places in memory
// follow no order, as after a long run of a game: the structs waiting for
// reuse are shuffled once, and each round makes its structs from them in
// that order (a sweep puts them back in it).
void BM_YoungCollectionScattered(benchmark::State& state) {
    StartWorld();
    const int32_t slot = Variable_FindOrAddSlot("x");
    for (int32_t i = 0; i < kStructs; ++i) NewStruct()->AddRealBySlot(slot, i, 0);
    GC_Collect(0);
    std::vector<QXObjectBase*> waiting;
    for (QXObjectBase* o = g_ObjectFreeLists[OBJECT_KIND_STRUCT]; o != nullptr; o = o->freeNext) waiting.push_back(o);
    std::mt19937 random(7);
    std::shuffle(waiting.begin(), waiting.end(), random);
    g_ObjectFreeLists[OBJECT_KIND_STRUCT] = nullptr;
    for (QXObjectBase* o : waiting) ObjectFreeList_Push(o);
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < kStructs; ++i) NewStruct()->AddRealBySlot(slot, i, 0);
        state.ResumeTiming();
        GC_Collect(0);
    }
    state.SetItemsProcessed(state.iterations() * kStructs);
    EndWorld();
}
BENCHMARK(BM_YoungCollectionScattered)->Unit(benchmark::kMillisecond);

// 1M live structs in generation 3, 100 new young structs per frame.
// Shapes: a binary tree of structs (members "l" and "r"), 100 arrays of
// 10k structs, or one array of 1M structs (its items are queued across many
// steps). Modes: the per-frame step as scheduled (a young collection),
// or every step a step of an incremental collection of generation 3 that
// restarts when it finishes.
enum class Shape { Tree, Arrays, OneArray };

void BuildOldObjects(QXObjectBase* global, Shape shape) {
    constexpr int32_t kLive = 1000000;
    g_GCCurrentGeneration = 3;
    if (shape == Shape::Tree) {
        const int32_t l = Variable_FindOrAddSlot("l");
        const int32_t r = Variable_FindOrAddSlot("r");
        std::vector<QXObjectBase*> nodes(kLive);
        for (QXObjectBase*& o : nodes) o = NewStruct();
        for (int32_t i = 0; i < kLive; ++i) {
            if (2 * i + 1 < kLive) nodes[size_t(i)]->AddObjectBySlot(l, nodes[size_t(2 * i + 1)], 0);
            if (2 * i + 2 < kLive) nodes[size_t(i)]->AddObjectBySlot(r, nodes[size_t(2 * i + 2)], 0);
        }
        global->AddObject("tree", nodes[0], 0);
    } else {
        const int32_t kArrays = shape == Shape::Arrays ? 100 : 1;
        const int32_t kPerArray = kLive / kArrays;
        for (int32_t a = 0; a < kArrays; ++a) {
            auto* holder = new GCArrayThing();
            RefCountedArray* r = holder->array;
            r->items = static_cast<RValue*>(
                MemoryManager::AllocArray(size_t(kPerArray), sizeof(RValue), __FILE__, __LINE__));
            r->capacity = r->length = kPerArray;
            for (int32_t i = 0; i < kPerArray; ++i) {
                QXObjectBase* o = NewStruct();
                RValue_FromObject(&r->items[i], o);
                GC_WriteBarrier(holder, o);
            }
            char name[16];
            std::snprintf(name, sizeof name, "a%d", a);
            RValue v;
            v.pRefArray = r;
            v.flags = 0;
            v.kind = VALUE_ARRAY;
            global->Add(name, &v, 0);
        }
    }
    g_GCCurrentGeneration = 0;
}

// The main thread's CPU time: a shared machine's preemption does not count
// against a step (the collector's own deadline still reads the wall clock).
int64_t ThreadCpuMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + int64_t(t.tv_nsec) / 1000;
}

void FrameSteps(benchmark::State& state, Shape shape, bool incremental) {
    QXObjectBase* global = StartWorld();
    BuildOldObjects(global, shape);
    g_GCTargetStepTime = 100;
    int64_t steps = 0;
    int64_t completed = 0;
    std::vector<int64_t> times;
    times.reserve(1 << 16);
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < 100; ++i) NewStruct();
        if (incremental && g_GCState == GC_STATE_IDLE) g_GCNextGeneration = 3;
        const int64_t start = ThreadCpuMicroseconds();
        state.ResumeTiming();
        GC_Collect(-1);
        state.PauseTiming();
        times.push_back(ThreadCpuMicroseconds() - start);
        state.ResumeTiming();
        ++steps;
        completed += g_GCStepCompleted ? 1 : 0;
    }
    state.counters["live"] = double(g_ObjectTable.count);
    state.counters["steps_per_collection"] = completed > 0 ? double(steps) / double(completed) : 0.0;
    // "p99_us" leaves out the first kSettle steps: right after the million
    // objects appear at once the marking quota (entries marked before the
    // clock is first read, which follows the growth of live objects) is
    // large and decays by 2 % a step; a game that reaches a million live
    // objects over many frames never sees it. "p99_all_us" keeps them.
    constexpr size_t kSettle = 400;
    auto p99 = [](std::vector<int64_t> t) {
        if (t.empty()) return 0.0;
        std::sort(t.begin(), t.end());
        return double(t[std::min(t.size() - 1, size_t(double(t.size()) * 0.99))]);
    };
    state.counters["p99_all_us"] = p99(times);
    state.counters["p99_us"] =
        times.size() > kSettle ? p99(std::vector<int64_t>(times.begin() + kSettle, times.end())) : 0.0;
    state.counters["longest_us"] = times.empty() ? 0.0 : double(*std::max_element(times.begin(), times.end()));
    EndWorld();
}

void BM_FrameStepYoung(benchmark::State& state) { FrameSteps(state, Shape::Tree, false); }
void BM_FrameStepOldTree(benchmark::State& state) { FrameSteps(state, Shape::Tree, true); }
void BM_FrameStepOldArrays(benchmark::State& state) { FrameSteps(state, Shape::Arrays, true); }
void BM_FrameStepOldOneArray(benchmark::State& state) { FrameSteps(state, Shape::OneArray, true); }
BENCHMARK(BM_FrameStepYoung)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStepOldTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStepOldArrays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStepOldOneArray)->Unit(benchmark::kMicrosecond);

}  // namespace
