// Shared pieces of the networking tests: a console that keeps its text, the
// networking events queued so far (read and consumed), a free loopback port,
// a bounded poll loop, and raw POSIX peers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Networking/Socket.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"

namespace net_test {

// Fixtures point g_DebugConsole at one of these, so the engine's messages can be compared. The
// text only grows; a test that needs a fresh start clears it itself.
struct CaptureConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        // One call adds at most 4095 characters; vsnprintf cuts a longer message and still
        // terminates it.
        char buffer[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
    bool Has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

// A copy of one event that shares nothing with the engine's map or buffer, so it stays usable
// after TakeEvents has emptied the queue.
struct Event {
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::string data;  // the bytes of the event's buffer
    // A missing key gives -999, so a comparison such as Real("type") == 3 is simply false for an
    // event without that key.
    double Real(const char* k) const {
        auto it = reals.find(k);
        return it == reals.end() ? -999 : it->second;
    }
    bool HasKey(const char* k) const { return reals.count(k) != 0 || texts.count(k) != 0; }
};

// Reads every queued networking event in queue order and empties the queue.
inline std::vector<Event> TakeEvents() {
    std::vector<Event> out;
    struct Ctx {
        std::vector<Event>* out;
    } ctx{&out};
    {
        // The lock is held for the whole walk, and the inner scope releases it before
        // Async_FreeAll is called.
        MutexHold lock(Async_Mutex());
        Async_ForEachRequest(
            [](HTTP_REQ_CONTEXT* r, void* user) {
                if (r->process != Async_ProcessQueued) return;
                int32_t mapIndex = -1;
                // Calling process is what yields the event's map: it writes the index to mapIndex
                // and returns the sub type, by which other kinds of event are dropped.
                if (r->process(r, r->userData, &mapIndex) != kSubTypeNetworking) return;
                CDS_Map* m = GetDsMap(mapIndex);
                if (m == nullptr) return;
                Event e;
                for (DsMapPair* p = m->FindFirst(); p != nullptr; p = m->FindNext(&p->key)) {
                    const char* key = RValue_StringText(&p->key);
                    if (key == nullptr) continue;
                    if (RValue_Kind(&p->value) == VALUE_STRING) {
                        const char* t = RValue_StringText(&p->value);
                        e.texts[key] = t != nullptr ? t : "";
                    } else {
                        e.reals[key] = p->value.val;
                    }
                }
                // The key is counted first because operator[] would insert a "buffer" entry of 0
                // into an event that has none.
                if (e.reals.count("buffer") != 0) {
                    IBuffer* b = Buffer_Get(int32_t(e.reals["buffer"]));
                    // The length is given explicitly, so zero bytes in the payload survive the
                    // copy.
                    if (b != nullptr) e.data.assign(reinterpret_cast<char*>(b->m_pData), b->m_UsedSize);
                }
                static_cast<Ctx*>(user)->out->push_back(e);
            },
            &ctx);
    }
    Async_FreeAll();
    return out;
}

// Binding to port 0 makes the kernel choose a port, which getsockname then reads back. TCP and UDP
// have separate port spaces, so a UDP test passes SOCK_DGRAM.
inline int FreePort(int type = SOCK_STREAM) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Polls the network up to frames times (a wall-time backstop of 10 s), until
// done answers true; events are gathered into *events.
inline bool PollUntil(std::vector<Event>* events, const std::function<bool()>& done, int frames = 3000) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < frames && std::chrono::steady_clock::now() < stop; ++i) {
        // Events are gathered before done is asked, so the condition already sees what this frame
        // produced.
        Network_Poll();
        for (Event& e : TakeEvents()) events->push_back(e);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

inline int RawConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    // Without Nagle's delay a small write leaves at once instead of waiting for earlier data to be
    // acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline int RawListen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets the bind succeed while old connections on this port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    return fd;
}

// Reads what arrives within ms (or until n bytes came).
inline std::string RawRead(int fd, size_t n, int ms = 1000) {
    std::string out;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && std::chrono::steady_clock::now() < stop) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 10 ms brings the loop back to its deadline check even when nothing
        // arrives.
        if (poll(&p, 1, 10) != 1) continue;
        char buf[65536];
        // Never takes more than was asked for: with n = 10 and 6 bytes read, at most 4 more are
        // taken and the rest stays in the socket.
        const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // Zero means the peer closed and a negative value an error; both return what came so far.
        if (r <= 0) break;
        out.append(buf, size_t(r));
    }
    return out;
}

// With MSG_NOSIGNAL a send to a closed peer fails with an error instead of raising SIGPIPE, which
// would end the test process.
inline void RawSend(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// Lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
}
// Three words precede the payload and the last holds its length, so "spore" gives 12 + 5 = 17
// bytes.
inline std::string Framed(const std::string& payload) {
    return Le32(kFramedMagic) + Le32(12) + Le32(uint32_t(payload.size())) + payload;
}
// Keeps zero bytes, at which a string built from a plain literal would stop.
inline std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

}  // namespace net_test
