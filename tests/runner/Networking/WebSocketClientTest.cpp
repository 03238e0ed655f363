// The WebSocket client: the URL parser, and connections on loopback to the
// engine's own WebSocket server (framed and raw) and to raw test servers
// that answer the upgrade wrongly.
#include "NetTestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Function/Function.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Networking/WebSocketClient.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

using namespace net_test;

namespace {

// An unmasked frame as a server sends it (payloads below 64 KiB).
std::string UnmaskedFrame(int first, const std::string& payload) {
    // The first byte joins the FIN bit and the opcode: 0x81 is a whole text message, 0x82 a whole
    // binary one, 0x01 or 0x02 opens a fragmented message, 0x00 continues it and 0x80 ends it.
    std::string f(1, char(first));
    if (payload.size() < 126) {
        f += char(payload.size());
    } else {
        // A second byte of 0x7E (126) says that a 16-bit big-endian length follows, so 300 bytes
        // give 7E 01 2C. Higher bits are masked away, which is why the 200,000-byte message
        // further down gets a header written by hand.
        f += Bytes({0x7E, int(payload.size() >> 8) & 0xFF, int(payload.size()) & 0xFF});
    }
    return f + payload;
}

// Byte i is (7i + seed) mod 251, so seed 1 starts 1, 8, 15. The period of 251 does not line up
// with power-of-two sizes and another seed shifts the run, so a moved or swapped block shows in a
// comparison.
std::string BytePattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + size_t(seed)) % 251);
    return s;
}

TEST(WebSocketUrl, ParseTable) {
    struct Case {
        const char* text;
        bool secureDefault;
        bool ok;
        uint32_t secure;
        const char* host;
        // 1 when the host stood in square brackets. The host comes back without them, so "[::1]"
        // becomes "::1".
        uint8_t bracketed;
        uint16_t port;
        const char* path;
    };
    const Case cases[] = {
        {"wss://h:9000/chat", false, true, 1, "h", 0, 9000, "/chat"},
        {"example.org/x", true, true, 1, "example.org", 0, 443, "/x"},
        {"example.org", false, true, 0, "example.org", 0, 80, "/"},
        {"ws://[::1]:8080", false, true, 0, "::1", 1, 8080, "/"},
        {"ws://host:1234", false, true, 0, "host", 0, 1234, "/"},
        {"http://host/", false, false, 0, "", 0, 0, ""},
        {"ws:///path", false, true, 0, "path", 0, 80, "/"},  // the slashes after the scheme are skipped
        {"ws://:80/", false, false, 0, "", 0, 0, ""},
        {"ws://host:/p", false, false, 0, "", 0, 0, ""},
        {"ws://host:65536", false, false, 0, "", 0, 0, ""},
        {"ws://host:80x", false, false, 0, "", 0, 0, ""},
        {"ws://[::1]x", false, false, 0, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        WebSocketURL url;
        std::string error;
        const bool ok = ParseWebSocketURL(c.text, c.secureDefault, &url, &error);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) {
            // The error quotes the input unchanged. The other columns of a failed row are fillers,
            // so the loop goes on without comparing them.
            EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.text + "'");
            continue;
        }
        EXPECT_EQ(url.secure, c.secure) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.bracketed, c.bracketed) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
    }
}

