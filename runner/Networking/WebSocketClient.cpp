/*
 * Parses WebSocket URLs and runs the client side of a WebSocket connection over a non-blocking
 * socket, with OpenSSL when the URL is secure. Pump moves the connection through TCP connect, TLS
 * and HTTP upgrade to frames, writing from m_out and collecting input in m_in. ReadFrames cuts
 * m_in into whole messages for Receive, while Send queues messages that go out one at a time. No
 * thread is started here, so progress is made only inside calls. Fail releases TLS and the socket
 * and leaves the object closed for good.
 */
#include "runner/Networking/WebSocketClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Support/Digest.h"
#include "runner/Networking/Socket.h"

namespace ws_client {

// Always returns false, so the parser can set the error and leave in one statement. The text must
// not be null; ParseWebSocketURL has turned null into "" by then.
bool Invalid(const char* text, std::string* error) {
    *error = std::string("Invalid WebSocket URL '") + text + "'";
    return false;
}

void RandomBytes(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from what it has.
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            for (; got < n; ++got) out[got] = uint8_t(std::rand());
            return;
        }
        got += size_t(r);
    }
}

// Header names in HTTP ignore case. The casts to uint8_t matter because tolower is undefined for
// negative char values.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// The value of a header of the response head, or null.
bool Header(const std::string& head, const char* name, std::string* value) {
    // Starting at the first line end skips the status line. Each round begins at the line end
    // before a header; in "HTTP/1.1 101 X\r\nA: b\r\n" that is 14, then 20, where the loop stops
    // because 20 + 2 equals the size.
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && SameName(line.substr(0, colon), name)) {
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
            *value = line.substr(v);
            while (!value->empty() && (value->back() == ' ' || value->back() == '\t')) value->pop_back();
            return true;
        }
        at = end;
    }
    return false;
}

}  // namespace ws_client

bool ParseWebSocketURL(const char* text, bool secureDefault, WebSocketURL* url, std::string* error) {
    using ws_client::Invalid;
    if (text == nullptr) text = "";
    const std::string s = text;
    WebSocketURL u;
    size_t at = 0;
    size_t scheme = std::string::npos;
    if (s.size() >= 3) {
        for (size_t i = 0; i + 2 < s.size() + 0 && i < s.size(); ++i) {
            if (s[i] == ':' && i + 2 < s.size() + 1 && s.compare(i + 1, 2, "//") == 0) {
                scheme = i;
                break;
            }
        }
    }
    if (scheme != std::string::npos) {
        const std::string name = s.substr(0, scheme);
        if (name == "ws") u.secure = 0;
        else if (name == "wss") u.secure = 1;
        else return Invalid(text, error);
        at = scheme + 1;
        while (at < s.size() && s[at] == '/') ++at;
    } else {
        // Without a scheme the caller's default decides: "host/x" with secureDefault false gives
        // port 80 and path "/x".
        u.secure = secureDefault ? 1 : 0;
    }
    if (at < s.size() && s[at] == '[' && s.find(']', at) != std::string::npos) {
        const size_t close = s.find(']', at);
        u.host = s.substr(at + 1, close - at - 1);
        u.bracketed = 1;
        at = close + 1;
    } else {
        // A bare host ends at the first colon or slash, which is why an IPv6 address has to be
        // written in brackets.
        size_t end = at;
        while (end < s.size() && s[end] != ':' && s[end] != '/') ++end;
        u.host = s.substr(at, end - at);
        at = end;
    }
    if (u.host.empty()) return Invalid(text, error);
    if (at < s.size() && s[at] == ':') {
        ++at;
        // A colon must be followed by a digit, so "host:" is refused rather than given the default
        // port.
        if (at >= s.size() || s[at] < '0' || s[at] > '9') return Invalid(text, error);
        uint32_t port = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            port = port * 10 + uint32_t(s[at] - '0');
            // Checked after every digit, so the number cannot overflow: the largest value reached
            // before a refusal is 655359.
            if (port > 65535) return Invalid(text, error);
            ++at;
        }
        u.port = uint16_t(port);
    } else {
        u.port = u.secure != 0 ? 443 : 80;
    }
    if (at >= s.size()) {
        u.path = "/";
    } else {
        // After a port or a closing bracket only a path may follow, so "host:80x" is refused.
        if (s[at] != '/') return Invalid(text, error);
        u.path = s.substr(at);
    }
    *url = u;
    return true;
}

