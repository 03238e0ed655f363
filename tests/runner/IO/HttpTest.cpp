// HTTP requests and the http_* builtins against a small server the test runs
// on 127.0.0.1: result maps, progress, failures, the thread limit, header
// and body rules, files and buffers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Http.h"
#include "runner/IO/Http.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Support/DsContainers.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/LoopbackServer.h"

namespace {

using loopback_test::ServerRequest;
using loopback_test::TestServer;

// --- buffers and events ----------------------------------------------------------------

std::vector<IBuffer*> g_httpBuffers;
// The index returned is the buffer number handed to the builtins. Nothing is removed during a
// test, so a number stays valid until TearDown deletes the buffers, which the table owns from here
// on.
int32_t HttpBufferAdd(IBuffer* b) {
    g_httpBuffers.push_back(b);
    return int32_t(g_httpBuffers.size() - 1);
}
// A negative number or one past the end gives null instead of an access outside the vector.
IBuffer* HttpBufferLookup(int32_t i) {
    return i >= 0 && size_t(i) < g_httpBuffers.size() ? g_httpBuffers[size_t(i)] : nullptr;
}

// A copy of one event's map, so tests can look at it many frames later. Entries are split by kind:
// "result" is in text when the body came as a string and in num when it went to a buffer.
struct HttpEvent {
    int32_t subType;
    std::map<std::string, std::string> text;
    std::map<std::string, double> num;
    std::map<std::string, std::string> headers;
};
// Points at the running test's list. It is null between tests, and the recorder then drops what it
// gets.
std::vector<HttpEvent>* g_httpEvents = nullptr;

// A map that does not exist leaves the outputs as they were. Values that are not strings go to
// num, or are skipped when num is null, as for the response headers.
void ReadMap(int32_t index, std::map<std::string, std::string>* text, std::map<std::string, double>* num) {
    CDS_Map* m = GetDsMap(index);
    if (m == nullptr) return;
    for (DsMapPair* p = m->FindFirst(); p != nullptr; p = m->FindNext(&p->key)) {
        const std::string key = RValue_Kind(&p->key) == VALUE_STRING ? RValue_StringText(&p->key) : "?";
        if (RValue_Kind(&p->value) == VALUE_STRING)
            (*text)[key] = RValue_StringText(&p->value);
        else if (num != nullptr)
            (*num)[key] = p->value.val;
    }
}

// Stands in for the frame stage that performs events, and reads the async map while the call is
// running. Types other than 7 are ignored.
void RecordHttpEvent(int32_t type, int32_t subType) {
    if (g_httpEvents == nullptr || type != 7) return;
    HttpEvent e;
    e.subType = subType;
    ReadMap(g_AsyncLoadMapIndex, &e.text, &e.num);
    // This entry is a number, the index of a second map, so the headers take another lookup.
    if (e.num.count("response_headers") != 0) ReadMap(int32_t(e.num["response_headers"]), &e.headers, nullptr);
    g_httpEvents->push_back(e);
}

// Joins the builtins to a local server and to test-owned tables. Call starts a request and returns
// its id, Frames runs the HTTP step that delivers results, RecordHttpEvent copies them into
// events, and Final picks out the one that ends the request. Without frames no event arrives, so a
// test has to go through Final or Frames before it looks at events.
class HttpTest : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterHttp();
        savedStage = g_FrameStages.sequencePerformEvent;
        g_FrameStages.sequencePerformEvent = RecordHttpEvent;
        g_httpEvents = &events;
        g_BufferTableAdd = HttpBufferAdd;
        g_BufferTableLookup = HttpBufferLookup;
        // Set anew for each test because some tests lower them. The stall limit of 60 s is longer
        // than the 10 s that Final waits, so a request stuck waiting for data shows as a null
        // event.
        g_HttpStallSeconds = 60;
        g_HttpBodyCap = int64_t(256) << 20;
        g_HttpConnectTimeout = 60000;
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        // Lets the responses the server is holding back go before the requests are cancelled.
        server.release = true;
        HTTP_CancelAll();
        Async_FreeAll();
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        // Only after the cancel above, since a running request can still be using one of these
        // buffers.
        for (IBuffer* b : g_httpBuffers) delete b;
        g_httpBuffers.clear();
        g_BufferTableAdd = nullptr;
        g_BufferTableLookup = nullptr;
        g_FrameStages.sequencePerformEvent = savedStage;
        // The list is a member of the fixture, so the global pointer must not outlive it.
        g_httpEvents = nullptr;
        g_HttpPollThreads = nullptr;
        g_HttpStallSeconds = 60;
        g_HttpConnectTimeout = 60000;
        g_ErrorsSuppressed = 0;
        Function_FreeTable();
        FileAreaTest::TearDown();
    }

    // Finds the builtin by name and returns the numeric part of its result, which is the request
    // id for the calls that start one and -1 when nothing was started. The whole result stays in
    // held until TearDown; the arguments are freed right after the call.
    double Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        // Taken once args is complete; the vector does not grow afterwards, so the pointers stay
        // valid.
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        held.push_back(Undefined());
        Function_CallBuiltin(nullptr, nullptr, held.back(), int32_t(args.size()), row, pointers.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return held.back().val;
    }
    // Frames until fn() holds (10 s at most).
    bool Frames(const std::function<bool()>& fn) {
        // 2000 rounds of 5 ms. The condition is tested before each step and once more after the
        // last, so a result from the final round still counts.
        for (int i = 0; i < 2000; ++i) {
            if (fn()) return true;
            HandleAsyncHTTP();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return fn();
    }
    // The final (non-progress) event of the request id.
    const HttpEvent* Final(double id) {
        const HttpEvent* found = nullptr;
        Frames([&] {
            for (const HttpEvent& e : events) {
                if (e.num.count("id") != 0 && e.num.at("id") == id && e.num.count("http_status") != 0) found = &e;
            }
            return found != nullptr;
        });
        return found;
    }
    // A file that cannot be opened gives an empty string, so a missing file and an empty one look
    // the same here.
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TestServer server;
    std::vector<HttpEvent> events;
    std::vector<RValue> held;
    void (*savedStage)(int32_t, int32_t) = nullptr;
};

