// Cutting a 1 MiB read into framed packets and into masked WebSocket
// frames, the poll of a server with 64 idle connections, and one poll that
// finds 65,536 WebSocket messages of 64 bytes waiting (on a server
// connection and on a client), each posted as its own event.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Networking/Socket.h"
#include "runner/Run/AsyncEvents.h"

namespace {

// Output drops its text, so console lines cost no printing during a timed poll. The benchmarks
// point g_DebugConsole at an instance on their own stack, so each must put the saved pointer back
// before it returns.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Packs whole packets, a 12-byte header and then the payload, until one more would pass 1 MiB.
// With 64-byte payloads a packet takes 76 bytes, so 13,797 packets fit and fill 1,048,572 bytes;
// with 16,384 only 63 fit. No packet is cut off at the end.
std::vector<uint8_t> FramedRead(int32_t payload) {
    std::vector<uint8_t> out;
    while (out.size() + size_t(payload) + 12 <= (1u << 20)) {
        const uint32_t header[3] = {kFramedMagic, 12, uint32_t(payload)};
        const auto* h = reinterpret_cast<const uint8_t*>(header);
        out.insert(out.end(), h, h + 12);
        out.insert(out.end(), size_t(payload), 0x42);
    }
    return out;
}

void BM_UnpackVNS(benchmark::State& state) {
    const std::vector<uint8_t> read = FramedRead(int32_t(state.range(0)));
    qxSocket s(eSocketType_tcp, kMaxMessageSocket);
    std::vector<uint8_t> work = read;
    for (auto _ : state) {
        // UnpackVNS takes both pointers by address, so they are set afresh from the buffer on each
        // iteration. The buffer itself is filled once and reused.
        uint8_t* cursor = work.data();
        uint8_t* end = cursor + work.size();
        uint8_t* message = nullptr;
        int32_t length = 0;
        int64_t n = 0;
        while (UnpackVNS(&s, &cursor, &end, &message, &length)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(read.size()));
}
BENCHMARK(BM_UnpackVNS)->Arg(64)->Arg(16384);

void BM_ReadWebSocketFrame(benchmark::State& state) {
    const int32_t payload = int32_t(state.range(0));
    // 14 bytes is the longest WebSocket header: 2 fixed, 8 of extended length and 4 of mask.
    std::vector<uint8_t> frame(size_t(payload) + 14);
    std::vector<uint8_t> bytes(size_t(payload), 0x42);
    // Goes in as the room in the buffer and comes back as the encoded length, which the resize
    // below uses to drop the unused tail. Without it the stale bytes would sit between the
    // repeated frames.
    int32_t capacity = int32_t(frame.size());
    EncodeWebSocketFrame(frame.data(), &capacity, bytes.data(), payload, true, false);
    frame.resize(size_t(capacity));
    std::vector<uint8_t> read;
    while (read.size() + frame.size() <= (1u << 20)) read.insert(read.end(), frame.begin(), frame.end());
    qxServer server(true);
    qxSocket s(kInvalidSocket, eSocketType_ws, kMaxMessageServer, true);
    s.m_server = &server;
    s.m_serverState = 2;
    std::vector<uint8_t> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = read;  // the reader unmasks in place
        state.ResumeTiming();
        uint8_t* cursor = work.data();
        uint8_t* end = cursor + work.size();
        uint8_t* message = nullptr;
        int32_t length = 0;
        bool text = false;
        int64_t n = 0;
        while (s.ReadWebSocketFrame(&cursor, &end, &message, &length, &text)) ++n;
        benchmark::DoNotOptimize(n);
    }
    // Detaches the socket from the server, also a local, before either destructor runs.
    s.m_server = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(read.size()));
}
BENCHMARK(BM_ReadWebSocketFrame)->Arg(64)->Arg(16384);

void BM_NetworkPollIdleConnections(benchmark::State& state) {
    QuietConsole quiet;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &quiet;
    const int32_t id = Socket_AllocSlot();
    auto* server = new qxServer(true);
    g_SocketTable[id].server = server;
    int port = 0;
    // The loop ends on the first port that opens, before the increment, so port names the one now
    // listening: if 40000 is taken and 40001 opens, it stays 40001 for the connects below.
    for (port = 40000; port < 40100 && server->Open(0, port, 100, false) != 0; ++port) {
    }
    server->SetId(id);
    std::vector<int> clients;
    for (int i = 0; i < 64; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        clients.push_back(fd);
        // The listen backlog is small: each client is accepted before the next.
        for (int k = 0; k < 200 && server->m_clientCount < i + 1; ++k) {
            // The server accepts inside the poll, on this same thread, so a finished connect()
            // alone does not raise m_clientCount. Each client gets up to 200 tries 500
            // microseconds apart, about a tenth of a second.
            Network_Poll();
            usleep(500);
        }
    }
    for (auto _ : state) Network_Poll();
    // Read before Socket_FreeAll, while the server is still in the table; a value below 64 shows
    // that some clients did not join.
    state.counters["connections"] = server->m_clientCount;
    Socket_FreeAll();
    for (int fd : clients) close(fd);
    g_DebugConsole = saved;
}
BENCHMARK(BM_NetworkPollIdleConnections);