// Starts the connection but does not wait for it to complete, though the name lookup itself
// blocks. The phase becomes Connecting only at the very end, after the socket has been started and
// the request prepared. With open false no socket is made.
WinHTTPWebSocketClient::WinHTTPWebSocketClient(int32_t socketId, const WebSocketURL& url, const char* subProtocol,
                                               bool open)
    : m_id(socketId), m_url(url) {
    if (!open) return;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(url.port);
    if (getaddrinfo(url.host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) {
        g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id, 12007u);
        return;
    }
    // The IPv4 candidate first, as the socket layer prefers it.
    const addrinfo* pick = list;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            pick = a;
            break;
        }
    // A non-blocking connect normally returns EINPROGRESS, which is not a failure; Pump learns the
    // outcome later. Only the one picked address is tried.
    m_fd = socket(pick->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd >= 0) {
        int one = 1;
        // Without this, small frames could be held back by the kernel to be joined with later
        // ones.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(m_fd, pick->ai_addr, pick->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close(m_fd);
            m_fd = -1;
        }
    }
    // Freed only after connect, because pick points into this list.
    freeaddrinfo(list);
    if (m_fd < 0) {
        g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id,
                               uint32_t(qxSocket::MapErrno(errno)));
        return;
    }
    // 16 bytes make 24 base64 characters, which fit in text with their terminator. The key is kept
    // in m_key because ReadResponse must check the server's answer against it.
    uint8_t key[16];
    ws_client::RandomBytes(key, sizeof key);
    char text[32] = {};
    base64_encode(key, sizeof key, text, sizeof text);
    m_key = text;
    // The parser removed the brackets of an IPv6 address; they go back here so its colons are not
    // taken for the one before the port.
    std::string host = url.bracketed != 0 ? "[" + url.host + "]" : url.host;
    if (url.port != 80) host += ":" + std::to_string(url.port);
    // The request is only queued. Pump calls Flush after the connect, and TLS if wanted, have
    // finished, so nothing goes out too early.
    m_out = "GET " + url.path + " HTTP/1.1\r\nHost: " + host +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
            "\r\nSec-WebSocket-Version: 13\r\n";
    if (subProtocol != nullptr && *subProtocol != '\0')
        m_out += std::string("Sec-WebSocket-Protocol: ") + subProtocol + "\r\n";
    m_out += "User-Agent: Vantorine\r\n\r\n";
    m_phase = Phase::Connecting;
}

// Makes an object with no socket whose input comes through Consume. It starts at the upgrade step,
// so the first bytes given must be an HTTP response, with an accept value that matches the key.
// The caller owns the object.
WinHTTPWebSocketClient* WinHTTPWebSocketClient::ForReading(int32_t socketId, const char* key) {
    WebSocketURL url;
    url.host = "fuzz";
    auto* c = new WinHTTPWebSocketClient(socketId, url, nullptr, false);
    c->m_key = key != nullptr ? key : "";
    c->m_phase = Phase::Upgrading;
    return c;
}

void WinHTTPWebSocketClient::Consume(const uint8_t* bytes, size_t count) {
    if (m_phase == Phase::Closed) return;
    m_in.append(reinterpret_cast<const char*>(bytes), count);
    // The phases are tested in this order, not as alternatives, because ReadResponse can change
    // the phase and leave bytes behind it. A response and the first frames may thus come in one
    // call.
    if (m_phase == Phase::Upgrading) ReadResponse();
    if (m_phase == Phase::Body) ReadBody(false);
    if (m_phase == Phase::Open) ReadFrames();
    // What would be sent has nowhere to go.
    m_out.clear();
    m_inFlight = false;
}

WinHTTPWebSocketClient::~WinHTTPWebSocketClient() { Fail(); }

// May run more than once, as it does when the destructor follows a failure: the pointers and the
// descriptor are reset after release. Messages in the ready block are not touched, so Receive can
// still hand them out.
void WinHTTPWebSocketClient::Fail() {
    if (m_tls != nullptr) SSL_free(static_cast<SSL*>(m_tls));
    if (m_tlsContext != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(m_tlsContext));
    m_tls = nullptr;
    m_tlsContext = nullptr;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_phase = Phase::Closed;
}

