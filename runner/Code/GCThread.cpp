// The collector thread ("GC Thread"): it releases the objects that
// incremental sweeps took out of the object table, while the main thread
// goes on. Strings and arrays those objects held are handed back and
// released on the main thread (GC_ProcessDeferred), where their counts live.
#include <algorithm>
#include <cstring>
#include <thread>
#include <typeinfo>

#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/Thread.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"

// Both counters only grow: a batch is outstanding while done is below posted. The release
// increments pair with acquire loads, so the batch size and lists one side wrote are visible to
// the other once it sees the new count.
std::atomic<int32_t> g_GCPosted{0};
std::atomic<int32_t> g_GCDone{0};
int32_t g_GCBatchSize = 0;
std::atomic<double> g_GCThreadFps{0.0};

namespace {

constexpr int64_t kThreadMaxInterval = 40000;

CThread* s_thread = nullptr;
GCThreadContext s_context;
std::atomic<int64_t> s_collectionTime{0};

// Released objects the thread keeps for reuse, per kind, until the main
// thread takes them.
QXObjectBase* s_threadFreeHeads[kObjectKindCount];
// The tail lets the main thread splice a whole chain into its own free list without walking it.
QXObjectBase* s_threadFreeTails[kObjectKindCount];

// Deletes the array holders whose deferred items the main thread has
// released since they were queued.
void DeleteArrayHolders(GCThreadContext* c) {
    for (int32_t i = c->arraysToDeleteCount - 1; i >= 0; --i) {
        GCArrayThing* holder = c->arraysToDelete[i];
        if (holder == nullptr) {
            g_ErrorConsole->Output("NULL array found in free list\n");
            continue;
        }
        if (holder->array == nullptr) g_ErrorConsole->Output("Array in free list is malformed\n");
        delete holder;
    }
    c->arraysToDeleteCount = 0;
}

// Holders go first because freeing the batch can queue new ones, whose items the main thread has
// yet to release. A batch of size 0 does only this part.
void ReleaseBatch() {
    DeleteArrayHolders(&s_context);
    const int32_t n = g_GCBatchSize;
    // As the main thread's sweep: reused structs keep their small member map.
    QXObjectBase* const* dead = g_GCDeferredRelease.items;
    for (int32_t i = 0; i < n; ++i) {
        GC_PrefetchDead(dead, n, i);
        GC_ThreadFreeObject(dead[i], true, &s_context);
    }
}

// One pass releases at most one batch, then waits for a share of the frame period. The first pass
// neither waits nor records a time, as it has no previous start to measure from.
uint32_t ThreadMain(void* argument) {
    CThread* self = static_cast<CThread*>(argument);
    bool first = true;
    bool sleepStarted = false;
    int64_t previous = 0;
    int64_t sleep = 0;
    while (!self->StopRequested()) {
        const int64_t now = Timing_GetMicroseconds();
        int64_t nextWake = now;
        const bool pending = g_GCDone.load(std::memory_order_acquire) < g_GCPosted.load(std::memory_order_acquire);
        if (!first) {
            double fps = g_GCThreadFps.load(std::memory_order_relaxed);
            if (fps < 2.0) fps = 1.0;
            const int64_t period = int64_t(1000000.0 / fps);
            const int64_t interval = pending ? now - previous : period;
            // Microseconds. At 60 fps the period is 16666; at 0 fps it is 1000000 and the 40000
            // cap applies. A pending batch can shorten the interval to the time since the last
            // pass began.
            nextWake = now + std::min({interval, period, kThreadMaxInterval});
        }
        previous = now;
        if (pending) {
            ReleaseBatch();
            // Counted only after the release, since the main thread takes the thread's free lists
            // and deferred values as soon as it sees this.
            g_GCDone.fetch_add(1, std::memory_order_release);
        }
        if (!first) {
            s_collectionTime.store(Timing_GetMicroseconds() - now, std::memory_order_relaxed);
            const int64_t remaining = nextWake - now;
            // The sleep grows by 2% of the gap per pass and is cut back once above 70% of the
            // remaining time. With 16666 remaining it goes 0, 333, 659 and so on, until passing
            // 11666 resets it to 11666.
            if (!sleepStarted) {
                sleep = 0;
                sleepStarted = true;
            } else if (double(sleep) > 0.7 * double(remaining)) {
                sleep = int64_t(0.7 * double(remaining));
            } else {
                sleep += int64_t(0.02 * double(remaining - sleep));
            }
            if (sleep < 0) sleep = 0;
            // A posted batch wakes the thread early.
            if (sleep > 0) self->WaitFor(sleep);
        }
        first = false;
    }
    return 0;
}

}  // namespace

bool GC_ThreadRunning() { return s_thread != nullptr; }

bool GC_ThreadUsable() { return g_GCThreadInUse && s_thread != nullptr; }

bool GC_ThreadCaughtUp() {
    return g_GCDone.load(std::memory_order_acquire) >= g_GCPosted.load(std::memory_order_acquire);
}

GCThreadContext* GC_GetThreadContext() { return &s_context; }

int64_t GC_GetThreadCollectionTime() { return s_collectionTime.load(std::memory_order_relaxed); }

