// Servers: a listening socket and its connections in one select set; the
// greeting and reply check of framed connections, the HTTP upgrade and the
// frame reader of WebSocket connections, and datagram servers.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Support/Digest.h"
#include "runner/Networking/Socket.h"
#include "runner/Support/Timing.h"

// Accepts clients, runs their handshakes and turns received bytes into messages. Open builds the
// listener and its poll set, and Poll then takes new clients and reads the ready ones. What OnData
// does with a stream client's bytes depends on m_serverState: 4 awaits the HTTP upgrade, 1 the
// reply to the greeting, 2 passes data on, and 3 marks a client that Poll must free. WebSocket
// bytes gather in m_receive, are cut into frames and then into messages, and reach the same
// OnData. Handlers set state 3 instead of deleting, because the reading code above them still uses
// the record.
void (*g_ProcessDebugPacket)(DbgSocket*, const uint8_t*, int32_t) = nullptr;
// The hooks may stay null, so every call through them in this file tests the pointer first.
void (*g_DebugSetConnected)(bool) = nullptr;
void (*g_DebugClearBreakpoints)() = nullptr;
void (*g_DebuggerDestroyIPSocket)() = nullptr;

namespace {

// Reads byte by byte, low byte first, so p needs no alignment and the host's byte order does not
// matter: 0C 00 00 00 gives 12. The caller must have checked that four bytes are there.
uint32_t SrvWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void SrvPutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Fills m_peer with the numeric address and m_otherPort with the remote port. NI_NUMERICHOST keeps
// this from waiting on a name lookup. If the peer is already gone, m_peer is left empty and
// m_otherPort unchanged.
void PeerAddress(qxSocket* c) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    c->m_peer[0] = '\0';
    if (getpeername(int(c->m_handle), reinterpret_cast<sockaddr*>(&a), &n) != 0) return;
    getnameinfo(reinterpret_cast<sockaddr*>(&a), n, c->m_peer, sizeof c->m_peer, nullptr, 0, NI_NUMERICHOST);
    if (a.ss_family == AF_INET6) c->m_otherPort = ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    else if (a.ss_family == AF_INET) c->m_otherPort = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Takes over the record and deletes it, which also closes the handle. Call it only before the
// client is in the set or the socket table, and do not touch the pointer afterwards.
void Refuse(qxSocket* c) {
    PeerAddress(c);
    g_DebugConsole->Output("Client Refused: %s\n", c->m_peer);
    if (c->Send("VN:BYE", 6) < 6) g_DebugConsole->Output("send error");
    delete c;
}

// After the upgrade a WebSocket peer understands nothing but frames, so its greeting must go
// through WriteWebSocket; a plain Send would break its frame reader.
void SendGreeting(qxSocket* c, bool websocket) {
    if (websocket) c->WriteWebSocket(kGreeting, 18, false, false);
    else if (c->Send(kGreeting, 18) < 18) g_DebugConsole->Output("send error");
}

// Lengths are compared first, so the loop can index both strings. The casts matter because tolower
// is undefined for negative char values, which bytes above 127 can be.
bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Strips spaces and tabs at both ends; a value of nothing else becomes an empty string.
std::string TrimSpace(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
    return text.substr(from, to - from);
}

// Whether a comma-separated header value lists the token (without case).
bool HasToken(const std::string& value, const char* token) {
    size_t from = 0;
    // The <= lets an empty last piece be looked at too, and the loop still ends because from
    // becomes size + 1 after it. For "keep-alive, Upgrade" the first comma is at 10, the next
    // piece starts at 11, and " Upgrade" is trimmed before it is compared.
    while (from <= value.size()) {
        size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        if (EqualNoCase(TrimSpace(value.substr(from, comma - from)), token)) return true;
        from = comma + 1;
    }
    return false;
}

// XORs a client frame's payload with its 4-byte masking key, eight bytes at
// a time (the key repeated twice) and the tail bytewise.
void UnmaskPayload(uint8_t* payload, uint64_t length, const uint8_t* key) {
    uint8_t wide[8];
    for (int i = 0; i < 8; ++i) wide[i] = key[i & 3];
    // The mask and the data words are both loaded with memcpy, so byte n of the mask always meets
    // byte n of the payload whatever the byte order, and the payload may lie at an odd address.
    uint64_t mask;
    std::memcpy(&mask, wide, 8);
    uint64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, payload + i, 8);
        word ^= mask;
        std::memcpy(payload + i, &word, 8);
    }
    // The tail starts at a multiple of 8, so i & 3 carries on with the right key byte. With 13
    // bytes, one word covers 0 to 7 and this loop does 8 to 12, starting again at key[0].
    for (; i < length; ++i) payload[i] ^= key[i & 3];
}

}  // namespace

