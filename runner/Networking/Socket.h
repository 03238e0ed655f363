// Networking: socket records on dual-stack POSIX sockets, the 1024-slot
// socket table, the framed protocol and its handshake, servers (TCP, UDP and
// the WebSocket server side), the per-frame poll and its networking events.
//
// Main thread only, always under the "SocketMutex" (Socket_Lock).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "runner/Networking/WebSocketClient.h"

constexpr int32_t kSocketSlots = 1024;
constexpr int32_t kSocketSetLimit = 1024;
constexpr int64_t kInvalidSocket = -1;
constexpr int32_t kMaxMessageSocket = 67108864;
constexpr int32_t kMaxMessageServer = 4194304;
constexpr int32_t kMaxServerClients = 1014;
constexpr int32_t kSubTypeNetworking = 68;

enum : uint32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};

// Framing words (little-endian on the wire).
constexpr uint32_t kFramedMagic = 0xDEADC0DEu;
constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugWord = 44;
// Handshake signature words, the same in client and server.
constexpr uint32_t kClientSig1 = 0x564E4331u;  // "1CNV"
constexpr uint32_t kClientSig2 = 0x7A4D7C2Bu;
constexpr uint32_t kServerSig1 = 0x564E5331u;
constexpr uint32_t kServerSig2 = 0x1F3C9E55u;
constexpr char kGreeting[18] = "VN:Studio-Connect";

bool Socket_IsStreamKind(uint32_t kind);
bool Socket_IsDatagramKind(uint32_t kind);

class qxServer;

class qxSocket {
public:
    qxSocket(uint32_t kind, int32_t maximumMessageSize);
    qxSocket(int64_t acceptedHandle, uint32_t kind, int32_t maximumMessageSize, bool withBuffer);
    ~qxSocket();
    qxSocket(const qxSocket&) = delete;
    qxSocket& operator=(const qxSocket&) = delete;

    // OS layer.
    static int32_t StartUp();
    static bool RefreshInterfaces();
    int32_t Create();
    int32_t Bind(const void* address, int32_t length);
    int32_t BindWildcard(uint16_t port);
    int32_t Listen(int32_t backlog);
    int64_t Accept();
    int32_t Connect(const char* host, int32_t port);
    int32_t PollConnect();
    int32_t Send(const void* data, int32_t length);
    int32_t Recv(void* buffer, int32_t length, int32_t flags);
    int32_t BytesAvailable();
    int32_t RecvFrom(void* buffer, int32_t length, int32_t flags, char** text, int32_t* port);
    int32_t SendTo(const char* host, int32_t port, const void* data, int32_t length);
    int32_t Broadcast(int32_t port, const void* data, int32_t length);
    void SyncMulticast(const std::set<uint32_t>& wanted);
    int32_t SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    int32_t SetAbortiveClose();
    void Close();
    static uint8_t* Resolve(const char* host);  // 128 bytes, delete[] by caller
    static char* ResolveToText(const char* host);  // 64 bytes, delete[] by caller
    static bool AddressToText(const void* address, char* text, int32_t size);
    static void LogLastError();
    static void LogError(int32_t wsaCode);
    static int32_t GetNetworkStatus();
    static int32_t MapErrno(int32_t err);

    // Table and framing.
    void SetReceiveBuffer(int32_t size);
    void Update();
    void StorePartial(const uint8_t* bytes, int32_t count);
    int32_t WritePacket(const void* data, int32_t length);
    int32_t WriteUDP(const char* host, int32_t port, const void* data, int32_t length, bool framed);
    int32_t WriteWebSocket(const void* data, int32_t length, bool framed, bool text);
    void OnData(int32_t length, const uint8_t* data, const int32_t* messageType);
    int32_t ReadExact(uint8_t* buffer, int32_t count);
    // The next whole message of the frames in [*cursor, *end); false at the
    // end of the bytes, with *cursor left at the start of an unfinished frame
    // (at *end when none is), or when the connection failed or closed.
    bool ReadWebSocketFrame(uint8_t** cursor, uint8_t** end, uint8_t** message, int32_t* length, bool* text);
    // A WebSocket server connection's read: count bytes in the receive
    // buffer behind the m_wsCarry carried ones. Each whole message is cut and
    // handed to the server where it lies; an unfinished frame is carried to
    // the start of the buffer for the next read.
    void CutWebSocketRead(qxServer* server, int32_t count);
    // The same for bytes read elsewhere (copied behind the carried ones).
    void FeedWebSocketRead(qxServer* server, const uint8_t* bytes, int32_t count);
    // Sends a close frame with the status (0 or 2 bytes), once, and marks the
    // server connection as ending: the poll frees it after this read.
    void EndWebSocket(const uint8_t* status, int32_t count);
    void ReceiveUDP();
    bool ReceiveStream(qxServer* server);

