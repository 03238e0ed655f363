/*
 * Keeps two linked lists, the request records and the method calls waiting for a pass, and carries
 * their entries from producers to the game. Producers add entries under one lock; the frame's
 * pass, holding that lock, first empties the call list with Async_RunMethodCalls and then walks
 * the records with Async_DeliverPass. A queued event is a record that is finished from the start:
 * its process callback answers the sub-type and the map, and its clean-up deletes the buffer.
 * Async_FreeAll drops what is left in both lists.
 */
#include "runner/Support/AsyncRequests.h"

#include <atomic>

#include <cstdlib>

#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"

void (*g_HttpPollThreads)() = nullptr;

namespace async_events {

// Guards the request list and the method-call list alike.
Mutex g_httpMutex;
// Head and tail are null together. Code that removes the last record must move the tail as well,
// or the next append would write through a record that is gone.
HTTP_REQ_CONTEXT* g_head = nullptr;
// The last record, so that appending does not walk the list.
HTTP_REQ_CONTEXT* g_tail = nullptr;

// bufferIndex is -1 for an event without a buffer; 0 counts as a real index.
struct QueuedEvent {
    int32_t mapIndex;
    int32_t subType;
    int32_t bufferIndex;
};

// A queued event's record and its event in one allocation; userData points
// at the event.
struct QueuedRecord final : HTTP_REQ_CONTEXT {
    QueuedEvent event;
};

// A call waiting for Async_RunMethodCalls. The argument is the text as a string value, or the real
// 0 when there was no text.
struct MethodCallNode {
    MethodCallNode* next;
    RValue method;
    RValue argument;
};
MethodCallNode* g_callHead = nullptr;
MethodCallNode* g_callTail = nullptr;

void FreeNode(MethodCallNode* node) {
    // Undoes the AddGlobalObject of Async_QueueMethodCall, under the same kind test so that the
    // two stay paired. It comes before the value is freed because the object is reached through
    // that value.
    if (RValue_Kind(&node->method) == VALUE_OBJECT) RemoveGlobalObject(node->method.pObj);
    RValue_FreeIfCounted(&node->method);
    RValue_FreeIfCounted(&node->argument);
    delete node;
}

}  // namespace async_events

namespace async_events {
std::atomic<int32_t> g_nextRequestId{0};
}  // namespace async_events

// fetch_add answers the value before the addition, so the first id is 0 and two threads asking at
// once get different ids.
int32_t Async_NewRequestId() { return async_events::g_nextRequestId.fetch_add(1); }
int32_t* Async_RequestIdAddress() {
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
                  "the request counter is a plain 32-bit integer in memory");
    return reinterpret_cast<int32_t*>(&async_events::g_nextRequestId);
}
// Only a look ahead: another thread may take this id before the caller does.
int32_t Async_PeekRequestId() { return async_events::g_nextRequestId.load(); }

// The request must not be null. When it is not in the list the list stays as it is, but its next
// is cleared all the same.
void Async_UnlinkRequest(HTTP_REQ_CONTEXT* request) {
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* r = async_events::g_head;
    while (r != nullptr && r != request) {
        previous = r;
        r = r->next;
    }
    if (r == request) {
        if (previous != nullptr) previous->next = request->next;
        else async_events::g_head = request->next;
        // Removing the last record makes its predecessor the tail, or null when the list is now
        // empty.
        if (async_events::g_tail == request) async_events::g_tail = previous;
    }
    request->next = nullptr;
}

void Async_ForEachRequest(void (*fn)(HTTP_REQ_CONTEXT* request, void* user), void* user) {
    for (HTTP_REQ_CONTEXT* r = async_events::g_head; r != nullptr;) {
        // Read before the call, so fn may unlink or delete the record it is given.
        HTTP_REQ_CONTEXT* next = r->next;
        fn(r, user);
        r = next;
    }
}

Mutex* Async_Mutex() {
    if (!async_events::g_httpMutex.IsInitialised()) async_events::g_httpMutex.Init("HttpMutex");
    return &async_events::g_httpMutex;
}

