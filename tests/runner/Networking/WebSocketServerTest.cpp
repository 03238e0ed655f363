// The WebSocket server side against a raw test client: the HTTP upgrade and
// the RFC 6455 frames.
#include "NetTestSupport.h"

#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "runner/Function/Function.h"

using namespace net_test;

namespace {

// Makes a builtin's numeric argument. Event::Real, used on the same lines in places, goes the
// other way and reads a number from an event.
inline RValue Real(double d) { return Num(d); }

// A client frame: byte 0 as given, the length, the mask key 1 2 3 4 and the
// payload masked with it. bare: no mask bit and no key (a faulty client).
// length: the length to declare, when not the payload's own.
std::string Frame(int b0, const std::string& payload, bool bare = false, int64_t length = -1) {
    // A declared length of 0 counts as given; just a negative one means the payload's own size.
    // Declaring more than is sent leaves the server waiting for the rest.
    const uint64_t n = length >= 0 ? uint64_t(length) : payload.size();
    const int maskBit = bare ? 0 : 0x80;
    std::string f(1, char(b0));
    if (n <= 125) {
        f += char(maskBit | int(n));
    } else if (n < 65536) {
        // For 300 bytes this gives FE 01 2C with the mask bit set: 126 as the marker, then the
        // length with its high byte first.
        f += Bytes({maskBit | 126, int(n >> 8), int(n & 0xFF)});
    } else {
        f += char(maskBit | 127);
        // The 64-bit length goes out from the highest byte to the lowest, so 65536 becomes 00 00
        // 00 00 00 01 00 00.
        for (int i = 7; i >= 0; --i) f += char((n >> (8 * i)) & 0xFF);
    }
    if (bare) return f + payload;
    const char key[4] = {1, 2, 3, 4};
    f.append(key, 4);
    // The key repeats every four bytes and starts anew with each frame, so the "H" (0x48) of
    // "Hello" goes out as 0x49.
    for (size_t i = 0; i < payload.size(); ++i) f += char(payload[i] ^ key[i % 4]);
    return f;
}

// The key is fixed, so the accept value that the tests expect is fixed too. Lines passed in extra
// must bring their own line ends, as the blank line follows directly.
std::string Upgrade(const std::string& extra = "", const std::string& connection = "Upgrade",
                    const std::string& upgrade = "websocket") {
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: " + upgrade + "\r\nConnection: " + connection +
           "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n";
}

// Starts a raw server for each test and plays the client on a plain socket. The server runs while
// PollUntil polls, on the same thread as the client code, so reads inside a condition use short
// timeouts to let it go on.
class WebSocketServer : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t index = -1;
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        port = FreePort();
        server = int(calls.Call("network_create_server_raw", {Real(6), Real(port), Real(8)}).val);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
        // valid server id.
        ASSERT_GE(server, 0);
    }
    void TearDown() override {
        // Tests that close the socket themselves set fd to -1, as the number may by then belong to
        // another descriptor.
        if (fd >= 0) close(fd);
        Socket_FreeAll();
        TakeEvents();
        g_DebugConsole = saved;
        calls.Clear();
    }
    // Connects, sends the request, polls until the answer's end.
    std::string Open(const std::string& request) {
        // Overwrites fd without closing it, so a test that opens a second connection closes the
        // first one itself.
        fd = RawConnect(port);
        RawSend(fd, request);
        std::string answer;
        // A refused upgrade is dropped without an answer, so the log line ends the wait in that
        // case. Tests with several requests clear console.text before Open, or an old line would
        // end it at once.
        PollUntil(&events, [&] {
            answer += RawRead(fd, 4096, 1);
            return answer.find("\r\n\r\n") != std::string::npos || console.Has("WS handshake failed");
        });
        return answer;
    }
    // Builds a new list from the data events (type 3) on every call, so inside PollUntil it
    // reflects the events gathered so far.
    std::vector<Event> Data() {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.Real("type") == 3) out.push_back(e);
        return out;
    }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
    BuiltinCalls calls;
    std::vector<Event> events;
    int port = 0, server = -1, fd = -1;
};

