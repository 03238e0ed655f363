/*
 * Runs HTTP transfers on worker threads and brings their results back to the main thread's list of
 * asynchronous requests. HTTP_Get, HTTP_Post and HTTP_Request build a context with MakeContext and
 * pass it to Start, which runs it at once or parks it in a waiting state when no thread is free.
 * The worker, RunRequest, fills the buffer and the thread fields through its callbacks and sets
 * threadDone last. HTTP_PollThreads has to be called repeatedly: it joins finished workers,
 * publishes their results and starts waiting requests.
 */
#include "runner/IO/Http.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/wininet/WinInet.h"
#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Support/DsContainers.h"

int32_t g_HttpConnectTimeout = 60000;
int32_t g_HttpStallSeconds = 60;
// 256 MiB. OnStatus holds the announced length against it and OnData the bytes that came, since a
// response may announce no length.
int64_t g_HttpBodyCap = int64_t(256) << 20;
std::string g_HttpCAFile;
bool g_HttpUsed = false;

namespace http_requests {

constexpr size_t kFirstCapacity = 0x20000;
// The most the announced Content-Length reserves before its bytes arrive;
// the buffer grows from there as they come, never past the announced size
// unless more arrives.
constexpr size_t kReserveStep = size_t(1) << 20;

// Takes a capturing lambda through a plain function pointer: the inner lambda captures nothing and
// finds f through the user pointer. Both callers hold Async_Mutex around the walk.
template <class F>
void ForEachRequest(F f) {
    Async_ForEachRequest([](HTTP_REQ_CONTEXT* r, void* u) { (*static_cast<F*>(u))(r); }, &f);
}

// Main thread only: the contexts whose threads run.
std::vector<HTTP_REQ_CONTEXT_FULL*> g_running;

// Keeps only lines with a colon and a space: "Location: /a" gives the key "Location" and the value
// "/a". Keys are compared with their case. The result is true in every case, so no header refuses
// the response.
bool OnHeaderLine(void* user, const char* line, size_t length) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(user);
    std::string text(line, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // A new status line starts a new response (after a redirect or a 100).
    if (text.compare(0, 5, "HTTP/") == 0) {
        c->threadHeaders.clear();
        return true;
    }
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return true;
    std::string key = text.substr(0, colon);
    for (const auto& [k, v] : c->threadHeaders) {
        if (k == key) return true;  // the first value stays
    }
    c->threadHeaders.emplace_back(std::move(key), text.substr(colon + 2));
    return true;
}

bool OnStatus(void* user, int32_t httpStatus, int64_t contentLength) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(user);
    c->threadHttpStatus = httpStatus;
    if (contentLength > g_HttpBodyCap) {
        // Set before returning false, because RunRequest takes the transfer's own error text only
        // when threadError is empty.
        c->threadError = "InternetReadFile: Content-Length is past the body limit";
        return false;
    }
    if (contentLength >= 0) {
        c->threadLength.store(contentLength);
        // An announced 500000 bytes reserves 500001 at once; an announced 50 million reserves only
        // 1 MiB, and OnData grows it from there.
        const size_t first = std::min(size_t(contentLength) + 1, kReserveStep);
        if (c->buffer.capacity() < first) c->buffer.reserve(first);
    }
    c->threadStatus.store(kHttpStatusReading);
    return true;
}