void Async_LinkRequest(HTTP_REQ_CONTEXT* request, bool atTail) {
    MutexHold hold(Async_Mutex());
    // A record linked during a pass must not carry a mark, or that same pass would deliver it.
    request->seenByPass = false;
    // An empty list takes this branch for either end: the record becomes both head and tail, and
    // its next is null either way.
    if (!atTail || async_events::g_head == nullptr) {
        request->next = atTail ? nullptr : async_events::g_head;
        async_events::g_head = request;
        if (async_events::g_tail == nullptr) async_events::g_tail = request;
        return;
    }
    request->next = nullptr;
    async_events::g_tail->next = request;
    async_events::g_tail = request;
}

int32_t Async_RequestCount() {
    MutexHold hold(Async_Mutex());
    int32_t n = 0;
    for (HTTP_REQ_CONTEXT* r = async_events::g_head; r != nullptr; r = r->next) ++n;
    return n;
}

void Async_FreeAll() {
    MutexHold hold(Async_Mutex());
    HTTP_REQ_CONTEXT* r = async_events::g_head;
    async_events::g_head = nullptr;
    async_events::g_tail = nullptr;
    while (r != nullptr) {
        HTTP_REQ_CONTEXT* next = r->next;
        // The process callback tells queued events from other records. The map goes before the
        // clean-up, which clears userData and with it the way to the map's index.
        if (r->process == Async_ProcessQueued) {
            // The map was handed over with the record.
            const auto* q = static_cast<const async_events::QueuedEvent*>(r->userData);
            if (q != nullptr) Async_DestroyMap(q->mapIndex);
        }
        if (r->cleanup != nullptr) r->cleanup(r);
        delete r;
        r = next;
    }
    for (auto* n = async_events::g_callHead; n != nullptr;) {
        auto* next = n->next;
        async_events::FreeNode(n);
        n = next;
    }
    async_events::g_callHead = async_events::g_callTail = nullptr;
}

// userData points into the record's own allocation, so the record must not be copied by value.
// Being finished already, it is delivered by the first pass that finds it in the list.
HTTP_REQ_CONTEXT* Async_MakeQueuedEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subType) {
    auto* r = new async_events::QueuedRecord();
    r->event = async_events::QueuedEvent{mapIndex, subType, bufferIndex};
    r->userData = &r->event;
    r->process = Async_ProcessQueued;
    r->cleanup = Async_CleanupQueued;
    r->state = kAsyncStateFinished;
    return r;
}

HTTP_REQ_CONTEXT* Async_QueueEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t subType) {
    HTTP_REQ_CONTEXT* r = Async_MakeQueuedEvent(mapIndex, bufferIndex, subType);
    Async_LinkRequest(r, true);
    return r;
}

// A null first is an empty chain and does nothing; otherwise last must be reachable from first,
// since it becomes the tail.
void Async_LinkChain(HTTP_REQ_CONTEXT* first, HTTP_REQ_CONTEXT* last) {
    if (first == nullptr) return;
    MutexHold hold(Async_Mutex());
    // The records are new (seenByPass false): none is walked.
    last->next = nullptr;
    if (async_events::g_head == nullptr) async_events::g_head = first;
    else async_events::g_tail->next = first;
    async_events::g_tail = last;
}

HTTP_REQ_CONTEXT* Async_QueueEvent(int32_t mapIndex, int32_t subType) {
    return Async_QueueEventWithBuffer(mapIndex, -1, subType);
}

int32_t Async_ProcessQueued(HTTP_REQ_CONTEXT*, void* userData, int32_t* asyncMapIndex) {
    const auto* q = static_cast<const async_events::QueuedEvent*>(userData);
    *asyncMapIndex = q->mapIndex;
    return q->subType;
}

void Async_CleanupQueued(HTTP_REQ_CONTEXT* request) {
    auto* q = static_cast<async_events::QueuedEvent*>(request->userData);
    if (q == nullptr) return;
    // Async_QueueEvent passes -1, which deletes nothing.
    if (q->bufferIndex >= 0 && g_AsyncDeleteBuffer != nullptr) g_AsyncDeleteBuffer(q->bufferIndex);
    // The event lives in its record, which the caller deletes.
    request->userData = nullptr;
}