// The context and the session are stored in members as soon as they exist, so when this returns
// false the caller's Fail frees whatever was made.
bool WinHTTPWebSocketClient::StartTls() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    m_tlsContext = ctx;
    if (ctx == nullptr) return false;
    SSL_CTX_set_default_verify_paths(ctx);
    // With peer verification on, SSL_connect fails unless the certificate chain leads to one of
    // the system's trusted roots.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    m_tls = ssl;
    if (ssl == nullptr || SSL_set_fd(ssl, m_fd) != 1) return false;
    in6_addr probe6;
    in_addr probe4;
    // An address is matched against the addresses in the certificate. A name is matched as a host
    // name and also sent to the server, so that it can choose its certificate; that extension does
    // not allow literal addresses.
    const bool literal = inet_pton(AF_INET, m_url.host.c_str(), &probe4) == 1 ||
                         inet_pton(AF_INET6, m_url.host.c_str(), &probe6) == 1;
    if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), m_url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, m_url.host.c_str());
        SSL_set1_host(ssl, m_url.host.c_str());
    }
    return true;
}

// Gives TLS the conventions of recv, so Pump needs one set of checks: positive is a count, 0 is an
// orderly end, and -1 leaves the reason in errno.
long WinHTTPWebSocketClient::IoRead(char* buffer, size_t count) {
    if (m_tls == nullptr) return long(recv(m_fd, buffer, count, 0));
    const int r = SSL_read(static_cast<SSL*>(m_tls), buffer, int(count));
    if (r > 0) return r;
    const int e = SSL_get_error(static_cast<SSL*>(m_tls), r);
    // TLS may need to write in order to read, so both cases mean "try again later" and are
    // reported as EAGAIN.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    errno = ECONNRESET;
    return -1;
}

// The counterpart of IoRead for writing. On a plain socket MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that could end the process.
long WinHTTPWebSocketClient::IoWrite(const char* bytes, size_t count) {
    if (m_tls == nullptr) return long(send(m_fd, bytes, count, MSG_NOSIGNAL));
    const int r = SSL_write(static_cast<SSL*>(m_tls), bytes, int(count));
    if (r > 0) return r;
    const int e = SSL_get_error(static_cast<SSL*>(m_tls), r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    errno = ECONNRESET;
    return -1;
}

// One round of work: wait up to timeoutMs, advance the connect or TLS, write, read one batch and
// parse it. True means the batch limit stopped the reading and more may be waiting; false does not
// mean failure, which shows in m_phase.
bool WinHTTPWebSocketClient::Pump(int32_t timeoutMs) {
    if (m_fd < 0 || m_phase == Phase::Closed) return false;
    pollfd p{m_fd, short(POLLIN), 0};
    // Writability is asked for only when something waits on it. An idle socket is nearly always
    // writable, so asking each time would make poll return at once and turn Wait into a busy loop.
    if (m_phase == Phase::Connecting || m_phase == Phase::Tls || !m_out.empty()) p.events |= POLLOUT;
    // Bytes TLS has already taken off the socket are read without waiting.
    const bool buffered = m_tls != nullptr && m_phase == Phase::Open && SSL_pending(static_cast<SSL*>(m_tls)) > 0;
    if (!buffered && poll(&p, 1, timeoutMs) <= 0) return false;
    if (m_phase == Phase::Connecting) {
        // A non-blocking connect reports its end by becoming writable, whether it worked or not;
        // SO_ERROR tells which.
        if ((p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return false;
        int err = 0;
        socklen_t n = sizeof err;
        getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &n);
        if (err != 0) {
            g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id,
                                   uint32_t(qxSocket::MapErrno(err)));
            Fail();
            return false;
        }
        // A plain connection goes straight to the upgrade, a secure one through Tls. Control falls
        // through, so the next step begins in this same call.
        m_phase = Phase::Upgrading;
        if (m_url.secure != 0) {
            if (!StartTls()) {
                g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id, 12175u);
                Fail();
                return false;
            }
            m_phase = Phase::Tls;
        }
    }
    if (m_phase == Phase::Tls) {
        SSL* ssl = static_cast<SSL*>(m_tls);
        const int r = SSL_connect(ssl);
        if (r != 1) {
            const int e = SSL_get_error(ssl, r);
            // The TLS handshake takes several round trips; the next Pump calls SSL_connect again
            // and it continues where it stopped.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return false;
            // The certificate or the host name was refused, or TLS failed.
            g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id, 12175u);
            // OpenSSL's error queue belongs to the thread, and SSL_get_error looks at it, so
            // entries left here could be misread as errors of another connection.
            ERR_clear_error();
            Fail();
            return false;
        }
        m_phase = Phase::Upgrading;
    }
    // The write can fail and close the connection, so the phase is checked before the socket is
    // read.
    Flush();
    if (m_phase == Phase::Closed) return false;
    // What has arrived, up to one batch: the input and the messages cut
    // from it stay small enough to be cut and handed out in the cache.
    bool ended = false;
    bool more = false;
    for (size_t read = 0;;) {
        if (read >= kReadBatch) {
            more = true;
            break;
        }
        char buf[16384];
        // The second bound keeps the total from passing kReadBatch, even when less than a full
        // buffer is left of it.
        const long r = IoRead(buf, std::min(sizeof buf, kReadBatch - read));
        if (r > 0) {
            m_in.append(buf, size_t(r));
            read += size_t(r);
            continue;
        }
        // The end is only noted here. What was read before it is parsed first, so messages that
        // arrive just ahead of a close are not lost.
        if (r == 0) ended = true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ended = true;
        break;
    }
    if (m_phase == Phase::Upgrading) ReadResponse();
    if (m_phase == Phase::Body) {
        ReadBody(ended);
        return false;
    }
    if (m_phase == Phase::Open) ReadFrames();
    if (ended && m_phase != Phase::Closed) {
        // After an end the phase stays Open and later rounds see the end again; m_closedByPeer
        // keeps the loss from being logged each time.
        if (m_phase == Phase::Open && !m_closedByPeer)
            g_DebugConsole->Output("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
        // An end before the upgrade is complete is a failed connect, so the socket is released at
        // once.
        if (m_phase != Phase::Open) {
            g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id, 12030u);
            Fail();
        } else {
            m_closedByPeer = true;
        }
    }
    return more && m_phase != Phase::Closed;
}