TEST_F(WebSocketServer, UpgradeAnswersTheAcceptValueAndConnects) {
    const std::string answer = Open(Upgrade());
    EXPECT_EQ(answer,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("type"), 1);
    // keep-alive next to Upgrade is accepted as well, and a request split
    // over two writes waits for its end.
    close(fd);
    fd = RawConnect(port);
    const std::string req = Upgrade("", "keep-alive, Upgrade");
    // The first 20 bytes are exactly the request line "GET /chat HTTP/1.1" with its line end, so
    // the server first sees a request without headers.
    RawSend(fd, req.substr(0, 20));
    // The condition stays false, so PollUntil runs to its limit and the server gets to read the
    // first part before the rest is sent.
    PollUntil(&events, [] { return false; }, 5);
    RawSend(fd, req.substr(20));
    std::string second;
    PollUntil(&events, [&] {
        second += RawRead(fd, 4096, 1);
        return second.find("\r\n\r\n") != std::string::npos;
    });
    // rfind with position 0 can match just at the start, so this tests that the answer begins with
    // the status line.
    EXPECT_EQ(second.rfind("HTTP/1.1 101", 0), 0u);
}

TEST_F(WebSocketServer, UpgradeFailuresGiveTheirReason) {
    struct Case {
        std::string request, reason;
    };
    // The first three rows leave out one header apiece, the next three send a wrong value.
    // "upgrades" must not pass for "Upgrade", so tokens are compared whole. "GE" is shorter than
    // the method the server looks for.
    const Case cases[] = {
        {"GET /chat HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n", "'Connection' was not sent"},
        {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n", "'Upgrade' was not sent"},
        {Upgrade("", "Upgrade", "h2c"), "'Upgrade' is not 'websocket'"},
        {Upgrade("", "keep-alive"), "'Connection' does not contain 'Upgrade'"},
        {Upgrade("", "keep-alive, upgrades"), "'Connection' does not contain 'Upgrade'"},
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"GE\r\n\r\n", "first packet isn't a HTTP request"},
    };
    for (const Case& c : cases) {
        console.text.clear();
        events.clear();
        Open(c.request);
        EXPECT_TRUE(console.Has("WS handshake failed (" + c.reason + ").\n")) << c.reason << "\n" << console.text;
        // An empty read shows that no HTTP answer was sent for the refused request.
        EXPECT_EQ(RawRead(fd, 1, 200), "") << c.reason;  // dropped
        EXPECT_TRUE(events.empty()) << c.reason;
        close(fd);
        fd = -1;
    }
}

TEST_F(WebSocketServer, Rfc6455FramesAreDelivered) {
    Open(Upgrade());
    struct Case {
        std::string frames, message;
        // The message_type of the event, taken from the opcode of the first frame: 2 for text, 1
        // for binary. Continuation frames carry opcode 0 and do not change it.
        int type;
    };
    // The ping in the third row must neither end the fragmented message nor add to it. 256 bytes
    // need the 16-bit length, and 65536 is the first size that needs the 64-bit one.
    const Case cases[] = {
        {Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), "Hello", 2},  // RFC 6455 5.7
        {Frame(0x01, "Hel") + Frame(0x80, "lo"), "Hello", 2},
        {Frame(0x02, "He") + Frame(0x89, "ping") + Frame(0x00, "l") + Frame(0x80, "lo"), "Hello", 1},
        {Frame(0x82, std::string(256, 'b')), std::string(256, 'b'), 1},
        {Frame(0x82, std::string(65536, 'k')), std::string(65536, 'k'), 1},
    };
    // The rows share one connection, so each also checks that the reader was back at a frame
    // boundary after the one before.
    for (const Case& c : cases) {
        events.clear();
        RawSend(fd, c.frames);
        ASSERT_TRUE(PollUntil(&events, [&] { return !Data().empty(); })) << c.message.size();
        ASSERT_EQ(Data().size(), 1u);
        EXPECT_EQ(Data()[0].data, c.message);
        EXPECT_EQ(Data()[0].Real("message_type"), c.type);
        EXPECT_EQ(Data()[0].Real("server"), server);
    }
}

