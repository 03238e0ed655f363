// The framed protocol: 12-byte headers in front of every message, debugger
// packets sharing the stream, the cutting of received bytes into messages,
// the writers and the client side of the handshake.
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/Networking/Socket.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/Timing.h"

namespace {

// Assembles the word low byte first, so the result depends neither on the host's byte order nor on
// p being aligned: the bytes 0c 00 00 00 give 12. Each byte is widened before its shift, so the
// top one never reaches a sign bit.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Writes the magic, the header's own size and the payload length without the header. UnpackVNS
// checks the 12 and adds it to the length again, so a 100-byte payload travels as 112 bytes.
void WriteHeader(uint8_t* p, int32_t length) {
    PutWord(p, kFramedMagic);
    PutWord(p + 4, 12);
    PutWord(p + 8, uint32_t(length));
}

}  // namespace

// Keeps an unfinished tail at the front of m_partial for the next UnpackVNS call. The tail may
// already lie inside m_partial, because UnpackVNS works there after joining old and new bytes.
// That case moves the bytes in place, with memmove as the ranges can overlap, and must not resize
// first, which could free the memory bytes points to.
void qxSocket::StorePartial(const uint8_t* bytes, int32_t count) {
    const uint8_t* base = m_partial.data();
    if (!m_partial.empty() && bytes >= base && bytes <= base + m_partial.size()) {
        if (bytes != base) std::memmove(m_partial.data(), bytes, size_t(count));
    } else {
        if (m_partial.size() < size_t(count)) m_partial.resize(size_t(count));
        if (count > 0) std::memcpy(m_partial.data(), bytes, size_t(count));
    }
    // The vector is not shrunk here, so this length, not its size, says how many bytes are held.
    m_partialLength = count;
}

