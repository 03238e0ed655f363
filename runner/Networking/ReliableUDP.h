// Reliable delivery over a UDP socket: a checksummed packet with a type and
// a sequence number in front of the script's bytes; receivers acknowledge
// what they got (about once a second per peer, at once when 254 numbers
// wait) and drop duplicates; senders resend what waited three seconds for
// its acknowledgement, ten times at most, then give the packet up (a
// networking event of type 5 tells the script). One peer list (1024 peers at
// most), one pending list and one sequence counter serve every socket; a
// freed socket's peers and packets go with it.
//
// Packet: u32 CRC-32 of bytes 4.. (CRC32_Calc), u8 type (0 unsequenced,
// 1 reliable, 2 acknowledgement), three zero bytes, u32 sequence (types 1
// and 2), then the payload or the acknowledged numbers (u32 each). A type 0
// packet carries its payload from offset 8.
//
// Main thread only, under the "SocketMutex".
#pragma once

#include <cstdint>

class qxSocket;

constexpr int32_t kRelyHeaderBytes = 12;

// A framed send on a reliable socket: the packet goes out raw and waits for
// its acknowledgement. The bytes sent minus 12; -4 when 12 or fewer went;
// a failed send's value unchanged.
int32_t Rely_Send(qxSocket* socket, const char* host, int32_t port, const uint8_t* data, int32_t size);
// The payload to deliver of a datagram a reliable socket received, or null;
// *payloadLength its length.
const uint8_t* Rely_Unpack(int32_t socketId, const uint8_t* bytes, int32_t count, const char* address, int32_t port,
                           int32_t* payloadLength);
// False for a sequence number the peer already sent.
bool Rely_RecordReceived(int32_t socketId, const char* address, int32_t port, uint32_t sequence);
// The acknowledgement and resend timers (Network_Poll, after the reads).
void Rely_Poll();
// Drops the peers and pending packets of a socket that is being freed, so
// that a later socket with its id starts clean.
void Rely_ForgetSocket(int32_t socketId);
// Peers, pending packets and the counter back to the start (tests).
void Rely_Reset();
// What waits for an acknowledgement, and the next sequence number (tests).
int32_t Rely_PendingCount();
uint32_t Rely_NextSequence();
int32_t Rely_PeerCount();
