// Rollback: saving and loading the game state of a room of managed
// instances (10 variables each; the load with its id block, so into the
// same instances), the state checksum over 1 MiB, and writing and reading
// one value: a struct of 100 structs of 100 members (10,000 elements);
// a plain frame against a sync-test frame of the same room.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Platform/HashMap.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Run/FrameOrder.h"
#include "runner/multiplayer/RollbackGame.h"
#include "runner/multiplayer/RollbackInput.h"
#include "runner/multiplayer/RollbackSnapshot.h"
#include "runner/multiplayer/RollbackValue.h"
#include "runner/multiplayer/Session.h"

namespace {

// Puts its own room in g_RunRoom for as long as it lives and puts the earlier pointer back
// afterwards, so each benchmark starts from a newly built room and leaves the global as it found
// it.
struct RollbackBenchRoom {
    CRoom room;
    CRoom* savedRoom;
    explicit RollbackBenchRoom(int32_t n) : savedRoom(g_RunRoom) {
        g_GCActive = false;
        int32_t slots[10];
        // The ten names are turned into slots once, so filling the room adds values by slot number
        // instead of looking up a name for each of the n * 10 variables.
        for (int32_t v = 0; v < 10; ++v) slots[v] = Variable_FindOrAddSlot(("rb_var" + std::to_string(v)).c_str());
        for (int32_t k = 0; k < n; ++k) {
            // Ids count up from 300000, so no two instances of the room share one.
            auto* i = new CInstance(float(k), float(k * 2), 300000 + k, -1, false);
            i->instanceFlags |= kInstanceManaged;
            // Instance 3 holds 3, 3.25, 3.5 and so on up to 5.25: ten different values, all of
            // them exact in binary.
            for (int32_t v = 0; v < 10; ++v) i->AddRealBySlot(slots[v], k + v * 0.25, 0);
            room.LinkActiveTail(i);
        }
        g_RunRoom = &room;
    }
    ~RollbackBenchRoom() {
        // The global goes back first, so it no longer points at this room while the instances are
        // being freed.
        g_RunRoom = savedRoom;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
    }
};

void BM_RollbackSaveGameState(benchmark::State& state) {
    RollbackBenchRoom world(int32_t(state.range(0)));
    RollbackStateExtras extras;
    extras.previousInput.assign(4, 0);
    // The vectors live outside the loop, so storage grown by the first save can serve the later
    // ones.
    std::vector<uint8_t> block, ids;
    int32_t bytes = 0, count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Rollback_SaveState(extras, &block, &ids, &bytes, &count));
    state.counters["bytes"] = double(block.size());
}
// Ten times the instances, from 1,000 to 10,000 variables, shows how the cost grows with the room.
BENCHMARK(BM_RollbackSaveGameState)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RollbackLoadGameState(benchmark::State& state) {
    RollbackBenchRoom world(int32_t(state.range(0)));
    RollbackStateExtras extras;
    extras.previousInput.assign(4, 0);
    std::vector<uint8_t> block, ids;
    int32_t bytes = 0, count = 0;
    // One untimed save supplies the input. Every pass then loads the same block into a room that
    // already holds that state, so the passes do equal work.
    Rollback_SaveState(extras, &block, &ids, &bytes, &count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Rollback_LoadState(block.data(), uint32_t(block.size()), ids.data(),
                                                    uint32_t(ids.size()), &extras));
    }
    state.counters["bytes"] = double(block.size());
}
BENCHMARK(BM_RollbackLoadGameState)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SyncChecksum(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(1) << 20);
    // 131 is odd, so each run of 256 bytes holds every byte value once: 7, 138, then 269 wrapped
    // to 13.
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(Sync_Checksum(data.data(), int32_t(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_SyncChecksum)->Unit(benchmark::kMicrosecond);

// Deletes a struct of structs made by the reader.
void DeleteTree(QXObjectBase* top) {
    // The objects are gathered before any is deleted, so the member map is not walked while its
    // owner goes away. Only the top and its direct children are taken, which fits the two levels
    // of TreeValue; each child must be held by one member only, or it would be deleted twice.
    std::vector<QXObjectBase*> doomed{top};
    if (top->members != nullptr) {
        for (const VariableMapEntry& e : *top->members) {
            if (e.value != nullptr && RValue_Kind(e.value) == VALUE_OBJECT && e.value->pObj != nullptr) {
                doomed.push_back(e.value->pObj);
            }
        }
    }
    for (QXObjectBase* o : doomed) {
        // Taken out of the table while the pointer is still valid, so the table keeps no entry for
        // a deleted object.
        ObjectTable_Remove(o);
        delete o;
    }
}

// A struct of 100 structs of 100 number members.
RValue TreeValue() {
    g_GCActive = false;
    int32_t slots[100];
    // The same 100 slots serve twice, as the members of each inner struct and as the top struct's
    // names for its children.
    for (int32_t m = 0; m < 100; ++m) slots[m] = Variable_FindOrAddSlot(("rb_m" + std::to_string(m)).c_str());
    RValue top;
    RValue_NewStruct(&top);
    top.pObj->flags |= kObjectFlagExtensible;
    for (int32_t s = 0; s < 100; ++s) {
        RValue child;
        RValue_NewStruct(&child);
        child.pObj->flags |= kObjectFlagExtensible;
        // Member 7 of struct 3 holds 307, so the 10,000 numbers run from 0 to 9999 without a
        // repeat.
        for (int32_t m = 0; m < 100; ++m) child.pObj->AddRealBySlot(slots[m], s * 100 + m, 0);
        top.pObj->AddBySlot(slots[s], &child, 0);
    }
    return top;
}

void BM_RollbackWriteValue(benchmark::State& state) {
    const RValue tree = TreeValue();
    IBuffer buffer;
    for (auto _ : state) {
        // Rewinding makes each pass write over the last one, so the buffer does not grow with the
        // iteration count.
        buffer.Seek(0, 0);
        RollbackSerialiser context;
        benchmark::DoNotOptimize(Rollback_WriteValue(context, &buffer, nullptr, &tree));
    }
    // A seek of zero from the current position gives the length of the last write alone, since
    // every pass began at 0.
    state.counters["bytes"] = double(buffer.Seek(1, 0));
}
BENCHMARK(BM_RollbackWriteValue)->Unit(benchmark::kMicrosecond);

void BM_RollbackReadValue(benchmark::State& state) {
    const RValue tree = TreeValue();
    IBuffer buffer;
    RollbackSerialiser writer;
    Rollback_WriteValue(writer, &buffer, nullptr, &tree);
    // Taken before the loop, while the position still marks the end of the written value.
    const int64_t bytes = buffer.Seek(1, 0);
    for (auto _ : state) {
        buffer.Seek(0, 0);
        RollbackDeserialiser context;
        // Starts as undefined, so the check below finds an object only if this read produced one.
        RValue out = {{0.0}, 0, VALUE_UNDEFINED};
        benchmark::DoNotOptimize(Rollback_ReadValue(context, &buffer, nullptr, nullptr, &out));
        // Each read makes 101 new structs. They are deleted with the clock stopped, which keeps
        // memory level without counting the deletion as reading.
        state.PauseTiming();
        if (RValue_Kind(&out) == VALUE_OBJECT && out.pObj != nullptr) DeleteTree(out.pObj);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_RollbackReadValue)->Unit(benchmark::kMicrosecond);

// One frame of a room of 100 managed instances: the plain frame, and the
// frame of a one-player sync test (simulated, saved, reloaded, simulated
// again and checked).
void RunFrames(benchmark::State& state, bool syncTest) {
    RollbackBenchRoom world(100);
    if (syncTest) {
        InputDefinitions_SetDefault();
        g_Rollback.session = Session_Create();
        Session_StartSyncTest(g_Rollback.session, Rollback_GetListener(), 1, Input_GetInputSize(), false, false);
        Session_SetRandomInput(g_Rollback.session, false);
        g_Rollback.type = kRollbackSyncTest;
        g_Rollback.players = 1;
        g_Rollback.localPlayer = 0;
        g_Rollback.playerObjectsPending = false;
        g_Rollback.startEventRaised = true;
        Run_SetFrameHook(Rollback_Frame);
    }
    // Both variants time this same call; only the setup above differs, so the gap between their
    // results is the price of the sync test.
    for (auto _ : state) Run_OneFrame();
    // Runs while the room is still alive, since the destructor of world comes after it, and clears
    // the session state before the next benchmark.
    Rollback_ResetAll();
}

void BM_PlainFrame(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMicrosecond);

void BM_SyncTestFrame(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_SyncTestFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
