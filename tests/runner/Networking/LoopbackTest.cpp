// Sockets, servers and events on loopback, driven through the builtins and
// the per-frame poll.
#include "NetTestSupport.h"

#include <atomic>

#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/CommandLine.h"
#include "runner/Function/Function.h"

using namespace net_test;
inline RValue Real(double d) { return Num(d); }

namespace {

// Runs real sockets on the local machine. Builtins are called by name as a script would, and
// PollUntil drives the frames that turn socket activity into events. The tests share the global
// socket table and rely on TearDown to empty it.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t index = -1;
        // Registered once per process; a second registration would add the names again and disturb
        // the indexes that RegistrationOrderAndCounts compares.
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        // A short connect timeout keeps the failing handshakes quick. TearDown puts 50000 back.
        Call("network_set_config", {Real(0), Real(300)});
        g_network_async_connect = false;
    }
    void TearDown() override {
        // Sockets go first, then the events they left in the queue, so that nothing of this test
        // is delivered in the next one.
        Socket_FreeAll();
        TakeEvents();
        for (int32_t b : buffers) Buffer_Delete(b);
        g_NetworkConnectTimeout = 50000;
        g_network_async_connect = false;
        g_DebugConsole = saved;
        calls.Clear();
    }
    // Answers the numeric part of the result, so it suits builtins that return a number.
    double Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)).val; }
    RValue BufferOf(const std::string& bytes) {
        // The buffer is exactly as long as the bytes, which the size checks depend on; for empty
        // text it is one byte, as the size is kept above zero.
        const int32_t b = Buffer_Create(int32_t(bytes.size() > 0 ? bytes.size() : 1), buffer_fixed, 1);
        buffers.push_back(b);
        IBuffer* buf = Buffer_Get(b);
        std::memcpy(buf->m_pData, bytes.data(), bytes.size());
        return Ref(kRefTypeBuffer, b);
    }
    // A framed server and a framed client connected to it.
    void Pair(int* server, int* client, int* port) {
        *port = FreePort();
        *server = int(Call("network_create_server", {Real(0), Real(*port), Real(8)}));
        // gtest allows ASSERT only in functions returning void, which is why the ids and the port
        // come back through pointers.
        ASSERT_GE(*server, 0);
        *client = int(Call("network_create_socket", {Real(0)}));
        ASSERT_EQ(Call("network_connect", {Real(*client), Str("127.0.0.1"), Real(*port)}), 0) << console.text;
    }
    // The types used here are 1 for connect, 2 for disconnect, 3 for data and 4 for the result of
    // an asynchronous connect. The copies keep the order of arrival.
    static std::vector<Event> OfType(const std::vector<Event>& all, int type) {
        std::vector<Event> out;
        for (const Event& e : all)
            if (int(e.Real("type")) == type) out.push_back(e);
        return out;
    }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
    BuiltinCalls calls;
    std::vector<int32_t> buffers;
};

TEST_F(Loopback, EngineClientAndServerExchangeFramedPacketsThroughEvents) {
    int server, client, port;
    Pair(&server, &client, &port);
    std::vector<Event> events;
    // New events are added to the same list in each poll, so the later waits count from the start
    // of the test.
    ASSERT_TRUE(PollUntil(&events, [&] { return !OfType(events, 1).empty(); })) << console.text;
    const Event connect = OfType(events, 1)[0];
    EXPECT_EQ(connect.Real("id"), server);
    // In a connect event "id" is the listening server and "socket" the new connection, which needs
    // its own id for sending and for later events.
    const int conn = int(connect.Real("socket"));
    EXPECT_EQ(connect.Real("port"), port);
    EXPECT_NE(connect.Real("other_port"), 0);
    // Two packets in one write arrive as two events, in order.
    const std::string two = Framed("first") + Framed("second");
    // Goes past the builtin, which sends one packet per call, to put both packets into a single
    // write.
    ASSERT_EQ(g_SocketTable[client].socket->Send(two.data(), int32_t(two.size())), int32_t(two.size()));
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 3).size() >= 2; }));
    const auto data = OfType(events, 3);
    EXPECT_EQ(data[0].data, "first");
    EXPECT_EQ(data[1].data, "second");
    // In a data event "id" is the connection that received it and "server" the listener it belongs
    // to, the other way round from the connect event.
    EXPECT_EQ(data[0].Real("id"), conn);
    EXPECT_EQ(data[0].Real("server"), server);
    // Counts the payload without the 12 header bytes.
    EXPECT_EQ(data[0].Real("size"), 5);
    // The server answers through the connection; the client's event has no
    // "server" key and names the remote port.
    EXPECT_EQ(Call("network_send_packet", {Real(conn), BufferOf("pong"), Real(4)}), 16);
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 3).size() >= 3; }));
    const Event back = OfType(events, 3)[2];
    EXPECT_EQ(back.data, "pong");
    EXPECT_EQ(back.Real("id"), client);
    EXPECT_FALSE(back.HasKey("server"));
    EXPECT_EQ(back.Real("port"), port);
    // Destroying the client ends the connection: one disconnect event with the freed id.
    Call("network_destroy", {Real(client)});
    ASSERT_TRUE(PollUntil(&events, [&] { return !OfType(events, 2).empty(); }));
    EXPECT_EQ(OfType(events, 2)[0].Real("socket"), conn);
    // The slot is already free when the script hears of the disconnect, so the id in the event can
    // no longer be used for sending.
    EXPECT_EQ(g_SocketTable[conn].inUse, 0);
}

