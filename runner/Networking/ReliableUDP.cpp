#include "runner/Networking/ReliableUDP.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Networking/Socket.h"
#include "runner/Support/Timing.h"

namespace reliable_udp {

constexpr int32_t kRing = 255;
constexpr double kAckInterval = 1.0;
constexpr double kResendInterval = 3.0;
// A packet is sent at most this many times more; then it is given up.
constexpr int32_t kMaxResends = 10;
// Peers kept at most; a new one pushes out the one heard from least recently.
constexpr size_t kMaxPeers = 1024;
constexpr uint8_t kTypeUnsequenced = 0, kTypeReliable = 1, kTypeAck = 2;

struct RelyPeer {
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    uint32_t ring[kRing] = {};
    uint8_t head = 0, tail = 0;
    int64_t lastAck = 0;
};

struct RelyPending {
    uint32_t sequence = 0;
    std::vector<uint8_t> packet;
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    int64_t lastSend = 0;
    int32_t resends = 0;
};

std::list<RelyPeer> g_peers;
std::list<RelyPending> g_pending;
uint32_t g_nextSequence = 1;

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t GetU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A packet of the type and sequence around body, its checksum filled in.
std::vector<uint8_t> Build(uint8_t type, uint32_t sequence, const uint8_t* body, size_t size) {
    std::vector<uint8_t> p(kRelyHeaderBytes + size, 0);
    p[4] = type;
    PutU32(p.data() + 8, sequence);
    if (size > 0) std::memcpy(p.data() + kRelyHeaderBytes, body, size);
    PutU32(p.data(), CRC32_Calc(p.data() + 4, int32_t(p.size() - 4)));
    return p;
}

// The raw send through the socket of that id; -1 when the id names no
// datagram socket any more.
int32_t Rely_SendRaw(int32_t socketId, const std::string& address, int32_t port, const std::vector<uint8_t>& packet) {
    if (socketId < 0 || socketId >= kSocketSlots) return -1;
    const SocketTableEntry& e = g_SocketTable[socketId];
    if (e.inUse == 0 || e.socket == nullptr || !Socket_IsDatagramKind(e.socket->m_kind)) return -1;
    return e.socket->WriteUDP(address.c_str(), port, packet.data(), int32_t(packet.size()), false);
}

void Rely_QueueResend(int32_t socketId, const std::string& address, int32_t port, std::vector<uint8_t> packet,
                      uint32_t sequence) {
    RelyPending p;
    p.sequence = sequence;
    p.packet = std::move(packet);
    p.address = address;
    p.port = port;
    p.socketId = socketId;
    p.lastSend = Timing_GetMicroseconds();
    g_pending.push_back(std::move(p));
}

// The packet's acknowledgement came: it waits no more.
void Rely_Acknowledge(std::list<RelyPending>::iterator pending) { g_pending.erase(pending); }

int32_t Waiting(const RelyPeer& peer) {
    return peer.tail >= peer.head ? peer.tail - peer.head : peer.tail + kRing - peer.head;
}

// queue false: sent once, never resent (a peer being forgotten, so that a
// flood of new senders cannot fill the pending list).
void Rely_SendAcks(RelyPeer& peer, bool queue = true) {
    const int32_t count = Waiting(peer);
    if (count == 0) return;
    std::vector<uint8_t> numbers(size_t(count) * 4);
    for (int32_t k = 0, at = peer.head; k < count; ++k, at = (at + 1) % kRing)
        PutU32(numbers.data() + 4 * k, peer.ring[at]);
    const uint32_t sequence = g_nextSequence++;
    std::vector<uint8_t> packet = Build(kTypeAck, sequence, numbers.data(), numbers.size());
    Rely_SendRaw(peer.socketId, peer.address, peer.port, packet);
    if (queue) Rely_QueueResend(peer.socketId, peer.address, peer.port, std::move(packet), sequence);
    peer.head = peer.tail;
    peer.lastAck = Timing_GetMicroseconds();
}

// An unacknowledged packet after its last resend: logged, and for the
// script's own packets (not acknowledgements) a networking event of type 5
// with the socket, the destination and the payload's size.
void GiveUp(const RelyPending& p) {
    g_DebugConsole->Output("RELY: packet %u to %s:%d was not acknowledged after %d resends, giving up\n",
                           unsigned(p.sequence), p.address.c_str(), p.port, kMaxResends);
    if (p.packet.size() < size_t(kRelyHeaderBytes) || p.packet[4] != kTypeReliable) return;
    Network_PostUndeliveredEvent(p.socketId, p.address.c_str(), p.port, int32_t(p.packet.size()) - kRelyHeaderBytes);
}

double Seconds(int64_t microseconds) { return double(float(double(microseconds) / 1000000.0)); }

}  // namespace reliable_udp

int32_t Rely_Send(qxSocket* socket, const char* host, int32_t port, const uint8_t* data, int32_t size) {
    using namespace reliable_udp;
    if (socket == nullptr || size < 0) return -1;
    const uint32_t sequence = g_nextSequence++;
    std::vector<uint8_t> packet = Build(kTypeReliable, sequence, data, size_t(size));
    const std::string address = host != nullptr ? host : "";
    const int32_t sent = Rely_SendRaw(socket->m_id, address, port, packet);
    Rely_QueueResend(socket->m_id, address, port, std::move(packet), sequence);
    if (sent < 0) return sent;
    return sent > kRelyHeaderBytes ? sent - kRelyHeaderBytes : -4;
}