// Waits until the blank line that ends the response head is in m_in; a head still without one
// after 8192 bytes is refused.
void WinHTTPWebSocketClient::ReadResponse() {
    const size_t end = m_in.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (m_in.size() > 8192) {
            g_DebugConsole->Output("Socket(%d): Bad response (error code %u)\n", m_id, 12152u);
            Fail();
        }
        return;
    }
    // The head keeps the line end of its last header, which Header relies on to find its stop.
    // Whatever follows the blank line stays in m_in, since it may already be frames or the body of
    // a refusal.
    const std::string head = m_in.substr(0, end + 2);
    m_in.erase(0, end + 4);
    uint32_t code = 0;
    const size_t space = head.find(' ');
    if (head.compare(0, 5, "HTTP/") != 0 || space == std::string::npos ||
        std::sscanf(head.c_str() + space + 1, "%u", &code) != 1) {
        g_DebugConsole->Output("Socket(%d): Error getting response status code (error code %u)\n", m_id, 12152u);
        Fail();
        return;
    }
    if (code != 101) {
        g_DebugConsole->Output("Socket(%d): Bad HTTP response code from server (%u)\n", m_id, code);
        std::string length;
        // -1 means the length is unknown; the body then ends when the peer closes or the limit is
        // reached.
        m_bodyLeft = -1;
        if (ws_client::Header(head, "Content-Length", &length)) {
            const long long n = std::strtoll(length.c_str(), nullptr, 10);
            if (n >= 0) m_bodyLeft = n;
        }
        m_phase = Phase::Body;
        return;
    }
    // The accept value is base64 of a SHA-1 digest, 28 characters, so 32 bytes hold it with its
    // terminator. Comparing it shows that the server answered this very key and not some other
    // request.
    char expected[32] = {};
    WebSocket_AcceptValue(m_key.c_str(), expected);
    std::string accept;
    if (!ws_client::Header(head, "Sec-WebSocket-Accept", &accept) || accept != expected) {
        g_DebugConsole->Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_id, 12152u);
        Fail();
        return;
    }
    g_DebugConsole->Output("Socket(%d): WebSocket connection established\n", m_id);
    m_phase = Phase::Open;
    StartNext();
}

