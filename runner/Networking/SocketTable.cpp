// The socket table: 1024 slots, each a socket, a server or a connection a
// server accepted, under the re-entrant "SocketMutex"; connects (waiting or
// not) and their per-frame progress; the freeing of slots.
#include <chrono>
#include <cstring>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Networking/ReliableUDP.h"
#include "runner/Networking/Socket.h"
#include "runner/Platform/Mutex.h"
#include "runner/Support/Timing.h"

// A slot's index is the id callers use. inUse alone says whether a slot is taken; owner, set on an
// accepted connection, points to the server that FreeSocket matches against.
SocketTableEntry g_SocketTable[kSocketSlots];
// In milliseconds: it is compared with microseconds divided by 1000, so 50000 gives a connect 50
// seconds.
int32_t g_NetworkConnectTimeout = 50000;
// When true, ConnectWrap returns once the attempt has started, and qxSocket::Update finishes it
// and posts the result.
bool g_network_async_connect = false;

namespace {
Mutex g_SocketMutex;
}

// The first lock also initialises the mutex, so a lock must come before an unlock.
void Socket_Lock() {
    if (!g_SocketMutex.IsInitialised()) g_SocketMutex.Init("SocketMutex");
    g_SocketMutex.Lock();
}
void Socket_Unlock() { g_SocketMutex.Unlock(); }

bool Socket_IsWindows8OrNewer() { return true; }

// Takes the lowest free slot, or returns -1 when the table is full. The entry is reset before it
// is marked, so nothing of an earlier holder remains.
int32_t Socket_AllocSlot() {
    SocketLockHold hold;
    for (int32_t i = 0; i < kSocketSlots; ++i) {
        if (g_SocketTable[i].inUse != 0) continue;
        g_SocketTable[i] = SocketTableEntry{};
        g_SocketTable[i].inUse = 1;
        return i;
    }
    return -1;
}

// ConnectWrap calls this inside its waiting loops, so servers in this table are still polled while
// a connect blocks the caller.
void Socket_PollServers() {
    SocketLockHold hold;
    for (int32_t i = 0; i < kSocketSlots; ++i)
        if (g_SocketTable[i].inUse != 0 && g_SocketTable[i].server != nullptr) g_SocketTable[i].server->Poll();
}

// Returns 0 on success and a negative value on failure. Kinds 6 and 7 take a URL and a WebSocket
// client, 7 being the secure one; other kinds use Connect. On failure the socket object itself is
// not deleted here.
int32_t ConnectWrap(qxSocket* s, const char* text, int32_t port, bool framed) {
    const bool websocket = s->m_kind == 6 || s->m_kind == 7;
    if (websocket) {
        WebSocketURL url;
        std::string error;
        if (!ParseWebSocketURL(text, s->m_kind == 7, &url, &error)) {
            g_DebugConsole->Output("Unable to parse WebSocket URL '%s'\n", text != nullptr ? text : "");
            return -1;
        }
        if (s->m_kind == 7 && url.secure == 0) {
            g_DebugConsole->Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n",
                                   text);
            url.secure = 1;
            if (url.port == 80) url.port = 443;
        }
        // Applied after the upgrade, so a non-zero argument wins over both the URL's port and the
        // 443 above.
        if (port != 0) url.port = uint16_t(port);
        s->m_url = url;
    }
    s->m_handshakeWanted = s->m_handshakeAllowed = framed ? 1 : 0;
    // Taken before the connection is begun, so time spent in name lookup counts towards the
    // timeout here and in Update.
    s->m_connectStart = Timing_GetMicroseconds();
    if (websocket) {
        s->DestroyWebSocketClient();
        s->m_wsClient = new WinHTTPWebSocketClient(s->m_id, s->m_url, s->m_subProtocol);
        s->m_wsOpening = 1;
    } else {
        const int32_t r = s->Connect(text, port);
        if (r != 0) {
            g_DebugConsole->Output("Socket ConnectWrap failed error:%d\n", r);
            // Callers see failures as negative numbers only: 5 becomes -1, while -3 is passed on.
            return r < 0 ? r : -1;
        }
    }
    // Here 0 means started, not connected; the outcome comes later through
    // Network_PostConnectResult.
    if (g_network_async_connect) {
        g_DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                               framed ? 1 : 0, s->m_id);
        return 0;
    }
    if (websocket) {
        g_DebugConsole->Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", s->m_id,
                               s->m_url.host.c_str());
        // The connect timeout on the runner's clock, with the same time of
        // real waiting as a backstop for a clock that stands still.
        const auto backstop = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_NetworkConnectTimeout);
        uint32_t status = 0;
        while ((Timing_GetMicroseconds() - s->m_connectStart) / 1000 <= g_NetworkConnectTimeout &&
               std::chrono::steady_clock::now() < backstop) {
            // Waiting in slices of 50 ms lets the servers be polled between them. 0 means still
            // opening, 1 open and 2 closed.
            status = s->m_wsClient->Wait(50);
            if (status != 0) break;
            Socket_PollServers();
        }
        // Cleared on success and failure alike; left set, it would make Update post a result for a
        // connect already answered by the return value.
        s->m_wsOpening = 0;
        if (status != 1) {
            s->DestroyWebSocketClient();
            return -1;
        }
    }
    if (s->m_handshakeWanted != 0) {
        s->m_handshakeStep = 0;
        for (;;) {
            const int32_t h = ProcessVNSHandshake(s);
            // 2 means the handshake is complete and 0 that it failed; another value means it needs
            // more rounds.
            if (h == 2) break;
            if (h == 0) {
                s->m_wsOpening = 0;
                s->Close();
                return -1;
            }
            Socket_PollServers();
            Timing_Sleep(1000, false);
        }
    }
    g_DebugConsole->Output("Socket(%d): Synchronous connection completed\n", s->m_id);
    return 0;
}