TEST(WebSocketClientReader, FramesAfterTheUpgrade) {
    CaptureConsole console;
    // The global is about to point at a local object, so the old console must be put back before
    // the function returns.
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &console;
    static const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
    WinHTTPWebSocketClient* c = WinHTTPWebSocketClient::ForReading(4, kKey);
    // The accept value is the one RFC 6455 derives from kKey, so the two must change together. The
    // header name is in lower case to show that its case does not matter.
    const std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nsec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    // Unmasked "Hello"; "Hello" in two fragments, split across reads; a
    // 256-byte binary message with the 16-bit length; a masked ping between.
    std::string bytes = head + Bytes({0x81, 0x05}) + "Hello" + Bytes({0x01, 0x03}) + "Hel" +
                        Bytes({0x89, 0x82, 1, 2, 3, 4, 'p' ^ 1, 'g' ^ 2}) + Bytes({0x80, 0x02}) + "lo" +
                        Bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'b');
    // Seven bytes at a time cut through the head and the frames. The head is 88 bytes long, so the
    // chunk from offset 84 holds its last four bytes, the frame header 81 05 and the "H": the
    // reader has to go on with frames inside the chunk that ends the upgrade.
    for (size_t k = 0; k < bytes.size(); k += 7)
        c->Consume(reinterpret_cast<const uint8_t*>(bytes.data()) + k, std::min<size_t>(7, bytes.size() - k));
    // The payload is copied out in each round, because the pointer from Receive is good until the
    // next Receive. The ping sent between the two fragments must not appear here or break up their
    // message.
    std::vector<std::pair<std::string, bool>> got;
    const uint8_t* data = nullptr;
    int32_t n = 0;
    bool text = false;
    while (c->Receive(&data, &n, &text)) got.emplace_back(std::string(reinterpret_cast<const char*>(data), size_t(n)), text);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                       {"Hello", true}, {"Hello", true}, {std::string(256, 'b'), false}}));
    EXPECT_TRUE(console.Has("Socket(4): WebSocket connection established\n"));
    // Checked before the close frame goes in, so that the change to true below can be put down to
    // that frame.
    EXPECT_FALSE(c->IsClosedByPeer());
    // FIN with opcode 8 and length 0: a close frame without a status code.
    const std::string close = Bytes({0x88, 0x00});
    c->Consume(reinterpret_cast<const uint8_t*>(close.data()), close.size());
    EXPECT_TRUE(c->IsClosedByPeer());
    EXPECT_TRUE(console.Has("Socket(4) - Lost connection to fuzz\n")) << console.text;
    EXPECT_FALSE(c->Send(reinterpret_cast<const uint8_t*>("x"), 1, false));
    EXPECT_TRUE(console.Has("Attempted to send packet on closed WebSocket\n"));
    delete c;
    g_DebugConsole = saved;
}

// A message handed out stays whole until the next Receive, while more
// arrives meanwhile and the block of received messages has to grow.
TEST(WebSocketClientReader, AHandedOutMessageOutlivesMoreArriving) {
    CaptureConsole console;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &console;
    WinHTTPWebSocketClient* c = WinHTTPWebSocketClient::ForReading(4, "dGhlIHNhbXBsZSBub25jZQ==");
    const std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    const std::string first = BytePattern(100, 1), second = BytePattern(5000, 2), third = BytePattern(20000, 3);
    const std::string one = head + UnmaskedFrame(0x82, first);
    c->Consume(reinterpret_cast<const uint8_t*>(one.data()), one.size());
    const uint8_t* data = nullptr;
    int32_t n = 0;
    // Starts as true so that the EXPECT_FALSE below proves that Receive wrote the flag for a
    // binary message.
    bool text = true;
    ASSERT_TRUE(c->Receive(&data, &n, &text));
    // Both frames arrive while data still points at the first message. 5,000 and then 20,000 bytes
    // are far more than the 100 held so far, and the comparison after the loop uses the old
    // pointer without a new Receive.
    for (const std::string* more : {&second, &third}) {
        const std::string frame = UnmaskedFrame(0x82, *more);
        c->Consume(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(n)), first);
    EXPECT_FALSE(text);
    ASSERT_TRUE(c->Receive(&data, &n, &text));
    // The same check with the second message handed out and the third still waiting. The late text
    // message has to queue behind the third.
    const std::string frame = UnmaskedFrame(0x81, "late");
    c->Consume(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(n)), second);
    ASSERT_TRUE(c->Receive(&data, &n, &text));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(n)), third);
    ASSERT_TRUE(c->Receive(&data, &n, &text));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(n)), "late");
    EXPECT_TRUE(text);
    EXPECT_FALSE(c->Receive(&data, &n, &text));
    delete c;
    g_DebugConsole = saved;
}

