// A small HTTP server on 127.0.0.1 for tests: each connection is answered on
// a thread of its own, by a fixed answer given with Serve or by one of the
// built-in paths ("/hello", "/echo", "/drip", "/stall", "/hold", ...; any
// other path is a 404 without a body). Requests are recorded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace loopback_test {


// Listens on a loopback port from construction, reads one HTTP request per connection, records it
// and writes back a canned response. The acceptor thread starts a handler thread for each accepted
// socket; the handler parses, records, responds and closes. mutex_ guards the recorded requests,
// the fixed answers and the handler list, which the test and server threads share. A request is
// recorded before its response is sent, so a client holding its answer finds that request in
// Requests().
struct ServerRequest {
    std::string head;
    std::string body;
};

class TestServer {
public:
    TestServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so servers in parallel tests don't collide;
        // getsockname below reads back the number that Url() needs.
        a.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 64);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    // The order matters. stop_ ends the waits in Respond, and the shutdown wakes an accept that is
    // blocking. The acceptor is joined before the handlers, since it may still add to handlers_
    // until it has ended.
    ~TestServer() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
        for (std::thread& t : handlers_) t.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<ServerRequest> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // A path answered with this status and body (before the built-in ones).
    void Serve(const std::string& path, int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        fixed_[path] = {status, body};
    }
    // Set by the test to let the waiting paths go on. Nothing here clears it, so later requests to
    // those paths don't wait until the test sets it back to false.
    std::atomic<bool> release{false};
    std::atomic<bool> stop_{false};

private:
    void AcceptLoop() {
        while (!stop_) {
            const int s = accept(listener_, nullptr, nullptr);
            if (s < 0) break;
            std::lock_guard<std::mutex> lock(mutex_);
            handlers_.emplace_back([this, s] { Handle(s); });
        }
    }
    // Loops because send may take only part of the text. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test program; the rest of
    // the text is then dropped silently.
    static void Send(int s, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(s, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }
    void Handle(int s) {
        std::string data;
        char chunk[4096];
        size_t headEnd = std::string::npos;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(s, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            data.append(chunk, size_t(n));
        }
        ServerRequest r;
        if (headEnd != std::string::npos) {
            r.head = data.substr(0, headEnd);
            // The last read may have brought in body bytes after the blank line; they count
            // towards the content length wanted below.
            r.body = data.substr(headEnd + 4);
            std::string lower = r.head;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            const size_t cl = lower.find("content-length: ");
            // The 16 skipped characters are "content-length: " with its space; stoul stops at the
            // line end. Without the header no further body is read.
            const size_t want = cl != std::string::npos ? std::stoul(lower.substr(cl + 16)) : 0;
            while (r.body.size() < want) {
                const ssize_t n = recv(s, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                r.body.append(chunk, size_t(n));
            }
        }
        {
            // This lock has a scope of its own because Respond takes the same non-recursive mutex
            // again.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        // The text between the first two spaces: in "GET /hello HTTP/1.1" they are at 3 and 10, so
        // 6 characters from 4 give "/hello". With an empty head, npos + 1 wraps to 0 and the path
        // is empty, which gets the 404 unless Serve named it.
        const std::string path = r.head.substr(r.head.find(' ') + 1, r.head.find(' ', r.head.find(' ') + 1) -
                                                                         r.head.find(' ') - 1);
        Respond(s, path, r);
        close(s);
    }
    void Respond(int s, const std::string& path, const ServerRequest& r) {
        {
            // Held through the send, as the answer is read from fixed_, which Serve may change. It
            // is released before the built-in paths, whose waits would otherwise block Requests()
            // and the acceptor.
            std::lock_guard<std::mutex> lock(mutex_);
            const auto at = fixed_.find(path);
            if (at != fixed_.end()) {
                Send(s, "HTTP/1.1 " + std::to_string(at->second.first) + " X\r\nContent-Length: " +
                            std::to_string(at->second.second.size()) + "\r\nConnection: close\r\n\r\n" +
                            at->second.second);
                return;
            }
        }
        if (path == "/hello") {
            Send(s, "HTTP/1.1 201 Created\r\nX-Dup: one\r\nX-Dup: two\r\nContent-Length: 11\r\n"
                    "Connection: close\r\n\r\nhello world");
        } else if (path == "/echo") {
            Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(r.body.size()) +
                        "\r\nConnection: close\r\n\r\n" + r.body);
        } else if (path == "/drip" || path == "/lfdrip") {
            Send(s, path == "/drip" ? "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n"
                                    : "HTTP/1.1 200 OK\nContent-Length: 4000\nConnection: close\n\n");
            // Eight pieces of 500 bytes make up the 4000 declared, spread over roughly half a
            // second.
            for (int i = 0; i < 8; ++i) {
                Send(s, std::string(500, char('a' + i)));
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        } else if (path == "/lie") {
            // Declares 100 bytes but sends 20 and closes, so the client sees a body cut short.
            Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n01234567890123456789");
        } else if (path == "/huge") {
            Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\nConnection: close\r\n\r\nxx");
        } else if (path == "/stall") {
            Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\nabc");
            while (!stop_ && !release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (path == "/head") {
            // Headers only, and the connection kept open as a server that
            // keeps connections would.
            Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nX-Kind: head\r\n\r\n");
            while (!stop_ && !release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (path == "/lfhuge" || path == "/choices" || path == "/promise") {
            // Two bytes of a large declared body, then the connection stays open: a client can end
            // early only by judging the headers, not by seeing a close.
            Send(s, path == "/lfhuge"    ? "HTTP/1.1 200 OK\nContent-Length: 999999999999\n\nxx"
                    : path == "/choices" ? "HTTP/1.1 300 Multiple Choices\r\nContent-Length: 999999999999\r\n\r\nxx"
                                         : "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\nxx");
            while (!stop_ && !release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (path == "/notmodified") {
            Send(s, "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n");
        } else if (path == "/hold") {
            while (!stop_ && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nheld");
        } else {
            Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> handlers_;
    std::vector<ServerRequest> requests_;
    std::map<std::string, std::pair<int, std::string>> fixed_;
};

}  // namespace loopback_test