TEST_F(HttpTest, AGetGivesTheBodyStatusAndTheFirstOfDuplicateHeaders) {
    const double id = Call("http_get", {Str(server.Url("/hello").c_str())});
    ASSERT_GE(id, 0.0);
    const HttpEvent* e = Final(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subType, 62);
    EXPECT_EQ(e->text.at("result"), "hello world");
    EXPECT_EQ(e->text.at("url"), server.Url("/hello"));
    // The server answers 201, so a fixed 200 would be noticed. "status" is separate and tells how
    // the transfer went: 0 complete, 1 in progress, -1 failed.
    EXPECT_EQ(e->num.at("http_status"), 201.0);
    EXPECT_EQ(e->num.at("status"), 0.0);
    EXPECT_EQ(e->headers.at("X-Dup"), "one");
    EXPECT_EQ(e->headers.at("Content-Length"), "11");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].head.find("User-Agent: Vantorine HTTP"), std::string::npos);
}

TEST_F(HttpTest, UrlsWithoutALowerCaseSchemeStartNothing) {
    for (const char* url : {"HTTP://127.0.0.1/", "ftp://127.0.0.1/x", "127.0.0.1", ""}) {
        EXPECT_EQ(Call("http_get", {Str(url)}), -1.0) << url;
    }
    EXPECT_EQ(Call("http_get", {Num(4)}), -1.0);
    // The refusal comes before a request is recorded, so there is nothing to wait for or cancel.
    EXPECT_EQ(Async_RequestCount(), 0);
}

TEST_F(HttpTest, AClosedPortEndsWithStatusMinusOneAndHttpStatus200) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one, and getsockname then tells which.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    const int port = ntohs(a.sin_port);
    close(s);  // bound once, never listened on: refused
    const double id = Call("http_get", {Str(("http://127.0.0.1:" + std::to_string(port) + "/").c_str())});
    const HttpEvent* e = Final(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num.at("status"), -1.0);
    // No response ever came, yet the value is 200. A failure can be recognised by "status" alone.
    EXPECT_EQ(e->num.at("http_status"), 200.0);
}