// Moves a pending connect on without waiting: first the stream connect, then the WebSocket
// opening, then the handshake. A stage that finishes can hand over to the next within the same
// call.
void qxSocket::Update() {
    const int64_t now = Timing_GetMicroseconds();
    const int64_t elapsedMs = (now - m_connectStart) / 1000;
    if (m_connecting != 0) {
        // 0 is still pending, a negative value has failed and a positive one is connected.
        const int32_t r = PollConnect();
        if (r == 0) {
            if (elapsedMs > g_NetworkConnectTimeout) {
                g_DebugConsole->Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", m_id,
                                       (long long)m_connectStart, (long long)now);
                m_connecting = 0;
                Close();
                Network_PostConnectResult(m_id, false);
            }
            return;
        }
        m_connecting = 0;
        if (r < 0) {
            Close();
            Network_PostConnectResult(m_id, false);
            return;
        }
        // With a handshake wanted, success is not posted yet; the last block posts it once the
        // handshake has completed.
        if (m_handshakeWanted != 0) {
            m_handshakeStep = 0;
            m_handshakePending = 1;
        } else {
            Network_PostConnectResult(m_id, true);
        }
    }
    if (m_wsOpening != 0 && m_wsClient != nullptr) {
        const uint32_t status = m_wsClient->GetStatus();
        if (status == 0) {
            if (elapsedMs > g_NetworkConnectTimeout) {
                g_DebugConsole->Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", m_id,
                                       (long long)m_connectStart, (long long)now);
                DestroyWebSocketClient();
                m_wsOpening = 0;
                Network_PostConnectResult(m_id, false);
            }
            return;
        }
        m_wsOpening = 0;
        if (status == 2) {
            DestroyWebSocketClient();
            Network_PostConnectResult(m_id, false);
            return;
        }
        if (m_handshakeWanted != 0) {
            m_handshakeStep = 0;
            m_handshakePending = 1;
        } else {
            Network_PostConnectResult(m_id, true);
        }
    }
    if (m_handshakePending != 0) {
        const int32_t h = ProcessVNSHandshake(this);
        if (h == 2) {
            m_handshakePending = 0;
            Network_PostConnectResult(m_id, true);
        } else if (h == 0) {
            m_wsOpening = 0;
            Close();
            m_handshakePending = 0;
            Network_PostConnectResult(m_id, false);
        }
    }
}

// Returns the freed id, or -1 if there was nothing to free.
int32_t FreeSocket(int32_t id) {
    SocketLockHold hold;
    if (id >= kSocketSlots) {
        g_DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", id);
        return -1;
    }
    if (id < 0 || g_SocketTable[id].inUse == 0) return -1;
    SocketTableEntry& e = g_SocketTable[id];
    // Cleared before the teardown, so a nested FreeSocket for the same id returns -1 instead of
    // deleting twice.
    e.inUse = 0;
    Rely_ForgetSocket(id);
    if (e.server != nullptr) {
        qxServer* server = e.server;
        // Accepted connections go while their server still exists, because RemoveClient is called
        // on it; the server is deleted after this loop.
        for (auto& other : g_SocketTable) {
            if (other.owner != server || other.socket == nullptr) continue;
            if (server->RemoveClient(other.socket)) {
                delete other.socket;
                other = SocketTableEntry{};
            }
        }
        server->Close();
        delete server;
    }
    if (e.socket != nullptr) {
        qxSocket* s = e.socket;
        // An accepted connection freed by itself leaves its server first, before the object is
        // deleted.
        if (s->m_server != nullptr) s->m_server->RemoveClient(s);
        s->Close();
        s->m_serverState = 3;
        delete s;
    }
    e = SocketTableEntry{};
    return id;
}

// Finds the slot by comparing pointers, without reading the record. FreeSocket(i) takes the lock
// again, which needs the re-entrant mutex.
int32_t FreeSocket(qxSocket* record) {
    SocketLockHold hold;
    for (int32_t i = 0; i < kSocketSlots; ++i)
        if (g_SocketTable[i].inUse != 0 && g_SocketTable[i].socket == record) return FreeSocket(i);
    return -1;
}

void Socket_FreeAll() {
    // Free slots just return -1, so connections already released along with their server do no
    // harm here.
    for (int32_t i = 0; i < kSocketSlots; ++i) FreeSocket(i);
}
