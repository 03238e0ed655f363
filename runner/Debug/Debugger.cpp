/*
 * Drives the game's end of the debugger link around one server held in g_DebugLink. Opening that
 * server installs the hook pointers, and shutting the link down clears them again. Packets are
 * handled wherever the server is polled: once per Debug_Tick, repeatedly in Debug_BreakLoop while
 * the game is stopped, or on a helper thread while a modal dialog blocks the main thread. Commands
 * mostly just set flags in g_DebugLink and g_DebugState, which the polling loops look at after the
 * poll returns. The helper thread must be joined before the server is deleted.
 */
#include "runner/Debug/Debugger.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Profiler.h"
#include "runner/Function/Function_Debug.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/Networking/Socket.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Thread.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/FrameTick.h"
#include "runner/Runner/GameImage.h"
#include "runner/Script/VM.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Win32/WindowState.h"

DebuggerOptions g_DebuggerOptions;
DebugLink g_DebugLink;

namespace {

void LinkLogHook(const char* text) { Debug_AddLogText(text); }

void BreakLoopHook() { Debug_BreakLoop(); }

void PollServer() {
    if (g_DebugLink.server != nullptr) g_DebugLink.server->Poll();
}

// Line -1 with null pointers means the step has no starting place. The step mode and depth are
// left alone.
void ClearStepReference() {
    g_DebugState.step.line = -1;
    g_DebugState.step.source = nullptr;
    g_DebugState.step.self = nullptr;
}

bool OpenPingSocket(const std::string& host, int32_t port) {
    qxSocket::StartUp();
    // Held until the function returns, so the slot is reserved and filled in as one step for
    // others that take the lock.
    SocketLockHold hold;
    const int32_t id = Socket_AllocSlot();
    if (id < 0) return false;
    auto* s = new qxSocket(eSocketType_udp, kMaxMessageSocket);
    g_SocketTable[id].socket = s;
    s->m_id = id;
    s->Create();
    g_DebugLink.pingSocket = id;
    g_DebugLink.pingAddress = host;
    g_DebugLink.pingPort = port;
    // The start time below is half of INT64_MIN, because subtracting INT64_MIN itself from the
    // current time would overflow.
    g_DebugLink.pinging = true;
    // The first ping goes out at the first tick.
    g_DebugLink.lastPingUs = INT64_MIN / 2;
    return true;
}

}  // namespace

// Returns true for a recognised switch even when its operand is bad, so the caller does not take
// it for an unknown one. A bad operand is reported and leaves the feature off.
bool Debugger_CommandLineSwitch(const char* t, const char* (*next)(void*), void* context) {
    DebuggerOptions& o = g_DebuggerOptions;
    if (std::strcmp(t, "-debugger") == 0) {
        const char* a = next(context);
        char* end = nullptr;
        const long port = std::strtol(a, &end, 10);
        // Rejects an empty number and trailing text: "6502x" and "65536" both give -1, while "0"
        // is accepted and lets the system choose a port.
        o.port = (end != a && *end == 0 && port >= 0 && port <= 65535) ? int32_t(port) : -1;
        if (o.port < 0) g_ReleaseConsole->Output("-debugger: bad port \"%s\"\n", a);
        return true;
    }
    if (std::strcmp(t, "-debugger-any") == 0) {
        o.anyInterface = true;
        return true;
    }
    if (std::strcmp(t, "-debuggerwait") == 0) {
        o.wait = true;
        return true;
    }
    if (std::strcmp(t, "-debuggerping") == 0) {
        const std::string a = next(context);
        // Splitting at the last colon lets the host contain colons itself: "::1:6502" gives host
        // "::1" and port 6502.
        const size_t colon = a.rfind(':');
        char* end = nullptr;
        const long port = colon == std::string::npos ? -1 : std::strtol(a.c_str() + colon + 1, &end, 10);
        // The missing-colon test must come first, because end is still null in that case and *end
        // would be read.
        if (colon == std::string::npos || colon == 0 || end == a.c_str() + colon + 1 || *end != 0 || port < 1 ||
            port > 65535) {
            g_ReleaseConsole->Output("-debuggerping: expected HOST:PORT, got \"%s\"\n", a.c_str());
            return true;
        }
        o.pingHost = a.substr(0, colon);
        o.pingPort = int32_t(port);
        return true;
    }
    return false;
}