// Cuts at most one message per call, so callers repeat it until it returns false. The message is
// not copied: it points into the caller's bytes or into m_partial and must be used before the next
// call. After a join, cursor and end are moved into m_partial, so the caller has to pass the same
// two variables back.
bool UnpackVNS(qxSocket* s, uint8_t** cursor, uint8_t** end, uint8_t** message, int32_t* length) {
    // The rest of an oversized message is dropped as it arrives, before anything is read as a
    // header.
    if (s->m_skip > 0) {
        const int64_t n = std::min<int64_t>(s->m_skip, *end - *cursor);
        *cursor += n;
        s->m_skip -= n;
    }
    uint8_t* data = *cursor;
    int64_t available = *end - *cursor;
    // The held tail goes first and the new bytes follow: 5 held and 20 received are parsed as 25.
    // Clearing the length keeps the next call of the same loop from joining them a second time.
    if (s->m_partialLength > 0) {
        const size_t old = size_t(s->m_partialLength);
        if (s->m_partial.size() < old + size_t(available)) s->m_partial.resize(old + size_t(available));
        if (available > 0) std::memcpy(s->m_partial.data() + old, data, size_t(available));
        data = s->m_partial.data();
        available += int64_t(old);
        s->m_partialLength = 0;
        *cursor = data;
        *end = data + available;
    }
    if (s->m_server != nullptr && s->m_serverState == 4) {
        // The upgrade request is kept until its blank line (at most 8 KiB).
        bool whole = false;
        for (int64_t i = 0; i + 3 < available; ++i)
            if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) whole = true;
        // Past 8192 bytes the request is handed out even without its blank line, which bounds what
        // is held.
        if (!whole && available <= 8192) {
            if (available > 0) s->StorePartial(data, int32_t(available));
            *cursor = *end;
            return false;
        }
        *message = data;
        *length = int32_t(available);
        *cursor = *end = data + available;
        return true;
    }
    if (s->m_server != nullptr && s->m_serverState == 1) {
        // Exactly 16 bytes are cut, the size of the reply ProcessVNSHandshake sends. Whatever
        // follows stays between cursor and end, and the next call reads it under the state the
        // server has by then.
        if (available >= 16) {
            *message = data;
            *length = 16;
            *cursor = data + 16;
            *end = data + available;
            return true;
        }
        if (available > 0) s->StorePartial(data, int32_t(available));
        *cursor = *end;
        return false;
    }
    const bool datagram = Socket_IsDatagramKind(s->m_kind);
    // Without framing there are no boundaries to find, so a message is simply whatever has
    // arrived.
    if (s->m_raw != 0 && Socket_IsStreamKind(s->m_kind)) {
        if (available <= 0) return false;
        *message = data;
        *length = int32_t(available);
        *cursor = *end = data + available;
        return true;
    }
    // The loop goes round again only after stepping over an oversized packet that is present in
    // full.
    while (available >= 12) {
        const uint32_t magic = Word(data);
        const uint32_t second = Word(data + 4);
        const int32_t len = int32_t(Word(data + 8));
        int64_t whole;      // bytes of the packet, header included
        int64_t headerSize;  // bytes before the message handed out
        bool ok;
        if (magic == kFramedMagic) {
            // A length with its top bit set turns negative in the cast and is refused here. The
            // sum below is made in 64 bits, so the largest length cannot overflow it.
            ok = second == 12 && len >= 0;
            whole = 12 + int64_t(len);
            headerSize = 12;
        } else if (magic == kDebugMagic) {
            // A total length below the header's own 12 bytes is malformed.
            ok = second == kDebugWord && len >= 12;
            whole = len;
            // A debugger packet's length already counts its header, and the packet is handed out
            // with that header still in front.
            headerSize = 0;
        } else {
            ok = false;
            whole = headerSize = 0;
        }
        if (!ok) {
            // A datagram that does not start with a valid header is still delivered, whole, after
            // the loop. A stream has no mark from which to find the next header, so everything
            // received so far is dropped.
            if (datagram) break;
            g_DebugConsole->Output(
                "WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network APIs?\n", s->m_id);
            *cursor = *end;
            return false;
        }
        if (len > s->m_maxMessage) {
            g_DebugConsole->Output(
                "WARNING: Discarding %d byte message on socket %d - use network_set_config() to increase message size "
                "limit\n",
                len, s->m_id);
            if (whole > available) {
                // With 4096 bytes here of a packet of 100012, the remaining 95916 are left for
                // later calls to skip.
                s->m_skip = whole - available;
                *cursor = *end;
                return false;
            }
            data += whole;
            available -= whole;
            *cursor = data;
            continue;
        }
        // An incomplete packet leaves the loop with its header unread as far as the state goes;
        // once more bytes come, it is parsed again from its start.
        if (whole > available) break;
        *message = data + headerSize;
        *length = int32_t(whole - headerSize);
        *cursor = data + whole;
        *end = data + available;
        return true;
    }
    // Reached by datagrams that are shorter than a header, have no valid one, or hold less than it
    // announces. Their bytes go out unchanged, header included.
    if (datagram) {
        if (available <= 0) return false;
        *message = data;
        *length = int32_t(available);
        *cursor = *end = data + available;
        return true;
    }
    if (available > 0) s->StorePartial(data, int32_t(available));
    *cursor = *end;
    return false;
}

// Prints rows of 16 bytes, each with its offset, the hex values and then the letters and digits,
// with a dot for other bytes. A count of 40 gives rows of 16, 16 and 8.
void Socket_HexDump(const uint8_t* bytes, int32_t count) {
    for (int32_t off = 0; off < count; off += 16) {
        const int32_t n = std::min(16, count - off);
        g_DebugConsole->Output("%08x :: ", unsigned(off));
        for (int32_t i = 0; i < n; ++i) g_DebugConsole->Output(" %02x", bytes[off + i]);
        g_DebugConsole->Output("\t");
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t c = bytes[off + i];
            g_DebugConsole->Output(" %c", std::isalnum(c) != 0 ? char(c) : '.');
        }
        g_DebugConsole->Output("\n");
    }
}

// Header and payload are joined in m_send so that they leave in one Send. The result is that of
// the framed bytes, so it counts against length + 12 and not length.
int32_t qxSocket::WritePacket(const void* data, int32_t length) {
    if (g_NetworkDebug) {
        g_DebugConsole->Output("WRI : ");
        Socket_HexDump(static_cast<const uint8_t*>(data), length);
    }
    if (m_send.size() < size_t(length) + 12) m_send.resize(size_t(length) + 12);
    WriteHeader(m_send.data(), length);
    if (length > 0) std::memcpy(m_send.data() + 12, data, size_t(length));
    return Send(m_send.data(), length + 12);
}

