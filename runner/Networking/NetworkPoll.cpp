// The per-frame network poll: connect progress, servers and client reads in
// slot order, all turned into networking events (Other event 68).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Code/RefString.h"
#include "runner/Code/RValue.h"
#include "runner/Networking/ReliableUDP.h"
#include "runner/Networking/Socket.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

namespace {
// An event map holds at most eight keys: a small table is made and filled
// much faster than the default one, which counts when a poll posts
// thousands of messages.
constexpr int32_t kEventMapBuckets = 8;

// The keys of data events, made once with their hashes: each event's map
// shares the strings and is filled without hashing or looking up a key.
enum DataKey { kKeyType, kKeyId, kKeySize, kKeyServer, kKeyBuffer, kKeyIp, kKeyPort, kKeyMessageType, kDataKeys };
struct KnownKey {
    RValue text;
    uint32_t hash;
};
const KnownKey* DataKeys() {
    static KnownKey keys[kDataKeys];
    static const bool made = [] {
        const char* names[kDataKeys] = {"type", "id", "size", "server", "buffer", "ip", "port", "message_type"};
        for (int i = 0; i < kDataKeys; ++i) {
            RValue_InitString(&keys[i].text, names[i]);
            keys[i].hash = DsKey_Hash(&keys[i].text);
        }
        return true;
    }();
    (void)made;
    return keys;
}

void AddReal(CDS_Map* map, const KnownKey& key, double value) {
    RValue v;
    RValue_FromReal(&v, value);
    map->AddNew(&key.text, key.hash, &v);
}

// The "ip" value of the last data event, shared by the next ones while the
// peer text stays the same (a burst of messages comes from one peer).
struct PeerText {
    RValue value;
    bool made = false;
};
// While the poll runs on this thread, the events it posts are made under
// one hold of the ds lock (taken for the whole poll) and linked to the event
// list together when it ends, under one hold of the list's lock: in the
// order they were posted, after the records other threads linked meanwhile
// (which keep their order), not one lock of each kind for every message.
struct PollEvents {
    HTTP_REQ_CONTEXT* first = nullptr;
    HTTP_REQ_CONTEXT* last = nullptr;
};
constinit thread_local PollEvents* t_pollEvents = nullptr;

class PollEventsHold {
public:
    PollEventsHold() {
        DsMutex_Lock();
        t_pollEvents = &m_events;
    }
    ~PollEventsHold() {
        t_pollEvents = nullptr;
        DsMutex_Unlock();
        Async_LinkChain(m_events.first, m_events.last);
    }
    PollEventsHold(const PollEventsHold&) = delete;
    PollEventsHold& operator=(const PollEventsHold&) = delete;

private:
    PollEvents m_events;
};

void PostEvent(int32_t map, int32_t buffer) {
    PollEvents* poll = t_pollEvents;
    if (poll == nullptr) {
        Async_QueueEventWithBuffer(map, buffer, kSubTypeNetworking);
        return;
    }
    HTTP_REQ_CONTEXT* r = Async_MakeQueuedEvent(map, buffer, kSubTypeNetworking);
    if (poll->last != nullptr) poll->last->next = r;
    else poll->first = r;
    poll->last = r;
}

// The socket and ds locks of a data event, unless the poll holds them.
class DataEventHold {
public:
    DataEventHold() : m_taken(t_pollEvents == nullptr) {
        if (!m_taken) return;
        Socket_Lock();
        DsMutex_Lock();
    }
    ~DataEventHold() {
        if (!m_taken) return;
        DsMutex_Unlock();
        Socket_Unlock();
    }
    DataEventHold(const DataEventHold&) = delete;
    DataEventHold& operator=(const DataEventHold&) = delete;

private:
    bool m_taken;
};

const RValue* PeerValue(const char* text) {
    static PeerText last;
    const char* held = last.made ? RefCountedString_Text(last.value.pRefString) : nullptr;
    if (held == nullptr || std::strcmp(held, text) != 0) {
        if (last.made) RValue_FreeIfCounted(&last.value);
        RValue_InitString(&last.value, text);
        last.made = true;
    }
    return &last.value;
}
}  // namespace

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, uint32_t port, uint32_t otherPort,
                              const char* address, bool connected) {
    DsMutexHold ds;
    const int32_t map = DsMap_Create(kEventMapBuckets);
    DsMap_AddReal(map, "type", connected ? 1 : 2);
    DsMap_AddReal(map, "id", serverId);
    DsMap_AddReal(map, "socket", socketId);
    DsMap_AddReal(map, "port", port);
    DsMap_AddReal(map, "other_port", otherPort);
    DsMap_AddString(map, "ip", address != nullptr ? address : "");
    PostEvent(map, -1);
}