// Must stay below 126: Burst writes it straight into the 7-bit length field, where 126 and 127
// announce an extended length instead.
constexpr int32_t kManySize = 64;

// Room for the whole burst in the kernel's buffers (forced where allowed).
void BigBuffers(int fd) {
    const int bytes = 64 << 20;
    // The forced options need CAP_NET_ADMIN. The plain ones work for any user, but the kernel caps
    // them at its configured maximum.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, because TCP settles its window scaling in the handshake.
    BigBuffers(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

int ListenLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before listen(), so that the accepted socket inherits the sizes.
    BigBuffers(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t n = sizeof a;
    // The address was bound with port 0, which lets the kernel pick a free one; this reads back
    // its choice.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
}

// Repeats send() because one call may take only part of the bytes. MSG_NOSIGNAL turns a closed
// peer into an error return rather than a SIGPIPE that would end the process. On failure it
// returns silently, with the rest unsent.
void SendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t r = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (r <= 0) return;
        at += size_t(r);
    }
}

// Returns what has arrived once the marker is seen, the peer closes or ten seconds pass, so the
// result may lack the marker or run on beyond it. The short poll timeout lets the loop look at the
// deadline again while nothing arrives.
std::string ReadUntil(int fd, const char* end) {
    std::string got;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(end) == std::string::npos && std::chrono::steady_clock::now() < stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        char buf[4096];
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    return got;
}

// n frames of 64 bytes, masked as a client sends them or bare as a server
// does.
std::string Burst(int32_t n, bool masked) {
    // 0x82 is a final frame with the binary opcode, so the payload need not be valid UTF-8. A
    // masked frame takes 2 + 4 + 64 = 70 bytes and a bare one 66; 65,536 masked frames make
    // 4,587,520 bytes.
    std::string frame(1, char(0x82));
    frame += char((masked ? 0x80 : 0) | kManySize);
    if (masked) frame += std::string("\x11\x22\x33\x44", 4);
    // The payload is not combined with the mask key, so a masked frame's first byte unmasks to
    // 0x71 ^ 0x11 = 0x60. Only the sizes and the number of messages matter to the timing.
    frame += std::string(size_t(kManySize), 'q');
    std::string out;
    out.reserve(frame.size() * size_t(n));
    for (int32_t i = 0; i < n; ++i) out += frame;
    return out;
}

// A failed ioctl gives -1, which the wait in TimeBursts takes as not yet arrived.
int WaitingBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Sends the burst, waits until it all sits in the receiving socket, then
// times one poll; the slowest poll (wall time, and the thread's own CPU
// time, which a loaded machine inflates less) and the events it posted are
// reported.
double ThreadSeconds() {
    // Counts the calling thread alone, so work done on other threads would not appear in it.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Sending and polling share one thread, so the whole burst has to fit in the kernel's buffers:
// nothing reads while send() blocks. Callers empty the event queue first, and the benchmark must
// be registered with UseManualTime for SetIterationTime to count. The two slowest figures are
// maxima over the iterations, while the event count is the last iteration's.
void TimeBursts(benchmark::State& state, int sender, int receiver, const std::string& burst) {
    double slowest = 0, slowestCpu = 0;
    int32_t posted = 0;
    for (auto _ : state) {
        SendAll(sender, burst);
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (WaitingBytes(receiver) < int(burst.size()) && std::chrono::steady_clock::now() < stop) usleep(1000);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadSeconds();
        Network_Poll();
        slowestCpu = std::max(slowestCpu, ThreadSeconds() - cpuStart);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        posted = Async_RequestCount();
        // Empties the queue outside the measured span, so the next count covers one poll only.
        Async_FreeAll();
    }
    state.counters["slowest_poll_ms"] = slowest * 1000.0;
    state.counters["slowest_poll_cpu_ms"] = slowestCpu * 1000.0;
    state.counters["events_per_poll"] = posted;
}

void BM_NetworkPollManyMessagesServer(benchmark::State& state) {
    QuietConsole quiet;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &quiet;
    const int32_t id = Socket_AllocSlot();
    auto* server = new qxServer(true);
    g_SocketTable[id].server = server;
    int port = 0;
    for (port = 40100; port < 40200 && server->Open(6, port, 4, false) != 0; ++port) {
    }
    server->SetId(id);
    BigBuffers(int(server->m_socket->m_handle));
    const int client = ConnectLoopback(port);
    SendAll(client, "GET / HTTP/1.1\r\nHost: b\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string answer;
    // Server and client share this thread, so each turn polls the server once and then waits up to
    // 1 ms for its answer. The blank line ends the HTTP response and with it the handshake.
    for (int k = 0; k < 10000 && answer.find("\r\n\r\n") == std::string::npos; ++k) {
        Network_Poll();
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 1) == 1) {
            char buf[512];
            const ssize_t r = recv(client, buf, sizeof buf, 0);
            if (r > 0) answer.append(buf, size_t(r));
        }
    }
    // Drops the events left from connecting, which would otherwise be counted with the first
    // burst.
    Async_FreeAll();
    qxSocket* connection = nullptr;
    // Finds the server's end of the connection: the entry in use whose owner is this server. With
    // a single client there is one such connection to find.
    for (const SocketTableEntry& e : g_SocketTable)
        if (e.inUse != 0 && e.owner == server) connection = e.socket;
    if (connection == nullptr) {
        state.SkipWithError("the upgrade did not complete");
    } else {
        BigBuffers(int(connection->m_handle));
        TimeBursts(state, client, int(connection->m_handle), Burst(int32_t(state.range(0)), true));
    }
    Socket_FreeAll();
    close(client);
    g_DebugConsole = saved;
}
// 16,384 and 65,536 messages: four times the messages cost four times the
// time, not sixteen.
BENCHMARK(BM_NetworkPollManyMessagesServer)
    ->Arg(16384)
    ->Arg(65536)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The engine client's descriptor: the socket whose far end is the accepted