// Runs the networking builtins by name, as a script would, against a server on loopback. PollUntil
// gathers the events until a condition holds, the captured console gives the log lines, and
// TearDown undoes the global state that SetUp and the tests change.
class WebSocketClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t index = -1;
        // The builtins are registered once per process; the lookup keeps later tests from adding
        // them again.
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        // Option 0 is the connect timeout, which TearDown sets back through
        // g_NetworkConnectTimeout.
        Call("network_set_config", {Num(0), Num(2000)});
        // With this off, network_connect and network_connect_raw return the outcome itself, 0 or
        // -1, which the tests compare directly.
        g_network_async_connect = false;
        port = FreePort();
    }
    void TearDown() override {
        // Joined first, since destroying a std::thread that is still joinable ends the process. A
        // test that has already joined it leaves nothing to do here.
        if (peer.joinable()) peer.join();
        Socket_FreeAll();
        // Empties the event queue after the sockets are gone, so that nothing left over reaches
        // the next test.
        TakeEvents();
        for (int32_t b : buffers) Buffer_Delete(b);
        g_NetworkConnectTimeout = 50000;
        g_DebugConsole = saved;
        calls.Clear();
    }
    double Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)).val; }
    // An empty string still gets a buffer of one byte, and the copy then moves nothing. The id is
    // kept in buffers, so TearDown deletes the buffer and callers can use the result inline.
    RValue BufferOf(const std::string& bytes) {
        const int32_t b = Buffer_Create(int32_t(bytes.size() > 0 ? bytes.size() : 1), buffer_fixed, 1);
        buffers.push_back(b);
        std::memcpy(Buffer_Get(b)->m_pData, bytes.data(), bytes.size());
        return Ref(kRefTypeBuffer, b);
    }
    // The connection a server accepted (its connect event).
    static int Accepted(const std::vector<Event>& events) {
        // Gives -1 as long as no connect event (type 1) has come, so a PollUntil condition can
        // call it from the first round on.
        for (const Event& e : events)
            if (e.Real("type") == 1) return int(e.Real("socket"));
        return -1;
    }
    // Payloads of the data events (type 3) for one socket id, in the order of arrival. Client and
    // server share one event list here, and the id keeps their messages apart.
    std::vector<std::string> DataAt(const std::vector<Event>& events, int id) {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.Real("type") == 3 && e.Real("id") == id) out.push_back(e.data);
        return out;
    }
    // A raw server thread that reads the upgrade request and answers.
    void AnswerWith(const std::string& answer) {
        // Listening starts on the calling thread, before the peer thread exists, so a connect made
        // right after this function returns finds the port open.
        const int listener = RawListen(port);
        peer = std::thread([listener, answer] {
            pollfd p{listener, POLLIN, 0};
            // The limit of 3 s lets the thread end when no client comes, so that the join in
            // TearDown returns.
            if (poll(&p, 1, 3000) == 1) {
                const int fd = accept(listener, nullptr, nullptr);
                std::string request;
                // The request may come in parts, so they are added up to the blank line that ends
                // the headers. An empty part means that nothing more came, and the loop gives up.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const std::string part = RawRead(fd, 1, 2000);
                    if (part.empty()) break;
                    request += part;
                }
                std::string reply = answer;
                const size_t key = request.find("Sec-WebSocket-Key: ");
                // An answer without the placeholder goes out unchanged, which is how a test sends
                // a wrong accept value.
                if (key != std::string::npos && reply.find("%ACCEPT%") != std::string::npos) {
                    char value[32] = {};
                    // "Sec-WebSocket-Key: " is 19 characters long, and the key, 16 bytes in
                    // base64, takes 24. The accept value is a 20-byte hash in base64, 28
                    // characters, so it fits in value with its terminator.
                    WebSocket_AcceptValue(request.substr(key + 19, 24).c_str(), value);
                    reply.replace(reply.find("%ACCEPT%"), 8, value);
                }
                RawSend(fd, reply);
                close(fd);
            }
            close(listener);
        });
    }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
    BuiltinCalls calls;
    std::vector<int32_t> buffers;
    std::thread peer;
    int port = 0;
};

TEST_F(WebSocketClientTest, FramedClientAgainstTheEngineServerKeepsOrder) {
    const int server = int(Call("network_create_server", {Num(6), Num(port), Num(4)}));
    ASSERT_GE(server, 0);
    const int client = int(Call("network_create_socket", {Num(6)}));
    ASSERT_EQ(Call("network_connect", {Num(client), Str("ws://127.0.0.1/spores"), Num(port)}), 0) << console.text;
    EXPECT_TRUE(console.Has("WebSocket connection established")) << console.text;
    // The expected return value is the length of the payload, without the bytes that the engine's
    // packet header and the WebSocket frame add.
    for (const char* m : {"one", "two", "three"})
        EXPECT_EQ(Call("network_send_packet", {Num(client), BufferOf(m), Num(double(std::strlen(m)))}),
                  double(std::strlen(m)));
    std::vector<Event> events;
    PollUntil(&events, [&] { return DataAt(events, Accepted(events)).size() >= 3; });
    // The server's end of the connection has its own id, different from client. Messages to the
    // server are looked up under this one, the reply under client.
    const int conn = Accepted(events);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(DataAt(events, conn), (std::vector<std::string>{"one", "two", "three"})) << console.text;
    // And back: the server's packet reaches the client as a data event.
    Call("network_send_packet", {Num(conn), BufferOf("hyphae"), Num(6)});
    events.clear();
    PollUntil(&events, [&] { return !DataAt(events, client).empty(); });
    EXPECT_EQ(DataAt(events, client), (std::vector<std::string>{"hyphae"})) << console.text;
}