bool OnData(void* user, const void* bytes, size_t length) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(user);
    if (int64_t(c->buffer.size()) + int64_t(length) > g_HttpBodyCap) {
        c->threadError = "InternetReadFile: the body is past the body limit";
        return false;
    }
    const size_t needed = c->buffer.size() + length;
    if (needed > c->buffer.capacity()) {
        // Grows by half, up to the announced length when that is larger
        // than what is needed: bounded by the bytes that came.
        size_t grown = c->buffer.capacity() + c->buffer.capacity() / 2 + length;
        const int64_t announced = c->threadLength.load();
        // With 1500000 bytes announced, 1048576 held in a full buffer and 8192 more arriving,
        // growth by half would give 1581056; this lowers it to 1500001. A body that outruns its
        // announced length skips the limit.
        if (announced >= 0 && size_t(announced) + 1 >= needed) grown = std::min(grown, size_t(announced) + 1);
        c->buffer.reserve(std::max(grown, needed));
    }
    const auto* b = static_cast<const uint8_t*>(bytes);
    c->buffer.insert(c->buffer.end(), b, b + length);
    c->threadReceived.store(int64_t(c->buffer.size()));
    return true;
}

// How the main thread stops a worker: the destructor and HTTP_CancelAll set cancel, then wait in
// join.
bool KeepGoing(void* user) { return !static_cast<HTTP_REQ_CONTEXT_FULL*>(user)->cancel.load(); }

// The worker's body. It takes no mutex itself and leaves state, received and expectedLength to
// CopyProgress on the main thread. The context must live until the thread is joined.
void RunRequest(HTTP_REQ_CONTEXT_FULL* c) {
    const bool get = c->method == "GET";
    // waitStatus also tells which call made the request: a POST from HTTP_Request reports
    // OpenedPost, a GET or a form from HTTP_Post reports OpenedGet, and another method such as PUT
    // stays at Created.
    c->threadStatus.store(c->method == "POST" && c->waitStatus == kHttpStatusWaitCustom ? kHttpStatusOpenedPost
                          : get || c->waitStatus == kHttpStatusWaitPost                ? kHttpStatusOpenedGet
                                                                                       : kHttpStatusCreated);
    wininet::Transfer t;
    t.url = c->url;
    t.method = c->method.c_str();
    // This copy must live until Perform returns, as t.headers points into it.
    std::string headers = c->headers;
    if (c->waitStatus == kHttpStatusWaitPost) headers = "Content-Type: application/x-www-form-urlencoded\r\n";
    t.headers = headers.empty() ? nullptr : headers.c_str();
    t.body = c->sendBody.empty() ? nullptr : c->sendBody.data();
    t.bodySize = c->sendBody.size();
    t.connectTimeoutMs = c->connectTimeout;
    t.stallSeconds = g_HttpStallSeconds;
    t.caFile = g_HttpCAFile;
    t.onHeaderLine = OnHeaderLine;
    t.onStatus = OnStatus;
    t.onData = OnData;
    t.keepGoing = KeepGoing;
    t.user = c;
    const wininet::Outcome out = wininet::Perform(t);
    if (out.httpStatus != 0) c->threadHttpStatus = out.httpStatus;
    c->threadComplete = out.ok ? 1 : 0;
    if (!out.ok && c->threadError.empty()) c->threadError = out.error;
    // Stored last: once HTTP_PollThreads sees it, it joins on the main thread, and that join
    // should have almost nothing left to wait for.
    c->threadDone.store(true);
}

// Copies what the thread wrote into the list record (main thread).
void CopyProgress(HTTP_REQ_CONTEXT* request) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    // A waiting request must keep its state, by which HTTP_PollThreads finds it, and a finished
    // one its end state; threadStatus would overwrite both.
    if (c->state == kHttpStatusFinished || c->state >= kHttpStatusWaitPost) return;
    c->state = c->threadStatus.load();
    const int64_t received = c->threadReceived.load();
    const int64_t length = c->threadLength.load();
    c->received = received > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(received);
    c->expectedLength = length > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(length);
}

void RemoveContext(HTTP_REQ_CONTEXT* c) {
    // The destructor runs under this mutex and takes the ds mutex inside it, the same order as in
    // MakeContext. Taking them the other way round elsewhere could deadlock.
    MutexHold hold(Async_Mutex());
    Async_UnlinkRequest(c);
    delete c;
}