// Builds the value that proves to a client that its upgrade was understood: SHA-1 over the key
// text followed by the fixed GUID, then Base64. The key is hashed as the text that was sent,
// without decoding it. Twenty digest bytes become 28 characters, which leaves room for a
// terminator in out.
void WebSocket_AcceptValue(const char* key, char out[32]) {
    static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, key, std::strlen(key));
    // The - 1 keeps the string's terminating zero out of the hash; with it the client would
    // compute a different value.
    SHA1Input(&ctx, kGuid, sizeof kGuid - 1);
    SHA1Result(&ctx);
    uint8_t digest[20];
    // The digest comes as five 32-bit words, and SHA-1 orders their bytes high byte first, so the
    // shifts run 24, 16, 8, 0.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = uint8_t(ctx.digest[i] >> (24 - 8 * j));
    base64_encode(digest, 20, out, 32);
}

qxServer::qxServer(bool raw) : m_raw(raw ? 1 : 0) {
    // 65536 bytes hold the largest possible UDP payload, so a datagram is not cut when Poll reads
    // it.
    m_read.resize(65536);
    qxSocket::StartUp();
}

qxServer::~qxServer() { Close(); }

// Returns 0, or a nonzero value when the kind, the socket, the bind or the listen fails. m_socket
// and m_set are set only at the end, so after a failure they stay as they were and Poll has
// nothing to do. Use it on a server that is not open, because both pointers are overwritten.
int32_t qxServer::Open(uint32_t kind, int32_t port, int32_t maximumClients, bool debuggerLink) {
    m_maxClients = maximumClients;
    m_kind = int32_t(kind);
    // Kinds 3, 4 and 5 pass this test, but Create opens only 0, 1, 6 and 7, so they end at the
    // handle check below, also with -1.
    if (kind > 7 || kind == 2) return -1;
    auto* s = new qxSocket(kind, kMaxMessageServer);
    // Must be set before Create, which reads it to choose how the socket lingers on close.
    s->m_debuggerLink = debuggerLink ? 1 : 0;
    s->Create();
    if (s->m_handle == kInvalidSocket) {
        g_DebugConsole->Output("Error: Can't open main server socket\n");
        delete s;
        return -1;
    }
    int32_t r;
    if (m_bindLoopback) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(uint16_t(port));
        a.sin6_addr.s6_addr[10] = 0xFF;
        a.sin6_addr.s6_addr[11] = 0xFF;
        a.sin6_addr.s6_addr[12] = 127;
        a.sin6_addr.s6_addr[15] = 1;
        r = s->Bind(&a, sizeof a);
    } else {
        r = s->BindWildcard(uint16_t(port));
    }
    if (r != 0) {
        g_DebugConsole->Output("cannot bind port ");
        delete s;
        return r;
    }
    // Listening needs a bound socket, hence the order. For a datagram kind the && stops before
    // Listen is called, and r keeps the bind's 0.
    if (Socket_IsStreamKind(kind) && (r = s->Listen(5)) != 0) {
        g_DebugConsole->Output("cannot listen on selected port");
        delete s;
        return r;
    }
    s->m_port = uint32_t(port);
    m_socket = s;
    m_set = new qxSocketSet();
    m_set->Add(s, true, false, false);
    return 0;
}

// The listener has its own copy of the id because a datagram server receives through that socket
// itself. Before Open there is no socket, and only the server's field is set.
void qxServer::SetId(int32_t id) {
    m_id = id;
    if (m_socket != nullptr) m_socket->m_id = id;
}

// Counts down only when the set really held the client, so a second call for the same one changes
// nothing. It does not free the record; the caller still has to.
bool qxServer::RemoveClient(qxSocket* c) {
    if (m_set == nullptr || !m_set->Remove(c)) return false;
    --m_clientCount;
    return true;
}