TEST_F(Loopback, LocalhostAndIpv6LoopbackReachTheServer) {
    const int port = FreePort();
    ASSERT_GE(Call("network_create_server", {Real(0), Real(port), Real(8)}), 0);
    // One listener has to take both IPv4 and IPv6 clients, since the server is created once,
    // before the loop.
    for (const char* host : {"localhost", "::1"}) {
        const int client = int(Call("network_create_socket", {Real(0)}));
        EXPECT_EQ(Call("network_connect", {Real(client), Str(host), Real(port)}), 0) << host << console.text;
    }
}

TEST_F(Loopback, WrongReplyFailsLoginWithoutEvents) {
    const int port = FreePort();
    ASSERT_GE(Call("network_create_server", {Real(0), Real(port), Real(8)}), 0);
    // A plain socket plays the client, so the test can send a reply the engine's own client never
    // would.
    const int fd = RawConnect(port);
    std::vector<Event> events;
    std::string greeting;
    PollUntil(&events, [&] {
        // Asks just for the missing bytes, so a greeting that comes in pieces is put together and
        // nothing behind it is read.
        greeting += RawRead(fd, 18 - greeting.size(), 1);
        return greeting.size() == 18;
    });
    EXPECT_EQ(greeting, std::string(kGreeting, 18));
    // Right in length, 16 bytes, but wrong in content, so the login fails by comparison and not by
    // waiting.
    RawSend(fd, std::string(16, 'x'));
    PollUntil(&events, [&] { return console.Has("ERROR: login failed\n"); });
    EXPECT_TRUE(console.Has("ERROR: login failed\n"));
    // The condition never holds, so polling goes on to its limit of 20 and a late event would
    // still be caught.
    PollUntil(&events, [] { return false; }, 20);
    EXPECT_TRUE(events.empty());
    close(fd);
}

TEST_F(Loopback, MaximumClientsRefusesAndAcceptsAgainAfterOneLeaves) {
    const int port = FreePort();
    // Room for a single client, so the second connection already meets the limit.
    ASSERT_GE(Call("network_create_server_raw", {Real(0), Real(port), Real(1)}), 0);
    std::vector<Event> events;
    const int first = RawConnect(port);
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 1).size() == 1; }));
    const int second = RawConnect(port);
    std::string bye;
    PollUntil(&events, [&] {
        bye += RawRead(second, 6 - bye.size(), 1);
        return bye.size() == 6;
    });
    // The refusal text is sent even by a raw server, which has no greeting otherwise.
    EXPECT_EQ(bye, "VN:BYE");
    EXPECT_TRUE(console.Has("Client Refused: "));
    close(first);
    // The server must have noticed the first client leaving before the third one comes; otherwise
    // the third would be refused as well.
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 2).size() == 1; }));
    const int third = RawConnect(port);
    // Two connect events in total, from the first and the third client; the refused one never
    // produced any.
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 1).size() == 2; }));
    close(second);
    close(third);
}

