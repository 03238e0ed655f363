// HTTP over loopback, end to end through the request threads and the
// delivery pass: one large body (bytes per second), and many small GETs with
// eight running at a time (requests per second).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runner/IO/Http.h"
#include "runner/Run/AsyncEvents.h"

namespace {

// Answers every connection with a body of the size the path names ("/<n>").
class BenchServer {
public:
    // Leaves sin_port at zero, so the system picks a free port, and getsockname reads back the
    // number that Url puts in its addresses. listen runs before the constructor returns, so a
    // client can connect at once, even if the acceptor thread has not yet reached accept.
    BenchServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 128);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int s = accept(listener_, nullptr, nullptr);
                if (s < 0) return;
                // One detached thread per connection keeps a long body from holding up the next
                // accept; the socket is passed by value because Serve owns and closes it.
                std::thread([s] { Serve(s); }).detach();
            }
        });
    }
    ~BenchServer() {
        // shutdown makes the blocked accept fail, which ends the acceptor's loop; without that,
        // join could wait forever.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
    }
    std::string Url(size_t bytes) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(bytes);
    }

private:
    static void Serve(int s) {
        std::string request;
        char buffer[4096];
        // A request may arrive in pieces, so reading goes on until the blank line that ends the
        // headers.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, size_t(n));
        }
        const size_t slash = request.find('/');
        // stoul stops at the first non-digit: "GET /64 HTTP/1.1" gives "64 HTTP/1.1..." after the
        // slash, hence 64.
        const size_t bytes = slash != std::string::npos ? std::stoul(request.substr(slash + 1)) : 0;
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\nConnection: close\r\n\r\n";
        send(s, head.data(), head.size(), MSG_NOSIGNAL);
        // Built once and shared read-only by all connection threads, so filling it is not repeated
        // for each response.
        static const std::vector<char> block(1 << 20, 'x');
        for (size_t sent = 0; sent < bytes;) {
            const size_t n = std::min(block.size(), bytes - sent);
            const ssize_t w = send(s, block.data(), n, MSG_NOSIGNAL);
            if (w <= 0) break;
            // send may take fewer bytes than offered, so progress follows its return value.
            sent += size_t(w);
        }
        close(s);
    }
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
};

std::atomic<int> g_benchDone{0};
std::atomic<int64_t> g_benchBytes{0};

int32_t CountDone(HTTP_REQ_CONTEXT* request, void*, int32_t*) {
    g_benchBytes += int64_t(static_cast<HTTP_REQ_CONTEXT_FULL*>(request)->buffer.size());
    ++g_benchDone;
    return 0;
}

// Frames (delivery passes) until count requests have been delivered.
void RunUntil(int count) {
    // Deliveries are counted by CountDone, so the counter must be reset before the requests are
    // queued.
    while (g_benchDone.load() < count) {
        HandleAsyncHTTP();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_HttpLargeBody(benchmark::State& state) {
    BenchServer server;
    g_HttpPollThreads = HTTP_PollThreads;
    // The argument is in MiB: 256 << 20 is 268,435,456 bytes.
    const size_t bytes = size_t(state.range(0)) << 20;
    const std::string url = server.Url(bytes);
    for (auto _ : state) {
        // Without this reset, the previous iteration's count would end RunUntil(1) at once.
        g_benchDone = 0;
        HTTP_Get(url.c_str(), CountDone, nullptr, nullptr, 5000);
        RunUntil(1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    g_HttpPollThreads = nullptr;
}
// Wall time is used because the transfer runs on other threads and RunUntil sleeps, which this
// thread's CPU time would miss.
BENCHMARK(BM_HttpLargeBody)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HttpSmallGets(benchmark::State& state) {
    BenchServer server;
    g_HttpPollThreads = HTTP_PollThreads;
    const std::string url = server.Url(64);
    const int count = int(state.range(0));
    for (auto _ : state) {
        g_benchDone = 0;
        // All queued at once: eight run, the rest wait for a free thread.
        for (int i = 0; i < count; ++i) HTTP_Get(url.c_str(), CountDone, nullptr, nullptr, 5000);
        RunUntil(count);
    }
    // Two iterations of 1000 requests give 2000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    g_HttpPollThreads = nullptr;
}
BENCHMARK(BM_HttpSmallGets)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
