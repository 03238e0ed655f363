// A scripted remote debugger for tests: request packets, a reply reader that
// fails the test on a read past the reply, and a client on loopback that does
// the framed handshake and reads whole replies. Every wait has a deadline;
// while waiting it calls pump (when given), for a client that shares the
// thread serving the link.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace debugger_client {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPacketMagic = 0xBE11C0DEu;
constexpr char kGreetingText[18] = "VN:Studio-Connect";
constexpr uint32_t kHelloWords[4] = {0x564E4331u, 0x7A4D7C2Bu, 16, 0};

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A request packet: header with the total length, the command, the fields.
inline Bytes Packet(uint32_t command, const Bytes& fields = {}) {
    Bytes b;
    Put32(b, kPacketMagic);
    Put32(b, 44);
    Put32(b, uint32_t(16 + fields.size()));
    Put32(b, command);
    b.insert(b.end(), fields.begin(), fields.end());
    return b;
}
inline Bytes Fields(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) Put32(b, w);
    return b;
}

// Reads a reply field by field; a read past the end fails the test.
struct Reader {
    const Bytes& b;
    size_t at = 0;
    template <typename T>
    T Get() {
        T v{};
        EXPECT_LE(at + sizeof(T), b.size()) << "read past the reply";
        if (at + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    double F64() { return Get<double>(); }
    std::string Text() {
        const uint32_t n = U32();
        EXPECT_GE(n, 1u);
        EXPECT_LE(at + n, b.size());
        if (n == 0 || at + n > b.size()) return {};
        std::string s(reinterpret_cast<const char*>(b.data() + at), n - 1);
        EXPECT_EQ(b[at + n - 1], 0);
        at += n;
        return s;
    }
    // A value as the link writes it: a number (kind 0), a string (1), an
    // array handle (2), an object handle and kind (6), else the kind alone.
    std::string Value() {
        const uint32_t kind = U32();
        switch (kind & 0x0FFFFFFF) {
            case 0: return std::to_string(int64_t(F64()));
            case 1: return Text();
            case 2: U64(); return "array";
            case 6: U64(); S32(); return "object";
            default: return "kind" + std::to_string(kind);
        }
    }
    bool Done() const { return at == b.size(); }
};

// A debugger on loopback.
class TestDebugger {
public:
    explicit TestDebugger(int32_t port, void (*pump)() = nullptr) : pump_(pump) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~TestDebugger() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool Connected() const { return connected_; }

    bool Handshake() {
        Bytes greeting;
        if (!ReadExactly(18, &greeting) || std::memcmp(greeting.data(), kGreetingText, 18) != 0) return false;
        Send(Fields({kHelloWords[0], kHelloWords[1], kHelloWords[2], kHelloWords[3]}));
        Bytes answer;
        return ReadExactly(12, &answer);
    }
    void Send(const Bytes& b) { ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
    // One reply packet (magic, length, ...); empty when none came in time.
    Bytes Reply(int milliseconds = 3000) {
        Bytes head;
        if (!ReadExactly(8, &head, milliseconds)) return {};
        uint32_t length;
        std::memcpy(&length, head.data() + 4, 4);
        Bytes rest;
        if (length < 8 || !ReadExactly(length - 8, &rest, milliseconds)) return {};
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // The same from a thread other than the one serving the link.
    Bytes ReplyNoPump(int milliseconds = 3000) {
        void (*saved)() = pump_;
        pump_ = nullptr;
        Bytes reply = Reply(milliseconds);
        pump_ = saved;
        return reply;
    }
    Bytes Request(const Bytes& packet) {
        Send(packet);
        return Reply();
    }

private:
    bool ReadExactly(size_t n, Bytes* out, int milliseconds = 3000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (out->size() < n && Clock::now() < deadline) {
            if (pump_ != nullptr) pump_();
            uint8_t buffer[65536];
            const size_t want = std::min(sizeof buffer, n - out->size());
            const ssize_t got = recv(fd_, buffer, want, 0);
            if (got > 0) {
                out->insert(out->end(), buffer, buffer + got);
                continue;
            }
            if (got == 0) return false;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, pump_ != nullptr ? 1 : 5);
        }
        return out->size() == n;
    }
    void (*pump_)() = nullptr;
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace debugger_client