TEST_F(Loopback, RawServerConnectsAtAcceptAndPassesBareBytes) {
    const int port = FreePort();
    const int server = int(Call("network_create_server_raw", {Real(0), Real(port), Real(4)}));
    const int client = int(Call("network_create_socket", {Real(0)}));
    ASSERT_EQ(Call("network_connect_raw", {Real(client), Str("127.0.0.1"), Real(port)}), 0);
    std::vector<Event> events;
    // No bytes have been sent yet: a raw server reports the client at accept, while a framed one
    // waits for the login.
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 1).size() == 1; }));
    EXPECT_EQ(OfType(events, 1)[0].Real("id"), server);
    EXPECT_EQ(OfType(events, 1)[0].texts.at("ip").find("127.0.0.1") != std::string::npos, true);
    // network_send_packet on a raw socket warns and still frames.
    EXPECT_EQ(Call("network_send_packet", {Real(client), BufferOf("abc"), Real(3)}), 15);
    EXPECT_TRUE(console.Has("WARNING: network_send_packet() called on RAW socket"));
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 3).size() == 1; }));
    // The raw server does not strip the 12-byte header, so the script receives it as part of the
    // 15 bytes.
    EXPECT_EQ(OfType(events, 3)[0].data, Framed("abc"));
}

TEST_F(Loopback, AsyncConnectToAClosedPortGivesOneFailedResult) {
    const int port = FreePort();
    const int client = int(Call("network_create_socket", {Real(0)}));
    // The asynchronous call answers the socket id, not 0; success or failure comes later in an
    // event of type 4.
    EXPECT_EQ(Call("network_connect_async", {Real(client), Str("127.0.0.1"), Real(port)}), client);
    std::vector<Event> events;
    PollUntil(&events, [&] { return !events.empty(); });
    // Keeps polling after the first event, since a failure reported twice would show up only now.
    PollUntil(&events, [] { return false; }, 20);
    ASSERT_EQ(events.size(), 1u) << console.text;
    EXPECT_EQ(events[0].Real("type"), 4);
    EXPECT_EQ(events[0].Real("succeeded"), 0);
    EXPECT_EQ(events[0].Real("socket"), client);
}

TEST_F(Loopback, AsyncFramedConnectReportsAfterTheHandshake) {
    const int port = FreePort();
    ASSERT_GE(Call("network_create_server", {Real(0), Real(port), Real(8)}), 0);
    const int client = int(Call("network_create_socket", {Real(0)}));
    EXPECT_EQ(Call("network_connect_async", {Real(client), Str("127.0.0.1"), Real(port)}), client);
    std::vector<Event> events;
    ASSERT_TRUE(PollUntil(&events, [&] { return !OfType(events, 4).empty(); })) << console.text;
    EXPECT_EQ(OfType(events, 4)[0].Real("succeeded"), 1);
    // Connecting and the handshake are two steps, but the script must hear of them once, when the
    // second is done.
    EXPECT_EQ(OfType(events, 4).size(), 1u);
    EXPECT_TRUE(console.Has("Handshake completed."));
}

// A scripted raw server: greets (or not) and answers (or not).
struct ScriptedPeer {
    int port = FreePort();
    // Listens before the thread starts, so a client may connect at once and wait in the backlog.
    // It uses the port, which therefore has to be declared above it.
    int listener = RawListen(port);
    std::thread thread;
    ScriptedPeer(std::string greeting, std::string answer) {
        // The texts are copied because the thread outlives the constructor's arguments. It also
        // keeps the this pointer, so a peer must stay where it was made.
        thread = std::thread([this, greeting, answer] {
            pollfd p{listener, POLLIN, 0};
            // Gives up after 2 seconds without a client, so that the join in the destructor cannot
            // hang.
            if (poll(&p, 1, 2000) != 1) return;
            const int fd = accept(listener, nullptr, nullptr);
            if (!greeting.empty()) RawSend(fd, greeting);
            if (greeting == "VN:BYE") {
                close(fd);
                return;
            }
            // Waits up to 800 ms for the client's 16-byte reply, longer than the connect timeout
            // set in SetUp, so a silent peer is still connected when the client gives up.
            RawRead(fd, 16, 800);
            if (!answer.empty()) RawSend(fd, answer);
            // Stays connected for a while after the answer; closing at once could make the client
            // see a lost connection in place of its handshake result.
            RawRead(fd, 1, 600);
            close(fd);
        });
    }
    ~ScriptedPeer() {
        // The thread still uses the listener, so it has to finish before the socket is closed.
        thread.join();
        close(listener);
    }
};