void qxServer::Close() {
    // Debugger-link clients have no socket-table slot that would free them.
    if (m_set != nullptr) {
        // Collected first and removed afterwards, because Remove moves the last entry into the gap
        // and a loop by index would then skip it.
        std::vector<qxSocket*> links;
        for (int32_t i = 0; i < m_set->Count(); ++i) {
            qxSocket* c = m_set->At(i);
            if (c != nullptr && c != m_socket && c->m_debuggerLink != 0) links.push_back(c);
        }
        for (qxSocket* c : links) {
            RemoveClient(c);
            c->Close();
            delete c;
        }
    }
    // Deleting the record closes its handle. With both pointers null a later Poll returns at once,
    // and a second Close, such as the destructor's, does nothing.
    delete m_socket;
    m_socket = nullptr;
    delete m_set;
    m_set = nullptr;
    m_read.clear();
    m_read.shrink_to_fit();
}

// One pass over everything that is ready, without waiting, with the lock held throughout. Datagram
// servers have a single socket and drain it; stream servers accept at most one new client and read
// each ready client once.
void qxServer::Poll() {
    SocketLockHold hold;
    if (m_set == nullptr || m_socket == nullptr) return;
    if (Socket_IsDatagramKind(uint32_t(m_kind))) {
        if (m_set->Select(0) <= 0) return;
        for (int32_t i = 0; i < m_set->Count(); ++i) {
            if (!m_set->IsReadable(i)) continue;
            qxSocket* s = m_set->At(i);
            // Reads until RecvFrom gives nothing. A datagram without payload also ends the loop,
            // and what lies behind it is read by the next Poll.
            for (;;) {
                const int32_t waiting = s->BytesAvailable();
                if (waiting > int32_t(m_read.size())) m_read.resize(m_read.size() + 32768);
                char* text = nullptr;
                int32_t port = 0;
                const int32_t n = s->RecvFrom(m_read.data(), int32_t(m_read.size()), 0, &text, &port);
                if (n < 1) break;
                // The sender's text sits in one buffer shared by every RecvFrom, so it is copied
                // before OnData can lead to another read.
                std::snprintf(s->m_peer, sizeof s->m_peer, "%s", text != nullptr ? text : "");
                // One socket serves all peers here, so m_peer and both ports describe the sender
                // of the datagram being delivered and change with the next one.
                s->m_port = s->m_otherPort = uint32_t(port);
                OnData(s, m_read.data(), n, nullptr);
            }
        }
        return;
    }
    const int32_t r = m_set->Select(0);
    if (r < 0) qxSocket::LogLastError();
    if (r <= 0) return;
    // Readiness is taken once; records enlisted or removed by this pass are
    // looked up again by identity so none is visited twice or skipped.
    std::vector<qxSocket*> ready;
    for (int32_t i = 0; i < m_set->Count(); ++i)
        if (m_set->IsReadable(i)) ready.push_back(m_set->At(i));
    for (qxSocket* s : ready) {
        if (s == m_socket) {
            // Further waiting connections keep the listener readable and are taken by later polls.
            const int64_t h = m_socket->Accept();
            if (h == kInvalidSocket) continue;
            // The handle is wrapped at once so that every refusal below closes it simply by
            // deleting the record.
            auto* c = new qxSocket(h, uint32_t(m_kind), kMaxMessageServer, true);
            c->m_server = this;
            c->m_raw = m_raw;
            if (m_clientCount >= m_maxClients) {
                Refuse(c);
                continue;
            }
            int32_t slot = -1;
            // A debugger connection takes no socket-table slot and keeps id -1, so scripts cannot
            // reach it by id; it has to be deleted directly.
            if (m_socket->m_debuggerLink != 0) {
                c->m_debuggerLink = 1;
            } else {
                slot = Socket_AllocSlot();
                if (slot < 0) {
                    Refuse(c);
                    continue;
                }
                g_SocketTable[slot].socket = c;
                g_SocketTable[slot].owner = this;
            }
            c->m_id = slot;
            // The count and the set change together here and in RemoveClient; the client limit
            // above relies on it.
            ++m_clientCount;
            m_set->Add(c, true, false, false);
            PeerAddress(c);
            g_DebugConsole->Output("Client(%d) Connected: %s\n", slot, c->m_peer);
            c->m_port = m_socket->m_port;
            // Chooses the first state. A framed client is greeted and its connect event waits for
            // its reply; a WebSocket client, raw or not, must upgrade first; any other raw client
            // has no handshake and is reported as connected at once.
            if (m_raw == 0 && m_kind != 6) {
                c->m_serverState = 1;
                if (c->Send(kGreeting, 18) < 18) {
                    g_DebugConsole->Output("send error");
                    // The client leaves the set before it is freed, so the next Select cannot look
                    // at a dead record. One with a slot is freed through the table, a debugger
                    // connection directly.
                    RemoveClient(c);
                    if (slot >= 0) FreeSocket(slot);
                    else delete c;
                }
            } else if (m_kind == 6) {
                c->m_serverState = 4;
            } else {
                c->m_serverState = 2;
                Network_PostConnectEvent(m_id, slot, c->m_port, c->m_otherPort, c->m_peer, true);
            }
            continue;
        }
        // The record may have been freed by an earlier step of this pass.
        bool present = false;
        // Compares pointers only and does not look into s, which may already be gone.
        for (int32_t i = 0; i < m_set->Count(); ++i) present = present || m_set->At(i) == s;
        if (!present) continue;
        const bool read = s->ReceiveStream(this);
        // Tested before the read result because a failed greeting or upgrade ends silently: no
        // connect event was posted for it, so no disconnect may follow.
        if (s->m_serverState == 3) {
            if (FreeSocket(s) < 0) {
                RemoveClient(s);
                delete s;
            }
            continue;
        }
        if (read) continue;
        g_DebugConsole->Output("Client(%d) Disconnected: %s\n", s->m_id, s->m_peer);
        // Copied now because the event is posted after the record has been freed.
        const uint32_t port = s->m_port, other = s->m_otherPort, state = s->m_serverState;
        char address[64];
        std::memcpy(address, s->m_peer, 64);
        // The end of a debugger link clears the breakpoints and the connected flag, and the script
        // gets no event.
        if (s->m_debuggerLink != 0) {
            if (g_DebugClearBreakpoints != nullptr) g_DebugClearBreakpoints();
            if (g_DebugSetConnected != nullptr) g_DebugSetConnected(false);
            RemoveClient(s);
            s->Close();
            s->m_serverState = 3;
            delete s;
            continue;
        }
        const int32_t freed = FreeSocket(s);
        // A client still in state 1 never had its connect event, so its disconnect is not reported
        // either.
        if (state != 1) Network_PostConnectEvent(m_id, freed, port, other, address, false);
    }
}