// With a server already open, the arguments are ignored and the existing port is returned. The
// link state and hooks are set only after Open succeeds, so a failure leaves both untouched.
int32_t Debug_OpenServer(int32_t port, bool anyInterface) {
    if (g_DebugLink.server != nullptr) return Debug_ServerPort();  // one link at a time
    auto* server = new qxServer(false);
    server->m_bindLoopback = !anyInterface;
    if (server->Open(eSocketType_tcp, port, 1, true) != 0) {
        delete server;
        return -1;
    }
    if (anyInterface) g_ReleaseConsole->Output("Debugger server listening on all interfaces\n");
    g_DebugLink.server = server;
    g_DebugState.serverExists = true;
    g_DebugTick = Debug_Tick;
    g_DebugBreakLoop = BreakLoopHook;
    g_ProcessDebugPacket = ProcessDebugPacket;
    g_DebugSetConnected = Debug_SetConnected;
    g_DebugClearBreakpoints = Debug_ClearBreakpoints;
    g_DebuggerDestroyIPSocket = DebuggerDestroyIPSocket;
    // The event messages are kept unless the game file turns debugging off.
    g_DebuggerMessagesOn = g_General.notificationSwitch == 0;
    return Debug_ServerPort();
}

int32_t Debug_ServerPort() {
    qxServer* s = g_DebugLink.server;
    if (s == nullptr || s->m_socket == nullptr) return -1;
    // An IPv6 address structure is large enough for an IPv4 result too, and the port lies at the
    // same offset in both. Asking the socket gives the real port when 0 was requested.
    sockaddr_in6 a{};
    socklen_t n = sizeof a;
    if (getsockname(int(s->m_socket->m_handle), reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
    return ntohs(a.sin6_port);
}

bool Debug_InitRemoteInterface() {
    const DebuggerOptions& o = g_DebuggerOptions;
    if (o.port < 0) return true;
    if (Debug_OpenServer(o.port, o.anyInterface) < 0) {
        g_ReleaseConsole->Output("Debugger server could not be opened on port %d\n", o.port);
        return false;
    }
    g_DebugLink.waitingForDebugger = o.wait;
    // A failed ping socket does not fail start-up; the server can still be reached without it.
    if (o.pingPort > 0) OpenPingSocket(o.pingHost, o.pingPort);
    return true;
}

void Debug_ShutdownRemoteInterface() {
    // The helper thread goes first, since it polls the server that is deleted below.
    Debug_StopModalThread();
    DebuggerDestroyIPSocket();
    if (g_DebugLink.server != nullptr) {
        Debug_ClearBreakpoints();
        delete g_DebugLink.server;
    }
    // Must come before the link is reset, which would lose the pointer. The buffer comes from
    // calloc, hence free.
    std::free(g_DebugLink.samples);
    g_DebugLink = DebugLink{};
    g_DebugState.serverExists = false;
    g_DebugState.breakpointsSuspended = false;
    g_DebugState.breakpointsReceived = false;
    g_DebugState.pauseRequested = false;
    g_DebugState.step = DebugStepRequest{};
    g_DebugTick = nullptr;
    g_DebugBreakLoop = nullptr;
    g_ProcessDebugPacket = nullptr;
    g_DebugSetConnected = nullptr;
    g_DebugClearBreakpoints = nullptr;
    g_DebuggerDestroyIPSocket = nullptr;
    // The two shared hooks are cleared only when they still point here, so a hook installed by
    // someone else survives.
    if (g_ConsoleDebuggerHook == LinkLogHook) g_ConsoleDebuggerHook = nullptr;
    if (g_ErrorDebuggerHook == Debug_ReportError) g_ErrorDebuggerHook = nullptr;
    g_DebuggerRestarting = false;
}

bool Debug_IsConnected() { return g_DebugLink.connected; }
bool Debug_IsPaused() { return g_DebugLink.server != nullptr && g_DebugLink.paused; }

void Debug_Tick() {
    DebugLink& l = g_DebugLink;
    if (l.server == nullptr) return;
    const int64_t now = Timing_GetMicroseconds();
    g_DebugState.lastTickStartUs = now;
    // Breakpoints are restored before packets are handled and inserted again afterwards, unless a
    // restart has suspended them until the next room switch.
    Debug_RestoreBreakpoints();
    PollServer();
    // Handling a packet may have closed the link, so the pointer is tested again.
    if (l.server == nullptr) return;
    if (!g_DebugState.breakpointsSuspended) Debug_InsertBreakpoints();
    // A tick that finds the game unpaused ends the wait. Debug_StartupWait still holds on until
    // the breakpoint list has arrived.
    if (l.waitingForDebugger && !l.paused) l.waitingForDebugger = false;
    if (l.pinging && Timing_GetMicroseconds() - l.lastPingUs > kDebugPingPeriodUs) {
        SocketLockHold hold;
        // Stamped before the send, so a failed ping also waits the full period. After a ping at
        // 1,000,000 us the next goes out at the first tick past 1,500,000.
        l.lastPingUs = Timing_GetMicroseconds();
        g_ReleaseConsole->Output("PingIP %s Port:%d\n", l.pingAddress.c_str(), l.pingPort);
        if (l.pingSocket >= 0 && l.pingSocket < kSocketSlots && g_SocketTable[l.pingSocket].inUse != 0 &&
            g_SocketTable[l.pingSocket].socket != nullptr) {
            const int32_t sent =
                g_SocketTable[l.pingSocket].socket->WriteUDP(l.pingAddress.c_str(), l.pingPort, "VNS:Ping", 8, true);
            g_DebugConsole->Output("---sent= %d\n", sent);
        }
    }
    if (l.paused) {
        Debug_PickInstanceUnderMouse();
    } else {
        // If the allocation fails, the sample is skipped and the next tick tries again. Once 128
        // samples are held, later ones are dropped until the count is set back.
        if (l.samples == nullptr)
            l.samples = static_cast<float*>(std::calloc(kDebugFrameSamples, sizeof(float)));
        if (l.samples != nullptr && l.sampleCount < kDebugFrameSamples)
            l.samples[l.sampleCount++] = DebugOverlay_RealFrameRate();
    }
    // Debug_Quit only sets the flag. The server is deleted here, after Poll has returned and the
    // debugger has disconnected, so it is not destroyed inside its own call.
    if (!l.connected && l.quitRequested) {
        g_ReleaseConsole->Output("Killing debug server\n");
        l.quitRequested = false;
        delete l.server;
        l.server = nullptr;
        g_DebugState.serverExists = false;
    }
}

void Debug_PickInstanceUnderMouse() {
    DebugLink& l = g_DebugLink;
    const uint8_t down = IO_Button_Down(1, 0) ? 1 : 0;
    // Acts only when the button changes state, so holding it down does not pick again on later
    // calls.
    if (down == l.lastMouseDown) return;
    l.lastMouseDown = down;
    if (down == 0) return;
    l.instanceUnderMouse = -1;
    if (g_RunRoom == nullptr) return;
    float rx = 0, ry = 0;
    GR_Window_ToRoomCoords(float(IO_GetMouseX()), float(IO_GetMouseY()), &rx, &ry, true);
    // Truncates towards zero to whole room pixels: 12.7 becomes 12. The first hit in the room's
    // active list wins, and a click on nothing leaves -1.
    rx = float(int32_t(rx));
    ry = float(int32_t(ry));
    for (CInstance* in = g_RunRoom->active.first; in != nullptr; in = in->roomNext) {
        if ((in->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated)) != 0) continue;
        if (in->Collision_Point(rx, ry, true)) {
            l.instanceUnderMouse = in->id;
            return;
        }
    }
}

bool Debug_BreakLoop() {
    DebugLink& l = g_DebugLink;
    // Consumed here, so the same request does not stop the game a second time.
    g_DebugState.pauseRequested = false;
    l.paused = true;
    do {
        Debug_PickInstanceUnderMouse();
        g_DebugState.lastTickStartUs = Timing_GetMicroseconds();
        Win32_PumpMessages();
        PollServer();
        // Tested before the loop condition, because Debug_Step also clears paused; the other order
        // would report a step as a plain resume.
        if (g_DebugState.step.mode >= 0) return true;
    } while (l.paused && !g_QuitRequested && l.server != nullptr);
    return false;
}

// Only sets state and returns; the blocking is done by Debug_BreakLoop.
void Debug_Pause() {
    g_Profiler.SetPaused(true);
    g_DebugLink.paused = true;
    ClearStepReference();
}

void Debug_SetPaused(bool on) {
    g_Profiler.SetPaused(on);
    g_DebugLink.paused = on;
    ClearStepReference();
    if (!on && !GR_Window_GetFullscreen() && Window_Handle() != nullptr) win32::BringToFront(Window_Handle());
}

// Records where the game stands now, so that later positions can be compared with it. Clearing
// paused and setting the mode is what makes Debug_BreakLoop return true.
void Debug_Step(int32_t kind) {
    const char* source = nullptr;
    int32_t line = -1;
    CInstance* self = nullptr;
    if (VM_DebugPlace(&source, &line, &self)) {
        g_DebugState.step.line = line;
        g_DebugState.step.source = source;
        g_DebugState.step.self = self;
        g_DebugState.step.depth = VM_DebugDepth();
    } else {
        ClearStepReference();
        g_DebugState.step.depth = 0;
    }
    g_DebugLink.paused = false;
    g_DebugState.step.mode = kind;
}

void Debug_Restart() {
    // Set before anything else, so a tick during the restart does not insert the breakpoints
    // again. Debug_OnRoomSwitch lifts it.
    g_DebugState.breakpointsSuspended = true;
    Debug_RestoreBreakpoints();
    // Must be set before the restart command, so that code run by the restart already sees it.
    g_DebuggerRestarting = true;
    Command_RestartGame();
    if (g_DebugLink.paused) Debug_SetPaused(false);
}

void Debug_Quit() {
    g_DebugLink.quitRequested = true;
    g_ReleaseConsole->Output("Got Debugger quit command\n");
}

bool Debug_RestartSwitch(bool clear) {
    // Read before the clear, so the caller gets the old state.
    const bool on = g_DebuggerRestarting;
    if (clear) g_DebuggerRestarting = false;
    return on;
}

void Debug_OnRoomSwitch() {
    if (g_DebugLink.server == nullptr) return;
    // The restart the debugger asked for has reached its first room.
    g_DebuggerRestarting = false;
    if (!g_DebugState.breakpointsSuspended) return;
    g_DebugState.breakpointsSuspended = false;
    Debug_InsertBreakpoints();
}

void Debug_SetConnected(bool on) {
    g_DebugLink.connected = on;
    if (on) {
        g_ReleaseConsole->Output("Debugger connected\n");
        g_ConsoleDebuggerHook = LinkLogHook;
        g_ErrorDebuggerHook = Debug_ReportError;
        return;
    }
    g_ReleaseConsole->Output("Debugger disconnected\n");
    if (g_ConsoleDebuggerHook == LinkLogHook) g_ConsoleDebuggerHook = nullptr;
    if (g_ErrorDebuggerHook == Debug_ReportError) g_ErrorDebuggerHook = nullptr;
    // A lost debugger must not leave the game stopped: it resumes, frame waiting is turned on and
    // the profiler is turned off.
    Debug_SetPaused(false);
    g_FrameTiming.waitEnabled = true;
    g_Profiler.SetEnabled(false);
}

void DebuggerDestroyIPSocket() {
    DebugLink& l = g_DebugLink;
    if (l.pingSocket >= 0) {
        g_ReleaseConsole->Output("DebuggerDestroyIPSocket %d\n", l.pingSocket);
        FreeSocket(l.pingSocket);
        l.pingSocket = -1;
    }
    l.pinging = false;
}

void Debug_ResetPause() {
    g_DebugLink.paused = false;
    if (g_DebugLink.server != nullptr && g_DebugLink.waitingForDebugger) {
        g_ReleaseConsole->Output("...Waiting for debugger to connect...\n");
        // Pausing also keeps the wait alive, since Debug_Tick drops it on finding the game
        // unpaused.
        g_DebugLink.paused = true;
    }
}

void Debug_StartupWait() {
    if (g_DebugLink.server == nullptr || !g_DebugLink.waitingForDebugger) return;
    g_ReleaseConsole->Output("Waiting for debugger to connect...\n");
    while (g_DebugLink.server != nullptr && (g_DebugLink.waitingForDebugger || !g_DebugState.breakpointsReceived) &&
           !g_QuitRequested)
        Debug_Tick();
}

bool Debug_ReportError(const char* message) {
    // Off the main thread, or while the modal thread is serving packets, the report is declined.
    if (!Runner_IsMainThread() || g_DebugLink.thread != nullptr) return false;
    if (g_DebugLink.packetDepth > 0) {
        // Raised while a command reads the game (a property getter): kept
        // for the next update, without stopping inside the command.
        g_DebugLink.hasPendingError = true;
        g_DebugLink.pendingError = message != nullptr ? message : "";
        return true;
    }
    g_DebugLink.hasPendingError = true;
    g_DebugLink.pendingError = message != nullptr ? message : "";
    // A leftover step request would make the loop below return after one pass.
    g_DebugState.step.mode = kDebugStepNone;
    Debug_BreakLoop();
    // Cleared after the stop as well, so a message that no update picked up is not reported later.
    g_DebugLink.hasPendingError = false;
    g_DebugLink.pendingError.clear();
    return true;
}

void Debug_GetMemoryUse(uint64_t* used, uint64_t* pooled, uint64_t* peak) {
    int64_t total = 0, free = 0, top = 0;
    MemoryManager::GetTotals(&total, &free, &top);
    const uint64_t u = total > 0 ? uint64_t(total) : 0;
    // The peak is the highest use seen by these calls, not the allocator's own figure: readings of
    // 10, 30 and 20 MB report 30.
    if (u > g_DebugLink.peakMemory) g_DebugLink.peakMemory = u;
    if (used != nullptr) *used = u;
    if (pooled != nullptr) *pooled = free > 0 ? uint64_t(free) : 0;
    if (peak != nullptr) *peak = g_DebugLink.peakMemory;
}

namespace {

uint32_t Debug_ThreadMain(void* argument) {
    auto* thread = static_cast<CThread*>(argument);
    PollServer();
    for (;;) {
        // Checked before each sleep, so a stop takes effect after at most one more sleep and poll.
        if (thread->StopRequested()) break;
        Thread_Sleep(16);
        PollServer();
    }
    return 0;
}

}  // namespace

void Debug_StartModalThread() {
    g_Profiler.SetPaused(true);
    if (g_DebugLink.thread != nullptr) return;
    g_DebugState.pauseRequested = false;
    auto* thread = new CThread();
    // Published before the thread starts, since Debug_ReportError tests it; taken back if the
    // start fails.
    g_DebugLink.thread = thread;
    if (!thread->Start(Debug_ThreadMain, thread, "Debugger Thread", 1)) {
        delete thread;
        g_DebugLink.thread = nullptr;
    }
}

void Debug_StopModalThread() {
    g_Profiler.SetPaused(false);
    CThread* thread = g_DebugLink.thread;
    if (thread == nullptr) return;
    thread->RequestStop();
    // The thread reads its own CThread object, so it must have exited before the object is
    // deleted.
    thread->WaitForExit();
    thread->ReleaseHandles();
    delete thread;
    g_DebugLink.thread = nullptr;
}