TEST_F(HttpTest, ProgressEventsGrowWhileABodyDrips) {
    const double id = Call("http_get", {Str(server.Url("/drip").c_str())});
    const HttpEvent* e = Final(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num.at("status"), 0.0);
    EXPECT_EQ(e->text.at("result").size(), 4000u);
    std::vector<double> sizes;
    for (const HttpEvent& p : events) {
        if (p.num.count("sizeDownloaded") != 0 && p.num.at("id") == id) {
            EXPECT_EQ(p.num.at("status"), 1.0);
            EXPECT_EQ(p.num.at("contentLength"), 4000.0);
            sizes.push_back(p.num.at("sizeDownloaded"));
        }
    }
    ASSERT_GE(sizes.size(), 2u);
    // Equal neighbours are allowed, because two frames may report the same count when no bytes
    // came between them.
    for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GE(sizes[i], sizes[i - 1]);
    // The first report must be a partial one; a single report of the full 4000 would not show
    // progress.
    EXPECT_LT(sizes.front(), 4000.0);
}

// The end of the headers is found for bare line feeds and for a final 3xx
// response too: the status and the progress events come, and a length past
// the body limit ends the request at once, before any body is awaited.
TEST_F(HttpTest, TheEndOfTheHeadersIsFoundForBareLineFeedsAndFinal3xx) {
    // A limit of 1 MiB, which the lengths announced by the first two paths exceed.
    g_HttpBodyCap = 1 << 20;
    for (const auto& [path, httpStatus] : {std::pair{"/lfhuge", 200.0}, std::pair{"/choices", 300.0}}) {
        const double id = Call("http_get", {Str(server.Url(path).c_str())});
        const HttpEvent* e = Final(id);
        ASSERT_NE(e, nullptr) << path << ": the length was not checked before the body";
        EXPECT_EQ(e->num.at("status"), -1.0) << path;
        EXPECT_EQ(e->num.at("http_status"), httpStatus) << path;
    }
    const double drip = Call("http_get", {Str(server.Url("/lfdrip").c_str())});
    const HttpEvent* e = Final(drip);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text.at("result").size(), 4000u);
    int progress = 0;
    for (const HttpEvent& p : events) {
        if (p.num.count("sizeDownloaded") == 0 || p.num.at("id") != drip) continue;
        ++progress;
        EXPECT_EQ(p.num.at("contentLength"), 4000.0);
    }
    EXPECT_GE(progress, 1) << "progress events with the announced length";
    // A 304 has no body by the HTTP rules, so the request must end with its headers and count as
    // complete.
    const HttpEvent* notModified = Final(Call("http_get", {Str(server.Url("/notmodified").c_str())}));
    ASSERT_NE(notModified, nullptr);
    EXPECT_EQ(notModified->num.at("status"), 0.0);
    EXPECT_EQ(notModified->num.at("http_status"), 304.0);
    EXPECT_EQ(notModified->headers.at("ETag"), "\"v1\"");
}

// HEAD awaits no body; a custom GET sends the body it was given.
TEST_F(HttpTest, HeadEndsAfterTheHeadersAndACustomGetSendsItsBody) {
    // The -1 stands where a header map could be, so no headers are added, and the empty string
    // means no body.
    const double head = Call("http_request", {Str(server.Url("/head").c_str()), Str("HEAD"), Num(-1), Str("")});
    const HttpEvent* h = Final(head);
    ASSERT_NE(h, nullptr) << "the HEAD request waited for a body";
    EXPECT_EQ(h->num.at("status"), 0.0);
    EXPECT_EQ(h->num.at("http_status"), 200.0);
    EXPECT_EQ(h->headers.at("X-Kind"), "head");
    const double get = Call("http_request", {Str(server.Url("/echo").c_str()), Str("GET"), Num(-1), Str("BODYTEXT")});
    const HttpEvent* g = Final(get);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->text.at("result"), "BODYTEXT");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Told apart by the request line, so the order in which the server noted them does not matter.
    for (const ServerRequest& r : requests) {
        if (r.head.rfind("GET ", 0) == 0) EXPECT_EQ(r.body, "BODYTEXT");
        else EXPECT_EQ(r.head.rfind("HEAD /head ", 0), 0u) << r.head;
    }
}