void qxServer::OnData(qxSocket* c, const uint8_t* bytes, int32_t count, const int32_t* messageType) {
    if (Socket_IsDatagramKind(uint32_t(m_kind))) {
        // A datagram may carry a 12-byte header: the magic, the header size 12 and the payload
        // length. With 20 bytes received, a length of 8 strips the header and delivers bytes 12 to
        // 19. A length of 9 exceeds the 8 bytes that follow, so the datagram is delivered whole,
        // as is one without the magic. The length is checked as a signed number, which rules out
        // negative values.
        if (count >= 12 && SrvWord(bytes) == kFramedMagic && SrvWord(bytes + 4) == 12 &&
            int64_t(int32_t(SrvWord(bytes + 8))) >= 0 && int64_t(int32_t(SrvWord(bytes + 8))) <= int64_t(count) - 12)
            c->OnData(int32_t(SrvWord(bytes + 8)), bytes + 12, nullptr);
        else
            c->OnData(count, bytes, nullptr);
        return;
    }
    switch (c->m_serverState) {
        case 4:
            UpgradeToWebSocket(c, bytes, count);
            return;
        case 1: {
            // The client's reply must open with both signature words and a size word of 16. Fewer
            // than 12 bytes fail as well, since the three words cannot be read.
            if (count >= 12 && SrvWord(bytes) == kClientSig1 && SrvWord(bytes + 4) == kClientSig2 && SrvWord(bytes + 8) == 16) {
                uint8_t answer[12];
                SrvPutWord(answer, kServerSig1);
                SrvPutWord(answer + 4, kServerSig2);
                SrvPutWord(answer + 8, 12);
                if (m_kind == 6) c->WriteWebSocket(answer, 12, false, false);
                else c->Send(answer, 12);
                // Set before the hooks and the event, so the connection already counts as open
                // when they run.
                c->m_serverState = 2;
                if (c->m_debuggerLink != 0) {
                    if (g_DebuggerDestroyIPSocket != nullptr) g_DebuggerDestroyIPSocket();
                    if (g_DebugSetConnected != nullptr) g_DebugSetConnected(true);
                } else {
                    Network_PostConnectEvent(m_id, c->m_id, c->m_port, c->m_otherPort, c->m_peer, true);
                }
            } else {
                g_DebugConsole->Output("ERROR: login failed\n");
                c->m_serverState = 3;  // freed by the poll, without an event
            }
            return;
        }
        case 2:
            // On a debugger link a packet that starts with both debug words goes to the hook and
            // never to the script; without a hook it is dropped. Other data takes the normal way.
            if (c->m_debuggerLink != 0 && count >= 8 && SrvWord(bytes) == kDebugMagic && SrvWord(bytes + 4) == kDebugWord) {
                // The wrapper lives only for this call, so the hook must not keep the pointer.
                DbgTCPServer_Socket link(c);
                if (g_ProcessDebugPacket != nullptr) g_ProcessDebugPacket(&link, bytes, count);
                return;
            }
            c->OnData(count, bytes, messageType);
            return;
        // State 3 ends up here: whatever arrives after a rejection is ignored until Poll frees the
        // client.
        default:
            return;
    }
}