TEST_F(Loopback, HandshakeAgainstAScriptedPeer) {
    // The length is given because the greeting is compared as 18 raw bytes, not as text ending at
    // a zero.
    const std::string greeting(kGreeting, 18);
    // A correct answer is 12 bytes: the two signatures and then the size 12.
    const std::string good = Le32(kServerSig1) + Le32(kServerSig2) + Le32(12);
    struct Case {
        std::string greeting, answer;
        int result;
        // May contain %d, which is replaced by the client's id, known only once the socket exists.
        const char* line;
    };
    const Case cases[] = {
        {greeting, good, 0, "Socket(%d): Handshake completed.\n"},
        {std::string("VN:Studio-Connecx", 18), good, -1, "Handshake step 1 failed (format mismatch)"},
        {"", "", -1, "Handshake step 1 timed out"},
        {greeting, Le32(1) + Le32(2) + Le32(12), -1, "ProcessVNSHandshakeData2 failed SIG1 1 SIG2 2 Size 12\n"},
        {"VN:BYE", "", -1, "Handshake step 1 failed"},
    };
    for (const Case& c : cases) {
        console.text.clear();
        ScriptedPeer peer(c.greeting, c.answer);
        const int client = int(Call("network_create_socket", {Real(0)}));
        EXPECT_EQ(Call("network_connect", {Real(client), Str("127.0.0.1"), Real(peer.port)}), c.result) << c.line;
        std::string line = c.line;
        const size_t at = line.find("%d");
        if (at != std::string::npos) line.replace(at, 2, std::to_string(client));
        EXPECT_TRUE(console.Has(line)) << console.text;
        // Done before the peer leaves scope: the closed connection ends its last read, so the join
        // does not wait the full time.
        Call("network_destroy", {Real(client)});
    }
}