// A burst far larger than one read: a message of 200,000 bytes (several
// reads before it is whole), a message in three fragments that straddle
// reads, and many small ones, all whole and in order.
TEST_F(WebSocketClientTest, ABurstLargerThanOneReadComesWholeAndInOrder) {
    std::string frames;
    std::vector<std::string> expected;
    std::string big;
    for (int k = 0; k < 4; ++k) big += BytePattern(50000, k);
    // 0x7F (127) announces a 64-bit big-endian length, and 0x030D40 is 200,000.
    frames += Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x03, 0x0D, 0x40}) + big;  // 200,000
    expected.push_back(big);
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("spore " + std::to_string(i));
        frames += UnmaskedFrame(0x81, expected.back());
        // The fragmented message goes in right after small message 1500, in frames and in expected
        // alike, so the order is checked on both sides of it.
        if (i == 1500) {
            const std::string a = BytePattern(30000, 7), b = BytePattern(30000, 8), c = BytePattern(30000, 9);
            frames += UnmaskedFrame(0x02, a) + UnmaskedFrame(0x00, b) + UnmaskedFrame(0x80, c);
            expected.push_back(a + b + c);
        }
    }
    // The frames go out in the same send as the answer, so the client may find the first of them
    // in the read that ends the headers.
    AnswerWith("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n" +
               frames);
    const int client = int(Call("network_create_socket", {Num(6)}));
    ASSERT_EQ(Call("network_connect_raw", {Num(client), Str("ws://127.0.0.1/"), Num(port)}), 0) << console.text;
    std::vector<Event> events;
    PollUntil(&events, [&] { return DataAt(events, client).size() >= expected.size(); });
    const std::vector<std::string> got = DataAt(events, client);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Compared by hand so that a failure prints the index and the sizes instead of up to
        // 200,000 bytes. The loop stops at the first difference, as one lost message would shift
        // those behind it.
        if (got[i] != expected[i]) {
            ADD_FAILURE() << "message " << i << " differs: " << got[i].size() << " bytes, " << expected[i].size()
                          << " expected";
            break;
        }
    }
}

TEST_F(WebSocketClientTest, RawClientAgainstARawEngineServer) {
    const int server = int(Call("network_create_server_raw", {Num(6), Num(port), Num(4)}));
    ASSERT_GE(server, 0);
    const int client = int(Call("network_create_socket", {Num(6)}));
    ASSERT_EQ(Call("network_connect_raw", {Num(client), Str("ws://localhost"), Num(port)}), 0) << console.text;
    Call("network_send_raw", {Num(client), BufferOf("bare"), Num(4)});
    std::vector<Event> events;
    PollUntil(&events, [&] { return !DataAt(events, Accepted(events)).empty(); });
    EXPECT_EQ(DataAt(events, Accepted(events)), (std::vector<std::string>{"bare"})) << console.text;
}

TEST_F(WebSocketClientTest, RefusedUpgrades) {
    struct Case {
        std::string answer;
        // Pieces of text that must all turn up in the console.
        std::vector<std::string> lines;
    };
    // The first answer has the wrong status, and its body is logged line by line, without the
    // carriage return. The second has status 101 and a well-formed accept value that does not
    // belong to the key.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nfirst\nsecond\r\n",
         {"Bad HTTP response code from server (200)\n", "): first\n", "): second\n"}},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
         {"WebSocket upgrade failed"}},
    };
    for (const Case& c : cases) {
        console.text.clear();
        port = FreePort();
        AnswerWith(c.answer);
        const int client = int(Call("network_create_socket", {Num(6)}));
        EXPECT_EQ(Call("network_connect_raw", {Num(client), Str("ws://127.0.0.1/"), Num(port)}), -1);
        for (const std::string& line : c.lines) EXPECT_TRUE(console.Has(line)) << line << "\n" << console.text;
        EXPECT_FALSE(console.Has("WebSocket connection established"));
        // The thread must be joined before the next AnswerWith, because assigning to a joinable
        // std::thread ends the process.
        peer.join();
        Call("network_destroy", {Num(client)});
    }
    // The right accept value opens the connection.
    console.text.clear();
    port = FreePort();
    AnswerWith("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n");
    const int client = int(Call("network_create_socket", {Num(6)}));
    EXPECT_EQ(Call("network_connect_raw", {Num(client), Str("ws://127.0.0.1/"), Num(port)}), 0) << console.text;
}

