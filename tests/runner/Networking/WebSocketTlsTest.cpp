// Secure WebSocket client connections against a TLS WebSocket server written
// here, with a certificate the test makes: refused while only the system's
// authorities are trusted, accepted with SSL_CERT_FILE naming it, refused
// for a certificate of another address.
#include "NetTestSupport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "runner/Function/Function.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "tests/support/TestCertificate.h"

using namespace net_test;

namespace {

// The servers' certificate.
struct Certificate : test_tls::Certificate {
    explicit Certificate(const char* ip) : test_tls::Certificate(ip, 41, "vn ws test") {}
};

// Accepts one TLS connection, answers its upgrade request and keeps it
// until the client goes.
class TlsWebSocketServer {
public:
    // The socket is listening before the thread starts, so a test may connect as soon as the
    // constructor returns, even if Serve has not reached its poll yet.
    explicit TlsWebSocketServer(const Certificate& c) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, c.cert);
        SSL_CTX_use_PrivateKey(ctx_, c.key);
        port = FreePort();
        listener_ = RawListen(port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Joining waits for Serve, whose last read ends when the client closes, so the client's socket
    // has to be gone before the server leaves its scope. The context is freed after the join
    // because Serve makes its SSL object from it.
    ~TlsWebSocketServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        SSL_CTX_free(ctx_);
    }
    int port = 0;

private:
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        // Waits at most three seconds, so a client that never connects cannot keep the destructor
        // waiting in its join.
        if (poll(&p, 1, 3000) != 1) return;
        const int s = accept(listener_, nullptr, nullptr);
        if (s < 0) return;
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, s);
        // A client that refuses the certificate breaks off the handshake; SSL_accept then does not
        // return 1 and no upgrade is answered.
        if (SSL_accept(ssl) == 1) {
            char buffer[4096];
            std::string request;
            // One read may bring just a part of the request, so the pieces are gathered until the
            // blank line that ends the headers. A closed or failed connection leaves the loop
            // early.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            const size_t key = request.find("Sec-WebSocket-Key: ");
            char accept[32] = {};
            // The header name with its colon and space is 19 characters long, and a 16-byte key
            // takes 24 characters in Base64. The accept value is 28 characters, which leaves room
            // for the terminator in 32 bytes.
            if (key != std::string::npos) WebSocket_AcceptValue(request.substr(key + 19, 24).c_str(), accept);
            const std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                  "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                                      accept + "\r\n\r\n";
            SSL_write(ssl, reply.data(), int(reply.size()));
            SSL_read(ssl, buffer, sizeof buffer);  // until the client goes
        }
        SSL_free(ssl);
        close(s);
    }
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    std::thread thread_;
};

class WebSocketTls : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t index = -1;
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        calls.Call("network_set_config", {Num(0), Num(3000)});
        g_network_async_connect = false;
        // The value is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv. The flag tells an unset variable from an empty one when TearDown restores it.
        const char* old = std::getenv("SSL_CERT_FILE");
        hadCertFile = old != nullptr;
        if (hadCertFile) oldCertFile = old;
        // The process id keeps test processes running at the same time from writing each other's
        // file.
        pem = (std::filesystem::temp_directory_path() / ("vn_ws_tls_" + std::to_string(getpid()) + ".pem")).string();
    }
    void TearDown() override {
        Socket_FreeAll();
        TakeEvents();
        if (hadCertFile) setenv("SSL_CERT_FILE", oldCertFile.c_str(), 1);
        else unsetenv("SSL_CERT_FILE");
        std::filesystem::remove(pem);
        g_NetworkConnectTimeout = 50000;
        g_DebugConsole = saved;
        calls.Clear();
    }
    double Connect(int port) {
        const int client = int(calls.Call("network_create_socket", {Num(7)}).val);
        const double r = calls.Call("network_connect_raw", {Num(client), Str("wss://127.0.0.1/"), Num(port)}).val;
        calls.Call("network_destroy", {Num(client)});
        return r;
    }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
    BuiltinCalls calls;
    bool hadCertFile = false;
    std::string oldCertFile, pem;
};

TEST_F(WebSocketTls, TrustAndHostChecks) {
    Certificate good("127.0.0.1");
    {
        unsetenv("SSL_CERT_FILE");
        TlsWebSocketServer server(good);
        EXPECT_EQ(Connect(server.port), -1) << "only the system's authorities are trusted";
        EXPECT_FALSE(console.Has("WebSocket connection established"));
    }
    {
        good.WritePem(pem);
        setenv("SSL_CERT_FILE", pem.c_str(), 1);
        // Drops the text of the case before, so the message looked for can come only from this
        // connection.
        console.text.clear();
        TlsWebSocketServer server(good);
        EXPECT_EQ(Connect(server.port), 0) << console.text;
        EXPECT_TRUE(console.Has("WebSocket connection established")) << console.text;
    }
    {
        Certificate other("127.0.0.2");
        other.WritePem(pem);
        setenv("SSL_CERT_FILE", pem.c_str(), 1);
        console.text.clear();
        TlsWebSocketServer server(other);
        EXPECT_EQ(Connect(server.port), -1) << "the certificate names another address";
        EXPECT_FALSE(console.Has("WebSocket connection established"));
    }
}

}  // namespace