// Checks the HTTP request, answers it and moves the client to its next state. All three headers,
// Upgrade, Connection and Sec-WebSocket-Key, must be present, in any order; if the key is
// repeated, the last one counts.
void qxServer::UpgradeToWebSocket(qxSocket* c, const uint8_t* req, int32_t count) {
    // Only logs and marks the client; it cannot leave the outer function, so each use needs its
    // own return.
    auto fail = [&](const char* reason, bool dump) {
        g_DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", c->m_id, reason);
        if (dump) {
            g_DebugConsole->Output("Request data:");
            for (int32_t i = 0; i < count; ++i) {
                if (req[i] >= 32 && req[i] <= 127) g_DebugConsole->Output(" %c", req[i]);
                else g_DebugConsole->Output(" %02x", req[i]);
            }
            g_DebugConsole->Output("\n");
        }
        c->m_serverState = 3;  // freed by the poll, without an event
    };
    if (count < 4 || std::memcmp(req, "GET", 3) != 0) {
        fail("first packet isn't a HTTP request", true);
        return;
    }
    // Built with an explicit length because the received bytes have no terminator.
    const std::string text(reinterpret_cast<const char*>(req), size_t(count));
    if (text.find("\r\n\r\n") == std::string::npos && count > 8192) {
        fail("request too large", false);
        return;
    }
    bool upgrade = false, connection = false, haveKey = false;
    std::string key;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos) eol = text.size();
        const std::string line = text.substr(pos, eol - pos);
        // Steps over CR LF, or over either alone: in "A\r\nB" the line ends at 1 and the next
        // starts at 3. An empty line still consumes its line end, so the loop always moves
        // forward.
        pos = eol;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        // Only the first colon splits, so a value may contain more of them. Lines without one,
        // such as the empty line after the headers, are passed over.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Header names and these tokens are case-insensitive in HTTP, and
        // the value may have any amount of white space around it.
        const std::string name = line.substr(0, colon);
        const std::string value = TrimSpace(line.substr(colon + 1));
        if (EqualNoCase(name, "Upgrade")) {
            // Accepts a value that begins with the word, such as "websocket/13", or a list that
            // contains it, such as "h2c, websocket".
            if (!EqualNoCase(value.substr(0, 9), "websocket") && !HasToken(value, "websocket")) {
                fail("'Upgrade' is not 'websocket'", false);
                return;
            }
            upgrade = true;
        } else if (EqualNoCase(name, "Connection")) {
            // Searched as a list because some browsers send "keep-alive, Upgrade" here.
            if (!HasToken(value, "Upgrade")) {
                fail("'Connection' does not contain 'Upgrade'", false);
                return;
            }
            connection = true;
        } else if (EqualNoCase(name, "Sec-WebSocket-Key")) {
            key = value;
            haveKey = true;
        }
    }
    if (!haveKey) return fail("'Sec-WebSocket-Key' was not sent", false);
    if (!connection) return fail("'Connection' was not sent", false);
    if (!upgrade) return fail("'Upgrade' was not sent", false);
    char accept[32];
    WebSocket_AcceptValue(key.c_str(), accept);
    const std::string answer =
        std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ") +
        accept + "\r\n\r\n";
    // This answer must leave as plain HTTP before anything framed; the client switches to reading
    // frames right after it.
    c->Send(answer.data(), int32_t(answer.size()));
    g_DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", c->m_id);
    if (m_raw != 0) {
        c->m_serverState = 2;
        Network_PostConnectEvent(m_id, c->m_id, c->m_port, c->m_otherPort, c->m_peer, true);
    } else {
        // A framed server now runs its own greeting and reply inside WebSocket frames, and the
        // connect event waits for that reply. A raw server has nothing left to check and reports
        // the client above.
        c->m_serverState = 1;
        SendGreeting(c, true);
    }
}