// A refused upgrade's body is logged line by line once it is whole, the
// peer has closed or 8 KiB have come (the rest is never kept); then the
// connection fails.
void WinHTTPWebSocketClient::ReadBody(bool ended) {
    const bool whole = m_bodyLeft >= 0 && int64_t(m_in.size()) >= m_bodyLeft;
    const bool full = m_in.size() >= kMaxBody;
    if (!ended && !whole && !full) return;
    size_t size = m_in.size();
    // Bytes beyond the announced length are not logged: with a length of 5 and 9 bytes received, 5
    // are used.
    if (m_bodyLeft >= 0) size = std::min<size_t>(size, size_t(m_bodyLeft));
    size = std::min(size, kMaxBody);
    const std::string body = m_in.substr(0, size);
    size_t from = 0;
    while (from < body.size()) {
        size_t nl = body.find('\n', from);
        if (nl == std::string::npos) nl = body.size();
        std::string line = body.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        g_DebugConsole->Output("Socket(%d): %s\n", m_id, line.c_str());
        from = nl + 1;
    }
    if (full && !whole) g_DebugConsole->Output("Socket(%d): Bad response (error code %u)\n", m_id, 12152u);
    m_in.clear();
    Fail();
}

// Takes whole frames from m_in until it runs out or the connection ends. Data frames become ready
// messages, pings and closes are answered here, and an incomplete frame stays for the next call.
void WinHTTPWebSocketClient::ReadFrames() {
    // Frames are read from an offset; the bytes read are dropped once, at
    // the end, so many small frames cost no more than one large one.
    size_t at = 0;
    // The destructor runs on each way out, so every return drops exactly the frames already
    // passed. m_in must not change before that, because b and payload point into it.
    struct Compact {
        std::string& in;
        size_t& at;
        ~Compact() { in.erase(0, at); }
    } compact{m_in, at};
    for (;;) {
        // Answering a ping in the round before can have failed and closed the connection.
        if (m_phase == Phase::Closed) return;
        const size_t left = m_in.size() - at;
        if (left < 2) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m_in.data()) + at;
        const bool fin = (b[0] & 0x80) != 0;
        const uint8_t opcode = b[0] & 0x0F;
        const bool masked = (b[1] & 0x80) != 0;
        // Up to 125 the second byte holds the length itself; 126 announces two more bytes and 127
        // eight, high byte first. 126 followed by 0x01 0x2C gives 300.
        uint64_t length = b[1] & 0x7F;
        size_t header = 2;
        if (length == 126) {
            if (left < 4) return;
            length = uint64_t(b[2]) << 8 | b[3];
            header = 4;
        } else if (length == 127) {
            if (left < 10) return;
            length = 0;
            for (int i = 0; i < 8; ++i) length = length << 8 | b[2 + i];
            header = 10;
        }
        // Tested as soon as the length is known, so an oversized message is refused without first
        // collecting it. The first comparison also keeps the addition from wrapping, and the
        // second bounds a message split over many frames.
        if (length > kMaxMessage || m_fragments.size() + length > kMaxMessage) {
            g_DebugConsole->Output("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
            m_closedByPeer = true;
            Fail();
            return;
        }
        const size_t maskAt = header;
        if (masked) header += 4;
        // at has not moved yet, so when more bytes arrive this frame is read again from its
        // header.
        if (left < header + length) return;
        // The payload is read where it lies; a masked one (a server sends
        // none) is unmasked into a copy.
        const uint8_t* payload = b + header;
        if (masked) {
            m_unmasked.assign(payload, payload + length);
            // The four mask bytes repeat: payload byte 5 uses mask byte 1.
            for (size_t i = 0; i < m_unmasked.size(); ++i) m_unmasked[i] ^= b[maskAt + i % 4];
            payload = m_unmasked.data();
        }
        const size_t size = size_t(length);
        // Moved on before the switch, so a frame counts as used even in the close case, which
        // returns, and an unknown opcode is simply skipped.
        at += header + size;
        switch (opcode) {
            case 0x0:
            case 0x1:
            case 0x2:
                // A message in a single frame goes directly to the ready block. Otherwise pieces
                // gather in m_fragments: text "He" without fin, then a continuation "llo" with
                // fin, becomes one text message "Hello". Pings in between do not disturb it.
                if (opcode != 0) {
                    m_fragments.clear();
                    m_fragmentText = opcode == 1;
                    if (fin) {
                        AddReady(payload, size, m_fragmentText);
                        break;
                    }
                }
                m_fragments.insert(m_fragments.end(), payload, payload + size);
                if (fin) {
                    AddReady(m_fragments.data(), m_fragments.size(), m_fragmentText);
                    // clear keeps the memory, so after a very large message the vector is swapped
                    // for an empty one.
                    if (m_fragments.capacity() > kKeepBytes) std::vector<uint8_t>().swap(m_fragments);
                    m_fragments.clear();
                }
                break;
            case 0x8:
                g_DebugConsole->Output("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
                m_closedByPeer = true;
                // The peer's close is answered once, with its own payload cut to the 125 bytes a
                // control frame may carry. The phase stays Open, so messages read earlier can
                // still be received.
                if (!m_closeSent) {
                    m_closeSent = true;
                    QueueFrame(0x8, payload, std::min<size_t>(size, 125));
                    Flush();
                }
                return;
            case 0x9:
                // A pong returns the ping's payload. QueueFrame copies it, so it may point into
                // m_in or m_unmasked.
                QueueFrame(0xA, payload, std::min<size_t>(size, 125));
                Flush();
                break;
            default:
                break;
        }
        if (m_unmasked.capacity() > kKeepBytes) std::vector<uint8_t>().swap(m_unmasked);
    }
}

// Builds one complete frame and appends it to m_out, behind bytes still waiting there, so frames
// never mix. The fin bit is always set, and the payload is masked because the protocol demands
// that of clients.
void WinHTTPWebSocketClient::QueueFrame(uint8_t opcode, const uint8_t* bytes, size_t count) {
    std::string f;
    f.push_back(char(0x80 | opcode));
    // 300 bytes are announced as 0xFE 0x01 0x2C: the mask bit with 126, then the length high byte
    // first.
    if (count < 126) {
        f.push_back(char(0x80 | count));
    } else if (count < 65536) {
        f.push_back(char(0x80 | 126));
        f.push_back(char(count >> 8));
        f.push_back(char(count & 0xFF));
    } else {
        f.push_back(char(0x80 | 127));
        for (int i = 7; i >= 0; --i) f.push_back(char((uint64_t(count) >> (8 * i)) & 0xFF));
    }
    uint8_t mask[4];
    ws_client::RandomBytes(mask, sizeof mask);
    f.append(reinterpret_cast<const char*>(mask), 4);
    const size_t at = f.size();
    f.append(reinterpret_cast<const char*>(bytes), count);
    for (size_t i = 0; i < count; ++i) f[at + i] = char(uint8_t(f[at + i]) ^ mask[i % 4]);
    m_out += f;
}

// Writes until m_out is empty or the socket takes no more. What remains makes the next Pump ask
// for writability and come back here.
void WinHTTPWebSocketClient::Flush() {
    while (!m_out.empty() && m_fd >= 0) {
        const long r = IoWrite(m_out.data(), m_out.size());
        if (r > 0) {
            m_out.erase(0, size_t(r));
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        g_DebugConsole->Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id,
                               uint32_t(qxSocket::MapErrno(errno)));
        Fail();
        return;
    }
    // Only now has the front message left completely, so it is removed and the next one started.
    // Flush and StartNext call each other this way until the queue is empty or the socket is full.
    if (m_out.empty() && m_inFlight) {
        m_inFlight = false;
        m_queue.pop_front();
        StartNext();
    }
}

// The front message goes out when nothing else is in flight.
void WinHTTPWebSocketClient::StartNext() {
    if (m_phase != Phase::Open || m_inFlight || m_queue.empty() || !m_out.empty()) return;
    // Set before Flush, which may write the whole frame at once and must then know that the front
    // message is the one to remove.
    m_inFlight = true;
    const auto& front = m_queue.front();
    QueueFrame(front.second ? 0x1 : 0x2, front.first.data(), front.first.size());
    Flush();
}

// 0 is still opening, 1 open and 2 closed. After the peer has closed, the value can stay 1,
// because the phase remains Open.
uint32_t WinHTTPWebSocketClient::GetStatus() {
    Pump(0);
    if (m_phase == Phase::Open) return 1;
    if (m_phase == Phase::Closed) return 2;
    return 0;
}

// Returns as soon as the connection is open or closed, or 0 when the time is up. A negative
// timeout waits without limit, and zero checks once.
uint32_t WinHTTPWebSocketClient::Wait(int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const uint32_t status = GetStatus();
        if (status != 0) return status;
        int32_t wait = 100;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return 0;
            // Sleeps at most 100 ms at a time: with 250 ms left the waits are up to 100, 100 and
            // 50.
            wait = int32_t(std::min<int64_t>(left, 100));
        }
        Pump(wait);
    }
}