    int64_t m_handle = kInvalidSocket;
    uint32_t m_kind = 0;
    uint32_t m_sendFlags = 0;
    uint32_t m_recvFlags = 0;
    uint32_t m_acceptLength = 0;
    uint8_t m_acceptAddress[128] = {};
    uint32_t m_serverState = 0;
    uint8_t m_debuggerLink = 0;
    uint8_t m_connecting = 0;
    uint8_t m_wsOpening = 0;
    uint8_t m_handshakeWanted = 0;
    uint8_t m_handshakeAllowed = 0;
    uint8_t m_handshakePending = 0;
    uint8_t m_reliable = 0;
    uint8_t m_raw = 0;
    uint8_t m_multicast = 0;
    uint8_t m_broadcastEnabled = 0;
    uint32_t m_handshakeStep = 0;
    int64_t m_handshakeStart = 0;
    int64_t m_connectStart = 0;
    std::vector<uint8_t> m_receive;
    std::vector<uint8_t> m_send;
    std::vector<uint8_t> m_messageCopy;
    std::vector<uint8_t> m_partial;
    int32_t m_partialLength = 0;
    int64_t m_skip = 0;
    int32_t m_wsCarry = 0;  // bytes of an unfinished frame at the start of m_receive
    int64_t m_wsSkip = 0;
    uint8_t m_wsDiscard = 0;  // the rest of an oversize fragmented message is passed over
    uint8_t m_wsEnding = 0;   // a close frame was sent; the connection ends
    int32_t m_id = -1;
    char m_peer[64] = {};
    uint32_t m_port = 0;
    uint32_t m_otherPort = 0;
    uint32_t m_receiveTimeout = 120;
    uint32_t m_sendTimeout = 120;
    char* m_subProtocol = nullptr;
    int32_t m_maxMessage = 0;
    qxServer* m_server = nullptr;
    std::vector<uint8_t> m_wsMessage;
    uint8_t m_wsText = 0;
    std::set<uint32_t> m_joined;
    // A WebSocket client connection (kinds 6 and 7 without a server): its
    // URL, its client, and the message bytes the handshake reads from.
    WebSocketURL m_url;
    WebSocketClient* m_wsClient = nullptr;
    std::vector<uint8_t> m_wsInbox;
    void DestroyWebSocketClient();
};

// The select set of one server, on poll(): at most 1024 records, examined in
// list order.
class qxSocketSet {
public:
    bool Add(qxSocket* record, bool read, bool write, bool error);
    bool Remove(qxSocket* record);
    int32_t Select(int32_t timeoutMs);
    bool IsReadable(int32_t index) const;
    qxSocket* At(int32_t index) const;
    int32_t Count() const { return int32_t(m_list.size()); }

private:
    struct Entry {
        qxSocket* record;
        bool read, write, error;
        short revents;
    };
    std::vector<Entry> m_list;
    uint32_t m_readCount = 0, m_writeCount = 0, m_errorCount = 0;
};

class qxServer {
public:
    explicit qxServer(bool raw);
    ~qxServer();
    int32_t Open(uint32_t kind, int32_t port, int32_t maximumClients, bool debuggerLink);
    void SetId(int32_t id);
    void Poll();
    void OnData(qxSocket* connection, const uint8_t* bytes, int32_t count, const int32_t* messageType);
    void UpgradeToWebSocket(qxSocket* connection, const uint8_t* request, int32_t count);
    bool RemoveClient(qxSocket* connection);
    void Close();

    qxSocket* m_socket = nullptr;
    qxSocketSet* m_set = nullptr;
    std::vector<uint8_t> m_read;
    int32_t m_id = -1;
    uint8_t m_raw = 0;
    int32_t m_kind = 0;
    int32_t m_maxClients = kMaxServerClients;
    int32_t m_clientCount = 0;
    bool m_bindLoopback = false;  // listen on ::ffff:127.0.0.1 only (the debugger link)
};

