// Coverage-guided fuzz target of HTTP responses as they become the
// asynchronous result map. A server thread on 127.0.0.1 answers each request
// with the input bytes as they are (status line, headers and body, then it
// closes); the target runs http_get against it and delivers the frames'
// asynchronous events until the request's event arrives, reading every
// value of the result map and of its "response_headers" map. The event must
// arrive (a hostile response ends in a result or a failure, never a hang).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/FuzzInit.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Http.h"
#include "runner/IO/Http.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Support/DsContainers.h"

namespace {

std::mutex g_lock;
std::string g_response;
int g_port = 0;
std::atomic<int> g_events{0};
std::atomic<size_t> g_sink{0};  // keeps the reads

void Serve(int listener) {
    for (;;) {
        const int s = accept(listener, nullptr, nullptr);
        if (s < 0) continue;
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = recv(s, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            head.append(chunk, size_t(n));
        }
        std::string response;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            response = g_response;
        }
        for (size_t at = 0; at < response.size();) {
            const ssize_t n = send(s, response.data() + at, response.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += size_t(n);
        }
        shutdown(s, SHUT_RDWR);
        close(s);
    }
}

// Reads every key and value of a map, and of the header map it names; true
// when the map is a request's last event (its "status" is not 1, progress).
bool ReadMap(int32_t index, int depth) {
    CDS_Map* m = GetDsMap(index);
    if (m == nullptr) return false;
    bool last = false;
    for (DsMapPair* p = m->FindFirst(); p != nullptr; p = m->FindNext(&p->key)) {
        if (depth == 0 && RValue_Kind(&p->key) == VALUE_STRING && std::strcmp(RValue_StringText(&p->key), "status") == 0)
            last = RValue_Kind(&p->value) != VALUE_NUMBER || p->value.val != 1.0;
        for (const RValue* v : {&p->key, &p->value}) {
            if (RValue_Kind(v) == VALUE_STRING) {
                const char* text = RValue_StringText(v);
                g_sink += std::strlen(text != nullptr ? text : "");
            }
        }
        if (depth == 0 && RValue_Kind(&p->key) == VALUE_STRING &&
            std::strcmp(RValue_StringText(&p->key), "response_headers") == 0 && RValue_Kind(&p->value) == VALUE_NUMBER)
            ReadMap(int32_t(p->value.val), 1);
    }
    return last;
}

void OnEvent(int32_t type, int32_t) {
    if (type == 7 && ReadMap(g_AsyncLoadMapIndex, 0)) ++g_events;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    Builtins_RegisterHttp();
    g_FrameStages.sequencePerformEvent = OnEvent;
    g_HttpPollThreads = HTTP_PollThreads;
    g_HttpStallSeconds = 5;
    g_HttpConnectTimeout = 5000;
    g_HttpBodyCap = int64_t(4) << 20;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        std::abort();
    g_port = ntohs(a.sin_port);
    std::thread(Serve, listener).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_response.assign(reinterpret_cast<const char*>(data), size);
    }
    int32_t row = -1;
    if (!Function_Find("http_get", &row)) std::abort();
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/fuzz";
    RValue arg = {{0.0}, 0, VALUE_UNDEFINED};
    RValue_SetString(&arg, url.c_str());
    RValue* args[] = {&arg};
    RValue result = {{0.0}, 0, VALUE_UNDEFINED};
    Function_CallBuiltin(nullptr, nullptr, result, 1, row, args);
    RValue_FreeIfCounted(&arg);
    if (RValue_Kind(&result) != VALUE_NUMBER || result.val < 0) std::abort();
    g_events = 0;
    // At most 20 s of frames: the stall limit ends a response that stops.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_events == 0 && std::chrono::steady_clock::now() < end) {
        HandleAsyncHTTP();
        if (g_events == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (g_events == 0) __builtin_trap();
    HTTP_CancelAll();
    Async_FreeAll();
    return 0;
}