// True means the message was accepted, not that it has arrived. The bytes are copied, so the
// caller may reuse its buffer.
bool WinHTTPWebSocketClient::Send(const uint8_t* bytes, int32_t count, bool text) {
    // Run first, so that a close that has already arrived is noticed before the message is queued.
    Pump(0);
    bool open = m_phase == Phase::Open;
    if (m_closedByPeer) {
        g_DebugConsole->Output("Attempted to send packet on closed WebSocket\n");
        open = false;
    }
    if (!open || count < 0) return false;
    m_queue.emplace_back(std::vector<uint8_t>(bytes, bytes + count), text);
    StartNext();
    // Starting the message can itself hit a write error, which closes the connection.
    return m_phase != Phase::Closed;
}

// The message is appended to the ready block. Growing that block would move
// the message handed out last, which stays valid until the next Receive:
// then the old block is kept aside and only the messages not handed out yet
// move.
void WinHTTPWebSocketClient::AddReady(const uint8_t* bytes, size_t count, bool text) {
    // GetStatus and Send also pump, so messages can arrive while the caller still reads the last
    // one. With none handed out from this block nothing needs protection, and the vector may
    // simply grow.
    if (m_readyNext > 0 && m_readyBytes.size() + count > m_readyBytes.capacity()) {
        // With messages of 10, 20 and 30 bytes and the first handed out, from is 10: 50 bytes
        // move, and the offsets 10 and 30 become 0 and 20.
        const size_t from = m_readyNext < m_ready.size() ? m_ready[m_readyNext].at : m_readyBytes.size();
        std::vector<uint8_t> rest;
        rest.reserve(std::max<size_t>(2 * (m_readyBytes.size() - from + count), 4096));
        rest.assign(m_readyBytes.begin() + std::ptrdiff_t(from), m_readyBytes.end());
        m_handedOut.swap(m_readyBytes);
        m_readyBytes.swap(rest);
        m_ready.erase(m_ready.begin(), m_ready.begin() + std::ptrdiff_t(m_readyNext));
        for (ReadyMessage& r : m_ready) r.at -= from;
        // Zero also keeps this branch from running again before the next Receive, so the block
        // kept in m_handedOut is not replaced while in use.
        m_readyNext = 0;
    }
    // Messages are kept as offsets, not pointers, so they stay right when the block grows and
    // moves.
    m_ready.push_back(ReadyMessage{m_readyBytes.size(), count, text});
    m_readyBytes.insert(m_readyBytes.end(), bytes, bytes + count);
}

// Hands out the oldest ready message as a pointer into the ready block; the caller must not free
// it. False means there is no message now, not that the connection is closed, and an empty message
// returns true with a count of 0.
bool WinHTTPWebSocketClient::Receive(const uint8_t** bytes, int32_t* count, bool* text) {
    // Messages already read come first; the socket is asked again only when
    // they are used up (not once a message).
    if (m_readyNext == m_ready.size()) {
        // All handed out: the block is filled again from its start.
        m_ready.clear();
        m_readyNext = 0;
        if (m_readyBytes.capacity() > kKeepBytes) std::vector<uint8_t>().swap(m_readyBytes);
        m_readyBytes.clear();
        // A message longer than one read's batch takes several reads.
        while (Pump(0) && m_ready.empty()) {
        }
    }
    // Asking for the next message ends the caller's use of the previous one, so the old block can
    // be released.
    if (m_handedOut.capacity() > 0) std::vector<uint8_t>().swap(m_handedOut);
    if (m_readyNext == m_ready.size()) return false;
    const ReadyMessage& r = m_ready[m_readyNext++];
    *text = r.text;
    *bytes = m_readyBytes.data() + r.at;
    *count = int32_t(r.size);
    return true;
}