const uint8_t* Rely_Unpack(int32_t socketId, const uint8_t* bytes, int32_t count, const char* address, int32_t port,
                           int32_t* payloadLength) {
    using namespace reliable_udp;
    *payloadLength = 0;
    const char* from = address != nullptr ? address : "";
    // Too short for its header: no field of it can be read.
    if (bytes == nullptr || count < 8 || (count < kRelyHeaderBytes && (bytes[4] == kTypeReliable || bytes[4] == kTypeAck))) {
        g_DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", from, port);
        return nullptr;
    }
    if (CRC32_Calc(bytes + 4, count - 4) != GetU32(bytes)) {
        g_DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", from, port);
        return nullptr;
    }
    switch (bytes[4]) {
        case kTypeUnsequenced:
            *payloadLength = count - 8;
            return bytes + 8;
        case kTypeReliable:
            if (!Rely_RecordReceived(socketId, from, port, GetU32(bytes + 8))) return nullptr;
            *payloadLength = count - kRelyHeaderBytes;
            return bytes + kRelyHeaderBytes;
        case kTypeAck: {
            if (!Rely_RecordReceived(socketId, from, port, GetU32(bytes + 8))) return nullptr;
            // Trailing bytes that make no whole number are ignored.
            const int32_t numbers = (count - kRelyHeaderBytes) / 4;
            for (int32_t k = 0; k < numbers; ++k) {
                const uint32_t acked = GetU32(bytes + kRelyHeaderBytes + 4 * k);
                for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
                    if (it->sequence == acked) {
                        Rely_Acknowledge(it);
                        break;
                    }
                }
            }
            return nullptr;
        }
        default:
            g_DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", from, port);
            return nullptr;
    }
}

bool Rely_RecordReceived(int32_t socketId, const char* address, int32_t port, uint32_t sequence) {
    using namespace reliable_udp;
    RelyPeer* peer = nullptr;
    for (auto it = g_peers.begin(); it != g_peers.end(); ++it) {
        if (it->socketId == socketId && it->port == port && it->address == address) {
            // The list runs from the peer heard from least recently.
            g_peers.splice(g_peers.end(), g_peers, it);
            peer = &g_peers.back();
            break;
        }
    }
    if (peer != nullptr) {
        for (uint32_t entry : peer->ring) {
            if (entry == sequence) {
                g_DebugConsole->Output("Already received packet %d from %s:%d\n", int32_t(sequence), address, port);
                return false;
            }
        }
    } else {
        if (g_peers.size() >= kMaxPeers) {
            // What the oldest peer is owed is acknowledged once before it goes.
            Rely_SendAcks(g_peers.front(), false);
            g_peers.pop_front();
        }
        RelyPeer p;
        p.address = address;
        p.port = port;
        p.socketId = socketId;
        p.lastAck = Timing_GetMicroseconds();
        g_peers.push_back(std::move(p));
        peer = &g_peers.back();
    }
    peer->ring[peer->tail] = sequence;
    peer->tail = uint8_t((peer->tail + 1) % kRing);
    if (Waiting(*peer) == kRing - 1) Rely_SendAcks(*peer);
    return true;
}

void Rely_Poll() {
    using namespace reliable_udp;
    const int64_t now = Timing_GetMicroseconds();
    for (RelyPeer& peer : g_peers)
        if (Seconds(now - peer.lastAck) > kAckInterval) Rely_SendAcks(peer);
    // Every due packet is sent once; a resent packet goes to the tail, so
    // the walk stops at the first that is not yet due or was sent now.
    size_t left = g_pending.size();
    for (auto it = g_pending.begin(); it != g_pending.end() && left > 0; --left) {
        if (Seconds(now - it->lastSend) <= kResendInterval) break;
        RelyPending due = std::move(*it);
        it = g_pending.erase(it);
        if (due.resends >= kMaxResends) {
            GiveUp(due);
            continue;
        }
        ++due.resends;
        if (Rely_SendRaw(due.socketId, due.address, due.port, due.packet) >= 0) {
            due.lastSend = now;
            g_pending.push_back(std::move(due));
        }
    }
}

void Rely_ForgetSocket(int32_t socketId) {
    using namespace reliable_udp;
    g_peers.remove_if([&](const RelyPeer& p) { return p.socketId == socketId; });
    g_pending.remove_if([&](const RelyPending& p) { return p.socketId == socketId; });
}

int32_t Rely_PeerCount() { return int32_t(reliable_udp::g_peers.size()); }

void Rely_Reset() {
    reliable_udp::g_peers.clear();
    reliable_udp::g_pending.clear();
    reliable_udp::g_nextSequence = 1;
}

int32_t Rely_PendingCount() { return int32_t(reliable_udp::g_pending.size()); }
uint32_t Rely_NextSequence() { return reliable_udp::g_nextSequence; }
