// Cutting received bytes into framed messages, the hex dump, and the
// WebSocket frame encoder.
#include "NetTestSupport.h"

#include "runner/CommandLine.h"

using namespace net_test;

namespace {

// A socket that is never connected, with just enough state to cut messages. The unfinished rest of
// one Feed stays in the socket and is used by the next one, so a fresh Cutter means a fresh
// stream.
struct Cutter {
    qxSocket s;
    // The id 5 is there to be found in the warnings, which name the socket.
    explicit Cutter(uint32_t kind, int32_t maxMessage = 1024) : s(kind, maxMessage) { s.m_id = 5; }
    // Feeds one read; answers the messages cut from it.
    std::vector<std::string> Feed(std::string bytes) {
        std::vector<std::string> out;
        // The bytes are a copy that dies when Feed returns, so the socket must store an unfinished
        // packet itself and cannot keep pointing here.
        uint8_t* cursor = reinterpret_cast<uint8_t*>(bytes.data());
        uint8_t* end = cursor + bytes.size();
        uint8_t* message = nullptr;
        int32_t length = 0;
        // Each call moves the cursor past what it used and answers false once no complete message
        // is left. The answer, not the length, ends the loop, so an empty message still counts.
        while (UnpackVNS(&s, &cursor, &end, &message, &length)) {
            // Copied right away, because the next call may write over the memory the message
            // points to.
            out.emplace_back(reinterpret_cast<char*>(message), size_t(length));
            // One datagram is one message, so there is nothing more to cut.
            if (Socket_IsDatagramKind(s.m_kind)) break;
        }
        return out;
    }
};

class Framing : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_DebugConsole;
        g_DebugConsole = &console;
    }
    void TearDown() override { g_DebugConsole = saved; }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

TEST_F(Framing, PacketSplitAtEveryByteIsDeliveredOnceOnTheCompletingRead) {
    const std::string packet = Framed("hello, mycelium");
    // The packet has 12 header bytes and 15 of text. Cuts 1 to 11 split the header, cut 12 falls
    // between header and text, and the rest split the text.
    for (size_t cut = 1; cut < packet.size(); ++cut) {
        Cutter c(eSocketType_tcp);
        EXPECT_TRUE(c.Feed(packet.substr(0, cut)).empty()) << cut;
        const auto second = c.Feed(packet.substr(cut));
        ASSERT_EQ(second.size(), 1u) << cut;
        EXPECT_EQ(second[0], "hello, mycelium");
    }
}

TEST_F(Framing, TwoPacketsInOneReadAndAnEmptyOneComeInOrder) {
    Cutter c(eSocketType_tcp);
    // The empty packet is a bare 12-byte header. It must come out as a message and must not stop
    // the cutting of the third.
    const auto m = c.Feed(Framed("one") + Framed("") + Framed("three"));
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], "one");
    EXPECT_EQ(m[1], "");
    EXPECT_EQ(m[2], "three");
}

TEST_F(Framing, MaximumSizeIsDeliveredAndOneMoreIsDiscardedWithTheNextStillDelivered) {
    // The limit of 8 counts the payload alone: the first packet is 20 bytes long with its header
    // and still passes.
    Cutter c(eSocketType_tcp, 8);
    EXPECT_EQ(c.Feed(Framed("12345678")), std::vector<std::string>{"12345678"});
    EXPECT_EQ(c.Feed(Framed("123456789") + Framed("next")), std::vector<std::string>{"next"});
    EXPECT_TRUE(console.Has("WARNING: Discarding 9 byte message on socket 5 - use network_set_config() to increase "
                            "message size limit\n"));
    // The oversize packet spanning reads: its tail is skipped as it comes.
    const std::string big = Framed("ABCDEFGHIJKLMNOP");
    // The whole packet is 28 bytes: this read holds the header and AB, the next one CDEFG, and the
    // last one the remaining 9 bytes in front of a good packet. The socket has to remember how
    // much is left to skip.
    EXPECT_TRUE(c.Feed(big.substr(0, 14)).empty());
    EXPECT_TRUE(c.Feed(big.substr(14, 5)).empty());
    EXPECT_EQ(c.Feed(big.substr(19) + Framed("after")), std::vector<std::string>{"after"});
}