// A Content-Length below the body limit reserves a bounded first step, not
// the whole announced size, before its bytes arrive.
TEST_F(HttpTest, AnAnnouncedLengthReservesInBoundedSteps) {
    const double id = Call("http_get", {Str(server.Url("/promise").c_str())});
    size_t capacity = 0;
    // Polls until the two bytes have arrived, then notes the buffer's capacity at that moment.
    // Looking earlier could find a buffer that has not been reserved yet.
    EXPECT_TRUE(Frames([&] {
        bool arrived = false;
        std::pair<bool*, size_t*> out{&arrived, &capacity};
        // Taken anew for each look and given up when the lambda returns, so it is not held while
        // Frames runs the HTTP step or sleeps.
        MutexHold hold(Async_Mutex());
        // The callback is a plain function that cannot capture, so both results travel through the
        // user pointer.
        Async_ForEachRequest(
            [](HTTP_REQ_CONTEXT* r, void* u) {
                auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(r);
                auto* out = static_cast<std::pair<bool*, size_t*>*>(u);
                // The thread wrote the two bytes before it published the count.
                if (c->threadReceived.load() == 2) *out->first = true, *out->second = c->buffer.capacity();
            },
            &out);
        return arrived;
    }));
    EXPECT_GT(capacity, 0u);
    // 4 MiB is the most the first step may take, against the 200 MB promised.
    EXPECT_LE(capacity, size_t(4) << 20) << "200 MB announced, 2 bytes came";
    server.release = true;
    const HttpEvent* e = Final(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num.at("status"), -1.0) << "the body ended short";
}

TEST_F(HttpTest, TheNinthRequestWaitsThenStarts) {
    std::vector<double> ids;
    // The server holds each answer back, so no request can finish and make room before the counts
    // are taken.
    for (int i = 0; i < 9; ++i) ids.push_back(Call("http_get", {Str(server.Url("/hold").c_str())}));
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << "consecutive ids";
    EXPECT_EQ(HTTP_RunningCount(), 8);
    int waiting = 0;
    {
        MutexHold hold(Async_Mutex());
        // Adds 1 for a request in state 9, the one that waits for a thread: nine started, eight
        // running, one left.
        Async_ForEachRequest([](HTTP_REQ_CONTEXT* r, void* n) { *static_cast<int*>(n) += r->state == 9; }, &waiting);
    }
    EXPECT_EQ(waiting, 1);
    server.release = true;
    // Final searches the whole list of events, so requests that end out of turn are still found.
    // The ninth can get its thread only after one of the others has finished.
    for (double id : ids) {
        const HttpEvent* e = Final(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->text.at("result"), "held");
    }
}

TEST_F(HttpTest, ShortBodiesStallsAndOversizedLengthsEndWithMinusOne) {
    // One second lets the stalled request fail well inside the time Final waits; the 1 MiB limit
    // below is for the oversized length.
    g_HttpStallSeconds = 1;
    g_HttpBodyCap = 1 << 20;
    for (const char* path : {"/lie", "/stall", "/huge"}) {
        const double id = Call("http_get", {Str(server.Url(path).c_str())});
        const HttpEvent* e = Final(id);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_EQ(e->num.at("status"), -1.0) << path;
        EXPECT_EQ(e->num.at("http_status"), 200.0) << path;
    }
}

TEST_F(HttpTest, RequestHeadersAndTheContentLengthCut) {
    // The map asks for 10 bytes while the buffer holds 20, so just the first ten letters, A to J,
    // may be sent.
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "content-length", "10");
    DsMap_AddString(map, "X-Test", "yes");
    IBuffer* b = new Buffer_Standard();
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    IBuffer::CopyMemoryToBuffer(b, reinterpret_cast<const uint8_t*>(twenty.data()), 20, 0, -1, 0, true, false,
                                false);
    const int32_t buffer = HttpBufferAdd(b);
    const double id =
        Call("http_request", {Str(server.Url("/echo").c_str()), Str("PUT"), Num(map), Num(buffer)});
    const HttpEvent* e = Final(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text.at("result"), "ABCDEFGHIJ");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head.rfind("PUT /echo ", 0), 0u);
    // The key goes out spelled as it was given, in lower case.
    EXPECT_NE(requests[0].head.find("content-length: 10\r\n"), std::string::npos) << requests[0].head;
    EXPECT_NE(requests[0].head.find("X-Test: yes"), std::string::npos);
    EXPECT_EQ(requests[0].body, "ABCDEFGHIJ");
    DestroyDsMap(map, true);
}