// Writes one complete frame. With a null or too small buffer it returns false and puts the needed
// size in *capacity, so a caller can ask first, allocate, and call again. On success *capacity is
// the size of the frame. For 300 masked bytes that is 4 + 4 + 300 = 308.
bool EncodeWebSocketFrame(uint8_t* buffer, int32_t* capacity, const uint8_t* bytes, int32_t count, bool masked,
                          bool text) {
    int32_t header = count <= 125 ? 2 : count < 65536 ? 4 : 10;
    if (masked) header += 4;
    // Added in 64 bits so that a count near the int32 limit cannot wrap and pass the capacity
    // test.
    const int64_t need = int64_t(header) + count;
    if (buffer == nullptr || need > *capacity) {
        *capacity = int32_t(need);
        return false;
    }
    // The top bit marks a final frame, so each message goes out as a single one; the low bits are
    // opcode 1 for text or 2 for binary.
    buffer[0] = text ? 0x81 : 0x82;
    const uint8_t maskBit = masked ? 0x80 : 0;
    int32_t at = 2;
    if (count <= 125) {
        buffer[1] = uint8_t(maskBit | count);
    } else if (count < 65536) {
        // The code 126 announces a 16-bit length, high byte first: 300 is sent as 01 2C. Code 127
        // below does the same with 64 bits.
        buffer[1] = uint8_t(maskBit | 126);
        buffer[2] = uint8_t(count >> 8);
        buffer[3] = uint8_t(count);
        at = 4;
    } else {
        buffer[1] = uint8_t(maskBit | 127);
        for (int i = 0; i < 8; ++i) buffer[2 + i] = uint8_t(uint64_t(count) >> (56 - 8 * i));
        at = 10;
    }
    uint8_t key[4] = {};
    if (masked) {
        SrvPutWord(key, uint32_t(Timing_GetMicroseconds()));
        std::memcpy(buffer + at, key, 4);
        at += 4;
    }
    for (int32_t i = 0; i < count; ++i) buffer[at + i] = masked ? uint8_t(bytes[i] ^ key[i & 3]) : bytes[i];
    *capacity = int32_t(need);
    return true;
}