void Network_PostDataEvent(int32_t socketId, int32_t bufferIndex, int32_t size, const int32_t* messageType) {
    DataEventHold hold;
    // Made and entered under the hold already taken.
    auto* m = new CDS_Map(kEventMapBuckets, kDataKeys);
    const int32_t map = DsRegistry_AllocSlot(&g_DsMaps, m);
    const KnownKey* keys = DataKeys();
    AddReal(m, keys[kKeyType], 3);
    AddReal(m, keys[kKeyId], socketId);
    AddReal(m, keys[kKeySize], size);
    const qxSocket* record = nullptr;
    if (socketId >= 0 && socketId < kSocketSlots && g_SocketTable[socketId].inUse != 0) {
        const SocketTableEntry& e = g_SocketTable[socketId];
        if (e.owner != nullptr && Socket_IsStreamKind(uint32_t(e.owner->m_kind)))
            AddReal(m, keys[kKeyServer], e.owner->m_id);
        record = e.server != nullptr ? e.server->m_socket : e.socket;
    }
    AddReal(m, keys[kKeyBuffer], bufferIndex);
    m->AddNew(&keys[kKeyIp].text, keys[kKeyIp].hash, PeerValue(record != nullptr ? record->m_peer : ""));
    AddReal(m, keys[kKeyPort], record != nullptr ? record->m_port : 0);
    if (messageType != nullptr) AddReal(m, keys[kKeyMessageType], *messageType);
    PostEvent(map, bufferIndex);
}

void Network_PostConnectResult(int32_t socketId, bool succeeded) {
    SocketLockHold hold;
    DsMutexHold ds;
    const qxSocket* s = socketId >= 0 && socketId < kSocketSlots ? g_SocketTable[socketId].socket : nullptr;
    const int32_t map = DsMap_Create(kEventMapBuckets);
    DsMap_AddReal(map, "type", 4);
    DsMap_AddReal(map, "socket", socketId);
    DsMap_AddReal(map, "id", socketId);
    DsMap_AddReal(map, "succeeded", succeeded ? 1 : 0);
    DsMap_AddString(map, "ip", s != nullptr ? s->m_peer : "");
    DsMap_AddReal(map, "port", s != nullptr ? s->m_port : 0);
    PostEvent(map, -1);
}

void Network_PostUndeliveredEvent(int32_t socketId, const char* address, int32_t port, int32_t size) {
    DsMutexHold ds;
    const int32_t map = DsMap_Create(kEventMapBuckets);
    DsMap_AddReal(map, "type", 5);
    DsMap_AddReal(map, "id", socketId);
    DsMap_AddString(map, "ip", address != nullptr ? address : "");
    DsMap_AddReal(map, "port", port);
    DsMap_AddReal(map, "size", size);
    PostEvent(map, -1);
}

void qxSocket::ReceiveUDP() {
    for (;;) {
        const int32_t waiting = BytesAvailable();
        if (waiting > int32_t(m_receive.size())) m_receive.resize(m_receive.size() + 32768);
        char* text = nullptr;
        int32_t port = 0;
        const int32_t n = RecvFrom(m_receive.data(), int32_t(m_receive.size()), 0, &text, &port);
        if (n < 1) return;
        std::snprintf(m_peer, sizeof m_peer, "%s", text != nullptr ? text : "");
        m_port = uint32_t(port);
        if (m_reliable != 0) {
            int32_t length = 0;
            const uint8_t* payload = Rely_Unpack(m_id, m_receive.data(), n, m_peer, port, &length);
            if (payload != nullptr) OnData(length, payload, nullptr);
            continue;
        }
        uint8_t* cursor = m_receive.data();
        uint8_t* end = cursor + n;
        uint8_t* message = nullptr;
        int32_t length = 0;
        if (!UnpackVNS(this, &cursor, &end, &message, &length)) {
            g_DebugConsole->Output("Got a UDP packet, but UnpackVNS() didn't like it, dropping!\n");
            continue;
        }
        OnData(length, message, nullptr);
    }
}

