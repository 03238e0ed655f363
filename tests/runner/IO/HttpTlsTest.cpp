// HTTPS against a server on 127.0.0.1 with a self-signed certificate the test
// makes: refused while only the system's authorities are trusted, accepted
// once the certificate is configured as the authority, refused again for a
// certificate naming another host.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "runner/Function/Function_Http.h"
#include "runner/IO/Http.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Support/DsContainers.h"
#include "tests/support/TestCertificate.h"

namespace {

// The servers' certificate.
struct Certificate : test_tls::Certificate {
    explicit Certificate(const char* ip) : test_tls::Certificate(ip, 40, "vn test") {}
};

// Answers one connection at a time on its own thread. The constructor fills the context, listener
// and port before that thread starts, so Loop reads them without a lock.
class TlsServer {
public:
    explicit TlsServer(const Certificate& c) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, c.cert);
        SSL_CTX_use_PrivateKey(ctx_, c.key);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port in the zeroed address is 0, so bind picks a free one and getsockname reads it
        // back for Url. Fixed ports could collide between test runs.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 8);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Started last, because Loop uses ctx_ and listener_ at once.
        thread_ = std::thread([this] { Loop(); });
    }
    ~TlsServer() {
        // On Linux this wakes a blocked accept with an error, which makes Loop return. The context
        // is freed after the join, since the thread may still be using it.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        SSL_CTX_free(ctx_);
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::atomic<int> served{0};

private:
    void Loop() {
        for (;;) {
            const int s = accept(listener_, nullptr, nullptr);
            if (s < 0) return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, s);
            // A client that refuses the certificate breaks off the handshake. That connection is
            // then dropped without a reply and the loop waits for the next one.
            if (SSL_accept(ssl) == 1) {
                char buffer[4096];
                std::string request;
                // The request may arrive in several reads, so they are gathered until the blank
                // line that ends the headers.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0) break;
                    request.append(buffer, size_t(n));
                }
                // Content-Length must match the body: "hello tls" is 5 + 1 + 3 = 9 bytes.
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nhello tls";
                SSL_write(ssl, reply.data(), int(reply.size()));
                ++served;
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(s);
        }
    }
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The status is 0 for a completed request and -1 otherwise, not the HTTP code. As 0 is also the
// default, check seen first.
struct TlsResult {
    bool seen = false;
    double status = 0;
    std::string body;
};
// Points at the local result inside Fetch. KeepResult uses it unchecked, so a callback may run
// only while Fetch is waiting.
TlsResult* g_tlsResult = nullptr;

int32_t KeepResult(HTTP_REQ_CONTEXT* request, void*, int32_t*) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    g_tlsResult->seen = true;
    g_tlsResult->status = c->complete != 0 ? 0 : -1;
    g_tlsResult->body.assign(reinterpret_cast<const char*>(c->buffer.data()), c->buffer.size());
    return 0;
}

TlsResult Fetch(const std::string& url) {
    TlsResult r;
    g_tlsResult = &r;
    HTTP_Get(url.c_str(), KeepResult, nullptr, nullptr, 5000);
    // Pumps the async events until the callback has run. The sleeps add up to 2000 * 5 ms = 10 s;
    // after that the result comes back with seen still false.
    for (int i = 0; i < 2000 && !r.seen; ++i) {
        HandleAsyncHTTP();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_tlsResult = nullptr;
    return r;
}

class HttpTlsTest : public testing::Test {
protected:
    void SetUp() override {
        g_HttpPollThreads = HTTP_PollThreads;
        // The process id keeps test processes running side by side from sharing a file.
        caPath = testing::TempDir() + "vn_tls_ca_" + std::to_string(getpid()) + ".pem";
    }
    void TearDown() override {
        HTTP_CancelAll();
        Async_FreeAll();
        // The setting is global; left in place it would change which authority the next test
        // trusts.
        g_HttpCAFile.clear();
        g_HttpPollThreads = nullptr;
        std::remove(caPath.c_str());
    }
    std::string caPath;
};

TEST_F(HttpTlsTest, ASelfSignedServerIsTrustedOnlyOnceItsCertificateIsTheAuthority) {
    Certificate cert("127.0.0.1");
    TlsServer server(cert);
    // Must come before g_HttpCAFile is set, as it checks the default trust.
    const TlsResult refused = Fetch(server.Url());
    ASSERT_TRUE(refused.seen);
    EXPECT_EQ(refused.status, -1.0) << "the system's authorities do not know the certificate";

    cert.WritePem(caPath);
    g_HttpCAFile = caPath;
    const TlsResult accepted = Fetch(server.Url());
    ASSERT_TRUE(accepted.seen);
    EXPECT_EQ(accepted.status, 0.0);
    EXPECT_EQ(accepted.body, "hello tls");
}

TEST_F(HttpTlsTest, ACertificateForAnotherHostIsRefusedEvenWhenTrusted) {
    Certificate cert("10.9.8.7");
    TlsServer server(cert);
    cert.WritePem(caPath);
    g_HttpCAFile = caPath;
    const TlsResult r = Fetch(server.Url());
    ASSERT_TRUE(r.seen);
    EXPECT_EQ(r.status, -1.0);
    EXPECT_TRUE(r.body.empty());
}

}  // namespace