TEST_F(Loopback, UdpSenderIsDottedIpv4AndFramedDatagramsGiveTheirPayload) {
    const int port = FreePort(SOCK_DGRAM);
    // A type 1 socket bound to a port can receive without being a server.
    const int receiver = int(Call("network_create_socket_ext", {Real(1), Real(port)}));
    ASSERT_GE(receiver, 0);
    const int sender = int(Call("network_create_socket", {Real(1)}));
    // A framed datagram counts its header, 12 + 5 = 17, while the raw one below counts its 4 bytes
    // alone.
    EXPECT_EQ(Call("network_send_udp", {Real(sender), Str("127.0.0.1"), Real(port), BufferOf("spore"), Real(5)}), 17);
    EXPECT_EQ(Call("network_send_udp_raw", {Real(sender), Str("localhost"), Real(port), BufferOf("bare"), Real(4)}), 4);
    std::vector<Event> events;
    ASSERT_TRUE(PollUntil(&events, [&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0].data, "spore");
    // The sender is written in dotted form, without an IPv6 prefix, so scripts can use it directly
    // as an address to answer to.
    EXPECT_EQ(events[0].texts.at("ip"), "127.0.0.1");
    EXPECT_EQ(events[1].data, "bare");
    EXPECT_FALSE(events[0].HasKey("message_type"));
    EXPECT_FALSE(events[0].HasKey("server"));
    // A host that does not resolve is a failure, not a byte count.
    EXPECT_LT(Call("network_send_udp", {Real(sender), Str("no-such-host.invalid"), Real(port), BufferOf("x"), Real(1)}),
              0);
}

TEST_F(Loopback, UdpServerDeliversDatagrams) {
    const int port = FreePort(SOCK_DGRAM);
    const int server = int(Call("network_create_server", {Real(1), Real(port), Real(4)}));
    ASSERT_GE(server, 0);
    const int sender = int(Call("network_create_socket", {Real(1)}));
    Call("network_send_udp", {Real(sender), Str("127.0.0.1"), Real(port), BufferOf("hyphae"), Real(6)});
    std::vector<Event> events;
    ASSERT_TRUE(PollUntil(&events, [&] { return !events.empty(); }));
    EXPECT_EQ(events[0].data, "hyphae");
    // UDP has no connections, so the event names the server itself, where a TCP server's data
    // would name the connection.
    EXPECT_EQ(events[0].Real("id"), server);
    EXPECT_EQ(events[0].texts.at("ip"), "127.0.0.1");
}

TEST_F(Loopback, TableLimitsAndReuse) {
    Errors errors;
    // Ids are given from 0 upwards, which holds because the table is empty when a test starts.
    // Filling it completely makes the next request fail.
    for (int i = 0; i < kSocketSlots; ++i) ASSERT_EQ(Call("network_create_socket", {Real(0)}), i);
    EXPECT_EQ(Call("network_create_socket", {Real(0)}), -1);
    EXPECT_EQ(errors.Last(), "Cannot allocate any more sockets");
    Call("network_destroy", {Real(17)});
    // Slot 17 is the only free one, so a new socket must take it and get the old id.
    EXPECT_EQ(Call("network_create_socket", {Real(0)}), 17);
    // An unknown id is answered with a console line and not with a script error.
    Call("network_destroy", {Real(5000)});
    EXPECT_TRUE(console.Has("FreeSocket: Specified socket 5000 invalid\n"));
}

TEST_F(Loopback, DestroyingAServerFreesItsConnectionsWithoutEvents) {
    const int port = FreePort();
    const int server = int(Call("network_create_server_raw", {Real(0), Real(port), Real(4)}));
    const int fd1 = RawConnect(port), fd2 = RawConnect(port);
    std::vector<Event> events;
    ASSERT_TRUE(PollUntil(&events, [&] { return OfType(events, 1).size() == 2; }));
    const int c1 = int(OfType(events, 1)[0].Real("socket"));
    Call("network_destroy", {Real(server)});
    // Checked before any poll: the connection is freed within the destroy call itself.
    EXPECT_EQ(g_SocketTable[c1].inUse, 0);
    // Drops the two connect events, so whatever is in the list afterwards came from the
    // destruction.
    events.clear();
    PollUntil(&events, [] { return false; }, 20);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(RawRead(fd1, 1, 200), "");
    close(fd1);
    close(fd2);
}

TEST_F(Loopback, BuiltinArgumentRules) {
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    const int port = FreePort();
    const Case cases[] = {
        {"network_create_server", {0, double(port), 1015}, "Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {0, double(port), 0}, "Maximum number of clients for server cannot be less than 1"},
        {"network_create_server", {2, double(port), 4}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {7, double(port), 4}, "Error: WSS not yet implemented"},
        {"network_create_socket", {2}, "Error: Bluetooth not yet implemented"},
        {"network_set_config", {9}, "network_set_config : unknown parameter"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so Last cannot return the message of the case before.
        Errors errors;
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        EXPECT_EQ(Call(c.name, args), -1) << c.name;
        EXPECT_EQ(errors.Last(), c.error);
    }
    // The largest number of clients accepted; 1015 in the table is the first one refused.
    const int ok = int(Call("network_create_server", {Real(0), Real(port), Real(1014)}));
    EXPECT_GE(ok, 0);
    const int ws = int(Call("network_create_server", {Real(6), Real(FreePort()), Real(4)}));
    EXPECT_GE(ws, 0);
    // Never connected, which is enough here: the calls below are turned down because of their
    // arguments, before anything is sent.
    const int tcp = int(Call("network_create_socket", {Real(0)}));
    Errors errors;
    // Option 3 has the bits 1 and 2 set at once, which asks for binary and text together; 4 below
    // is no known option.
    Call("network_send_raw", {Real(tcp), BufferOf("x"), Real(1), Real(3)});
    EXPECT_EQ(errors.Last(), "network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
    Call("network_send_raw", {Real(tcp), BufferOf("x"), Real(1), Real(4)});
    EXPECT_EQ(errors.Last(), "network_send_raw() - Invalid 'options' parameter");
    // Sizes outside the buffer send nothing.
    EXPECT_EQ(Call("network_send_packet", {Real(tcp), BufferOf("x"), Real(2)}), -1);
    EXPECT_EQ(Call("network_send_packet", {Real(tcp), BufferOf("x"), Real(-1)}), -1);
    EXPECT_EQ(Call("network_send_packet", {Real(ok), BufferOf("x"), Real(1)}), -1);
    EXPECT_TRUE(console.Has("network_send_packet() - can only be used on TCP sockets (not servers)\n"));
    EXPECT_EQ(Call("network_set_config", {Real(8), Real(tcp), Real(-5)}), -1);
}

// The builtins must have consecutive indexes in the order of this table. A new one put between
// them, or a changed argument count, makes the test fail.
TEST_F(Loopback, RegistrationOrderAndCounts) {
    const std::pair<const char*, int32_t> rows[] = {
        {"network_create_socket", 1},     {"network_create_socket_ext", 2}, {"network_create_server", 3},
        {"network_create_server_raw", 3}, {"network_connect", 3},           {"network_connect_raw", 3},
        {"network_connect_async", 3},     {"network_connect_raw_async", 3}, {"network_send_packet", 3},
        {"network_send_raw", 3},          {"network_send_broadcast", 3},    {"network_send_udp", 5},
        {"network_send_udp_raw", 5},      {"network_resolve", 1},           {"network_destroy", 1},
        {"network_set_timeout", 3},       {"network_set_config", -1},
    };
    // Marks the first row, whose index is taken as found, since it depends on what was registered
    // earlier. Each later row must be exactly one higher.
    int32_t previous = -1;
    for (const auto& row : rows) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(row.first, &index)) << row.first;
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &name, &fn, &count);
        EXPECT_EQ(count, row.second) << row.first;
        EXPECT_EQ(index, previous < 0 ? index : previous + 1) << row.first;
        previous = index;
    }
}

TEST_F(Loopback, WallpaperModeRefusesEveryBuiltinByName) {
    g_WallpaperMode = true;
    for (const char* name : {"network_create_socket", "network_connect", "network_send_packet", "network_resolve",
                             "network_destroy", "network_set_config", "network_send_udp_raw"}) {
        Errors errors;
        // The same three zeros serve all names, although their argument counts differ, because the
        // mode is checked before the arguments.
        Call(name, {Real(0), Real(0), Real(0)});
        EXPECT_EQ(errors.Last(), std::string("Error :: ") + name + " invalid in a Live Wallpaper\n");
    }
    // Reset by hand, as TearDown does not do it and later tests would have their builtins refused.
    g_WallpaperMode = false;
}

TEST_F(Loopback, AClientDestroyedAfterALargeSendDeliversAllOfIt) {
    const int port = FreePort();
    const int listener = RawListen(port);
    const int client = int(Call("network_create_socket", {Real(0)}));
    ASSERT_EQ(Call("network_connect_raw", {Real(client), Str("127.0.0.1"), Real(port)}), 0);
    const int fd = accept(listener, nullptr, nullptr);
    std::atomic<size_t> received{0};
    // Has to read while the main thread sends: 1 MiB can be more than the socket buffers hold, and
    // the send would then wait for a reader.
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero means the client has closed in an orderly way and negative means an error, so
            // the thread ends only once the client is gone.
            if (n <= 0) break;
            received += size_t(n);
        }
    });
    const std::string mib(1 << 20, 'm');
    // 1,048,576 bytes of payload and 12 of header, 1,048,588 in all. The socket is raw, but this
    // builtin still adds the header.
    EXPECT_EQ(Call("network_send_packet", {Real(client), BufferOf(mib), Real(1 << 20)}), (1 << 20) + 12);
    // Part of the data may still be on its way here; destroying the socket must let it arrive and
    // not cut it off.
    Call("network_destroy", {Real(client)});
    reader.join();
    EXPECT_EQ(received.load(), size_t(1 << 20) + 12);
    close(fd);
    close(listener);
}

