// The asynchronous requests: work that finishes outside the frame (HTTP,
// dialogs, background saves and loads, sockets, audio, gamepads,
// event_perform_async) travels as a request record in one list guarded by
// "HttpMutex", until the frame's delivery pass (runner/Run/AsyncEvents.h)
// hands it to the game as an Other event 60 to 80, with async_load naming a
// ds_map that is destroyed after the event.
//
// Producers on any thread link records; once a frame the main thread
// delivers the finished ones. Records linked while a delivery pass runs (by
// the events of that pass) wait for the next pass, so an event that queues
// another cannot keep a frame from ending.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class Mutex;

constexpr int32_t kAsyncStateReceiving = 3;
constexpr int32_t kAsyncStateFinished = 7;
constexpr int32_t kAsyncFirstSubType = 60;
// Sub-types 60 to 80 less 65 and 76 to 79, as bits from 60.
constexpr uint32_t kAsyncAcceptedMask = 0x10FFDFu;

struct HTTP_REQ_CONTEXT;
// Answers the event sub-type; may set *asyncMapIndex.
using AsyncProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncMapIndex);
using AsyncRequestFn = void (*)(HTTP_REQ_CONTEXT* request);

struct HTTP_REQ_CONTEXT {
    virtual ~HTTP_REQ_CONTEXT() = default;
    HTTP_REQ_CONTEXT* next = nullptr;
    void* userData = nullptr;
    char* url = nullptr;  // owned (memory manager), may be null
    AsyncProcessFn process = nullptr;
    AsyncRequestFn cleanup = nullptr;
    AsyncRequestFn perFrame = nullptr;
    uint8_t active = 1;
    int32_t state = 0;
    int32_t id = 0;
    int32_t received = 0;
    int32_t expectedLength = 0;
    // Set on the records present when a delivery pass starts: only those are
    // delivered by it.
    bool seenByPass = false;
};

// A new request id: one counter for every kind of request (HTTP, buffer
// saves and loads, ZIP saves), from 0.
int32_t Async_NewRequestId();
// The counter itself, for native libraries that number requests of their
// own (a 32-bit integer; lock-free, so its storage is the plain integer).
int32_t* Async_RequestIdAddress();
// The id the next Async_NewRequestId gives.
int32_t Async_PeekRequestId();
// Unlinks a record from the list (not deleted); the caller holds the lock.
void Async_UnlinkRequest(HTTP_REQ_CONTEXT* request);
// Calls fn for every record in list order; the caller holds the lock.
void Async_ForEachRequest(void (*fn)(HTTP_REQ_CONTEXT* request, void* user), void* user);
// The lock "HttpMutex", made on first use.
Mutex* Async_Mutex();
// Links a record at the head or the tail of the list (takes the lock).
void Async_LinkRequest(HTTP_REQ_CONTEXT* request, bool atTail);
// Records in the list.
int32_t Async_RequestCount();
// Deletes every record (clean-up callbacks and the maps of queued events
// included) and every queued method call: the end of a game.
void Async_FreeAll();

// A finished record that delivers sub-type with the map at the next pass;
// the map belongs to the delivery from then on.
HTTP_REQ_CONTEXT* Async_QueueEvent(int32_t mapIndex, int32_t subType);
// The same, and the buffer is deleted after the event.
HTTP_REQ_CONTEXT* Async_QueueEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t subType);
// Such a record, not linked yet (see Async_LinkChain).
HTTP_REQ_CONTEXT* Async_MakeQueuedEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subType);
// Links the records first to last, chained through next, at the tail in
// their order, under one hold of the lock; they are records never linked
// before (from Async_MakeQueuedEvent).
void Async_LinkChain(HTTP_REQ_CONTEXT* first, HTTP_REQ_CONTEXT* last);
int32_t Async_ProcessQueued(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncMapIndex);
void Async_CleanupQueued(HTTP_REQ_CONTEXT* request);
// Deletes a buffer after its event: the buffer table's delete, which the
// buffer table sets (null: nothing is deleted).
extern void (*g_AsyncDeleteBuffer)(int32_t bufferIndex);
// Lets the HTTP layer finish its threads before a pass; null: none.
extern void (*g_HttpPollThreads)();

// Queues a call of method with the text (or 0) as its argument for the next
// pass, with the global object as self; text is the caller's C-runtime block
// and is freed here.
void Async_QueueMethodCall(const RValue* method, char* text);

bool Async_IsAccepted(int32_t subType);

// The delivery pass's two steps, the caller holding the lock: every queued
// method call run (with the global object as self) and freed; then one walk
// over the records present now, each visited once: its per-frame callback,
// progress for a receiving record, and a finished record unlinked and handed
// to deliver, which deletes it (the walk starts again from the head after
// each, as the event may have added or removed records).
void Async_RunMethodCalls();
void Async_DeliverPass(AsyncRequestFn progress, AsyncRequestFn deliver);

// The index of the map async_load names; -1 outside asynchronous events.
extern int32_t g_AsyncLoadMapIndex;
// A new map of a download's progress ("id", "status" 1, "url",
// "contentLength", "sizeDownloaded"); its index.
int32_t Async_MakeProgressMap(int32_t id, const char* url, int32_t contentLength, int32_t sizeDownloaded);
// Destroys the map when the index is 0 or more (quietly when it is gone).
void Async_DestroyMap(int32_t index);