TEST_F(Framing, MalformedStreamDataIsDroppedWithTheWarning) {
    Cutter c(eSocketType_tcp);
    EXPECT_TRUE(c.Feed("this is not a framed packet").empty());
    EXPECT_TRUE(console.Has("WARNING: Discarding malformed data on socket 5 - are you mixing raw/non-raw network APIs?\n"));
    // A wrong header size or negative length is malformed as well.
    console.text.clear();
    // The second word is the header size and must be 12; the third is the payload length, where
    // 0xFFFFFFFF reads as -1.
    EXPECT_TRUE(c.Feed(Le32(kFramedMagic) + Le32(13) + Le32(0)).empty());
    EXPECT_TRUE(c.Feed(Le32(kFramedMagic) + Le32(12) + Le32(0xFFFFFFFF)).empty());
    EXPECT_EQ(console.text.find("malformed") != std::string::npos, true);
    // The connection goes on with good packets afterwards.
    EXPECT_EQ(c.Feed(Framed("ok")), std::vector<std::string>{"ok"});
}

TEST_F(Framing, DatagramsAreDeliveredWholeUnlessFramed) {
    Cutter c(eSocketType_udp);
    EXPECT_EQ(c.Feed("raw datagram bytes"), std::vector<std::string>{"raw datagram bytes"});
    // Shorter than the 12-byte header, so it cannot be tested for one and is passed on as it is.
    EXPECT_EQ(c.Feed("short"), std::vector<std::string>{"short"});
    EXPECT_EQ(c.Feed(Framed("payload")), std::vector<std::string>{"payload"});
    // A framed header claiming more than the datagram holds: whole.
    const std::string truncated = Framed("payload").substr(0, 15);
    EXPECT_EQ(c.Feed(truncated), std::vector<std::string>{truncated});
    EXPECT_FALSE(console.Has("WARNING"));
}

TEST_F(Framing, RawStreamsAreOneMessagePerRead) {
    Cutter c(eSocketType_tcp);
    // In raw mode the header is not looked at: it stays in the message, and so do the bytes behind
    // it.
    c.s.m_raw = 1;
    EXPECT_EQ(c.Feed(Framed("x") + "tail"), std::vector<std::string>{Framed("x") + "tail"});
}

TEST_F(Framing, DebuggerPacketsByTotalLength) {
    struct Case {
        uint32_t total;
        bool delivered;
    };
    // Totals below the 12-byte header are malformed, never a message that
    // does not advance.
    for (const Case k : {Case{0, false}, Case{1, false}, Case{11, false}, Case{12, true}, Case{13, true}}) {
        Cutter c(eSocketType_tcp);
        console.text.clear();
        // Unlike a framed packet, the third word counts the entire packet, header included, so 12
        // means a header with nothing after it.
        std::string packet = Le32(kDebugMagic) + Le32(kDebugWord) + Le32(k.total);
        if (k.total > 12) packet += std::string(k.total - 12, 'd');
        // The small framed packet behind it shows where cutting goes on: it is found when the
        // total was right and thrown away with the rest of the read when it was malformed.
        const auto m = c.Feed(packet + Framed("n"));
        if (k.delivered) {
            ASSERT_EQ(m.size(), 2u) << k.total;
            // Delivered with its header, where a framed packet would lose it.
            EXPECT_EQ(m[0], packet);
            EXPECT_EQ(m[1], "n");
        } else {
            EXPECT_TRUE(m.empty()) << k.total;
            EXPECT_TRUE(console.Has("malformed data")) << k.total;
        }
    }
}

TEST_F(Framing, ServerStatesCutTheReplyAndKeepTheUpgradeRequestUntilItsEnd) {
    qxServer server(false);
    Cutter c(eSocketType_tcp);
    c.s.m_server = &server;
    // In state 1 the server waits for a reply of exactly 16 bytes: 10 and then 6 arrive here, and
    // xx stays behind as the start of what follows.
    c.s.m_serverState = 1;
    EXPECT_TRUE(c.Feed(std::string(10, 'r')).empty());
    EXPECT_EQ(c.Feed(std::string(6, 'r') + "xx"), std::vector<std::string>{std::string(16, 'r')});
    c.s.m_serverState = 4;
    // Throws away the xx left from the first half, which would otherwise stand in front of the
    // request.
    c.s.m_partialLength = 0;
    // Ends after one line break; the request is complete only at an empty line, and is then
    // delivered from its first byte.
    EXPECT_TRUE(c.Feed("GET / HTTP/1.1\r\nHost: a\r\n").empty());
    EXPECT_EQ(c.Feed("\r\n"), std::vector<std::string>{"GET / HTTP/1.1\r\nHost: a\r\n\r\n"});
    // The server is a local that the socket must not touch any more when the two are destroyed.
    c.s.m_server = nullptr;
}

