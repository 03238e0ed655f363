/*
 * Keeps one TCP link to a companion process going and turns its byte stream into calls on the
 * wallpaper state. NetworkManager_Create makes the link, and the frame stage then runs Process,
 * which pings, reconnects and reads. Received bytes go to Consume, which cuts them into messages
 * for HandleMessage; that passes the known types to the Wallpaper_ functions, and their replies
 * come back through Send. m_socket is null while there is no link, and m_pending holds the start
 * of a message still arriving on the current socket.
 */
#include "runner/wallpaper/NetworkManager.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

#include "runner/CommandLine.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Function/JsonHooks.h"
#include "runner/Networking/Socket.h"
#include "runner/Run/FrameStages.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/wallpaper/Wallpaper_State.h"

int32_t g_WallpaperLinkPort = kWallpaperLinkDefaultPort;

namespace wallpaper_link {

NetworkManager* g_link = nullptr;

constexpr char kPing[] = "{\"type\": \"ping\"}";
// sizeof counts the terminating zero, so the text is 16 bytes, the count Process passes to Send as
// a literal. A changed text must change both.
static_assert(sizeof kPing - 1 == 16);

// Takes the lowest byte first whatever the host's byte order: 2C 01 00 00 gives 44 + 1 * 256 =
// 300. Four bytes must be readable at p, which Consume checks before the call.
uint32_t ReadCount(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace wallpaper_link

// The port is read once, here; a later change of g_WallpaperLinkPort does not move an existing
// link.
NetworkManager::NetworkManager() : m_port(g_WallpaperLinkPort) {}

NetworkManager::~NetworkManager() { DropSocket(); }

void NetworkManager::DropSocket() {
    if (m_socket != nullptr) {
        m_socket->Close();
        delete m_socket;
        m_socket = nullptr;
    }
    // A partial message belongs to the old stream. Kept, it would be joined to the first bytes of
    // the next connection and spoil the framing.
    m_pending.clear();
}

void NetworkManager::Connect() {
    if (m_socket != nullptr) return;
    SocketLockHold lock;
    m_socket = new qxSocket(eSocketType_tcp, int32_t(kWallpaperLinkMaxMessage));
    if (const int32_t code = qxSocket::StartUp(); code != 0) {
        g_DebugConsole->Output("Error initializing socket. Error code: %i!\n", int(code));
        DropSocket();
        return;
    }
    m_socket->SetReceiveBuffer(m_blockSize);
    m_socket->Create();
    g_DebugConsole->Output("Connecting to %s:%i...\n", m_host.c_str(), int(m_port));
    // The engine socket's connect is non-blocking: it returns at once with
    // the connection under way.
    if (m_socket->Connect(m_host.c_str(), m_port) != 0) {
        // errno is saved before the log call, which could overwrite it.
        const int err = errno;
        g_DebugConsole->Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", m_host.c_str(),
                               int(m_port), int(qxSocket::MapErrno(err)), err);
        DropSocket();
    }
}

int32_t NetworkManager::Send(const char* text, int32_t count) {
    if (m_socket == nullptr) return -1;
    // A negative count becomes 0, so the packet is then the four count bytes alone.
    if (count < 0) count = 0;
    std::vector<uint8_t> packet(size_t(count) + 4);
    const uint32_t n = uint32_t(count);
    packet[0] = uint8_t(n);
    packet[1] = uint8_t(n >> 8);
    packet[2] = uint8_t(n >> 16);
    packet[3] = uint8_t(n >> 24);
    if (count > 0) std::memcpy(packet.data() + 4, text, size_t(count));
    SocketLockHold lock;
    const int32_t result = m_socket->Send(packet.data(), int32_t(packet.size()));
    if (result < 0) g_DebugConsole->Output("Error sending packet. Error code: %i!\n", int(qxSocket::MapErrno(errno)));
    return result;
}

bool NetworkManager::PeerClosed() {
    // MSG_PEEK leaves the byte in the queue for Process to read. A negative result, such as
    // nothing to read yet, does not count as closed. m_socket must not be null.
    uint8_t byte = 0;
    SocketLockHold lock;
    return m_socket->Recv(&byte, 1, MSG_PEEK) == 0;
}

bool NetworkManager::Consume(const uint8_t* bytes, size_t count) {
    using wallpaper_link::ReadCount;
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    size_t at = 0;
    bool ok = true;
    // Handles the whole messages and moves at past them. With 10 bytes pending and a first count
    // of 5, at becomes 9, the one byte left is too short for a count, and the erase below keeps it
    // for the next call.
    while (m_pending.size() - at >= 4) {
        const uint32_t n = ReadCount(m_pending.data() + at);
        if (n > kWallpaperLinkMaxMessage) {
            ok = false;
            break;
        }
        // n is at most 1 MiB: n + 4 cannot overflow.
        if (m_pending.size() - at < size_t(n) + 4) break;
        const std::string text(reinterpret_cast<const char*>(m_pending.data() + at + 4), n);
        at += size_t(n) + 4;
        g_DebugConsole->Output("NetworkManager::Process, processing message of %i bytes: %s.\n", int(n), text.c_str());
        HandleMessage(text.c_str());
    }
    if (!ok) {
        // Without a usable count the next message cannot be found, so the rest is discarded.
        // Messages ahead of the bad count have already been handled.
        m_pending.clear();
        return false;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(at));
    return true;
}

void NetworkManager::Process() {
    const int64_t now = Timing_GetMicroseconds();
    if (now - m_lastPing >= m_pingInterval) {
        // Stamped before the attempt, so a failed connect or ping is tried again after a full
        // m_pingInterval and not on every frame.
        m_lastPing = now;
        // A companion that closed its end leaves nothing to read; find out
        // here so that this tick connects again.
        if (m_socket != nullptr && PeerClosed()) {
            g_DebugConsole->Output("NetworkManager::Process, connection closed by the companion.\n");
            DropSocket();
        }
        Connect();
        if (m_socket == nullptr) return;
        if (Send(wallpaper_link::kPing, 16) < 0) {
            DropSocket();
            return;
        }
    }
    if (m_socket == nullptr) return;
    {
        SocketLockHold lock;
        if (m_socket->BytesAvailable() < 1) return;
    }
    std::vector<uint8_t> block(static_cast<size_t>(m_blockSize));
    for (;;) {
        int32_t read;
        {
            // The lock covers the read alone: Consume can lead to Send, which takes the lock
            // itself.
            SocketLockHold lock;
            read = m_socket->Recv(block.data(), m_blockSize, 0);
        }
        g_DebugConsole->Output("NetworkManager::Process, read %i bytes.\n", int(read));
        // Covers both an empty queue and a closed peer; the socket stays, and the PeerClosed check
        // at the next ping tells them apart.
        if (read <= 0) break;
        if (!Consume(block.data(), size_t(read))) {
            // A count past the limit: the stream has lost its framing.
            g_DebugConsole->Output("NetworkManager::Process, message too long; closing the link.\n");
            DropSocket();
            return;
        }
        if (m_socket == nullptr) return;
    }
}

void NetworkManager::HandleMessage(const char* text) {
    RValue message{};
    if (!JsonHook_Parse(&message, text)) {
        Error_Raise("JSON parse error of packet.");
        return;
    }
    if (RValue_Kind(&message) != VALUE_OBJECT || message.pObj == nullptr) {
        RValue_FreeIfCounted(&message);
        Error_Raise("Unsupported structure of packet.");
        return;
    }
    QXObjectBase* object = message.pObj;
    GCRootScope keep(object);
    const RValue* typeValue = object->FindVariable("type");
    // A message without a string "type" is ignored without an error, as is an unknown type further
    // down.
    if (typeValue == nullptr || RValue_Kind(typeValue) != VALUE_STRING || RValue_StringText(typeValue) == nullptr) {
        return;
    }
    const std::string type = RValue_StringText(typeValue);
    const RValue* value = object->FindVariable("value");
    if (value != nullptr && RValue_IsUnset(value)) value = nullptr;
    if (type == "config_update") {
        if (value != nullptr) Wallpaper_UpdateConfig(value);
    } else if (type == "config_reset") {
        Wallpaper_ResetConfig();
    } else if (type == "connected") {
        // The companion's values are stored first, so the config sent back below already includes
        // them.
        if (value != nullptr) Wallpaper_UpdateConfig(value);
        Wallpaper_SendConfigDefinition();
        Wallpaper_SendConfig();
        Wallpaper_SendSubscriptions();
    } else if (type == "subscription_data") {
        if (value != nullptr) Wallpaper_UpdateSubscriptionData(value);
    }
}

void NetworkManager_Create() {
    if (wallpaper_link::g_link != nullptr) return;
    wallpaper_link::g_link = new NetworkManager();
    // A failed connect leaves the link in place without a socket, and Process tries again when a
    // ping is due.
    wallpaper_link::g_link->Connect();
}

NetworkManager* NetworkManager_Get() { return wallpaper_link::g_link; }

void NetworkManager_Destroy() {
    delete wallpaper_link::g_link;
    wallpaper_link::g_link = nullptr;
}

void NetworkManager_FrameUpdate() {
    if (g_WallpaperMode && wallpaper_link::g_link != nullptr) wallpaper_link::g_link->Process();
}

void NetworkManager_InstallFrameStage() { g_FrameStages.wallpaperLinkStep = NetworkManager_FrameUpdate; }
