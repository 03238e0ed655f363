// Reliable UDP on loopback through a relay written here: the sender's
// packets go to the relay, which forwards, repeats, alters or drops them on
// the way to the receiver; the clock is the test's.
#include "NetTestSupport.h"

#include <cstring>

#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Conversion.h"
#include "runner/Function/Function.h"
#include "runner/Networking/ReliableUDP.h"
#include "runner/Support/Timing.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

using namespace net_test;

namespace {

// The time in microseconds, so 3000000 is 3 s. It is a global because the clock override is a
// lambda without captures, and it moves only when a test adds to it.
int64_t s_clock = 0;

int UdpBound(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// The datagram carries the port fd is bound to as its source, so whatever the relay sends on
// appears to the receiver to come from relayPort, and answers go back there.
void SendToPort(int fd, int port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// One datagram within ms, or the empty text.
std::string ReceiveOne(int fd, int ms = 300) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return "";
    char buf[65536];
    const ssize_t r = recv(fd, buf, sizeof buf, 0);
    // A timeout, an error and an empty datagram all give the empty text; the tests use it to mean
    // that nothing was sent.
    return r > 0 ? std::string(buf, size_t(r)) : "";
}

// A packet of the layout the layer writes, checksum included.
std::string Packet(uint8_t type, const std::string& rest) {
    // Four bytes of checksum, one of type, three zero bytes, then rest. For sequenced types rest
    // begins with the sequence number, so their payload starts at byte 12.
    std::string p = Le32(0) + std::string(1, char(type)) + std::string(3, '\0') + rest;
    // The checksum covers everything after its own four bytes, so it can be computed while that
    // field still holds its placeholder.
    const uint32_t crc = CRC32_Calc(p.data() + 4, int32_t(p.size() - 4));
    std::memcpy(p.data(), &crc, 4);
    return p;
}

// Both engine sockets and the relay live in this process. The packets cross real loopback sockets,
// but the resend and acknowledgement timers follow s_clock, so a test passes seconds without
// waiting.
class ReliableUdp : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t index = -1;
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        // Set anew for each test, since the global keeps the value the previous test left.
        s_clock = 10000000;
        Timing_SetClockOverride([] { return s_clock; });
        Rely_Reset();
        receiverPort = FreePort(SOCK_DGRAM);
        senderPort = FreePort(SOCK_DGRAM);
        relayPort = FreePort(SOCK_DGRAM);
        receiver = int(Call("network_create_socket_ext", {Num(1), Num(receiverPort)}));
        sender = int(Call("network_create_socket_ext", {Num(1), Num(senderPort)}));
        ASSERT_GE(receiver, 0);
        ASSERT_GE(sender, 0);
        // Switches the socket to reliable mode. Both ends need it: the sender to write the header,
        // the receiver to check and strip it.
        Call("network_set_config", {Num(2), Num(receiver)});
        Call("network_set_config", {Num(2), Num(sender)});
        relay = UdpBound(relayPort);
    }
    void TearDown() override {
        close(relay);
        // The sockets are freed while the test's clock and console are still installed; both are
        // restored before the fixture goes away.
        Socket_FreeAll();
        TakeEvents();
        Rely_Reset();
        for (int32_t b : buffers) Buffer_Delete(b);
        Timing_SetClockOverride(nullptr);
        g_DebugConsole = saved;
        calls.Clear();
    }
    double Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)).val; }
    RValue BufferOf(const std::string& bytes) {
        const int32_t b = Buffer_Create(int32_t(bytes.size() > 0 ? bytes.size() : 1), buffer_fixed, 1);
        buffers.push_back(b);
        std::memcpy(Buffer_Get(b)->m_pData, bytes.data(), bytes.size());
        return Ref(kRefTypeBuffer, b);
    }
    // The sender's reliable send of payload, caught by the relay.
    std::string SendViaRelay(const std::string& payload) {
        // The call reports the payload's size without the header: 5 for "spore", although 17 bytes
        // reach the relay.
        EXPECT_EQ(Call("network_send_udp",
                       {Num(sender), Str("127.0.0.1"), Num(relayPort), BufferOf(payload), Num(double(payload.size()))}),
                  double(payload.size()));
        // The datagram now exists only in the returned string. Unless the test passes it on with
        // SendToPort, it counts as lost on the way.
        return ReceiveOne(relay);
    }
    // Polls until the receiver's data events settle.
    std::vector<std::string> Delivered(size_t expected) {
        std::vector<Event> events;
        PollUntil(&events, [&] { return events.size() >= expected; }, expected == 0 ? 30 : 3000);
        std::vector<std::string> data;
        // The wait counts events of every type, while only the data events are returned.
        for (const Event& e : events)
            if (e.Real("type") == 3) data.push_back(e.data);
        return data;
    }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
    BuiltinCalls calls;
    std::vector<int32_t> buffers;
    int receiverPort = 0, senderPort = 0, relayPort = 0;
    int receiver = -1, sender = -1, relay = -1;
};