// Gives the next whole message and moves *cursor behind it; false means that more bytes are needed
// or the connection is ending. *message points into the receive buffer or m_messageCopy, so use it
// before the next call. Payloads are unmasked in place, which changes the buffer.
bool qxSocket::ReadWebSocketFrame(uint8_t** cursor, uint8_t** end, uint8_t** message, int32_t* length, bool* text) {
    // Swallows what is left of a discarded frame that was larger than its read. With 1000 bytes to
    // skip and 600 received, all 600 go and 400 stay for the next read.
    if (m_wsSkip > 0) {
        const int64_t n = std::min<int64_t>(m_wsSkip, *end - *cursor);
        *cursor += n;
        m_wsSkip -= n;
    }
    // Other kinds, and a WebSocket client whose upgrade is still to come, have no frames:
    // everything received is one message, and *text is left alone.
    if (m_kind != 6 || m_serverState == 4) {
        if (*cursor >= *end) return false;
        *message = *cursor;
        *length = int32_t(*end - *cursor);
        *cursor = *end;
        return true;
    }
    while (*cursor < *end) {
        uint8_t* p = *cursor;
        const int64_t left = *end - p;
        const uint8_t b0 = p[0];
        const int op = b0 & 0x0F;
        // Known opcodes are 0 continuation, 1 text, 2 binary, 8 close, 9 ping and 10 pong. After
        // another one the rest of this read is dropped.
        if ((op >= 3 && op <= 7) || op > 10) {
            g_DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", m_id, op,
                                   unsigned(b0), int32_t(left));
            *cursor = *end;
            return false;
        }
        // An unfinished frame is left where it lies, *cursor at its start:
        // the caller carries it to the next read.
        auto keep = [&]() {
            *cursor = p;
            return false;
        };
        // A protocol error ends the connection: the rest of this read is
        // dropped and a close frame with the status code goes out.
        auto failConnection = [&](const char* reason, uint16_t code) {
            g_DebugConsole->Output("Socket(%d): WebSocket protocol error (%s), closing.\n", m_id, reason);
            const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
            EndWebSocket(status, 2);
            *cursor = *end;
            return false;
        };
        // The second byte holds the mask bit and the length code, so nothing can be decided
        // without it.
        if (left < 2) return keep();
        const bool fin = (b0 & 0x80) != 0;
        const bool masked = (p[1] & 0x80) != 0;
        // Clients must mask every frame (the engine's own client does).
        if (!masked) return failConnection("frame not masked", 1002);
        uint64_t len = p[1] & 0x7F;
        int64_t header = 2;
        if (len == 126) {
            if (left < 4) return keep();
            len = uint64_t(p[2]) << 8 | p[3];
            header = 4;
        } else if (len == 127) {
            if (left < 10) return keep();
            len = 0;
            for (int i = 0; i < 8; ++i) len = len << 8 | p[2 + i];
            header = 10;
        }
        const bool data = op == 0 || op == 1 || op == 2;
        // Control frames carry at most 125 bytes and are never fragmented.
        if (!data && len > 125) return failConnection("control frame longer than 125 bytes", 1002);
        if (!data && !fin) return failConnection("fragmented control frame", 1002);
        // The key starts where the length ends and the payload behind the key: for a 16-bit length
        // the key is at 4 and the payload at 8.
        const int64_t keyAt = header;
        if (masked) header += 4;
        if (left < header) return keep();
        if (data) {
            // A new message ends any earlier one, whole or being discarded.
            if (op != 0) {
                m_wsMessage.clear();
                m_wsDiscard = 0;
            }
            bool drop = false;
            // Later fragments of a message that was too large are dropped whatever their own size;
            // otherwise its tail would be delivered as a message.
            if (op == 0 && m_wsDiscard != 0) {
                drop = true;
            } else if (uint64_t(m_wsMessage.size()) + len > uint64_t(m_maxMessage)) {
                // Measured from the header alone, before the payload has arrived, so a message
                // that is too large is not collected first. With a limit of 10000, 6000 bytes
                // gathered and a fragment of 5000 make 11000, and the whole message is dropped.
                const uint64_t total = uint64_t(m_wsMessage.size()) + len;
                g_DebugConsole->Output(
                    "WARNING: Discarding %d byte message on socket %d - use network_set_config() to increase message "
                    "size limit\n",
                    total > 0x7FFFFFFFu ? -1 : int32_t(total), m_id);
                m_wsMessage.clear();
                drop = true;
            }
            if (drop) {
                // Every frame of the message, up to and including its final
                // one, is passed over without being kept.
                m_wsDiscard = fin ? 0 : 1;
                // When the frame reaches past this read, the missing bytes are noted in m_wsSkip;
                // otherwise the cursor jumps over it and the next frame follows.
                if (uint64_t(left - header) < len) {
                    m_wsSkip = int64_t(std::min<uint64_t>(len - uint64_t(left - header), uint64_t(INT64_MAX)));
                    *cursor = *end;
                    return false;
                }
                *cursor = p + header + int64_t(len);
                continue;
            }
        }
        if (uint64_t(left - header) < len) return keep();
        uint8_t* payload = p + header;
        // Applying the key twice would restore the masked bytes, so this must run once per frame.
        // That holds because an incomplete frame has returned above with its bytes untouched.
        UnmaskPayload(payload, len, p + keyAt);
        *cursor = payload + len;
        if (op == 8) {
            // The status code is two bytes, high byte first: 03 E8 is 1000, a normal close.
            if (len >= 2) g_DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", m_id, payload[0] << 8 | payload[1]);
            else g_DebugConsole->Output("Socket(%d): Connection closed, no error.\n", m_id);
            // The close is answered with the peer's status code, then the
            // connection ends.
            EndWebSocket(payload, len >= 2 ? 2 : 0);
            *cursor = *end;
            return false;
        }
        if (op == 9) {
            // The pong returns the ping's payload. It fits, because control frames over 125 bytes
            // were rejected above. Pings may come between the fragments of a message, so
            // m_wsMessage is not touched.
            uint8_t pong[2 + 125];
            pong[0] = 0x8A;
            pong[1] = uint8_t(len);
            std::memcpy(pong + 2, payload, size_t(len));
            Send(pong, 2 + int32_t(len));
            continue;
        }
        if (op == 10) continue;
        // Continuation frames carry opcode 0, so the type given by the first frame has to be
        // remembered for the finished message.
        if (op == 1) m_wsText = 1;
        if (op == 2) m_wsText = 0;
        // A message in a single frame is handed out where it lies, without a copy.
        if (fin && op != 0) {
            *message = payload;
            *length = int32_t(len);
            *text = m_wsText != 0;
            return true;
        }
        // Collects fragments: "Hel" without the final bit, then "lo" as a final continuation, come
        // out as the one message "Hello".
        m_wsMessage.insert(m_wsMessage.end(), payload, payload + len);
        if (fin) {
            // Copied so that m_wsMessage can be emptied for the next message while the caller
            // still reads this one.
            m_messageCopy.assign(m_wsMessage.begin(), m_wsMessage.end());
            m_wsMessage.clear();
            *message = m_messageCopy.data();
            *length = int32_t(m_messageCopy.size());
            *text = m_wsText != 0;
            return true;
        }
    }
    return false;
}

