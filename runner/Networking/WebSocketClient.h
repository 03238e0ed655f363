// The client side of WebSocket sockets (kinds 6 and 7): the URL parser and
// the client object. The client is our own RFC 6455 client on a
// non-blocking POSIX socket, driven only from the main thread by its calls
// (GetStatus, Wait, Send, Receive): it connects, sends the upgrade request,
// checks the answer, then frames what it sends (masked, one message in
// flight, in order) and reassembles what it receives (pings answered, a
// close frame ends it). A secure URL runs over TLS (OpenSSL): the system's
// authorities (SSL_CERT_FILE honoured), the certificate and the host name
// checked, the host name sent.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct WebSocketURL {
    uint32_t secure = 0;
    std::string host;
    uint8_t bracketed = 0;
    uint16_t port = 0;
    std::string path;
};

// False, with *error "Invalid WebSocket URL '<text>'", for a text that is
// no WebSocket URL.
bool ParseWebSocketURL(const char* text, bool secureDefault, WebSocketURL* url, std::string* error);

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 0 opening, 1 open, 2 failed or ended.
    virtual uint32_t GetStatus() = 0;
    // Until open (1) or failed (2), or 0 when the time is up; a negative
    // time waits without limit.
    virtual uint32_t Wait(int32_t timeoutMs) = 0;
    virtual bool Send(const uint8_t* bytes, int32_t count, bool text) = 0;
    // The next whole message; the bytes stay valid until the next call.
    virtual bool Receive(const uint8_t** bytes, int32_t* count, bool* text) = 0;
    virtual bool IsClosedByPeer() = 0;
};

class WinHTTPWebSocketClient : public WebSocketClient {
public:
    // open false: nothing is opened (ForReading).
    WinHTTPWebSocketClient(int32_t socketId, const WebSocketURL& url, const char* subProtocol, bool open = true);
    ~WinHTTPWebSocketClient() override;
    uint32_t GetStatus() override;
    uint32_t Wait(int32_t timeoutMs) override;
    bool Send(const uint8_t* bytes, int32_t count, bool text) override;
    bool Receive(const uint8_t** bytes, int32_t* count, bool* text) override;
    bool IsClosedByPeer() override { return m_closedByPeer; }

    // A client that opens nothing and reads the bytes handed to Consume as
    // if they had arrived after its upgrade request with this key (fuzzing
    // and tests of the readers).
    static WinHTTPWebSocketClient* ForReading(int32_t socketId, const char* key);
    // Reads bytes as arrived ones: the upgrade answer, then frames.
    void Consume(const uint8_t* bytes, size_t count);

    // The largest message accepted; a bigger one ends the connection.
    static constexpr uint64_t kMaxMessage = 64ull << 20;
    // The most of a refused upgrade's body that is read before failing.
    static constexpr size_t kMaxBody = 8192;
    // The most one read takes in: a burst of small messages is read, cut
    // and handed out a cache-sized part at a time.
    static constexpr size_t kReadBatch = 64 * 1024;
    // A block for received messages larger than this is given back once
    // it has been handed out.
    static constexpr size_t kKeepBytes = 1u << 20;

private:
    enum class Phase { Connecting, Tls, Upgrading, Body, Open, Closed };
    void Fail();
    // Reads what has arrived, at most kReadBatch bytes, and cuts it into
    // messages; true when it stopped at that bound (more may be waiting).
    bool Pump(int32_t timeoutMs);
    void AddReady(const uint8_t* bytes, size_t count, bool text);
    void OnConnected();
    void ReadResponse();
    void ReadBody(bool ended);
    void ReadFrames();
    void Flush();
    void StartNext();
    void QueueFrame(uint8_t opcode, const uint8_t* bytes, size_t count);
    bool StartTls();
    // recv and send, through TLS when the URL is secure: bytes moved, 0 for
    // a closed peer, -1 with errno EAGAIN when it would block, else -1.
    long IoRead(char* buffer, size_t count);
    long IoWrite(const char* bytes, size_t count);

    int32_t m_id;
    WebSocketURL m_url;
    int m_fd = -1;
    Phase m_phase = Phase::Closed;
    std::string m_key;
    std::string m_in;
    std::string m_out;
    int64_t m_bodyLeft = -1;
    std::deque<std::pair<std::vector<uint8_t>, bool>> m_queue;
    bool m_inFlight = false;
    std::vector<uint8_t> m_fragments;
    bool m_fragmentText = false;
    bool m_fragmenting = false;
    // Messages read and not yet handed out, their bytes one after another
    // in one block (no block of its own for each message); m_readyNext is
    // the next one Receive hands out.
    struct ReadyMessage {
        size_t at;
        size_t size;
        bool text;
    };
    std::vector<ReadyMessage> m_ready;
    size_t m_readyNext = 0;
    std::vector<uint8_t> m_readyBytes;
    // The block that held the message handed out last, when a read moved
    // the others to a larger one: kept until the next Receive.
    std::vector<uint8_t> m_handedOut;
    // A masked frame's payload, unmasked.
    std::vector<uint8_t> m_unmasked;
    bool m_closedByPeer = false;
    bool m_closeSent = false;
    void* m_tlsContext = nullptr;  // SSL_CTX
    void* m_tls = nullptr;         // SSL
};