void Async_QueueMethodCall(const RValue* method, char* text) {
    auto* node = new async_events::MethodCallNode();
    node->next = nullptr;
    RValue_InitUnset(&node->method);
    RValue_CopyInit(&node->method, method);
    // Nothing but this node may hold the method until its pass: keep it alive.
    if (RValue_Kind(&node->method) == VALUE_OBJECT) AddGlobalObject(node->method.pObj);
    if (text != nullptr) {
        // The argument is built before the caller's block is freed; node and values are complete
        // before the lock is taken, so the lock covers just the linking.
        RValue_InitString(&node->argument, text);
        std::free(text);
    } else {
        RValue_FromReal(&node->argument, 0.0);
    }
    MutexHold hold(Async_Mutex());
    if (async_events::g_callTail != nullptr)
        async_events::g_callTail->next = node;
    else
        async_events::g_callHead = node;
    async_events::g_callTail = node;
}

bool Async_IsAccepted(int32_t subType) {
    const int32_t bit = subType - kAsyncFirstSubType;
    // The range test comes first because a shift by a negative count or by 32 or more is
    // undefined. Sub-type 65 gives bit 5, which is clear in the mask's low byte 0xDF, so it is
    // refused; 80 gives bit 20, which is set.
    return bit >= 0 && bit < 32 && ((kAsyncAcceptedMask >> bit) & 1u) != 0;
}

void Async_RunMethodCalls() {
    using async_events::MethodCallNode;
    MethodCallNode* node = async_events::g_callHead;
    // The list is detached before the first call runs. A method that queues another call therefore
    // starts a new list, which waits for the next pass instead of prolonging this loop.
    async_events::g_callHead = async_events::g_callTail = nullptr;
    while (node != nullptr) {
        MethodCallNode* next = node->next;
        CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
        RValue result;
        RValue_InitUnset(&result);
        RValue* args[1] = {&node->argument};
        Method_Call(global, global, result, 1, &node->method, args);
        // The method's return value is not used, only released.
        RValue_FreeIfCounted(&result);
        async_events::FreeNode(node);
        node = next;
    }
}

void Async_DeliverPass(AsyncRequestFn progress, AsyncRequestFn deliver) {
    using async_events::g_head;
    // Only the records present now are this pass's: those the events link
    // meanwhile wait for the next frame.
    for (HTTP_REQ_CONTEXT* r = g_head; r != nullptr; r = r->next) r->seenByPass = true;

    // The walk starts again from the head after every delivered record (its
    // event may have added or removed records); a record is visited once a
    // pass, so its per-frame callback and progress event come once a frame.
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* r = g_head;
    while (r != nullptr) {
        HTTP_REQ_CONTEXT* next = r->next;
        // Skips records visited already, linked during this pass, or inactive. They still become
        // previous, as a later record may have to be unlinked behind them.
        if (!r->seenByPass || r->active == 0) {
            previous = r;
            r = next;
            continue;
        }
        // Cleared before any callback runs, so a restart from the head passes over this record.
        // With A receiving and B and C finished: A reports progress, B is delivered, the walk
        // restarts, skips A and delivers C.
        r->seenByPass = false;
        // The state is read after this callback, so a record that the callback finishes is
        // delivered in the same pass.
        if (r->perFrame != nullptr) r->perFrame(r);
        if (r->state == kAsyncStateReceiving && r->process != nullptr) {
            progress(r);
        } else if (r->state == kAsyncStateFinished) {
            // The record leaves the list, tail included, before deliver runs, because deliver
            // deletes it and its event may change the list.
            if (previous != nullptr)
                previous->next = next;
            else
                g_head = next;
            if (async_events::g_tail == r) async_events::g_tail = previous;
            deliver(r);
            // Neither previous nor next can be relied on after the event, so both are taken afresh
            // from the head.
            previous = nullptr;
            r = g_head;
            continue;
        }
        previous = r;
        r = next;
    }
    // Inactive records were skipped with their mark still set; clearing it leaves no marks behind
    // between passes.
    for (HTTP_REQ_CONTEXT* k = g_head; k != nullptr; k = k->next) k->seenByPass = false;
}

int32_t Async_MakeProgressMap(int32_t id, const char* url, int32_t contentLength, int32_t sizeDownloaded) {
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", id);
    DsMap_AddReal(map, "status", 1);
    DsMap_AddString(map, "url", url != nullptr ? url : "");
    DsMap_AddReal(map, "contentLength", contentLength);
    DsMap_AddReal(map, "sizeDownloaded", sizeDownloaded);
    return map;
}

void Async_DestroyMap(int32_t index) {
    if (index >= 0) DestroyDsMap(index, true);
}
