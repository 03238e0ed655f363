// The socket table: 1024 slots, each a socket, a server or a connection a
// server accepted, under the re-entrant "SocketMutex"; connects (waiting or
// not) and their per-frame progress; the freeing of slots.
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Networking/Socket.h"
#include "runner/Platform/Mutex.h"
#include "runner/Support/Timing.h"

SocketTableEntry g_SocketTable[kSocketSlots];
int32_t g_NetworkConnectTimeout = 50000;
bool g_network_async_connect = false;

namespace {
Mutex g_SocketMutex;
}

void Socket_Lock() {
    if (!g_SocketMutex.IsInitialised()) g_SocketMutex.Init("SocketMutex");
    g_SocketMutex.Lock();
}
void Socket_Unlock() { g_SocketMutex.Unlock(); }

bool Socket_IsWindows8OrNewer() { return true; }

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

void Socket_PollServers() {
    SocketLockHold hold;
    for (int32_t i = 0; i < kSocketSlots; ++i)
        if (g_SocketTable[i].inUse != 0 && g_SocketTable[i].server != nullptr) g_SocketTable[i].server->Poll();
}

int32_t ConnectWrap(qxSocket* s, const char* text, int32_t port, bool framed) {
    if (s->m_kind == 6 || s->m_kind == 7) {
        // The WebSocket client is not part of this build.
        g_DebugConsole->Output("Unable to parse WebSocket URL '%s'\n", text != nullptr ? text : "");
        return -1;
    }
    s->m_handshakeWanted = s->m_handshakeAllowed = framed ? 1 : 0;
    s->m_connectStart = Timing_GetMicroseconds();
    const int32_t r = s->Connect(text, port);
    if (r != 0) {
        g_DebugConsole->Output("Socket ConnectWrap failed error:%d\n", r);
        return r < 0 ? r : -1;
    }
    if (g_network_async_connect) {
        g_DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                               framed ? 1 : 0, s->m_id);
        return 0;
    }
    if (s->m_handshakeWanted != 0) {
        s->m_handshakeStep = 0;
        for (;;) {
            const int32_t h = ProcessVNSHandshake(s);
            if (h == 2) break;
            if (h == 0) {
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

void qxSocket::Update() {
    const int64_t now = Timing_GetMicroseconds();
    const int64_t elapsedMs = (now - m_connectStart) / 1000;
    if (m_connecting != 0) {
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

int32_t FreeSocket(int32_t id) {
    SocketLockHold hold;
    if (id >= kSocketSlots) {
        g_DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", id);
        return -1;
    }
    if (id < 0 || g_SocketTable[id].inUse == 0) return -1;
    SocketTableEntry& e = g_SocketTable[id];
    e.inUse = 0;
    if (e.server != nullptr) {
        qxServer* server = e.server;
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
        if (s->m_server != nullptr) s->m_server->RemoveClient(s);
        s->Close();
        s->m_serverState = 3;
        delete s;
    }
    e = SocketTableEntry{};
    return id;
}

int32_t FreeSocket(qxSocket* record) {
    SocketLockHold hold;
    for (int32_t i = 0; i < kSocketSlots; ++i)
        if (g_SocketTable[i].inUse != 0 && g_SocketTable[i].socket == record) return FreeSocket(i);
    return -1;
}

void Socket_FreeAll() {
    for (int32_t i = 0; i < kSocketSlots; ++i) FreeSocket(i);
}