TEST_F(WebSocketServer, PingIsAnsweredByAnUnmaskedPong) {
    Open(Upgrade());
    RawSend(fd, Bytes({0x89, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    std::string pong;
    PollUntil(&events, [&] {
        // The pong is 7 bytes long, two of header and five of payload. Asking for just the rest
        // keeps the size from going past 7, which the condition tests for.
        pong += RawRead(fd, 7 - pong.size(), 1);
        return pong.size() == 7;
    });
    EXPECT_EQ(pong, Bytes({0x8A, 0x05}) + "Hello");
}

TEST_F(WebSocketServer, OversizeAndUnknownOpcodes) {
    Open(Upgrade());
    ASSERT_FALSE(events.empty());
    const int conn = int(events[0].Real("socket"));
    // Option 8 sets the largest message for this connection, here 4 bytes: "12345" is discarded
    // with a warning, and "ok" right behind it is still read from the correct position.
    calls.Call("network_set_config", {Real(8), Real(conn), Real(4)});
    events.clear();
    RawSend(fd, Frame(0x82, "12345") + Frame(0x82, "ok"));
    ASSERT_TRUE(PollUntil(&events, [&] { return !Data().empty(); }));
    EXPECT_EQ(Data()[0].data, "ok");
    EXPECT_TRUE(console.Has("WARNING: Discarding 5 byte message on socket " + std::to_string(conn)));
    // A 64-bit length far above the maximum is skipped, never truncated.
    events.clear();
    // The low 32 bits of this length are zero, so a reader that cut it down to 32 bits would take
    // the frame for an empty one.
    RawSend(fd, Frame(0x82, "", false, int64_t(1) << 32));
    PollUntil(&events, [] { return false; }, 5);
    EXPECT_TRUE(Data().empty());
    // The old connection is still waiting for 4 GiB of payload, so the next check needs a new one.
    close(fd);
    events.clear();
    console.text.clear();
    Open(Upgrade());
    // FIN with the reserved opcode 3, an empty payload and the mask key. The length of 6 in the
    // log is the whole frame: two header bytes and four of key.
    RawSend(fd, Bytes({0x83, 0x80, 1, 2, 3, 4}));
    PollUntil(&events, [&] { return console.Has("Unknown WebSocket opcode"); });
    EXPECT_TRUE(console.Has("Unknown WebSocket opcode 3 (header is 0x83, length is 6)\n"));
}

// Header names, the "websocket" and "Upgrade" tokens and the white space
// around values as conforming clients write them.
TEST_F(WebSocketServer, UpgradeHeadersAreReadWithoutCase) {
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The rows vary the case of names and tokens, put "websocket" second in a list, leave out the
    // space after the colon, and set a tab before and a space after the key. They must all lead to
    // the same accept value.
    const std::string requests[] = {
        "GET / HTTP/1.1\r\nhost: a\r\nconnection: upgrade\r\nupgrade: websocket\r\n"
        "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n",
        "GET / HTTP/1.1\r\nUPGRADE: WebSocket\r\nCONNECTION: keep-alive,UPGRADE\r\n" + key + "\r\n",
        "GET / HTTP/1.1\r\nUpgrade: foo/1, websocket\r\nConnection: Upgrade\r\n" + key + "\r\n",
        "GET / HTTP/1.1\r\nUpgrade:websocket\r\nConnection:Upgrade\r\nSec-WebSocket-Key:\tdGhlIHNhbXBsZSBub25jZQ== \r\n\r\n",
    };
    for (const std::string& request : requests) {
        events.clear();
        const std::string answer = Open(request);
        EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
            << request << "\n" << console.text;
        int connects = 0;
        for (const Event& e : events) connects += e.Real("type") == 1 ? 1 : 0;
        EXPECT_EQ(connects, 1) << request;
        close(fd);
        fd = -1;
    }
}

// Reads until the peer closes (or 3 s): what the server sent last.
std::string UntilClosed(int fd, std::vector<Event>* events) {
    std::string got;
    bool closed = false;
    PollUntil(events, [&] {
        pollfd p{fd, POLLIN, 0};
        // With a timeout of 0 poll does not wait, so control goes back to PollUntil and the server
        // can run. The inner loop takes whatever has already arrived.
        while (!closed && poll(&p, 1, 0) == 1) {
            char buf[4096];
            const ssize_t r = recv(fd, buf, sizeof buf, 0);
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // the end of the connection.
            if (r <= 0) closed = true;
            else got.append(buf, size_t(r));
        }
        return closed;
    });
    EXPECT_TRUE(closed) << "the server keeps the connection open";
    return got;
}

TEST_F(WebSocketServer, CloseIsAnsweredAndEndsTheConnection) {
    struct Case {
        std::string frame, answer;
    };
    // 03 E8 is status 1000. The answer repeats the status without the reason "bye" and is not
    // masked; a close without a status gets one without a status back.
    const Case cases[] = {
        {Frame(0x88, Bytes({0x03, 0xE8}) + "bye"), Bytes({0x88, 0x02, 0x03, 0xE8})},
        {Frame(0x88, ""), Bytes({0x88, 0x00})},
    };
    for (const Case& c : cases) {
        events.clear();
        Open(Upgrade());
        ASSERT_EQ(events.size(), 1u);
        const double conn = events[0].Real("socket");
        RawSend(fd, c.frame);
        EXPECT_EQ(UntilClosed(fd, &events), c.answer);
        // The connect event from Open, then the disconnect event (type 2) for the same socket.
        ASSERT_EQ(events.size(), 2u) << console.text;
        EXPECT_EQ(events[1].Real("type"), 2);
        EXPECT_EQ(events[1].Real("socket"), conn);
        close(fd);
        fd = -1;
    }
}

// Frames a server must not take: the connection fails with a close frame of
// status 1002, nothing is delivered, and what follows is never kept.
TEST_F(WebSocketServer, ProtocolErrorsFailTheConnection) {
    struct Case {
        const char* what;
        std::string frames;
    };
    // The rows that declare 2^40 and 200 bytes do not send that much, so the server has to refuse
    // them by the header, without waiting for the payload. 0x09 is a ping without the FIN bit.
    const Case cases[] = {
        {"frame not masked", Frame(0x82, "bare", true)},
        {"control frame longer than 125 bytes", Frame(0x89, std::string(126, 'p'))},
        {"control frame longer than 125 bytes", Frame(0x89, "", false, int64_t(1) << 40) + std::string(65536, 'f')},
        {"control frame longer than 125 bytes", Frame(0x88, "", false, 200)},
        {"fragmented control frame", Frame(0x09, "ping")},
    };
    for (const Case& c : cases) {
        events.clear();
        console.text.clear();
        Open(Upgrade());
        ASSERT_EQ(events.size(), 1u);
        // The extra frame is valid by itself, so if reading went on after the error, "after" would
        // show up as a data event.
        RawSend(fd, c.frames + Frame(0x82, "after"));
        // 03 EA is status 1002, in an unmasked close frame of two payload bytes.
        EXPECT_EQ(UntilClosed(fd, &events), Bytes({0x88, 0x02, 0x03, 0xEA})) << c.what;
        EXPECT_TRUE(console.Has(std::string("WebSocket protocol error (") + c.what + ")")) << console.text;
        EXPECT_TRUE(Data().empty()) << c.what;
        ASSERT_EQ(events.size(), 2u) << c.what;
        EXPECT_EQ(events[1].Real("type"), 2);
        close(fd);
        fd = -1;
    }
}

// An oversize message in fragments is dropped through its final frame with
// the warning; the message after it arrives whole.
TEST_F(WebSocketServer, OversizeFragmentedMessageIsDiscardedToItsEnd) {
    struct Case {
        std::string frames;
        int total;  // the size the warning names
    };
    // The limit set below is 8 bytes, and the warning names the size at which it was passed: 6 + 6
    // = 12, 10 at once, and 4 + 5 = 9. Fragments after that point are not counted, and a ping in
    // between changes nothing.
    const Case cases[] = {
        {Frame(0x02, "123456") + Frame(0x00, "789012") + Frame(0x80, "tail"), 12},
        {Frame(0x02, "1234567890") + Frame(0x80, "tail"), 10},
        {Frame(0x01, "1234") + Frame(0x00, "56789") + Frame(0x89, "ping") + Frame(0x00, "x") + Frame(0x80, "tail"), 9},
    };
    Open(Upgrade());
    ASSERT_EQ(events.size(), 1u);
    const int conn = int(events[0].Real("socket"));
    calls.Call("network_set_config", {Real(8), Real(conn), Real(8)});
    for (const Case& c : cases) {
        events.clear();
        console.text.clear();
        // Sent in two writes, so the discarding crosses reads.
        const std::string bytes = c.frames + Frame(0x82, "whole");
        // Nine bytes are the first frame's two header bytes, its four key bytes and three bytes of
        // payload, so the first read ends inside a payload.
        RawSend(fd, bytes.substr(0, 9));
        PollUntil(&events, [] { return false; }, 3);
        RawSend(fd, bytes.substr(9));
        ASSERT_TRUE(PollUntil(&events, [&] { return !Data().empty(); })) << console.text;
        // A few more rounds, so that a wrongly delivered tail would arrive before the count is
        // checked.
        PollUntil(&events, [] { return false; }, 3);
        ASSERT_EQ(Data().size(), 1u) << Data()[0].data;
        EXPECT_EQ(Data()[0].data, "whole");
        EXPECT_TRUE(console.Has("WARNING: Discarding " + std::to_string(c.total) + " byte message on socket " +
                                std::to_string(conn)))
            << console.text;
    }
}

}  // namespace

namespace {

// i * 131 alone would repeat every 256 bytes. The i >> 9 term shifts the values from one 512-byte
// block to the next, so blocks swapped by a reader are noticed. Seed 1 starts 17, 148, 23.
std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + size_t(seed) * 17 + (i >> 9)) & 0xFF);
    return s;
}

