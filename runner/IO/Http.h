// Asynchronous HTTP requests: each request is a context on the runner's
// asynchronous request list; it runs on a thread of its own (8 at most, the
// others wait) through the platform HTTP layer, and once its thread has
// ended the delivery turns it into an event whose map the request's process
// callback builds.
//
// The request threads write only their own context's atomics and private
// fields; the main thread copies progress into the list record once a frame
// (the per-frame callback) and fills the response-header map when the thread
// has ended, so scripts never see a half-written value.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/Support/AsyncRequests.h"

constexpr int32_t kHttpStatusCreated = 1;
constexpr int32_t kHttpStatusReading = 3;
constexpr int32_t kHttpStatusOpenedGet = 5;
constexpr int32_t kHttpStatusOpenedPost = 6;
constexpr int32_t kHttpStatusFinished = 7;
constexpr int32_t kHttpStatusWaitPost = 8;
constexpr int32_t kHttpStatusWaitGet = 9;
constexpr int32_t kHttpStatusWaitCustom = 10;
constexpr int32_t kHttpMaxThreads = 8;

// Settings. Connect time-out in ms (http_set_connect_timeout, 60000); a
// transfer that moves nothing for the stall limit (s) ends with status -1;
// a body or Content-Length past the cap ends with status -1 and is never
// allocated; the CA file replaces the system's authorities when not empty.
extern int32_t g_HttpConnectTimeout;
extern int32_t g_HttpStallSeconds;
extern int64_t g_HttpBodyCap;
extern std::string g_HttpCAFile;
// Set by the HTTP builtins: thread errors are logged as "HttpError:%s\n".
extern bool g_HttpUsed;

struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT {
    ~HTTP_REQ_CONTEXT_FULL() override;

    // The body received (and, before the thread starts, the body to send).
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> sendBody;
    std::string method;
    std::string headers;
    bool noCookies = false;
    int32_t connectTimeout = 60000;
    int32_t waitStatus = kHttpStatusWaitGet;
    int32_t complete = 0;
    int32_t httpStatus = 200;
    int32_t headerMap = -1;
    std::string error;

    // Written by the request thread.
    std::atomic<int32_t> threadStatus{kHttpStatusCreated};
    std::atomic<int64_t> threadReceived{0};
    std::atomic<int64_t> threadLength{-1};
    std::atomic<bool> threadDone{false};
    std::atomic<bool> cancel{false};
    std::vector<std::pair<std::string, std::string>> threadHeaders;
    int32_t threadHttpStatus = 200;
    int32_t threadComplete = 0;
    std::string threadError;
    std::thread thread;
};

// The id the next context takes (the builtins' result before the request is
// made).
int32_t HTTP_PeekNextId();
// Start a request: true when its thread started (or could not be created,
// the context then dropped), false when it waits for a free thread. No
// context is made when the HTTP layer cannot be set up (false).
bool HTTP_Get(const char* url, AsyncProcessFn process, AsyncRequestFn cleanup, void* userData, int32_t timeout);
bool HTTP_Post(const char* url, const char* body, AsyncProcessFn process, AsyncRequestFn cleanup, void* userData,
               int32_t timeout);
bool HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  AsyncProcessFn process, AsyncRequestFn cleanup, void* userData, int32_t timeout, int64_t bodySize,
                  bool noCookies);
// Once a frame, before the delivery: ends finished threads (status 7) and
// starts waiting requests while fewer than 8 run.
void HTTP_PollThreads();
// Running threads (tests, benchmarks).
int32_t HTTP_RunningCount();
// Game end: stops every running transfer, joins the threads and deletes
// every HTTP context (their events never come).
void HTTP_CancelAll();