// Success returns the bytes meant for the wire, 112 for a framed payload of 100, while a negative
// SendTo result is passed on. Unframed data is sent straight from the caller's memory.
int32_t qxSocket::WriteUDP(const char* host, int32_t port, const void* data, int32_t length, bool framed) {
    const void* bytes = data;
    int32_t count = length;
    if (framed) {
        if (m_send.size() < size_t(length) + 12) m_send.resize(size_t(length) + 12);
        WriteHeader(m_send.data(), length);
        if (length > 0) std::memcpy(m_send.data() + 12, data, size_t(length));
        bytes = m_send.data();
        count = length + 12;
    }
    const int32_t r = SendTo(host, port, bytes, count);
    return r < 0 ? r : count;
}

// A client hands the message to m_wsClient, while a socket with a server encodes the frame itself.
// Both return the payload length without header or frame bytes, or -1.
int32_t qxSocket::WriteWebSocket(const void* data, int32_t length, bool framed, bool text) {
    if (m_server == nullptr && m_wsClient != nullptr) {
        std::vector<uint8_t> message;
        const auto* p = static_cast<const uint8_t*>(data);
        if (framed) {
            message.resize(size_t(length) + 12);
            WriteHeader(message.data(), length);
            if (length > 0) std::memcpy(message.data() + 12, data, size_t(length));
        } else {
            message.assign(p, p + length);
        }
        return m_wsClient->Send(message.data(), int32_t(message.size()), text) ? length : -1;
    }
    if (m_server == nullptr) return -1;
    std::vector<uint8_t> copy;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t count = length;
    if (framed) {
        copy.resize(size_t(length) + 12);
        WriteHeader(copy.data(), length);
        if (length > 0) std::memcpy(copy.data() + 12, data, size_t(length));
        bytes = copy.data();
        count = length + 12;
    }
    // capacity goes in as the room in m_send and comes back as the frame's size. If the first
    // attempt does not fit, it holds the room needed, so one resize and a second attempt are
    // enough.
    int32_t capacity = int32_t(m_send.size());
    if (!EncodeWebSocketFrame(m_send.data(), &capacity, bytes, count, false, text)) {
        m_send.resize(size_t(capacity));
        EncodeWebSocketFrame(m_send.data(), &capacity, bytes, count, false, text);
    }
    return Send(m_send.data(), capacity) == capacity ? length : -1;
}

// A null data pointer means the message lies at the start of m_receive. The event carries the
// index of a buffer with its own copy, so the receive memory can be reused on return.
void qxSocket::OnData(int32_t length, const uint8_t* data, const int32_t* messageType) {
    if (data == nullptr) data = m_receive.data();
    if (g_NetworkDebug) {
        g_DebugConsole->Output("RCV : ");
        Socket_HexDump(data, length);
    }
    // The message is copied once, into the block that also holds the buffer.
    const int32_t index = Buffer_CreateFixedCopy(data, length);
    // Without a buffer there is nothing to report, so the message is dropped and no event is
    // posted.
    if (index < 0) return;
    Network_PostDataEvent(m_id, index, length, messageType);
}