TEST_F(HttpTest, HeadersThatCouldSplitTheRequestStartNothing) {
    // A line break in a value or a key would end the header line early and let the rest pass as a
    // header of its own. The other two cases are lengths that are not plain non-negative numbers.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"X-A", "1\r\nX-Injected: 2"}, {"X-B\n", "1"}, {"Content-Length", "-3"}, {"Content-Length", "ten"}};
    for (const Case& c : cases) {
        const int32_t map = DsMap_Create();
        DsMap_AddString(map, c.key, c.value);
        EXPECT_EQ(Call("http_request", {Str(server.Url("/echo").c_str()), Str("POST"), Num(map), Str("body")}), -1.0)
            << c.key;
        DestroyDsMap(map, true);
    }
    EXPECT_EQ(Async_RequestCount(), 0);
}

TEST_F(HttpTest, PostAndTheEmptyBufferResult) {
    const double post = Call("http_post_string", {Str(server.Url("/echo").c_str()), Str("a=1&b=2")});
    const HttpEvent* e = Final(post);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text.at("result"), "a=1&b=2");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // No header was passed for this; http_post_string adds the form type itself.
    EXPECT_NE(requests[0].head.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);

    // Empty, so it has nothing to send and serves as the place for the response instead.
    const int32_t buffer = HttpBufferAdd(new Buffer_Standard());
    const double get = Call("http_request", {Str(server.Url("/hello").c_str()), Str("GET"), Num(-1), Num(buffer)});
    // The request counts as a user of the buffer while it runs, and the count must be back at 0
    // once the final event is out.
    EXPECT_EQ(HttpBufferLookup(buffer)->m_UseCount, 1u);
    const HttpEvent* r = Final(get);
    ASSERT_NE(r, nullptr);
    // With a buffer the result is a number, so it is looked up in num and not in text.
    EXPECT_EQ(r->num.at("result"), 11.0) << "the position after the body";
    EXPECT_EQ(r->num.at("sizeDownloaded"), 11.0);
    IBuffer* b = HttpBufferLookup(buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->m_pData), b->m_UsedSize), "hello world");
    EXPECT_EQ(b->m_UseCount, 0u);
}

TEST_F(HttpTest, GetFileWritesOnlyACompleteBody) {
    const double ok = Call("http_get_file", {Str(server.Url("/hello").c_str()), Str("dl/got.txt")});
    const HttpEvent* e = Final(ok);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num.at("status"), 0.0);
    EXPECT_EQ(ReadFile(save + "dl/got.txt"), "hello world");

    // Aimed at the same file on purpose: this body ends short of its announced length, and the
    // complete copy from the first download must survive.
    const double bad = Call("http_get_file", {Str(server.Url("/lie").c_str()), Str("dl/got.txt")});
    const HttpEvent* f = Final(bad);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->num.at("status"), -1.0);
    EXPECT_EQ(ReadFile(save + "dl/got.txt"), "hello world") << "the old file stays";
}

TEST_F(HttpTest, ConnectTimeoutIsClampedAndCancelEndsRunningRequests) {
    // The timeout is kept between 1 and 600000: 0 is raised to 1, and 10000000 is lowered to
    // 600000.
    Call("http_set_connect_timeout", {Num(0)});
    EXPECT_EQ(Call("http_get_connect_timeout", {}), 1.0);
    Call("http_set_connect_timeout", {Num(10000000)});
    EXPECT_EQ(Call("http_get_connect_timeout", {}), 600000.0);

    Call("http_get", {Str(server.Url("/stall").c_str())});
    Call("http_get", {Str(server.Url("/hold").c_str())});
    // Waits until the server has seen both, so the cancel meets transfers under way and not
    // requests that have yet to connect.
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    // Neither answer would come by itself within the 5 s allowed, so the cancel has to break the
    // transfers off. When it returns, no request may be running and no record may be left.
    HTTP_CancelAll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(HTTP_RunningCount(), 0);
    EXPECT_EQ(Async_RequestCount(), 0);
}

}  // namespace
