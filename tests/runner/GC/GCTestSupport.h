// Shared fixture of the collector tests: a fresh object table and collector,
// the objects the game data loader makes (the global object with its
// prototype and the keep-alive container, in generation 4), and helpers that
// build object graphs and read back which of them are still alive.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <set>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Code/RValue.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

// A clock that advances by g_FakeClockStep at every reading.
inline std::atomic<int64_t> g_FakeNow{1000000};
inline std::atomic<int64_t> g_FakeClockStep{1};
inline int64_t FakeClock() { return g_FakeNow.fetch_add(g_FakeClockStep.load()) + g_FakeClockStep.load(); }

inline void ResetCollector() {
    g_GCActive = true;
    g_GCAutomatic = true;
    g_GCCollectRequested = false;
    g_GCThreadInUse = true;
    g_GCThreadRequested = true;
    g_GCUseNotedGeneration = true;
    g_GCNotedGeneration = -1;
    g_GCNextGeneration = 0;
    g_GCStepCounter = 0;
    g_GCLastGeneration = 0;
    g_GCStepCompleted = false;
    g_GCState = GC_STATE_IDLE;
    g_GCGenerationCollected = 0;
    g_GCGenerationBeingMarked = kGCGenerationCount;
    g_GCForceFlag = 1;
    g_GCMarkedCount = 0;
    g_GCTargetStepTime = 100;
    g_GCFrameReserve = 2000;
    g_GCHeadless = false;
    g_GCClockStandsStill = false;
    g_GCCurrentGeneration = 0;
    g_GCDisposeSlot = -1;
    g_GCDisposeCall = nullptr;
    g_GCAddRoots = nullptr;
    g_GCGlobalObject = nullptr;
    g_GCFrameTiming = GCFrameTiming{false, 0.0, 0, 0};
    g_GCQuotaAverage = 0.0;
    g_GCQuotaPreviousLive = -1;
    g_GCPreviousStepOffset = 0;
    g_GCPreviousStepDuration = 0;
    g_GCRootStack.depth = 0;
    g_ArrayCopyOnWrite = false;
    GC_ClearMarkStack();
    for (GCGeneration& r : g_GCGenerations) GCGeneration_Reset(&r);
}

class GCTest : public testing::Test {
protected:
    void SetUp() override {
        Runner_MarkMainThread();
        Timing_SetClockOverride(nullptr);
        ObjectTable_Init();
        ResetCollector();
        // What loading the game data does.
        g_GCCurrentGeneration = 4;
        global = GlobalObject_Create(0);
        g_GCCurrentGeneration = 0;
    }

    void TearDown() override {
        GC_StopThread();
        Timing_SetClockOverride(nullptr);
        // The shut-down order (no game runs any more, so no dispose method):
        // nothing may survive once the roots are gone.
        g_GCDisposeCall = nullptr;
        GC_DropGlobalRoots();
        g_GlobalObject = nullptr;
        GC_CollectAll();
        EXPECT_EQ(g_ObjectTable.count, 0) << "objects outlived their roots";
        GC_ResetGenerations();
        QXObjectBase::DeleteFreeLists();
        ObjectTable_Init();
        ResetCollector();
    }

    // A struct with a number member "id", in the current generation.
    static QXObjectBase* Node(int id) {
        QXObjectBase* o = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        o->AddReal("id", id, 0);
        return o;
    }
    static QXObjectBase* NodeIn(int generation, int id) {
        const int32_t saved = g_GCCurrentGeneration;
        g_GCCurrentGeneration = generation;
        QXObjectBase* o = Node(id);
        g_GCCurrentGeneration = saved;
        return o;
    }

    // holder.name = object, through the barrier (null stores undefined).
    static void Link(QXObjectBase* holder, const char* name, QXObjectBase* object) {
        RValue v;
        if (object != nullptr) {
            RValue_FromObject(&v, object);
        } else {
            v.v64 = 0;
            v.flags = 0;
            v.kind = VALUE_UNDEFINED;
        }
        holder->Add(name, &v, 0);
    }
    static QXObjectBase* Linked(QXObjectBase* holder, const char* name) {
        const RValue* cell = holder->FindVariable(name);
        return cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT ? cell->pObj : nullptr;
    }

    // An array holder whose items are the objects given.
    static GCArrayThing* ArrayOf(std::initializer_list<QXObjectBase*> objects) {
        auto* holder = new GCArrayThing();
        RefCountedArray* a = holder->array;
        const int32_t n = int32_t(objects.size());
        a->items = static_cast<RValue*>(MemoryManager::AllocArray(size_t(n), sizeof(RValue), __FILE__, __LINE__));
        a->capacity = n;
        a->length = n;
        int32_t i = 0;
        for (QXObjectBase* o : objects) {
            RValue_FromObject(&a->items[i++], o);
            GC_WriteBarrier(holder, o);
        }
        return holder;
    }
    // holder.name = the array (a counted copy under copy-on-write).
    static void HoldArray(QXObjectBase* holder, const char* name, GCArrayThing* array) {
        RValue v;
        v.pRefArray = array->array;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        holder->Add(name, &v, 0);
    }

    static CWeakRef* WeakRefTo(QXObjectBase* target) {
        auto* w = new CWeakRef();
        CWeakRef::SetTarget(w, target);
        QXObjectBase::AddWeakRef(target, w);
        return w;
    }

    // The ids of the live structs.
    static std::set<int> LiveIds() {
        std::set<int> ids;
        for (int32_t s = 0; s < g_ObjectTable.capacity; ++s) {
            QXObjectBase* o = g_ObjectTable.slots[s];
            if (o == nullptr || o->kind != OBJECT_KIND_STRUCT) continue;
            const RValue* id = o->FindVariable("id");
            if (id != nullptr && RValue_Kind(id) == VALUE_NUMBER) ids.insert(int(id->val));
        }
        return ids;
    }
    static bool IsLive(const QXObjectBase* o) {
        for (int32_t s = 0; s < g_ObjectTable.capacity; ++s) {
            if (g_ObjectTable.slots[s] == o) return true;
        }
        return false;
    }

    static bool InSet(int generation, QXObjectBase* o) {
        PointerHashMap* set = g_GCGenerations[generation].remembered;
        return set != nullptr && set->Find(o) != nullptr;
    }

    // Runs per-frame steps until one finishes a collection; the number of
    // steps taken (0 when none finished within the limit).
    static int StepsUntilDone(int limit = 100000) {
        for (int i = 1; i <= limit; ++i) {
            GC_Collect(-1);
            if (g_GCStepCompleted) return i;
        }
        return 0;
    }

    // An incremental collection of generation g that fits in one step, with
    // the collector thread's releases finished afterwards.
    static void IncrementalCollection(int g) {
        g_GCUseNotedGeneration = false;
        g_GCNextGeneration = g;
        const int64_t target = g_GCTargetStepTime;
        g_GCTargetStepTime = 60000000;
        EXPECT_GT(StepsUntilDone(), 0);
        g_GCTargetStepTime = target;
        GC_WaitForThread();
    }

    QXObjectBase* global = nullptr;
};