// False means only that no thread is free. After true, leave c alone: if the thread could not be
// created, c has already been deleted.
bool StartThread(HTTP_REQ_CONTEXT_FULL* c) {
    if (int32_t(g_running.size()) >= kHttpMaxThreads) return false;
    try {
        c->thread = std::thread(RunRequest, c);
    } catch (const std::system_error& e) {
        g_DebugConsole->Output("Create Http Thread: %s\n", e.what());
        RemoveContext(c);
        return true;
    }
    g_running.push_back(c);
    return true;
}

HTTP_REQ_CONTEXT_FULL* MakeContext(const char* url, AsyncProcessFn process, AsyncRequestFn cleanup, void* userData,
                                   int32_t timeout, const char* method, int32_t waitStatus) {
    if (!wininet::Open()) {
        g_DebugConsole->Output("InternetOpen: the HTTP library could not be set up\n");
        return nullptr;
    }
    MutexHold hold(Async_Mutex());
    DsMutexHold ds;
    auto* c = new HTTP_REQ_CONTEXT_FULL();
    c->buffer.reserve(kFirstCapacity);
    c->state = kHttpStatusCreated;
    c->url = static_cast<char*>(MemoryManager::Alloc(std::strlen(url) + 1, __FILE__, __LINE__, false));
    std::strcpy(c->url, url);
    c->process = process;
    c->cleanup = cleanup;
    // Also marks the request as one of this code's: HTTP_PollThreads and HTTP_CancelAll compare
    // perFrame with CopyProgress before they treat a list record as theirs.
    c->perFrame = CopyProgress;
    c->userData = userData;
    c->id = Async_NewRequestId();
    c->connectTimeout = timeout;
    c->method = method;
    c->waitStatus = waitStatus;
    c->headerMap = DsMap_Create();
    // The state is still Created, not a waiting one, so HTTP_PollThreads does not pick the request
    // before the caller has filled in its body and headers and called Start.
    Async_LinkRequest(c, false);
    return c;
}

// False means that no thread was started now: either there is no context, or it waits under its
// waitStatus and HTTP_PollThreads starts it later.
bool Start(HTTP_REQ_CONTEXT_FULL* c) {
    if (c == nullptr) return false;
    if (StartThread(c)) return true;
    c->state = c->waitStatus;
    return false;
}

}  // namespace http_requests

using namespace http_requests;

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL() {
    // A worker still uses this object, and destroying a joinable std::thread ends the program, so
    // it is cancelled and joined first. After a join in HTTP_PollThreads or HTTP_CancelAll this
    // block is skipped.
    if (thread.joinable()) {
        cancel.store(true);
        thread.join();
        for (size_t i = 0; i < g_running.size(); ++i) {
            if (g_running[i] != this) continue;
            g_running[i] = g_running.back();
            g_running.pop_back();
            break;
        }
    }
    if (headerMap >= 0) {
        DsMutexHold ds;
        DestroyDsMap(headerMap, true);
        headerMap = -1;
    }
    if (url != nullptr) MemoryManager::Free(url);
    url = nullptr;
}

int32_t HTTP_PeekNextId() { return Async_PeekRequestId(); }

bool HTTP_Get(const char* url, AsyncProcessFn process, AsyncRequestFn cleanup, void* userData, int32_t timeout) {
    return Start(MakeContext(url, process, cleanup, userData, timeout, "GET", kHttpStatusWaitGet));
}

bool HTTP_Post(const char* url, const char* body, AsyncProcessFn process, AsyncRequestFn cleanup, void* userData,
               int32_t timeout) {
    HTTP_REQ_CONTEXT_FULL* c = MakeContext(url, process, cleanup, userData, timeout, "POST", kHttpStatusWaitPost);
    if (c != nullptr && body != nullptr) c->sendBody.assign(body, body + std::strlen(body));
    return Start(c);
}