// The full size of the frame at p, header included, or 0 while the header is incomplete; the
// payload need not have arrived. The bytes 82 7E 01 2C give 4 + 300 = 304.
int64_t WebSocket_FrameBytes(const uint8_t* p, int64_t count) {
    if (count < 2) return 0;
    const uint8_t code = p[1] & 0x7F;
    const int64_t header = (code == 126 ? 4 : code == 127 ? 10 : 2) + ((p[1] & 0x80) != 0 ? 4 : 0);
    if (count < header) return 0;
    uint64_t len = code;
    if (code == 126) len = uint64_t(p[2]) << 8 | p[3];
    if (code == 127) {
        len = 0;
        for (int i = 0; i < 8; ++i) len = len << 8 | p[2 + i];
    }
    // Compared before adding, so that a huge announced length gives INT64_MAX and not a wrapped,
    // small or negative size.
    return len > uint64_t(INT64_MAX - header) ? INT64_MAX : header + int64_t(len);
}

// Handles count new bytes that already lie in m_receive behind the m_wsCarry bytes kept from
// before. Frames are the outer loop, the messages inside them the inner one. m_receive must not be
// resized meanwhile, because cursor and frame point into it.
void qxSocket::CutWebSocketRead(qxServer* server, int32_t count) {
    uint8_t* cursor = m_receive.data();
    uint8_t* end = cursor + m_wsCarry + count;
    m_wsCarry = 0;
    uint8_t* frame = nullptr;
    int32_t frameLength = 0;
    bool text = false;
    while (m_serverState != 3 && ReadWebSocketFrame(&cursor, &end, &frame, &frameLength, &text)) {
        const int32_t type = text ? 2 : 1;
        // The message is cut in full where it lies (the receive buffer, or
        // the assembled message of a fragmented one) before the next frame
        // is read.
        uint8_t* c = frame;
        uint8_t* e = frame + frameLength;
        uint8_t* message = nullptr;
        int32_t length = 0;
        // The state is tested before each step because a handler may reject the connection, and
        // nothing behind that point may be delivered.
        while (m_serverState != 3 && UnpackVNS(this, &c, &e, &message, &length)) {
            if (server != nullptr) server->OnData(this, message, length, &type);
            else OnData(length, message, &type);
        }
    }
    // An ended connection keeps nothing; an unfinished frame moves to the
    // start of the buffer, where the next read lands behind it.
    if (m_serverState == 3 || m_wsEnding != 0 || cursor >= end) return;
    m_wsCarry = int32_t(end - cursor);
    // memmove, because the kept bytes and their new place at the start can overlap.
    if (cursor != m_receive.data()) std::memmove(m_receive.data(), cursor, size_t(m_wsCarry));
}

// Takes bytes that were received elsewhere. The buffer is enlarged before CutWebSocketRead takes
// pointers into it, and the bytes go behind the unfinished frame so that the two join up.
void qxSocket::FeedWebSocketRead(qxServer* server, const uint8_t* bytes, int32_t count) {
    if (count <= 0) return;
    if (m_receive.size() < size_t(m_wsCarry) + size_t(count)) m_receive.resize(size_t(m_wsCarry) + size_t(count));
    std::memcpy(m_receive.data() + m_wsCarry, bytes, size_t(count));
    CutWebSocketRead(server, count);
}

// Sends one close frame at most, however often it is called; m_wsEnding remembers that. The status
// may be empty or two bytes long, as the frame has room for no more.
void qxSocket::EndWebSocket(const uint8_t* status, int32_t count) {
    if (m_wsEnding == 0) {
        uint8_t frame[4] = {0x88, uint8_t(count), 0, 0};
        if (count > 0) std::memcpy(frame + 2, status, size_t(count));
        Send(frame, 2 + count);
    }
    m_wsEnding = 1;
}