TEST_F(ReliableUdp, PacketLayoutAndADuplicateDeliveredOnce) {
    const std::string packet = SendViaRelay("spore");
    // 8 bytes of header, 4 of sequence number and 5 of payload.
    ASSERT_EQ(packet.size(), 17u);
    EXPECT_EQ(packet, Packet(1, Le32(1) + "spore"));
    SendToPort(relay, receiverPort, packet);
    SendToPort(relay, receiverPort, packet);
    // Both copies are already under way, so a second delivery would show up here or in the next
    // check.
    EXPECT_EQ(Delivered(1), (std::vector<std::string>{"spore"}));
    EXPECT_EQ(Delivered(0), (std::vector<std::string>{}));
    // The receiver knows a packet by its sequence number together with the sender's address and
    // port, here the relay's.
    EXPECT_TRUE(console.Has("Already received packet 1 from 127.0.0.1:" + std::to_string(relayPort) + "\n"))
        << console.text;
}

TEST_F(ReliableUdp, RejectedDatagrams) {
    std::string altered = SendViaRelay("hyphae");
    // Flips one bit of the payload, the final "e" (0x65) becoming "d" (0x64), while the stored
    // checksum stays as it was.
    altered.back() ^= 0x01;
    struct Case {
        std::string bytes;
        const char* line;
    };
    const std::string from = "127.0.0.1:" + std::to_string(relayPort);
    // Each case gets past the checks before the one it aims at: 7 bytes miss the 8-byte header, 11
    // bytes with a valid checksum miss the sequence number, type 9 is complete but unknown, and
    // the 10 bare bytes are long enough to reach the checksum test.
    const Case cases[] = {
        {altered, "RELY: crc on incoming packet from %s does not match, discarding!\n"},
        {std::string(7, '\0'), "RELY: malformed packet from %s (too short).  discarding!\n"},
        {Packet(1, "abc"), "RELY: malformed packet from %s (too short).  discarding!\n"},  // 11 bytes
        {Packet(9, Le32(4)), "RELY: malformed packet from %s (unknown type).  discarding!\n"},
        {"bare bytes", "RELY: crc on incoming packet from %s does not match, discarding!\n"},
    };
    for (const Case& c : cases) {
        // Some cases expect the same message, so without clearing, an earlier one could satisfy a
        // later check.
        console.text.clear();
        SendToPort(relay, receiverPort, c.bytes);
        EXPECT_TRUE(Delivered(0).empty());
        std::string line = c.line;
        line.replace(line.find("%s"), 2, from);
        EXPECT_TRUE(console.Has(line)) << console.text;
    }
    // Raw bytes from a script are rejected like any unchecked datagram.
    console.text.clear();
    // Goes directly to the receiver without the relay, so the message names the sender's port; the
    // check below therefore leaves the address out.
    Call("network_send_udp_raw", {Num(sender), Str("127.0.0.1"), Num(receiverPort), BufferOf("naked bytes here"), Num(16)});
    EXPECT_TRUE(Delivered(0).empty());
    EXPECT_TRUE(console.Has("does not match, discarding!")) << console.text;
}

TEST_F(ReliableUdp, UnsequencedPacketDeliveredFromOffsetEight) {
    // Type 0 has no sequence number, so its payload directly follows the 8-byte header.
    SendToPort(relay, receiverPort, Packet(0, "mycelium"));
    EXPECT_EQ(Delivered(1), (std::vector<std::string>{"mycelium"}));
}