// A burst far larger than one read, sent in one write: a 200,000-byte frame,
// thousands of small ones that straddle every read boundary, and a message
// in three fragments of 30,000 bytes; every message comes whole and in order.
TEST_F(WebSocketServer, ABurstLargerThanOneReadComesWholeAndInOrder) {
    Open(Upgrade());
    ASSERT_EQ(events.size(), 1u);
    events.clear();
    std::string frames;
    std::vector<std::string> expected;
    expected.push_back(Pattern(200000, 1));
    frames += Frame(0x82, expected.back());
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("hypha " + std::to_string(i));
        frames += Frame(0x81, expected.back());
        if (i == 1500) {
            const std::string a = Pattern(30000, 7), b = Pattern(30000, 8), c = Pattern(30000, 9);
            frames += Frame(0x02, a) + Frame(0x00, b) + Frame(0x80, c);
            expected.push_back(a + b + c);
        }
    }
    RawSend(fd, frames);
    ASSERT_TRUE(PollUntil(&events, [&] { return Data().size() >= expected.size(); })) << Data().size();
    // Taken once before the loop, since Data copies its list on every call.
    const std::vector<Event> got = Data();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].data != expected[i]) {
            ADD_FAILURE() << "message " << i << " differs: " << got[i].data.size() << " bytes, " << expected[i].size()
                          << " expected";
            break;
        }
    }
}