// A refused upgrade whose body never ends (no length, the peer keeps
// sending) is read to 8 KiB and then the connection fails; the peer sees it
// closed long before its own limit.
TEST_F(WebSocketClientTest, ARefusedUpgradesEndlessBodyIsCapped) {
    const int listener = RawListen(port);
    std::atomic<bool> dropped{false};
    std::atomic<long> sent{0};
    // The lambda refers to dropped and sent, which are locals, so the join must happen in this
    // function. The checks before it are EXPECTs, which do not return early.
    peer = std::thread([&, listener] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 5000) == 1) {
            const int fd = accept(listener, nullptr, nullptr);
            RawRead(fd, 1, 2000);
            // Without a Content-Length the body runs until the connection closes, so the client
            // cannot know its size beforehand.
            RawSend(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            const std::string chunk(4096, 'z');
            const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < stop) {
                // MSG_DONTWAIT makes a full send buffer return EAGAIN instead of blocking past the
                // deadline. MSG_NOSIGNAL turns a write to a closed connection into an error
                // instead of a SIGPIPE.
                const ssize_t r = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r > 0) {
                    sent += r;
                    continue;
                }
                if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // An error other than a full buffer means that the client has closed. If the 20 s
                // run out first, dropped stays false and the test fails.
                dropped = true;
                break;
            }
            close(fd);
        }
        close(listener);
    });
    // Raised from the fixture's 2000, so that the cap on the body is reached well before the
    // connect timeout.
    Call("network_set_config", {Num(0), Num(15000)});
    const int client = int(Call("network_create_socket", {Num(6)}));
    EXPECT_EQ(Call("network_connect_raw", {Num(client), Str("ws://127.0.0.1/"), Num(port)}), -1);
    EXPECT_TRUE(console.Has("Bad HTTP response code from server (200)\n")) << console.text.substr(0, 500);
    EXPECT_TRUE(console.Has("Bad response (error code 12152)\n")) << console.text.substr(0, 500);
    EXPECT_FALSE(console.Has("timed out")) << "the cap ends the wait, not the connect timeout";
    peer.join();
    EXPECT_TRUE(dropped) << "the client kept reading " << sent << " bytes";
}

TEST_F(WebSocketClientTest, AsynchronousConnectsGiveOneResultEvent) {
    const int server = int(Call("network_create_server", {Num(6), Num(port), Num(4)}));
    ASSERT_GE(server, 0);
    const int client = int(Call("network_create_socket", {Num(6)}));
    // The asynchronous call returns the socket id at once. The outcome follows as an event of type
    // 4, whose "succeeded" is 1 or 0.
    EXPECT_EQ(Call("network_connect_async", {Num(client), Str("ws://127.0.0.1/"), Num(port)}), client);
    const int closed = int(Call("network_create_socket", {Num(6)}));
    // Nothing listens on a port fresh from FreePort, so this connect has to fail.
    EXPECT_EQ(Call("network_connect_async", {Num(closed), Str("ws://127.0.0.1/"), Num(FreePort())}), closed);
    std::vector<Event> events;
    // Reads events by reference, so each call sees what PollUntil has added since the last one.
    auto results = [&](int id) {
        std::vector<double> r;
        for (const Event& e : events)
            if (e.Real("type") == 4 && e.Real("socket") == id) r.push_back(e.Real("succeeded"));
        return r;
    };
    PollUntil(&events, [&] { return !results(client).empty() && !results(closed).empty(); });
    for (int k = 0; k < 20; ++k) PollUntil(&events, [] { return false; }, 1);  // nothing more comes
    EXPECT_EQ(results(client), (std::vector<double>{1})) << console.text;
    EXPECT_EQ(results(closed), (std::vector<double>{0})) << console.text;
}

// No server is started: the URL has a scheme the parser refuses, and the connect must return -1
// with the URL quoted in the log.
TEST_F(WebSocketClientTest, AnUnparsableUrlFailsTheConnect) {
    const int client = int(Call("network_create_socket", {Num(6)}));
    EXPECT_EQ(Call("network_connect", {Num(client), Str("http://host/"), Num(0)}), -1);
    EXPECT_TRUE(console.Has("Unable to parse WebSocket URL 'http://host/'\n")) << console.text;
}

}  // namespace