TEST_F(Loopback, BroadcastGoesThroughTheSendSeam) {
    struct Sent {
        std::string address;
        int port;
    };
    // Static so that the hook's lambda can reach it without a capture. It therefore outlives the
    // test and is emptied before use.
    static std::vector<Sent> sent;
    sent.clear();
    g_SocketBroadcastHook = [](const char* address, int32_t port, const void*, int32_t length) {
        sent.push_back({address, port});
        return length;
    };
    const int udp = int(Call("network_create_socket", {Real(1)}));
    // The answer is what the hook returned, 2 bytes, so a broadcast goes out without a 12-byte
    // header.
    EXPECT_EQ(Call("network_send_broadcast", {Real(udp), Real(4000), BufferOf("hi"), Real(2)}), 2);
    // Taken out before the checks, because a failing ASSERT would leave the test with the hook
    // still in place.
    g_SocketBroadcastHook = nullptr;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, "255.255.255.255");
    EXPECT_EQ(sent[0].port, 4000);
    const int tcp = int(Call("network_create_socket", {Real(0)}));
    EXPECT_EQ(Call("network_send_broadcast", {Real(tcp), Real(4000), BufferOf("hi"), Real(2)}), -1);
    EXPECT_TRUE(console.Has("network_send_broadcast - can only send broadcast on UDP sockets\n"));
}

}  // namespace