void GC_StartThread() {
    if (s_thread != nullptr || !g_GCActive) return;
    s_thread = new CThread();
    s_thread->m_passSelf = true;
    // On failure the pointer returns to null, so GC_ThreadUsable stays false and GC_StartThread
    // can be tried again.
    if (!s_thread->Start(&ThreadMain, nullptr, "GC Thread", 1)) {
        delete s_thread;
        s_thread = nullptr;
    }
}

// The wait comes before the stop request because the loop exits on that request even with a batch
// pending. The shared context is touched only after the thread has exited.
void GC_StopThread() {
    if (s_thread == nullptr) return;
    while (!GC_ThreadCaughtUp()) std::this_thread::yield();
    s_thread->RequestStop();
    s_thread->WaitForExit();
    s_thread->ReleaseHandles();
    delete s_thread;
    s_thread = nullptr;
    GC_ProcessDeferred();
    // The holders of the last batch: their deferred items are released now.
    DeleteArrayHolders(&s_context);
}

void GC_WaitForThread() {
    if (!GC_ThreadUsable()) return;
    while (!GC_ThreadCaughtUp()) std::this_thread::yield();
    GC_ProcessDeferred();
}

// Call only with a running thread that has caught up: the batch size and the list are plain data
// that the thread reads while a batch is outstanding.
void GC_PostBatch() {
    if (g_GCDeferredRelease.count > 0) {
        g_GCBatchSize = g_GCDeferredRelease.count;
    } else if (s_context.arraysToDeleteCount > 0) {
        // An empty batch still wakes the thread, so that it deletes the waiting holders.
        g_GCBatchSize = 0;
    } else {
        s_collectionTime.store(0, std::memory_order_relaxed);
        return;
    }
    // Must follow the write of the batch size, which this increment publishes.
    g_GCPosted.fetch_add(1, std::memory_order_release);
    s_thread->Wake();
}

// The kind and the reuse test are taken before ThreadFree, because an object that deletes itself
// there can't be read afterwards.
void GC_ThreadFreeObject(QXObjectBase* object, bool keep, GCThreadContext* context) {
    const int32_t kind = object->kind;
    // As GC_FreeObject: plain objects of other kinds have no Free that
    // deletes them and are kept for reuse too.
    const bool reused = GC_IsReusedKind(kind) || typeid(*object) == typeid(QXObjectBase);
    if (reused) {
        object->className = nullptr;
        object->flags = kObjectFlagExtensible;
        object->generation = 0;
    }
    object->ThreadFree(keep, context);  // other classes delete themselves here
    if (!reused || kind < 0 || kind >= kObjectKindCount) return;
    // Pushed at the front, so the first object of a chain remains its tail until the main thread
    // takes the chain.
    object->freePrev = nullptr;
    object->freeNext = s_threadFreeHeads[kind];
    if (object->freeNext != nullptr) object->freeNext->freePrev = object;
    s_threadFreeHeads[kind] = object;
    if (s_threadFreeTails[kind] == nullptr) s_threadFreeTails[kind] = object;
}

// Takes no lock, so the thread must have released every posted batch before this runs.
void GC_ProcessDeferred() {
    for (int32_t k = 0; k < kObjectKindCount; ++k) {
        QXObjectBase* head = s_threadFreeHeads[k];
        if (head == nullptr) continue;
        QXObjectBase* tail = s_threadFreeTails[k];
        // A thread chain A-B put before an existing list C-D gives A-B-C-D, with C's back link set
        // to B.
        tail->freeNext = g_ObjectFreeLists[k];
        if (g_ObjectFreeLists[k] != nullptr) g_ObjectFreeLists[k]->freePrev = tail;
        g_ObjectFreeLists[k] = head;
        s_threadFreeHeads[k] = nullptr;
        s_threadFreeTails[k] = nullptr;
    }

    GCThreadContext& c = s_context;
    for (int32_t i = c.deferredCount - 1; i >= 0; --i) {
        GCDeferredValue& d = c.deferred[i];
        RValue held;
        // Tag 2 carries the value's bytes in the record itself; other tags point to a value
        // elsewhere.
        if (d.tag == 2) std::memcpy(&held, d.held, sizeof(RValue));
        RValue* v = d.tag == 2 ? &held : d.value;
        switch (RValue_Kind(v)) {
            case VALUE_ARRAY:
                // Only the count drops here; the array itself isn't freed, even at zero.
                if (g_ArrayCopyOnWrite && v->pRefArray != nullptr) --v->pRefArray->refCount;
                break;
            case VALUE_STRING:
                if (v->pRefString != nullptr) RefCountedString_Release(v->pRefString);
                break;
            default:
                g_ErrorConsole->Output("Invalid rval found in decref list\n");
                break;
        }
        v->v64 = 0;
        v->flags = 0;
        v->kind = VALUE_UNSET;
        // Tag 1 values live in a cell of their own, which goes back to the cell list once cleared.
        if (d.tag == 1) ValueCell_Free(v, &c.cells);
    }
    c.deferredCount = 0;
    ValueCell_SpliceFreeList(&c.cells);
    // Emptying the list lets the next sweep fill it from the start.
    g_GCDeferredRelease.count = 0;
    g_GCBatchSize = 0;
}
