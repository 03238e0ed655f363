// The remote debugger link: a development-tools server in debugger-link mode
// that an external debugger attaches to. It pauses and resumes the game,
// steps bytecode, sets breakpoints, reads and changes values and collects the
// event messages, the text log, frame-rate samples and memory figures.
//
// Turned on by "-debugger PORT" (loopback only unless "-debugger-any"),
// "-debuggerwait" (start-up waits for the debugger's breakpoint list) and
// "-debuggerping HOST:PORT" (a framed "VNS:Ping" datagram every 500 ms until
// a debugger connects). Without "-debugger" nothing here does anything but
// keep the event messages, the text log and the memory figures.
//
// Main thread, or the debugger thread while a modal dialog blocks the main
// thread (only its stop flag is locked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/Debug/DebuggerHooks.h"

class qxServer;
class CThread;
class DbgSocket;

// What the command line asks for.
struct DebuggerOptions {
    int32_t port = -1;  // -1: no debugger
    bool anyInterface = false;
    bool wait = false;
    std::string pingHost;
    int32_t pingPort = -1;
};
extern DebuggerOptions g_DebuggerOptions;

// Reads one of the debugger's command-line switches at token t (the next
// token through next()); false when t is none of them.
bool Debugger_CommandLineSwitch(const char* t, const char* (*next)(void*), void* context);

struct DebugLink {
    qxServer* server = nullptr;
    bool connected = false;
    bool paused = false;
    bool quitRequested = false;
    bool waitingForDebugger = false;
    bool pinging = false;
    int32_t pingSocket = -1;
    std::string pingAddress;
    int32_t pingPort = 0;
    int64_t lastPingUs = 0;
    int32_t instanceUnderMouse = -1;
    uint8_t lastMouseDown = 0;
    float* samples = nullptr;  // 128 entries, made on first use
    int32_t sampleCount = 0;
    bool hasPendingError = false;
    std::string pendingError;
    uint64_t peakMemory = 0;
    CThread* thread = nullptr;
    int32_t packetDepth = 0;  // inside ProcessDebugPacket
};
extern DebugLink g_DebugLink;

constexpr int32_t kDebugFrameSamples = 128;
constexpr int64_t kDebugPingPeriodUs = 500000;

// Opens the server when "-debugger" was given (start-up step "Debug Init
// Remote Interface"); false when it was asked for and could not be opened.
bool Debug_InitRemoteInterface();
// Closes the server and resets the link (shut-down, tests).
void Debug_ShutdownRemoteInterface();
// Opens a debugger server on port (0: any free port) bound to loopback or to
// every interface; the port it listens on, or -1.
int32_t Debug_OpenServer(int32_t port, bool anyInterface);
// The port the server listens on (-1 without a server).
int32_t Debug_ServerPort();

// The per-frame service.
void Debug_Tick();
bool Debug_IsConnected();
bool Debug_IsPaused();
// Stops the game in the debugger until it resumes; true when it ended for
// a step request.
bool Debug_BreakLoop();
void Debug_PickInstanceUnderMouse();
void Debug_OnRoomSwitch();
void Debug_GetMemoryUse(uint64_t* used, uint64_t* pooled, uint64_t* peak);

// Commands of the link.
void Debug_Pause();
void Debug_SetPaused(bool on);
void Debug_Step(int32_t kind);
void Debug_Restart();
void Debug_Quit();
void Debug_SetConnected(bool on);
void DebuggerDestroyIPSocket();
// Set while the debugger restarts the game (game end does nothing then,
// g_DebuggerRestarting); cleared at the first room switch after it, or here
// when asked.
bool Debug_RestartSwitch(bool clear);
// Clears paused at the main loop's start and sets it again when the
// start-up wait is still on ("...Waiting for debugger to connect...").
void Debug_ResetPause();
// The start-up wait inside the game's preparation.
void Debug_StartupWait();

// The runtime error reporter's path with a debugger connected: no dialog,
// the message kept for the next update, the game stopped. Only on the main
// thread (false elsewhere: the report takes its usual course).
bool Debug_ReportError(const char* message);

// Around a modal dialog while connected: a thread keeps serving packets.
void Debug_StartModalThread();
void Debug_StopModalThread();
// The two around one modal dialog, only while a debugger is connected:
// DebugModalScope (DebuggerHooks.h).

// --- packets (DebuggerPackets.cpp) -------------------------------------------

constexpr uint32_t kDebugPacketMagic = 0xBE11C0DEu;
constexpr size_t kDebugReplyInitialBytes = 131072;

// A reply under construction: little-endian, packed, grows as needed.
class DebugReply {
public:
    DebugReply() { bytes.reserve(kDebugReplyInitialBytes); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    size_t Tell() const { return bytes.size(); }
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes;
};

// u32 length + 1, the text and its zero; "<null>" for none.
void Debug_WriteString(DebugReply& reply, const char* text);
// Entry k of the debug-symbols file's instance-name table; null when the
// file holds none (or the entry is not a text inside it).
const char* Debug_InstanceName(uint32_t k);

// The server's entry for every debugger packet.
void ProcessDebugPacket(DbgSocket* socket, const uint8_t* bytes, int32_t length);

// Build and send the game-data packet (command 2) and the symbols packet
// (command 21); nothing is sent without a socket.
void Debug_SendGameData(DbgSocket* socket);
void Debug_SendQXDebug(DbgSocket* socket);