bool HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  AsyncProcessFn process, AsyncRequestFn cleanup, void* userData, int32_t timeout, int64_t bodySize,
                  bool noCookies) {
    HTTP_REQ_CONTEXT_FULL* c =
        MakeContext(url, process, cleanup, userData, timeout, method != nullptr ? method : "GET", kHttpStatusWaitCustom);
    if (c == nullptr) return false;
    c->headers = headers != nullptr ? headers : "";
    c->noCookies = noCookies;
    if (body != nullptr) {
        const auto* b = static_cast<const uint8_t*>(body);
        // A negative bodySize means zero-terminated text; otherwise exactly bodySize bytes are
        // copied, zeros included.
        const size_t n = bodySize < 0 ? std::strlen(static_cast<const char*>(body)) : size_t(bodySize);
        c->sendBody.assign(b, b + n);
    }
    return Start(c);
}

void HTTP_PollThreads() {
    for (size_t i = 0; i < g_running.size();) {
        HTTP_REQ_CONTEXT_FULL* c = g_running[i];
        if (!c->threadDone.load()) {
            ++i;
            continue;
        }
        c->thread.join();
        // The last context moves into slot i, so i does not advance: with A, B, C running and A
        // done, the list becomes C, B and C is looked at next.
        g_running[i] = g_running.back();
        g_running.pop_back();
        {
            DsMutexHold ds;
            for (const auto& [k, v] : c->threadHeaders) {
                if (c->headerMap >= 0) DsMap_AddString(c->headerMap, k.c_str(), v.c_str());
            }
        }
        c->httpStatus = c->threadHttpStatus;
        c->complete = c->threadComplete;
        c->error = c->threadError;
        // Has to come before the state is set to finished, since CopyProgress returns early for a
        // finished request and the final counts would be lost.
        CopyProgress(c);
        if (!c->error.empty() && g_HttpUsed) g_DebugConsole->Output("HttpError:%s\n", c->error.c_str());
        c->state = kHttpStatusFinished;
    }
    // Waiting requests start, oldest first, while threads are free.
    while (int32_t(g_running.size()) < kHttpMaxThreads) {
        // Each match overwrites pick, so the last waiting request visited wins; oldest first
        // therefore depends on the list being walked from newest to oldest. The mutex is released
        // before StartThread, which may take it in RemoveContext.
        HTTP_REQ_CONTEXT_FULL* pick = nullptr;
        {
            MutexHold hold(Async_Mutex());
            ForEachRequest([&](HTTP_REQ_CONTEXT* r) {
                if (r->active != 0 && r->perFrame == CopyProgress && r->state >= kHttpStatusWaitPost &&
                    r->state <= kHttpStatusWaitCustom)
                    pick = static_cast<HTTP_REQ_CONTEXT_FULL*>(r);
            });
        }
        if (pick == nullptr) break;
        // Leaves the waiting range, so the request is not picked again and CopyProgress follows it
        // from now on.
        pick->state = kHttpStatusCreated;
        StartThread(pick);
    }
}

int32_t HTTP_RunningCount() { return int32_t(g_running.size()); }

void HTTP_CancelAll() {
    // All are told to stop before the first join, so the transfers wind down side by side and not
    // one after another.
    for (HTTP_REQ_CONTEXT_FULL* c : g_running) c->cancel.store(true);
    while (!g_running.empty()) {
        HTTP_REQ_CONTEXT_FULL* c = g_running.back();
        g_running.pop_back();
        c->thread.join();
    }
    // Gathered first because RemoveContext unlinks from the list being walked. This also lets the
    // cleanup callbacks run without the mutex held here, each before its context is deleted.
    std::vector<HTTP_REQ_CONTEXT*> mine;
    {
        MutexHold hold(Async_Mutex());
        ForEachRequest([&](HTTP_REQ_CONTEXT* r) {
            if (r->perFrame == CopyProgress) mine.push_back(r);
        });
    }
    for (HTTP_REQ_CONTEXT* r : mine) {
        if (r->cleanup != nullptr) r->cleanup(r);
        RemoveContext(r);
    }
}
