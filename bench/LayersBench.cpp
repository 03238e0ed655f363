// Layers: 10,000 instances changing depth every frame through the list
// update, 10,000 queued instances leaving the queues as they are freed, and
// adding, finding and removing an element by id among 100,000.
//
// With a search of the queue on every queueing and unregistering, the first
// two took about 44 ms and 167 ms (one 60 fps frame is 16.7 ms); with the
// membership flags and kept slots they take about 4.3 ms and 0.2 ms (dev
// preset, on the shared 8-core machine).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"

namespace {

void BM_LayersDepthChanges10k(benchmark::State& state) {
    Layers_InstallServices();
    auto* room = new CRoom();
    CRoom* saved = g_RunRoom;
    g_RunRoom = room;
    std::vector<CInstance*> instances;
    for (int32_t k = 0; k < 10000; ++k) {
        auto* i = new CInstance(0, 0, 500000 + k, 0, false);
        i->depth = float(k % 50);
        room->AddInstance(i);
        instances.push_back(i);
    }
    int64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t k = 0; k < instances.size(); ++k) {
            instances[k]->depth = float((int64_t(k) + frame * 7) % 200) - 100.0f;
            Run_QueueDepthChange(instances[k]);
        }
        UpdateActiveLists();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(instances.size()));
    room->FreeActiveInstances(false);
    CLayerManager::FreeRoomLayers(room);
    delete room;
    g_RunRoom = saved;
    Room_SetServices(nullptr);
    g_FrameStages.applyDepthChanges = nullptr;
    g_FrameStages.applyLayerElementRemovals = nullptr;
}
BENCHMARK(BM_LayersDepthChanges10k)->Unit(benchmark::kMillisecond);

// 10,000 instances queue a depth change and an activation change, then are
// unregistered (what freeing them does) before the list update.
void BM_LayersUnregisterQueued10k(benchmark::State& state) {
    std::vector<CInstance*> instances;
    for (int32_t k = 0; k < 10000; ++k) instances.push_back(new CInstance(0, 0, 600000 + k, 0, false));
    for (auto _ : state) {
        for (CInstance* i : instances) {
            Run_QueueDepthChange(i);
            Run_AddActivationChange(i);
        }
        for (CInstance* i : instances) Run_UnregisterInstance(i);
        benchmark::DoNotOptimize(g_DepthChangeCount);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(instances.size()));
    for (CInstance* i : instances) delete i;
    Run_ClearPendingChanges();
}
BENCHMARK(BM_LayersUnregisterQueued10k)->Unit(benchmark::kMillisecond);

void BM_LayersElementAddFindRemove100k(benchmark::State& state) {
    auto* room = new CRoom();
    CLayer* layer = CLayerManager::AddLayer(room, 0, "sprites", kLayerKindRoom);
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < 100000; ++k) ids.push_back(CLayerManager::AddElement(room, layer, CLayerManager::NewSpriteElement(), false));
    std::mt19937 rng(7);
    for (auto _ : state) {
        const int32_t id = CLayerManager::AddElement(room, layer, CLayerManager::NewSpriteElement(), false);
        benchmark::DoNotOptimize(CLayerManager::GetElementFromID(room, ids[rng() % ids.size()]));
        CLayerManager::RemoveElement(room, id, false, false, false);
    }
    state.SetItemsProcessed(state.iterations());
    CLayerManager::FreeRoomLayers(room);
    delete room;
}
BENCHMARK(BM_LayersElementAddFindRemove100k);

}  // namespace
