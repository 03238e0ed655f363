// Cutting a 1 MiB read into framed packets and into masked WebSocket
// frames, and the poll of a server with 64 idle connections.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Networking/Socket.h"

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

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
    std::vector<uint8_t> frame(size_t(payload) + 14);
    std::vector<uint8_t> bytes(size_t(payload), 0x42);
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
            Network_Poll();
            usleep(500);
        }
    }
    for (auto _ : state) Network_Poll();
    state.counters["connections"] = server->m_clientCount;
    Socket_FreeAll();
    for (int fd : clients) close(fd);
    g_DebugConsole = saved;
}
BENCHMARK(BM_NetworkPollIdleConnections);

}  // namespace