TEST_F(ReliableUdp, UnacknowledgedPacketIsResentEveryThreeSeconds) {
    const std::string packet = SendViaRelay("lost");  // dropped by the relay
    ASSERT_FALSE(packet.empty());
    // The wait must be longer than 3 s, not equal to it.
    s_clock += 3000000;  // exactly 3 s: not yet
    Network_Poll();
    EXPECT_EQ(ReceiveOne(relay, 50), "");
    s_clock += 1000;
    Network_Poll();
    EXPECT_EQ(ReceiveOne(relay), packet);
    // Counted from the resend, not from the first send: each resend starts the 3 s again.
    s_clock += 3001000;
    Network_Poll();
    EXPECT_EQ(ReceiveOne(relay), packet);
    EXPECT_EQ(Rely_PendingCount(), 1);
}

TEST_F(ReliableUdp, AcknowledgementAfterOneSecondEndsTheResends) {
    SendToPort(relay, receiverPort, SendViaRelay("spore"));
    EXPECT_EQ(Delivered(1).size(), 1u);
    // Only the sender's packet is waiting; the receiver has not written its acknowledgement yet.
    EXPECT_EQ(Rely_PendingCount(), 1);
    // Just over the 1 s after which the receiver acknowledges, and well under 3 s. A resend would
    // reach the relay as well and could be taken for the acknowledgement.
    s_clock += 1000001;
    Network_Poll();
    const std::string ack = ReceiveOne(relay);
    // The acknowledgement is itself reliable: sequence 2, naming 1.
    EXPECT_EQ(ack, Packet(2, Le32(2) + Le32(1)));
    // The sender's packet and the acknowledgement, which itself waits to be acknowledged.
    EXPECT_EQ(Rely_PendingCount(), 2);
    SendToPort(relay, senderPort, ack);
    std::vector<Event> none;
    // The sender drops packet 1 when the acknowledgement reaches it; the one left is the
    // acknowledgement, which nobody confirms here.
    PollUntil(&none, [] { return Rely_PendingCount() == 1; });
    EXPECT_EQ(Rely_PendingCount(), 1) << "the sender's packet is acknowledged";
    EXPECT_TRUE(none.empty()) << "an acknowledgement delivers nothing";
}

TEST_F(ReliableUdp, TheTwoHundredFiftyFourthPacketIsAcknowledgedAtOnce) {
    for (int k = 1; k <= 254; ++k) {
        // Sequence numbers run from 1001 to 1254, all different, so none is discarded as a
        // duplicate. The clock stands still, so only the count can trigger the acknowledgement.
        SendToPort(relay, receiverPort, Packet(1, Le32(uint32_t(1000 + k)) + "x"));
        if (k == 253 || k == 254) {
            // The first call takes in the 253 packets sent so far, the second just the last one.
            Delivered(size_t(k == 253 ? 253 : 1));
            const std::string ack = ReceiveOne(relay, 100);
            if (k == 253) {
                EXPECT_EQ(ack, "") << "no acknowledgement before the ring is full";
            } else {
                // 12 bytes up to the end of the sequence number, then 254 numbers of 4 bytes: 1028
                // in all, in order of arrival.
                ASSERT_EQ(ack.size(), 12u + 254u * 4u);
                EXPECT_EQ(ack.substr(12, 4), Le32(1001));
                EXPECT_EQ(ack.substr(ack.size() - 4), Le32(1254));
            }
        }
    }
}

TEST_F(ReliableUdp, AnUnacknowledgedPacketIsGivenUpAfterTenResendsWithAnEvent) {
    const std::string packet = SendViaRelay("never");  // dropped by the relay
    ASSERT_FALSE(packet.empty());
    std::vector<Event> events;
    // Each round passes 3.001 s, just enough for one resend, and reads it from the relay so that
    // none is left over for the check after the loop.
    for (int k = 1; k <= 10; ++k) {
        s_clock += 3001000;
        Network_Poll();
        EXPECT_EQ(ReceiveOne(relay), packet) << "resend " << k;
    }
    EXPECT_EQ(Rely_PendingCount(), 1);
    EXPECT_TRUE(TakeEvents().empty());
    // The eleventh expiry sends nothing; it removes the packet and queues the event instead.
    s_clock += 3001000;
    Network_Poll();
    EXPECT_EQ(ReceiveOne(relay, 50), "") << "no eleventh resend";
    EXPECT_EQ(Rely_PendingCount(), 0);
    const std::vector<Event> given = TakeEvents();
    ASSERT_EQ(given.size(), 1u);
    // Type 5 reports the failed delivery, with the id of the sending socket and the address the
    // packet was meant for.
    EXPECT_EQ(given[0].Real("type"), 5);
    EXPECT_EQ(given[0].Real("id"), sender);
    EXPECT_EQ(given[0].texts.at("ip"), "127.0.0.1");
    EXPECT_EQ(given[0].Real("port"), relayPort);
    // The payload "never" alone, without the 12 bytes in front of it.
    EXPECT_EQ(given[0].Real("size"), 5);
    EXPECT_TRUE(console.Has("RELY: packet 1 to 127.0.0.1:" + std::to_string(relayPort) +
                            " was not acknowledged after 10 resends, giving up\n"))
        << console.text;
}