bool qxSocket::ReceiveStream(qxServer* server) {
    if ((m_kind == 6 || m_kind == 7) && m_server == nullptr) {
        if (m_wsClient == nullptr) return false;
        const uint8_t* bytes = nullptr;
        int32_t n = 0;
        bool text = false;
        bool any = false;
        // Bytes the handshake read past its answer come first.
        std::vector<uint8_t> pending;
        pending.swap(m_wsInbox);
        // Each message is cut where it lies: UnpackVNS only reads the bytes,
        // and the client keeps them until the next Receive.
        auto unpack = [&](const uint8_t* from, size_t size, bool isText) {
            const int32_t type = isText ? 2 : 1;
            uint8_t* c = const_cast<uint8_t*>(from);
            uint8_t* e = c + size;
            uint8_t* message = nullptr;
            int32_t length = 0;
            while (UnpackVNS(this, &c, &e, &message, &length)) OnData(length, message, &type);
        };
        if (!pending.empty()) unpack(pending.data(), pending.size(), false);
        while (m_wsClient != nullptr && m_wsClient->Receive(&bytes, &n, &text)) {
            any = true;
            unpack(bytes, size_t(n), text);
        }
        return any;
    }
    int32_t waiting = BytesAvailable();
    if (waiting < 1 || m_receive.empty()) return false;
    if (m_kind == 6 && m_server != nullptr) {
        // What waits now is read a batch at a time, each cut where it lies
        // before the next is read: the buffer stays small however much is
        // waiting. A frame longer than a batch is read to its end at once.
        int64_t left = waiting;
        bool any = false;
        while (left > 0 && m_serverState != 3 && m_wsEnding == 0) {
            int64_t want = kWebSocketReadBatch;
            const int64_t frame = m_wsCarry > 0 ? WebSocket_FrameBytes(m_receive.data(), m_wsCarry) : 0;
            if (frame > m_wsCarry + want) want = frame - m_wsCarry;
            want = std::min(want, left);
            if (m_receive.size() < size_t(m_wsCarry + want)) m_receive.resize(size_t(m_wsCarry + want));
            const int32_t n = Recv(m_receive.data() + m_wsCarry, int32_t(want), 0);
            if (n <= 0) break;
            any = true;
            left -= n;
            CutWebSocketRead(server, n);
        }
        if (m_receive.size() > kWebSocketKeepBytes && size_t(m_wsCarry) <= size_t(kWebSocketReadBatch)) {
            std::vector<uint8_t> small(m_receive.begin(), m_receive.begin() + m_wsCarry);
            small.resize(size_t(kWebSocketReadBatch));
            m_receive.swap(small);
        }
        // A connection that answered or sent a close frame has ended, as has
        // one that could not be read.
        return any && m_wsEnding == 0;
    }
    int32_t got = 0;
    while (got < waiting) {
        if (int32_t(m_receive.size()) < waiting) m_receive.resize(size_t(waiting) + 16384);
        const int32_t n = Recv(m_receive.data() + got, waiting - got, 0);
        if (n <= 0) break;
        got += n;
    }
    if (got <= 0) return false;
    uint8_t* cursor = m_receive.data();
    uint8_t* end = cursor + got;
    uint8_t* message = nullptr;
    int32_t length = 0;
    auto deliver = [&](uint8_t* m, int32_t len, const int32_t* type) {
        if (server != nullptr) server->OnData(this, m, len, type);
        else OnData(len, m, type);
    };
    while (m_serverState != 3 && UnpackVNS(this, &cursor, &end, &message, &length)) deliver(message, length, nullptr);
    return true;
}

void Network_Poll() {
    const bool changed = qxSocket::RefreshInterfaces();
    SocketLockHold hold;
    PollEventsHold events;
    for (int32_t i = 0; i < kSocketSlots; ++i) {
        SocketTableEntry& e = g_SocketTable[i];
        if (e.inUse == 0) continue;
        if (e.socket != nullptr && e.owner == nullptr) {
            if (changed && e.socket->m_multicast != 0) e.socket->SyncMulticast(Socket_LinkLocalInterfaces());
            e.socket->Update();
        }
        if (e.server != nullptr) {
            if (changed && e.server->m_socket != nullptr && e.server->m_socket->m_multicast != 0)
                e.server->m_socket->SyncMulticast(Socket_LinkLocalInterfaces());
            e.server->Poll();
            continue;
        }
        qxSocket* s = e.socket;
        if (s == nullptr || e.inUse == 0 || s->m_receive.empty() || s->m_server != nullptr || s->m_connecting != 0 ||
            s->m_wsOpening != 0 || s->m_handshakePending != 0)
            continue;
        if (Socket_IsStreamKind(s->m_kind)) s->ReceiveStream(nullptr);
        else if (Socket_IsDatagramKind(s->m_kind)) s->ReceiveUDP();
    }
    Rely_Poll();
}
