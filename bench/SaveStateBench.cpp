// Saving and loading: a secure map of 10,000 entries into a buffer and back,
// and the saved record of a room with 1,000 instances of 10 variables each.
// The bytes of each are reported as the counter "bytes".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Support/DsContainers.h"
#include "runner/Function/DsSecureMaps.h"
#include "runner/Support/DsSecure.h"
#include "runner/Variable/ObjectTable.h"

namespace {

// Times two save paths in both directions, with each benchmark building its own data and freeing
// it at the end. The save loops rewind one buffer and overwrite it every round, so the position
// after the last round is the size of a single record. The load loops write the record once before
// timing, then rewind and read those same bytes each round, destroying what was read with the
// clock paused. The constant is the first of ten consecutive variable slots given to each
// instance.
constexpr int32_t kSaveBenchFirstSlot = 100000;

int32_t SaveBenchMap(int32_t entries) {
    const int32_t m = DsMap_Create();
    CDS_Map* map = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, m));
    for (int32_t i = 0; i < entries; ++i) {
        RValue key, value;
        // Entry 3 has the key "key_3" and the number 1.5. The key holds a string and is released
        // every round; the number has nothing to release.
        RValue_InitString(&key, ("key_" + std::to_string(i)).c_str());
        RValue_FromReal(&value, i * 0.5);
        map->Add(&key, &value);
        RValue_FreeIfCounted(&key);
    }
    return m;
}

void BM_DsMapSecureSaveBuffer(benchmark::State& state) {
    OS_SetMachineGuidForTest("bench-machine");
    const int32_t m = SaveBenchMap(int32_t(state.range(0)));
    const int32_t b = Buffer_Create(1024, buffer_grow, 1);
    for (auto _ : state) {
        // Without the rewind each round would append, and the byte counter would grow with the
        // number of iterations.
        Buffer_Get(b)->Seek(0, 0);
        benchmark::DoNotOptimize(DsSecure_SaveBuffer(m, b));
    }
    state.counters["bytes"] = double(Buffer_Get(b)->m_Position);
    Buffer_Delete(b);
    DsMap_Destroy(m);
    OS_SetMachineGuidForTest(nullptr);
}
BENCHMARK(BM_DsMapSecureSaveBuffer)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DsMapSecureLoadBuffer(benchmark::State& state) {
    OS_SetMachineGuidForTest("bench-machine");
    const int32_t m = SaveBenchMap(int32_t(state.range(0)));
    const int32_t b = Buffer_Create(1024, buffer_grow, 1);
    DsSecure_SaveBuffer(m, b);
    // Taken before the loop, because the loads move the position.
    const uint32_t bytes = Buffer_Get(b)->m_Position;
    for (auto _ : state) {
        Buffer_Get(b)->Seek(0, 0);
        const int32_t loaded = DsSecure_LoadBuffer(b);
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        // A negative result means no map was made. Otherwise each round adds a map to the
        // registry, which would pile up if it were not destroyed here.
        if (loaded >= 0) DsMap_Destroy(loaded);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
    Buffer_Delete(b);
    DsMap_Destroy(m);
    OS_SetMachineGuidForTest(nullptr);
}
BENCHMARK(BM_DsMapSecureLoadBuffer)->Arg(10000)->Unit(benchmark::kMillisecond);

// A room of n instances, 10 number variables each, outside the collector.
struct SaveBenchRoom {
    CRoom room;
    explicit SaveBenchRoom(int32_t n) {
        g_GCActive = false;
        for (int32_t k = 0; k < n; ++k) {
            auto* i = new CInstance(float(k), float(k * 2), 100000 + k, -1, false);
            // For k = 7 and v = 3, slot 100003 holds 7.75.
            for (int32_t v = 0; v < 10; ++v) i->AddRealBySlot(kSaveBenchFirstSlot + v, k + v * 0.25, 0);
            room.LinkActiveTail(i);
        }
    }
    // The instances made with new above are released through the room's lists, active and
    // deactivated alike.
    ~SaveBenchRoom() {
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
    }
};

void BM_RoomSaveRecord(benchmark::State& state) {
    SaveBenchRoom world(int32_t(state.range(0)));
    IBuffer buffer;
    for (auto _ : state) {
        buffer.Seek(0, 0);
        benchmark::DoNotOptimize(world.room.WriteToBuffer(&buffer));
    }
    state.counters["bytes"] = double(buffer.m_Position);
}
BENCHMARK(BM_RoomSaveRecord)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RoomLoadRecord(benchmark::State& state) {
    SaveBenchRoom world(int32_t(state.range(0)));
    IBuffer buffer;
    world.room.WriteToBuffer(&buffer);
    const uint32_t bytes = buffer.m_Position;
    for (auto _ : state) {
        buffer.Seek(0, 0);
        // A fresh room every round keeps instances from earlier reads out of the list. Its
        // allocation is timed; its teardown is not.
        CRoom* room = new CRoom();
        benchmark::DoNotOptimize(room->ReadFromBuffer(&buffer, false));
        state.PauseTiming();
        room->FreeActiveInstances(false);
        room->FreeDeactivatedInstances(false);
        delete room;
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_RoomLoadRecord)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