// A freed socket takes its peers and packets with it: the socket that gets
// its id next neither resends them nor takes a new sender's packet for a
// duplicate.
TEST_F(ReliableUdp, FreeingASocketForgetsItsPeersAndPackets) {
    const std::string packet = Packet(1, Le32(7) + "first");
    SendToPort(relay, receiverPort, packet);
    EXPECT_EQ(Delivered(1), (std::vector<std::string>{"first"}));
    SendViaRelay("pending");
    // The one peer is the relay as the receiver knows it; sending added none. The one pending
    // packet belongs to the sender.
    EXPECT_EQ(Rely_PeerCount(), 1);
    EXPECT_EQ(Rely_PendingCount(), 1);
    Call("network_destroy", {Num(sender)});
    EXPECT_EQ(Rely_PendingCount(), 0);
    Call("network_destroy", {Num(receiver)});
    EXPECT_EQ(Rely_PeerCount(), 0);
    const int again = int(Call("network_create_socket_ext", {Num(1), Num(receiverPort)}));
    // Peers are kept by socket id, so the test only shows something if the new socket has the old
    // id.
    ASSERT_EQ(again, receiver) << "the freed id is reused";
    Call("network_set_config", {Num(2), Num(again)});
    // The very same bytes, sequence number 7 included: they are delivered again only if the record
    // of the first delivery is gone.
    SendToPort(relay, receiverPort, packet);
    EXPECT_EQ(Delivered(1), (std::vector<std::string>{"first"}));
    EXPECT_FALSE(console.Has("Already received")) << console.text;
}

// The peer list stays bounded; the peer heard from least recently is the
// one that goes.
TEST_F(ReliableUdp, ThePeerListIsCapped) {
    constexpr int kCap = 1024;
    // Calls the layer directly, without sockets; true means that the sequence number is new for
    // that peer. Each port counts as a peer of its own, so this fills the list exactly.
    for (int port = 1; port <= kCap; ++port) ASSERT_TRUE(Rely_RecordReceived(-5, "10.0.0.1", port, 1));
    EXPECT_EQ(Rely_PeerCount(), kCap);
    EXPECT_FALSE(Rely_RecordReceived(-5, "10.0.0.1", 1, 1)) << "port 1 is known (and now the most recent)";
    // Peer number 1025 pushes one out. Port 1 was refreshed a line earlier, so port 2 is now the
    // oldest.
    EXPECT_TRUE(Rely_RecordReceived(-5, "10.0.0.1", 5000, 1));
    EXPECT_EQ(Rely_PeerCount(), kCap);
    EXPECT_FALSE(Rely_RecordReceived(-5, "10.0.0.1", 1, 1)) << "the refreshed peer stays";
    // Sequence 1 counts as new again because the record for port 2 is gone; recording it anew
    // pushes out the next oldest.
    EXPECT_TRUE(Rely_RecordReceived(-5, "10.0.0.1", 2, 1)) << "the oldest peer was forgotten";
    const int32_t pending = Rely_PendingCount();
    // 3000 new peers, nearly three times the cap, so the whole list is replaced more than once
    // while the pending count must not move.
    for (int port = 6000; port < 9000; ++port) Rely_RecordReceived(-5, "10.0.0.2", port, 1);
    EXPECT_EQ(Rely_PeerCount(), kCap);
    EXPECT_EQ(Rely_PendingCount(), pending) << "the acknowledgements of forgotten peers are not kept for resending";
}

}  // namespace