// Returns 2 when all count bytes were read, 1 when they have not arrived yet and 0 on failure.
// Nothing is handed over in part, so a caller can repeat the same read on a later poll.
int32_t qxSocket::ReadExact(uint8_t* buffer, int32_t count) {
    if (m_kind == 6 || m_kind == 7) {
        // A client reads from the messages it has received.
        if (m_wsClient == nullptr) return 0;
        const uint8_t* bytes = nullptr;
        int32_t n = 0;
        bool text = false;
        while (int32_t(m_wsInbox.size()) < count && m_wsClient->Receive(&bytes, &n, &text))
            m_wsInbox.insert(m_wsInbox.end(), bytes, bytes + n);
        // The close is looked at only once the inbox proves too short, so bytes received before it
        // still count.
        if (int32_t(m_wsInbox.size()) < count) return m_wsClient->GetStatus() == 2 || m_wsClient->IsClosedByPeer() ? 0 : 1;
        std::memcpy(buffer, m_wsInbox.data(), size_t(count));
        // Bytes past count stay for later: a 30-byte message read for 18 leaves 12, which
        // ReceiveStream takes before newer messages.
        m_wsInbox.erase(m_wsInbox.begin(), m_wsInbox.begin() + count);
        return 2;
    }
    if (BytesAvailable() < count) {
        // A peer that has closed can never complete the read.
        pollfd p{int(m_handle), POLLRDHUP, 0};
        // The zero timeout makes this a check that returns at once instead of waiting.
        if (m_handle != kInvalidSocket && poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return 0;
        return 1;
    }
    return Recv(buffer, count, 0) == count ? 2 : 0;
}

// Advances the client's handshake without waiting and is called again while it returns 1; 2 means
// done and 0 failed. m_handshakeStep goes from 0 to 1 to 3, and the last part below serves step 3.
int32_t ProcessVNSHandshake(qxSocket* s) {
    const int64_t now = Timing_GetMicroseconds();
    if (s->m_handshakeStep == 0) {
        s->m_handshakeStart = now;
        // A socket not allowed a handshake reports 2 at once, with nothing exchanged.
        if (s->m_handshakeAllowed == 0) {
            g_DebugConsole->Output("ProcessVNSHandshake shouldn't happen %d\n", s->m_id);
            return 2;
        }
        g_DebugConsole->Output("Starting VNS handshake for socket(%d) at t=%lld\n", s->m_id, (long long)now);
        s->m_handshakeStep = 1;
        return 1;
    }
    if (s->m_handshakeStep == 1) {
        uint8_t greeting[18];
        const int32_t r = s->ReadExact(greeting, 18);
        if (r == 0 || (r == 2 && std::memcmp(greeting, kGreeting, 18) != 0)) {
            g_DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->m_id);
            return 0;
        }
        if (r == 2) {
            uint8_t reply[16] = {};
            PutWord(reply, kClientSig1);
            PutWord(reply + 4, kClientSig2);
            PutWord(reply + 8, 16);
            s->Send(reply, 16);
            g_DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", s->m_id);
            // The clock starts again, so the server's answer gets the full timeout however long
            // the greeting took.
            s->m_handshakeStart = Timing_GetMicroseconds();
            s->m_handshakeStep = 3;
        }
        // The time is read afresh because now is older than a start just reset above. The
        // difference is cut to whole milliseconds, so a limit of 4000 is passed at 4001.
        const int64_t t = Timing_GetMicroseconds();
        if ((t - s->m_handshakeStart) / 1000 > g_NetworkConnectTimeout) {
            g_DebugConsole->Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", s->m_id,
                                   (long long)s->m_handshakeStart, (long long)t);
            return 0;
        }
        return 1;
    }
    // The answer is two signature words and its own size, 12, in the same byte order as the
    // headers.
    uint8_t answer[12];
    const int32_t r = s->ReadExact(answer, 12);
    if (r == 2) {
        if (Word(answer) == kServerSig1 && Word(answer + 4) == kServerSig2 && Word(answer + 8) == 12) {
            g_DebugConsole->Output("ProcessVNSHandshakeData2 returning true %d\n", s->m_id);
            g_DebugConsole->Output("Socket(%d): Handshake completed.\n", s->m_id);
            return 2;
        }
        g_DebugConsole->Output("ProcessVNSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(Word(answer)),
                               int32_t(Word(answer + 4)), int32_t(Word(answer + 8)));
        g_DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", s->m_id);
        return 0;
    }
    // The timeout is tested only while the answer is incomplete, so one that is already here is
    // accepted even if late.
    if (r == 1) {
        if ((now - s->m_handshakeStart) / 1000 > g_NetworkConnectTimeout) {
            g_DebugConsole->Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", s->m_id,
                                   (long long)s->m_handshakeStart, (long long)now);
            return 0;
        }
        return 1;
    }
    g_DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", s->m_id);
    return 0;
}