// A frame that declares 4,000,000 bytes and sends 10, then 1,000 more: the
// connection's buffer holds what came, not what was declared; once the frame has come whole it
// is delivered and the buffer is given back.
TEST_F(WebSocketServer, ALongFrameIsBufferedOnlyAsItArrives) {
    Open(Upgrade());
    ASSERT_EQ(events.size(), 1u);
    const int conn = int(events[0].Real("socket"));
    events.clear();
    const std::string payload = Pattern(4000000, 5);
    const std::string frame = Frame(0x82, payload);
    // A frame of this size has 14 bytes ahead of the payload: two, the 64-bit length and the key.
    // So 24 bytes carry 10 of payload, and going on to 1024 adds 1,000 more.
    for (const size_t upTo : {size_t(24), size_t(1024)}) {
        RawSend(fd, frame.substr(upTo == 24 ? 0 : 24, upTo == 24 ? 24 : upTo - 24));
        PollUntil(&events, [] { return false; }, 5);
        ASSERT_NE(g_SocketTable[conn].socket, nullptr);
        // The size must stay within one read batch, although the header has already announced
        // 4,000,000 bytes.
        EXPECT_LE(g_SocketTable[conn].socket->m_receive.size(), size_t(kWebSocketReadBatch)) << upTo;
    }
    // Sent from a second thread, because a blocking send of this size would wait for the server to
    // read, and the server runs in PollUntil on this thread.
    std::thread writer([&] { RawSend(fd, frame.substr(1024)); });
    const bool came = PollUntil(&events, [&] { return !Data().empty(); });
    // Joined before the ASSERT, as returning with a joinable thread would end the process.
    writer.join();
    ASSERT_TRUE(came);
    EXPECT_TRUE(Data()[0].data == payload) << Data()[0].data.size();
    EXPECT_LE(g_SocketTable[conn].socket->m_receive.size(), size_t(kWebSocketReadBatch));
}