// one (the client keeps its descriptor to itself).
int DescriptorWithPeer(int accepted) {
    // The two ends of a connection have crossed ports: if the accepted socket is local P and
    // remote Q, the client's is local Q and remote P. Descriptors that are not connected IPv4
    // sockets are skipped. The ports are compared in network order on both sides, so they need no
    // conversion.
    sockaddr_in mine{}, far{};
    socklen_t n = sizeof mine;
    getsockname(accepted, reinterpret_cast<sockaddr*>(&mine), &n);
    n = sizeof far;
    getpeername(accepted, reinterpret_cast<sockaddr*>(&far), &n);
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, remote{};
        socklen_t a = sizeof local, b = sizeof remote;
        if (fd == accepted || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &b) != 0 || local.sin_family != AF_INET)
            continue;
        if (local.sin_port == far.sin_port && remote.sin_port == mine.sin_port) return fd;
    }
    return -1;
}

void BM_NetworkPollManyMessagesClient(benchmark::State& state) {
    QuietConsole quiet;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &quiet;
    int port = 0;
    const int listener = ListenLoopback(&port);
    int accepted = -1;
    // The connect below is synchronous and waits for the handshake, so the far end has to answer
    // from another thread. Its waits are limited to ten seconds each, so join() returns even if no
    // client arrives.
    std::thread peer([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return;
        accepted = accept(listener, nullptr, nullptr);
        const std::string request = ReadUntil(accepted, "\r\n\r\n");
        const size_t at = request.find("Sec-WebSocket-Key: ");
        char accept[32] = {};
        // 19 is the length of the searched header name with its colon and space, and 24 that of a
        // base64 16-byte key. The answer is 28 characters, which fits the zeroed array with its
        // terminator.
        if (at != std::string::npos) WebSocket_AcceptValue(request.substr(at + 19, 24).c_str(), accept);
        SendAll(accepted, std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                      "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                              accept + "\r\n\r\n");
    });
    const int32_t id = Socket_AllocSlot();
    auto* s = new qxSocket(eSocketType_ws, kMaxMessageSocket);
    g_SocketTable[id].socket = s;
    s->m_id = id;
    s->SetReceiveBuffer(65536);
    s->m_raw = 1;
    const bool saveAsync = g_network_async_connect;
    // Makes ConnectWrap finish the connection before it returns; the saved setting goes back
    // straight after.
    g_network_async_connect = false;
    const int32_t connected = ConnectWrap(s, "ws://127.0.0.1/", port, false);
    g_network_async_connect = saveAsync;
    // Must come before accepted is read, since the thread writes it without a lock.
    peer.join();
    const int fd = accepted >= 0 ? DescriptorWithPeer(accepted) : -1;
    if (connected != 0 || fd < 0) {
        state.SkipWithError("the client did not connect");
    } else {
        BigBuffers(fd);
        Async_FreeAll();
        // Here the accepted end sends and the engine's client receives; frames from a server to a
        // client go unmasked.
        TimeBursts(state, accepted, fd, Burst(int32_t(state.range(0)), false));
    }
    Socket_FreeAll();
    if (accepted >= 0) close(accepted);
    close(listener);
    g_DebugConsole = saved;
}
BENCHMARK(BM_NetworkPollManyMessagesClient)
    ->Arg(16384)
    ->Arg(65536)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