struct SocketTableEntry {
    uint8_t inUse = 0;
    qxSocket* socket = nullptr;
    qxServer* server = nullptr;
    qxServer* owner = nullptr;
};
extern SocketTableEntry g_SocketTable[kSocketSlots];
extern int32_t g_NetworkConnectTimeout;  // ms
extern bool g_network_async_connect;

void Socket_Lock();
void Socket_Unlock();
class SocketLockHold {
public:
    SocketLockHold() { Socket_Lock(); }
    ~SocketLockHold() { Socket_Unlock(); }
    SocketLockHold(const SocketLockHold&) = delete;
    SocketLockHold& operator=(const SocketLockHold&) = delete;
};

int32_t Socket_AllocSlot();
int32_t ConnectWrap(qxSocket* record, const char* hostOrUrl, int32_t port, bool framed);
int32_t FreeSocket(qxSocket* record);
int32_t FreeSocket(int32_t id);
void Socket_FreeAll();
void Socket_PollServers();
bool Socket_IsWindows8OrNewer();

bool UnpackVNS(qxSocket* record, uint8_t** cursor, uint8_t** end, uint8_t** message, int32_t* length);
int32_t ProcessVNSHandshake(qxSocket* record);
void Socket_HexDump(const uint8_t* bytes, int32_t count);
// The bytes of the WebSocket frame that starts at p (header, masking key and
// payload), or 0 while its header is not all in the count bytes.
int64_t WebSocket_FrameBytes(const uint8_t* p, int64_t count);
// The most a WebSocket server connection reads at once: a burst of small
// messages is read and cut a cache-sized part at a time.
constexpr int32_t kWebSocketReadBatch = 64 * 1024;
// A server connection's receive buffer grown past this for one long frame
// is given back once the frame is read.
constexpr size_t kWebSocketKeepBytes = 1u << 20;
// Writes one WebSocket frame; false with *capacity set to the size needed.
bool EncodeWebSocketFrame(uint8_t* buffer, int32_t* capacity, const uint8_t* bytes, int32_t count, bool masked,
                          bool text);
// The Sec-WebSocket-Accept value of a key.
void WebSocket_AcceptValue(const char* key, char out[32]);

// The interfaces holding an IPv6 link-local address (rebuilt by the poll).
const std::set<uint32_t>& Socket_LinkLocalInterfaces();

void Network_Poll();
void Network_PostConnectEvent(int32_t serverId, int32_t socketId, uint32_t port, uint32_t otherPort,
                              const char* address, bool connected);
void Network_PostDataEvent(int32_t socketId, int32_t bufferIndex, int32_t size, const int32_t* messageType);
void Network_PostConnectResult(int32_t socketId, bool succeeded);
// A reliable packet that was never acknowledged: type 5, "id" the socket,
// "ip" and "port" the destination, "size" the payload's bytes.
void Network_PostUndeliveredEvent(int32_t socketId, const char* address, int32_t port, int32_t size);

// Hooks of the remote debugger's link; null: nothing is done.
class DbgSocket {
public:
    virtual ~DbgSocket() = default;
    virtual int32_t Send(const void* bytes, int32_t count) = 0;
};
class DbgTCPServer_Socket : public DbgSocket {
public:
    explicit DbgTCPServer_Socket(qxSocket* s) : m_socket(s) {}
    int32_t Send(const void* bytes, int32_t count) override { return m_socket->Send(bytes, count); }
    qxSocket* m_socket;
};
extern void (*g_ProcessDebugPacket)(DbgSocket* socket, const uint8_t* bytes, int32_t count);
extern void (*g_DebugSetConnected)(bool connected);
extern void (*g_DebugClearBreakpoints)();
extern void (*g_DebuggerDestroyIPSocket)();

// Tests: the wildcard bind goes to 127.0.0.1-reachable ::; records sends of
// broadcasts when set (address text, port, bytes); returns the send result.
using SocketSendToHook = int32_t (*)(const char* address, int32_t port, const void* data, int32_t length);
extern SocketSendToHook g_SocketBroadcastHook;

void Builtins_RegisterNetworking();
void Network_Free();
void Network_ProcessAsync();
