// The WebSocket server side against a raw test client: the HTTP upgrade and
// the RFC 6455 frames.
#include "NetTestSupport.h"

#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "runner/Function/Function.h"

using namespace net_test;

namespace {

inline RValue Real(double d) { return Num(d); }

std::string Upgrade(const std::string& extra = "", const std::string& connection = "Upgrade",
                    const std::string& upgrade = "websocket") {
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: " + upgrade + "\r\nConnection: " + connection +
           "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n";
}

class WebSocketServer : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t index = -1;
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        port = FreePort();
        server = int(calls.Call("network_create_server_raw", {Real(6), Real(port), Real(8)}).val);
        ASSERT_GE(server, 0);
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
        Socket_FreeAll();
        TakeEvents();
        g_DebugConsole = saved;
        calls.Clear();
    }
    // Connects, sends the request, polls until the answer's end.
    std::string Open(const std::string& request) {
        fd = RawConnect(port);
        RawSend(fd, request);
        std::string answer;
        PollUntil(&events, [&] {
            answer += RawRead(fd, 4096, 1);
            return answer.find("\r\n\r\n") != std::string::npos || console.Has("WS handshake failed");
        });
        return answer;
    }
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
    RawSend(fd, req.substr(0, 20));
    PollUntil(&events, [] { return false; }, 5);
    RawSend(fd, req.substr(20));
    std::string second;
    PollUntil(&events, [&] {
        second += RawRead(fd, 4096, 1);
        return second.find("\r\n\r\n") != std::string::npos;
    });
    EXPECT_EQ(second.rfind("HTTP/1.1 101", 0), 0u);
}

TEST_F(WebSocketServer, UpgradeFailuresGiveTheirReason) {
    struct Case {
        std::string request, reason;
    };
    const Case cases[] = {
        {"GET /chat HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n", "'Connection' was not sent"},
        {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n", "'Upgrade' was not sent"},
        {Upgrade("", "Upgrade", "WebSocket"), "'Upgrade' is not 'websocket'"},
        {Upgrade("", "keep-alive"), "'Connection' does not contain 'Upgrade'"},
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"GE\r\n\r\n", "first packet isn't a HTTP request"},
    };
    for (const Case& c : cases) {
        console.text.clear();
        events.clear();
        Open(c.request);
        EXPECT_TRUE(console.Has("WS handshake failed (" + c.reason + ").\n")) << c.reason << "\n" << console.text;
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
        int type;
    };
    std::string bin256 = Bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'b');
    std::string bin64k = Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}) + std::string(65536, 'k');
    const Case cases[] = {
        {Bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}), "Hello", 2},
        {Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), "Hello", 2},
        {Bytes({0x01, 0x03, 0x48, 0x65, 0x6c}) + Bytes({0x80, 0x02, 0x6c, 0x6f}), "Hello", 2},
        {bin256, std::string(256, 'b'), 1},
        {bin64k, std::string(65536, 'k'), 1},
    };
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
        pong += RawRead(fd, 7 - pong.size(), 1);
        return pong.size() == 7;
    });
    EXPECT_EQ(pong, Bytes({0x8A, 0x05}) + "Hello");
}

TEST_F(WebSocketServer, OversizeAndUnknownOpcodes) {
    Open(Upgrade());
    ASSERT_FALSE(events.empty());
    const int conn = int(events[0].Real("socket"));
    calls.Call("network_set_config", {Real(8), Real(conn), Real(4)});
    events.clear();
    RawSend(fd, Bytes({0x82, 0x05}) + "12345" + Bytes({0x82, 0x02}) + "ok");
    ASSERT_TRUE(PollUntil(&events, [&] { return !Data().empty(); }));
    EXPECT_EQ(Data()[0].data, "ok");
    EXPECT_TRUE(console.Has("WARNING: Discarding 5 byte message on socket " + std::to_string(conn)));
    // A 64-bit length far above the maximum is skipped, never truncated.
    events.clear();
    RawSend(fd, Bytes({0x82, 0x7F, 0, 0, 0, 1, 0, 0, 0, 0}));
    PollUntil(&events, [] { return false; }, 5);
    EXPECT_TRUE(Data().empty());
    close(fd);
    events.clear();
    console.text.clear();
    Open(Upgrade());
    RawSend(fd, Bytes({0x83, 0x00}));
    PollUntil(&events, [&] { return console.Has("Unknown WebSocket opcode"); });
    EXPECT_TRUE(console.Has("Unknown WebSocket opcode 3 (header is 0x83, length is 2)\n"));
}

}  // namespace