TEST_F(Framing, HexDumpOfTwentyBytesHasTwoLines) {
    std::string bytes = "ABCDEFGHIJKLMNOP";
    // Zero and 0xff have no printable form and show as dots, while 0x2e is a real dot. The four
    // bytes make a second, shorter line that is not padded.
    bytes += Bytes({0x00, 0x41, 0x2e, 0xff});
    Socket_HexDump(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    EXPECT_EQ(console.text,
              "00000000 ::  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\t A B C D E F G H I J K L M N O P\n"
              "00000010 ::  00 41 2e ff\t . A . .\n");
}

TEST_F(Framing, WebSocketEncoderHeaderSizesAndCapacityProtocol) {
    struct Case {
        int32_t count;
        std::string header;
    };
    // The second byte holds lengths up to 125 itself; 0x7E announces two length bytes and 0x7F
    // eight, highest first. So 256 becomes 01 00 and the headers are 2, 4 and 10 bytes long.
    for (const Case& k : {Case{5, Bytes({0x82, 0x05})}, Case{256, Bytes({0x82, 0x7E, 0x01, 0x00})},
                          Case{65536, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0})}}) {
        const std::vector<uint8_t> payload(size_t(k.count), 0x5A);
        // The capacity goes in and out: too small a value makes the call fail and receive the size
        // needed, for instance 2 + 5 = 7, and the second call then succeeds with it.
        int32_t capacity = 0;
        EXPECT_FALSE(EncodeWebSocketFrame(nullptr, &capacity, payload.data(), k.count, false, false));
        EXPECT_EQ(capacity, int32_t(k.header.size()) + k.count);
        std::vector<uint8_t> out(static_cast<size_t>(capacity), 0);
        ASSERT_TRUE(EncodeWebSocketFrame(out.data(), &capacity, payload.data(), k.count, false, false));
        EXPECT_EQ(std::string(out.begin(), out.begin() + int64_t(k.header.size())), k.header);
        EXPECT_EQ(out.back(), 0x5A);
    }
    uint8_t text[16];
    // Larger than needed on purpose; after success it holds the 7 bytes written, which the next
    // check uses as the length.
    int32_t cap = 16;
    // The last argument switches the first byte from 0x82, binary, to 0x81, text.
    ASSERT_TRUE(EncodeWebSocketFrame(text, &cap, reinterpret_cast<const uint8_t*>("Hello"), 5, false, true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), size_t(cap)), Bytes({0x81, 0x05}) + "Hello");
}

TEST_F(Framing, AcceptValueOfTheRfcKey) {
    // The value is a 20-byte SHA-1 digest in base64: 28 characters and the terminator, so 32 is
    // enough.
    char out[32];
    WebSocket_AcceptValue("dGhlIHNhbXBsZSBub25jZQ==", out);
    EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST_F(Framing, AddressTexts) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1", &a.sin6_addr);
    // Stays set for the two addresses that follow, which must come out without a %3.
    a.sin6_scope_id = 3;
    char text[64];
    ASSERT_TRUE(qxSocket::AddressToText(&a, text, 64));
    EXPECT_STREQ(text, "fe80::1%3");
    inet_pton(AF_INET6, "::ffff:10.1.2.3", &a.sin6_addr);
    ASSERT_TRUE(qxSocket::AddressToText(&a, text, 64));
    EXPECT_STREQ(text, "10.1.2.3");
    inet_pton(AF_INET6, "2001:db8::5", &a.sin6_addr);
    ASSERT_TRUE(qxSocket::AddressToText(&a, text, 64));
    EXPECT_STREQ(text, "2001:db8::5");
    sockaddr other{};
    other.sa_family = AF_UNIX;
    // An unsupported family also clears the text, so the previous address cannot be taken for the
    // answer.
    EXPECT_FALSE(qxSocket::AddressToText(&other, text, 64));
    EXPECT_STREQ(text, "");
    char* local = qxSocket::ResolveToText("localhost");
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local, "127.0.0.1");
    // The text was allocated with new[] and belongs to the caller.
    delete[] local;
}

TEST_F(Framing, ErrorTextsFollowTheTableAndOthersPrintNothing) {
    qxSocket::LogError(qxSocket::MapErrno(ECONNREFUSED));
    qxSocket::LogError(qxSocket::MapErrno(EINTR));
    // This code has no entry in the table, so the expected output ends with the line before it.
    qxSocket::LogError(qxSocket::MapErrno(ENOSPC));
    EXPECT_EQ(console.text, "Error (WSAECONNREFUSED): Connection refused.\nError (WSAEINTR): interrupted system call\n");
}

}  // namespace