// The frame reader on its own, fed the same frames cut into two reads at
// every position and into reads of one byte: an unfinished header, key or
// payload is carried to the next read and nothing is lost or doubled.
TEST(WebSocketServerReader, FramesCutAnywhereAcrossReadsComeWhole) {
    CaptureConsole console;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &console;
    // Covers the three length forms, a pong and an empty continuation partner around fragments,
    // and an empty frame at the end, so that a cut can fall into different kinds of header.
    const std::string stream = Frame(0x81, "Hello") + Frame(0x82, Pattern(300, 2)) + Frame(0x01, "frag") +
                               Frame(0x8A, "pong") + Frame(0x00, "men") + Frame(0x80, "ted") +
                               Frame(0x82, Pattern(70000, 3)) + Frame(0x82, "");
    // (An empty message posts no event.)
    const std::vector<std::string> expected = {"Hello", Pattern(300, 2), "fragmented", Pattern(70000, 3)};
    // Feeds the stream in pieces that end at the given offsets, to a new connection on every call,
    // and returns the delivered payloads. No socket or upgrade is involved, so the fields are set
    // by hand before the first read.
    auto run = [&](const std::vector<size_t>& cuts) {
        qxServer server(true);
        server.m_kind = 6;
        qxSocket c(kInvalidSocket, eSocketType_ws, kMaxMessageServer, true);
        c.m_server = &server;
        c.m_raw = 1;
        c.m_serverState = 2;
        size_t from = 0;
        // Runs once more than there are cuts, for the piece from the last cut to the end. A cut at
        // 0 or at the stream's size gives a read of 0 bytes, which must do no harm.
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const size_t to = i < cuts.size() ? cuts[i] : stream.size();
            c.FeedWebSocketRead(&server, reinterpret_cast<const uint8_t*>(stream.data()) + from, int32_t(to - from));
            from = to;
        }
        c.m_server = nullptr;
        std::vector<std::string> got;
        // TakeEvents also empties the queue, so the next run starts without this one's messages.
        for (const Event& e : TakeEvents()) got.push_back(e.data);
        return got;
    };
    // The first 371 bytes hold the small frames and the header of the 70,000-byte one, so cuts
    // below 400 go byte by byte. Beyond that, steps of 997 sample the long payload.
    for (size_t cut = 0; cut <= stream.size(); cut += cut < 400 ? 1 : 997) {
        const std::vector<std::string> got = run({cut});
        if (got != expected) {
            ADD_FAILURE() << "cut at " << cut << ": " << got.size() << " messages";
            break;
        }
    }
    std::vector<size_t> bytes;
    // Cuts at 1 to 599 give 599 reads of one byte, and a last read takes the rest of the stream.
    for (size_t i = 1; i < 600; ++i) bytes.push_back(i);
    EXPECT_EQ(run(bytes), expected) << "reads of one byte";
    g_DebugConsole = saved;
}

}  // namespace
