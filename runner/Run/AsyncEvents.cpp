/*
 * Delivers finished asynchronous requests as Other events on the main thread, with
 * g_AsyncLoadMapIndex naming the event's map only while that event runs.
 */
#include "runner/Run/AsyncEvents.h"

#include "runner/Platform/Mutex.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameEvents.h"
#include "runner/Run/FrameStages.h"

namespace async_events {

void DestroyAsyncMap() {
    Async_DestroyMap(g_AsyncLoadMapIndex);
    g_AsyncLoadMapIndex = -1;
}

// One record delivered: the process callback's event, its map destroyed,
// the clean-up, the record deleted.
void Deliver(HTTP_REQ_CONTEXT* r) {
    g_AsyncLoadMapIndex = -1;
    if (r->process != nullptr) {
        // The callback writes its map into the global directly, so the event can read it. A result
        // below the first sub-type raises no event, but the map and the record are still disposed
        // of.
        const int32_t sub = r->process(r, r->userData, &g_AsyncLoadMapIndex);
        if (sub >= kAsyncFirstSubType) HandleAsyncEvent(sub);
    }
    DestroyAsyncMap();
    if (r->cleanup != nullptr) r->cleanup(r);
    delete r;
}

void ProgressEvent(HTTP_REQ_CONTEXT* r) {
    g_AsyncLoadMapIndex = -1;
    g_AsyncLoadMapIndex = Async_MakeProgressMap(r->id, r->url, r->expectedLength, r->received);
    HandleAsyncEvent(62);
    DestroyAsyncMap();
}

}  // namespace async_events

void HandleAsyncHTTP() {
    // Polling comes before the lock is taken; the method calls and the delivery pass then run
    // under it.
    if (g_HttpPollThreads != nullptr) g_HttpPollThreads();
    MutexHold hold(Async_Mutex());
    Async_RunMethodCalls();
    Async_DeliverPass(async_events::ProgressEvent, async_events::Deliver);
}

void HandleAsyncEvent(int32_t subType) {
    if (!Async_IsAccepted(subType)) return;
    if (g_FrameStages.sequencePerformEvent != nullptr) g_FrameStages.sequencePerformEvent(kEventOther, subType);
    Run_PerformEventOnListDirect(kEventOther, subType);
}
