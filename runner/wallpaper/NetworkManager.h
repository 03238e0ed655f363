// The live-wallpaper link: one TCP connection to the companion process on the
// loopback host. Each message either way is a 32-bit little-endian byte count
// followed by that many bytes of JSON text. A ping goes out every 10 seconds;
// a failed ping drops the socket and the next tick connects again.
//
// Main thread only. The socket is the networking layer's engine socket,
// non-blocking after its connect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class qxSocket;

// The companion's port; tests point it at a listener of their own.
extern int32_t g_WallpaperLinkPort;
constexpr int32_t kWallpaperLinkDefaultPort = 38183;
// A message longer than this closes the link (the companion is local and
// sends small texts; a bad count must not make the runner buffer gigabytes).
constexpr uint32_t kWallpaperLinkMaxMessage = 1u << 20;

class NetworkManager {
public:
    NetworkManager();
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    void Connect();
    void Process();
    // The socket layer's send result, or -1 without a socket.
    int32_t Send(const char* text, int32_t count);
    void HandleMessage(const char* text);
    // Appends bytes to the pending stream and handles every whole message in
    // it; the bytes of a message not yet complete wait for the next call.
    // False when a count above the limit was met (the caller drops the link).
    bool Consume(const uint8_t* bytes, size_t count);
    void DropSocket();
    // The companion closed its end (an orderly close read as 0 bytes).
    bool PeerClosed();

    qxSocket* m_socket = nullptr;
    int32_t m_blockSize = 65536;
    int64_t m_lastPing = 0;
    std::string m_host = "localhost";
    int32_t m_port = kWallpaperLinkDefaultPort;
    int64_t m_pingInterval = 10000000;
    std::vector<uint8_t> m_pending;
};

// The "Wallpaper Network" start-up step: makes and connects the link when
// none exists.
void NetworkManager_Create();
NetworkManager* NetworkManager_Get();
// Destroys the link (game end and tests).
void NetworkManager_Destroy();
// The frame's last update step: the link's Process in the live-wallpaper
// mode.
void NetworkManager_FrameUpdate();
// Makes NetworkManager_FrameUpdate the frame's wallpaper-link stage.
void NetworkManager_InstallFrameStage();
