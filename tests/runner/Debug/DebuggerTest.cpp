// The remote debugger link: a scripted debugger client on loopback against
// the link's server (handshake, then 0xBE11C0DE packets, replies parsed field
// by field), the break loop serving packets while paused, the command
// dispatch and its hostile inputs, and the data pages of small fixtures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Debug/Profiler.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Networking/Socket.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Run/TimeLine.h"
#include "runner/Run/FrameTick.h"
#include "runner/Script/Script.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Script/Code.h"
#include "runner/Script/VM.h"
#include "runner/Script/VMInternal.h"
#include "runner/Function/Function.h"
#include "runner/Code/Exception.h"
#include "support/DebuggerClient.h"
#include "support/VMAssembler.h"

namespace {

using namespace debugger_client;

// Runs the debugger link inside the test process and checks it from both ends. Attach opens a
// server and joins a client that is given Debug_Tick to keep the link moving, while Direct hands
// one packet to ProcessDebugPacket and captures the reply. Where the game thread is held, in the
// break loop or the start-up wait, the client runs on a second thread, since the held thread
// serves the link itself. The link's state is global, so the fixture saves, drains and restores
// what the tests touch. A separate fixture at the end reads surfaces on the offscreen renderer.
struct CaptureConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        // vsnprintf cuts a line at 4095 characters and still ends it with a zero, so the append
        // below stays within the buffer.
        char buffer[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
    bool Has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

// Records what the link sends on a connection.
struct CaptureSocket : DbgSocket {
    std::vector<Bytes> sent;
    int32_t Send(const void* bytes, int32_t count) override {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // Each Send becomes an element of its own, which lets Direct check that one packet gives
        // at most one reply.
        sent.emplace_back(p, p + count);
        return count;
    }
};

// Both console pointers are aimed at captures owned by the fixture, so a test can look for the
// lines the link prints. out collects the release console and dbg the debug console.
class DebuggerTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        savedRelease = g_ReleaseConsole;
        savedDebug = g_DebugConsole;
        g_ReleaseConsole = &out;
        g_DebugConsole = &dbg;
        savedMessages = g_DebuggerMessagesOn;
        // Taking the messages and the log empties them. Text left by earlier tests would otherwise
        // appear in the first status reply that a test parses.
        Debug_TakeEventMessages();
        Debug_TakeLogText();
        // The link drives the profiler: its state is kept and put back, and
        // frames profiled before are drained.
        savedProfilerEnabled = g_Profiler.enabled;
        savedProfilerPaused = g_Profiler.paused;
        savedProfilerActive = g_ProfilerActive;
        IBuffer scratch(64, buffer_grow, 1);
        g_Profiler.WriteDebuggerSection(&scratch);
    }
    void TearDown() override {
        // The link goes down while the captures are still installed. The console pointers are put
        // back further on, before out and dbg die with the fixture.
        Debug_ShutdownRemoteInterface();
        g_DebuggerOptions = DebuggerOptions{};
        Debug_TakeEventMessages();
        Debug_TakeLogText();
        DS_DestroyAll();
        Buffer_DeleteAll();
        g_DebuggerMessagesOn = savedMessages;
        // The boundary is set when the game-data packet is built. Left standing, it would make
        // later tests receive variables by number where they expect names.
        g_DebugNameBoundary = 0;
        g_Profiler.enabled = savedProfilerEnabled;
        g_Profiler.paused = savedProfilerPaused;
        g_ProfilerActive = savedProfilerActive;
        // A status request with bit 1 of its flags set turns this off, so it is switched on again
        // for whatever runs next.
        g_FrameTiming.waitEnabled = true;
        g_ReleaseConsole = savedRelease;
        g_DebugConsole = savedDebug;
        ObjectTest::TearDown();
    }
    // The server on a free loopback port, and a client past the handshake.
    std::unique_ptr<TestDebugger> Attach() {
        // Port 0 asks the system for any free port, and the call returns the number it got. That
        // lets several test processes run side by side.
        const int32_t port = Debug_OpenServer(0, false);
        EXPECT_GT(port, 0);
        auto client = std::make_unique<TestDebugger>(port, Debug_Tick);
        EXPECT_TRUE(client->Connected());
        EXPECT_TRUE(client->Handshake());
        // The server may learn of the finished handshake a few ticks after the client does. The
        // bound of 20 makes a broken handshake fail the test instead of hanging it.
        for (int i = 0; i < 20 && !Debug_IsConnected(); ++i) Debug_Tick();
        EXPECT_TRUE(Debug_IsConnected());
        return client;
    }
    // The reply the link sends for one packet handed to it directly.
    Bytes Direct(const Bytes& packet) {
        CaptureSocket socket;
        ProcessDebugPacket(&socket, packet.data(), int32_t(packet.size()));
        EXPECT_LE(socket.sent.size(), 1u);
        return socket.sent.empty() ? Bytes{} : socket.sent[0];
    }

    CaptureConsole out, dbg;
    tagIConsole* savedRelease = nullptr;
    tagIConsole* savedDebug = nullptr;
    bool savedMessages = false;
    uint8_t savedProfilerEnabled = 0, savedProfilerPaused = 0, savedProfilerActive = 0;
};

// --- the link ---------------------------------------------------------------------

TEST_F(DebuggerTest, WithoutTheSwitchThereIsNoServerAndTheTickDoesNothing) {
    // The default options hold port -1, meaning no debugger was asked for. Initialising then
    // counts as a success although no server is made.
    EXPECT_TRUE(Debug_InitRemoteInterface());
    EXPECT_EQ(g_DebugLink.server, nullptr);
    EXPECT_FALSE(g_DebugState.serverExists);
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.sampleCount, 0);
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(Debug_ServerPort(), -1);
}

TEST_F(DebuggerTest, CommandLineSwitchesSetTheOptions) {
    std::vector<std::string> args = {"6502", "127.0.0.1:7000"};
    size_t next = 0;
    // A lambda without captures converts to a plain function pointer, so its state travels through
    // the void pointer: a pair of the argument list and the shared read position.
    auto feed = [](void* c) -> const char* {
        auto* p = static_cast<std::pair<std::vector<std::string>*, size_t*>*>(c);
        return (*p->first)[(*p->second)++].c_str();
    };
    std::pair<std::vector<std::string>*, size_t*> ctx{&args, &next};
    EXPECT_TRUE(Debugger_CommandLineSwitch("-debugger", feed, &ctx));
    // This switch takes no argument. The read position therefore still stands at the second entry
    // when -debuggerping asks for one.
    EXPECT_TRUE(Debugger_CommandLineSwitch("-debuggerwait", feed, &ctx));
    EXPECT_TRUE(Debugger_CommandLineSwitch("-debuggerping", feed, &ctx));
    EXPECT_FALSE(Debugger_CommandLineSwitch("-debug", feed, &ctx));
    EXPECT_EQ(g_DebuggerOptions.port, 6502);
    EXPECT_TRUE(g_DebuggerOptions.wait);
    EXPECT_FALSE(g_DebuggerOptions.anyInterface);
    EXPECT_EQ(g_DebuggerOptions.pingHost, "127.0.0.1");
    EXPECT_EQ(g_DebuggerOptions.pingPort, 7000);

    // Malformed arguments are refused with a line and leave no debugger.
    std::vector<std::string> bad = {"65536", "nohost"};
    next = 0;
    ctx.first = &bad;
    g_DebuggerOptions = DebuggerOptions{};
    EXPECT_TRUE(Debugger_CommandLineSwitch("-debugger", feed, &ctx));
    EXPECT_TRUE(Debugger_CommandLineSwitch("-debuggerping", feed, &ctx));
    EXPECT_EQ(g_DebuggerOptions.port, -1);
    EXPECT_EQ(g_DebuggerOptions.pingPort, -1);
    EXPECT_TRUE(out.Has("-debugger: bad port"));
    EXPECT_TRUE(out.Has("-debuggerping: expected HOST:PORT"));
}

TEST_F(DebuggerTest, ServerListensOnLoopbackUnlessEveryInterfaceIsAsked) {
    // The captured text is not cleared between the rounds, so the loopback round has to come
    // first: afterwards the "all interfaces" line stays in out.
    for (const bool any : {false, true}) {
        ASSERT_GT(Debug_OpenServer(0, any), 0);
        sockaddr_in6 a{};
        socklen_t n = sizeof a;
        // The address is asked of the real socket and not of the options. The socket is an IPv6
        // one, so IPv4 loopback shows in its mapped form, ::ffff:127.0.0.1.
        ASSERT_EQ(getsockname(int(g_DebugLink.server->m_socket->m_handle), reinterpret_cast<sockaddr*>(&a), &n), 0);
        char text[64];
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        EXPECT_STREQ(text, any ? "::" : "::ffff:127.0.0.1");
        EXPECT_EQ(out.Has("Debugger server listening on all interfaces\n"), any);
        Debug_ShutdownRemoteInterface();
    }
}

TEST_F(DebuggerTest, ClientAttachesAndDetachesWithTheirLines) {
    auto client = Attach();
    EXPECT_TRUE(out.Has("Debugger connected\n"));
    EXPECT_NE(g_ConsoleDebuggerHook, nullptr);
    client->Close();
    // The link notices a closed connection only when it is ticked, so the test ticks until it
    // does, at most 50 times.
    for (int i = 0; i < 50 && Debug_IsConnected(); ++i) Debug_Tick();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_TRUE(out.Has("Debugger disconnected\n"));
    EXPECT_EQ(g_ConsoleDebuggerHook, nullptr);
}

TEST_F(DebuggerTest, StatusEchoesTheTagAndHandsOverSamplesMessagesAndLog) {
    auto client = Attach();
    // More ticks than the reply can carry: the sample count read below is 128, not 200, which
    // shows the cap.
    for (int i = 0; i < 200; ++i) Debug_Tick();
    Debug_AddEventMessage(2, "Room switch from %s to %s", "a", "b");
    // savedRelease is the console that was installed before SetUp. The capture console overrides
    // Output and passes nothing on, so the log text has to go through the saved one.
    savedRelease->Output("hello log\n");  // a printing console forwards while connected

    // The first field is a tag that comes back unchanged, so a client can match a reply to its
    // request. The second is a set of flags, here with bit 1 set.
    Bytes reply = client->Request(Packet(1, Fields({0xABCD, 2})));
    ASSERT_FALSE(reply.empty());
    Reader r{reply};
    EXPECT_EQ(r.U32(), kDebugPacketMagic);
    EXPECT_EQ(r.U32(), reply.size());
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);  // not paused
    EXPECT_EQ(r.U32(), 0xABCDu);
    const uint32_t samples = r.U32();
    EXPECT_EQ(samples, 128u);
    for (uint32_t i = 0; i < samples; ++i) r.Get<float>();
    r.S32();  // fps
    r.U32();  // memory in use
    r.U64();  // pooled
    ASSERT_EQ(r.Get<uint16_t>(), 1);
    EXPECT_EQ(r.Get<uint16_t>(), 2);
    EXPECT_EQ(r.Text(), "Room switch from a to b");
    // This searches instead of comparing the whole text, because other lines may have been logged
    // while the client was attached.
    EXPECT_NE(r.Text().find("hello log\n"), std::string::npos);
    EXPECT_EQ(r.S32(), 0);  // the profiler section when nothing was profiled
    EXPECT_TRUE(r.Done());
    // Bit 1 turned the display-sync pacing off.
    EXPECT_FALSE(g_FrameTiming.waitEnabled);

    // The second fetch finds everything emptied.
    reply = client->Request(Packet(1, Fields({7, 0})));
    Reader again{reply};
    // The five words are magic, size, command, paused flag and tag, which leaves the sample count
    // next.
    for (int i = 0; i < 5; ++i) again.U32();
    const uint32_t left = again.U32();
    EXPECT_LE(left, 2u);  // the ticks of the request itself
    for (uint32_t i = 0; i < left; ++i) again.Get<float>();
    again.S32();
    again.U32();
    again.U64();
    EXPECT_EQ(again.Get<uint16_t>(), 0);
    // The second request had flags 0. The pacing follows the flags of each request and does not
    // stay off after one of them turned it off.
    EXPECT_TRUE(g_FrameTiming.waitEnabled);
}

TEST_F(DebuggerTest, PauseStopsTheFrameAndDisconnectingResumesAndClearsBreakpoints) {
    auto client = Attach();
    client->Send(Packet(3));
    for (int i = 0; i < 50 && !Debug_IsPaused(); ++i) Debug_Tick();
    ASSERT_TRUE(Debug_IsPaused());
    // A breakpoint at a plain word of a live code block.
    static uint8_t code[8] = {};
    g_DebugBreakpoints[0] = DebugBreakpoint{0x12345678u, code, 0, nullptr};
    client->Close();
    for (int i = 0; i < 50 && Debug_IsConnected(); ++i) Debug_Tick();
    // If the pause outlived the connection, the game would stand still with no debugger left to
    // release it.
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(g_DebugBreakpoints[0].address, nullptr);
}

TEST_F(DebuggerTest, StepWithoutAFrameUnpausesWithNoReference) {
    Debug_Pause();
    // An old line number is planted so that the check for -1 shows Debug_Step replacing the
    // reference even when there is no frame to take a new one from.
    g_DebugState.step.line = 7;
    Debug_Step(1);
    EXPECT_FALSE(g_DebugLink.paused);
    EXPECT_EQ(g_DebugState.step.mode, 1);
    EXPECT_EQ(g_DebugState.step.line, -1);
    EXPECT_EQ(g_DebugState.step.depth, 0);
    // The request is global. It is cleared by hand so that bytecode run later does not meet a
    // pending step.
    g_DebugState.step = DebugStepRequest{};
}

TEST_F(DebuggerTest, RestartWhilePausedResumesWithBreakpointsOutUntilTheRoomSwitch) {
    ASSERT_GT(Debug_OpenServer(0, false), 0);
    uint8_t code[4] = {1, 2, 3, 4};
    uint32_t original;
    std::memcpy(&original, code, 4);
    // An entry pairs the original word with the address it belongs to. Inserting writes
    // kDebugBreakWord over those four bytes, and restoring puts the original back.
    g_DebugBreakpoints[0] = DebugBreakpoint{original, code, 0, nullptr};
    Debug_InsertBreakpoints();
    Debug_SetPaused(true);
    Debug_Restart();
    EXPECT_FALSE(g_DebugLink.paused);
    // The answer is true while the restart is pending and false, as checked below, once the room
    // switch has been handled.
    EXPECT_TRUE(Debug_RestartSwitch(false));
    uint32_t now;
    std::memcpy(&now, code, 4);
    EXPECT_EQ(now, original);
    Debug_Tick();  // suspended: the word stays out
    std::memcpy(&now, code, 4);
    EXPECT_EQ(now, original);
    // The room switch ends the suspension, and the break word goes back into the code without a
    // further tick.
    Debug_OnRoomSwitch();
    std::memcpy(&now, code, 4);
    EXPECT_EQ(now, kDebugBreakWord);
    EXPECT_FALSE(Debug_RestartSwitch(false));
    // The order matters: the original word is kept only in the table, so it must be written back
    // before the table is cleared. Both must happen before the local code array goes out of scope.
    Debug_RestoreBreakpoints();
    Debug_ClearBreakpointTable();
    g_NewRoomRequest = -1;
}

TEST_F(DebuggerTest, PingIsOneFramedDatagramUntilTheHandshake) {
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, so the system picks a free port. getsockname then fetches the
    // number, which is in network byte order until ntohs turns it round.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    g_DebuggerOptions.port = 0;
    g_DebuggerOptions.pingHost = "127.0.0.1";
    g_DebuggerOptions.pingPort = ntohs(a.sin_port);
    ASSERT_TRUE(Debug_InitRemoteInterface());
    ASSERT_TRUE(g_DebugLink.pinging);
    Debug_Tick();
    uint8_t datagram[64];
    pollfd p{listener, POLLIN, 0};
    // recv would block for ever if no datagram came, so poll waits first, for two seconds at most.
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const ssize_t got = recv(listener, datagram, sizeof datagram, 0);
    // Twenty bytes are three header words, 12 bytes, and the 8 characters of "VNS:Ping" without a
    // terminating zero. The header's second and third words give these same two sizes, 12 and 8.
    ASSERT_EQ(got, 20);
    uint32_t words[3];
    std::memcpy(words, datagram, 12);
    EXPECT_EQ(words[0], kFramedMagic);
    EXPECT_EQ(words[1], 12u);
    EXPECT_EQ(words[2], 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(datagram + 12), 8), "VNS:Ping");
    EXPECT_TRUE(out.Has("PingIP 127.0.0.1 Port:"));

    TestDebugger client(Debug_ServerPort(), Debug_Tick);
    ASSERT_TRUE(client.Handshake());
    // The finished handshake ends the pinging for good: the flag drops and the datagram socket is
    // closed, which -1 shows.
    EXPECT_FALSE(g_DebugLink.pinging);
    EXPECT_EQ(g_DebugLink.pingSocket, -1);
    EXPECT_TRUE(out.Has("DebuggerDestroyIPSocket"));
    close(listener);
}

TEST_F(DebuggerTest, StartupWaitHoldsUntilTheBreakpointListArrives) {
    g_DebuggerOptions.port = 0;
    g_DebuggerOptions.wait = true;
    ASSERT_TRUE(Debug_InitRemoteInterface());
    std::atomic<bool> done{false};
    const int32_t port = Debug_ServerPort();
    // Debug_StartupWait blocks the main thread, so the debugger runs on its own. Its client gets
    // no pump function, because the waiting thread already polls the link.
    std::thread debugger([&] {
        TestDebugger client(port);
        if (client.Handshake()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // done is still false 50 ms after the handshake, so being connected is not enough to
            // end the wait.
            EXPECT_FALSE(done.load());  // connected, no breakpoint list yet
            // The list has a count of 0. It is the arrival of the list that releases start-up,
            // even when it sets no breakpoint.
            client.Send(Packet(9, Fields({0})));
        }
        // Hold the connection until start-up went on.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!done.load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!done.load()) g_DebugState.breakpointsReceived = true;  // ends a failed wait
    });
    Debug_StartupWait();
    // The flag is set before the join, because the debugger thread keeps its connection open until
    // it sees it.
    done = true;
    debugger.join();
    EXPECT_TRUE(out.Has("Waiting for debugger to connect...\n"));
    EXPECT_TRUE(g_DebugState.breakpointsReceived);
    EXPECT_FALSE(g_DebugLink.waitingForDebugger);
}

TEST_F(DebuggerTest, BreakLoopServesPacketsUntilResumed) {
    auto client = Attach();
    std::atomic<int> phase{0};
    Bytes status;
    std::thread debugger([&] {
        // A packet sent before the loop starts simply waits in the socket, so the two threads need
        // no further agreement on who goes first.
        client->Send(Packet(11, Fields({0})));
        // The client must not tick here. The break loop on the main thread is already serving the
        // link, and ticking from this thread would drive it twice at once.
        status = client->ReplyNoPump();
        phase = 1;
        client->Send(Packet(4));
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Debug_IsPaused() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        phase = 2;
    });
    const bool stepped = Debug_BreakLoop();
    debugger.join();
    // False tells the caller that a plain resume ended the loop and not a step.
    EXPECT_FALSE(stepped);
    EXPECT_FALSE(Debug_IsPaused());
    // Five words are read or implied by the checks: the three header words, the paused flag and
    // the tag.
    ASSERT_GE(status.size(), 20u);
    Reader r{status};
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), 1u);  // paused while the loop held the game
}

// A breakpoint set by the debugger stops the bytecode; the paused update
// names the stopped code and pc; a resume runs the rest of it.
TEST_F(DebuggerTest, BreakpointStopsBytecodeUntilTheDebuggerResumes) {
    VMAsm a;
    a.push_d(2.5);
    // Here gives the byte offset after the push, so the breakpoint lands on the conversion with
    // 2.5 already on the stack.
    const int32_t stopAt = a.Here();
    a.conv(kVMDouble, kVMVariable).ret();
    const Bytes program = a.Bytes();
    auto code = std::make_unique<CCode>(-1, 0);
    auto* bytes = new uint8_t[program.size()];
    std::memcpy(bytes, program.data(), program.size());
    code->bytecode = new VMBuffer(bytes, int32_t(program.size()), 0, 0, true);
    code->bytecode->PrepareHandlers();
    code->name = "dbg_program";
    // The debugger knows a code block by the address of its bytecode. A breakpoint's address is
    // this handle plus a byte offset, and the paused update reports the two parts separately.
    const uint64_t handle = uint64_t(uintptr_t(code->bytecode->code));

    auto client = Attach();
    // A breakpoint list is a count followed by entries of one 64-bit address and two words.
    Bytes breakpoints = Fields({1});
    Put64(breakpoints, handle + uint64_t(stopAt));
    Put32(breakpoints, 1);
    Put32(breakpoints, 0);
    client->Send(Packet(9, breakpoints));
    // The program must not start before the breakpoint is in the table, or it could run to its end
    // without stopping.
    for (int i = 0; i < 100 && g_DebugBreakpoints[0].address == nullptr; ++i) Debug_Tick();
    ASSERT_NE(g_DebugBreakpoints[0].address, nullptr);

    uint64_t seenHandle = 0;
    uint32_t seenPc = 0;
    std::thread debugger([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            client->Send(Packet(11, Fields({0})));
            const Bytes reply = client->ReplyNoPump();
            if (reply.size() < 32) continue;
            Reader r{reply};
            for (int i = 0; i < 3; ++i) r.U32();
            if (r.U32() != 1) continue;  // not stopped yet
            r.U32();
            r.U64();
            seenHandle = r.U64();
            seenPc = r.U32();
            break;
        }
        // The resume goes out even when the deadline passed without a stop being seen. Otherwise
        // VM_Exec could stay in the break loop and the join would never be reached.
        client->Send(Packet(4));
    });
    RValue result;
    RValue_InitUnset(&result);
    const bool ran = VM_Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr);
    debugger.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenHandle, handle);
    EXPECT_EQ(seenPc, uint32_t(stopAt));
    EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_NUMBER));
    // The right result shows that the instruction under the breakpoint was still carried out after
    // the resume.
    EXPECT_EQ(result.val, 2.5);
    RValue_FreeIfCounted(&result);
    Debug_ClearBreakpoints();
}

// A step over from a breakpoint stops at the next source line; the debugger
// sees each stop's pc in the paused update.
TEST_F(DebuggerTest, StepOverFromABreakpointStopsAtTheNextLine) {
    // The three lines start at text offsets 0, 2 and 4, since each letter is followed by a
    // one-character line break.
    static const char kSource[] = "a\nb\nc";
    VMAsm a;
    // The first line has two instructions. A step that went by instruction would stop at the popz,
    // while one that goes by source line stops at line2.
    a.push_i(1).popz(kVMInt32);
    const int32_t line2 = a.Here();
    a.push_i(2).popz(kVMInt32);
    const int32_t line3 = a.Here();
    a.push_d(2.5).conv(kVMDouble, kVMVariable).ret();
    const Bytes program = a.Bytes();
    auto code = std::make_unique<CCode>(-1, 0);
    auto* bytes = new uint8_t[program.size()];
    std::memcpy(bytes, program.data(), program.size());
    code->bytecode = new VMBuffer(bytes, int32_t(program.size()), 0, 0, true);
    code->bytecode->PrepareHandlers();
    code->name = "dbg_lines";
    code->sourceText = code->sourceText2 = kSource;
    // Each pair gives the bytecode offset where a line's code starts and that line's offset in the
    // source text, for example line2 with 2 for "b".
    const int32_t pairs[] = {0, 0, line2, 2, line3, 4};
    auto* table = new uint8_t[sizeof pairs];
    std::memcpy(table, pairs, sizeof pairs);
    code->debugBuffer = new VMBuffer(table, int32_t(sizeof pairs), 0, 0, true);
    const uint64_t handle = uint64_t(uintptr_t(code->bytecode->code));

    auto client = Attach();
    Bytes breakpoints = Fields({1});
    // The handle without an offset is the first instruction, so the first stop reports pc 0.
    Put64(breakpoints, handle);
    Put32(breakpoints, 1);
    Put32(breakpoints, 0);
    client->Send(Packet(9, breakpoints));
    for (int i = 0; i < 100 && g_DebugBreakpoints[0].address == nullptr; ++i) Debug_Tick();
    ASSERT_NE(g_DebugBreakpoints[0].address, nullptr);

    std::vector<uint32_t> stops;
    std::thread debugger([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (stops.size() < 2 && Clock::now() < deadline) {
            client->Send(Packet(11, Fields({0})));
            const Bytes reply = client->ReplyNoPump();
            if (reply.size() < 32) continue;
            Reader r{reply};
            for (int i = 0; i < 3; ++i) r.U32();
            if (r.U32() != 1) continue;
            r.U32();
            r.U64();
            r.U64();
            const uint32_t pc = r.U32();
            // After the step is sent, an update may still describe the stop already seen. Without
            // this check that one stop would count twice, and the resume would be sent too early.
            if (!stops.empty() && stops.back() == pc) continue;  // the same stop asked again
            stops.push_back(pc);
            // The first stop is answered with a step request of kind 1, which steps over, and the
            // second with a resume that lets the program finish.
            client->Send(stops.size() == 1 ? Packet(6, Fields({1})) : Packet(4));
        }
        // If the deadline ran out before the second stop, this releases the program so that the
        // join can happen.
        if (stops.size() < 2) client->Send(Packet(4));
    });
    RValue result;
    RValue_InitUnset(&result);
    EXPECT_TRUE(VM_Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr));
    debugger.join();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], 0u);
    EXPECT_EQ(stops[1], uint32_t(line2));
    EXPECT_EQ(result.val, 2.5);
    RValue_FreeIfCounted(&result);
    Debug_ClearBreakpoints();
    // The line cache is global, while this code block and its tables end with the test.
    SourceLineCache_Reset();
}

// A runtime error with a debugger attached shows no dialog: the game stops,
// the next update carries the message, and a resume goes on.
TEST_F(DebuggerTest, RuntimeErrorStopsInTheDebuggerWithThePendingText) {
    auto client = Attach();
    // Showing an error changes this global, so its value is put back once the debugger thread has
    // finished.
    const uint8_t savedOccurred = g_ErrorOccurred;
    std::string pending;
    std::thread debugger([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            client->Send(Packet(11, Fields({0})));
            const Bytes reply = client->ReplyNoPump();
            if (reply.size() < 24) continue;
            Reader r{reply};
            for (int i = 0; i < 3; ++i) r.U32();
            if (r.U32() != 1) continue;
            r.U32();
            r.U64();
            // All ones in place of a handle means that no bytecode frame exists: the error was
            // raised from native code. No pc field follows in that case.
            EXPECT_EQ(r.U64(), 0xFFFFFFFFFFFFFFFFull);
            r.U32();   // globals
            r.Text();  // log
            // With flags 0 the optional sections are sent as bare counts of zero, so a fixed
            // number of reads leads to the pending text.
            for (int i = 0; i < 6; ++i) r.U32();
            r.U32();  // instances
            r.U32();  // render states
            r.U32();
            r.U32();  // graphics resources
            pending = r.Text();
            break;
        }
        client->Send(Packet(4));
    });
    // This call does not return until the second thread sends the resume.
    Error_Show("boom in step", 0);
    debugger.join();
    g_ErrorOccurred = savedOccurred;
    EXPECT_EQ(pending, "boom in step");
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_FALSE(g_DebugLink.hasPendingError);
}

// The pending error text of a paused update (flags 0) with no frame; the
// frame's handle and pc in *handle and *pc when there is one.
std::string PendingErrorOf(const Bytes& reply, uint64_t* handle = nullptr, uint32_t* pc = nullptr) {
    Reader r{reply};
    // Byte 12 is the low byte of the paused word, right behind the three header words. On this
    // early return neither output is written, so callers see whatever they held before.
    if (reply.size() < 16 || reply[12] != 1) return "<not paused>";
    for (int i = 0; i < 4; ++i) r.U32();  // header and the paused flag
    r.U32();
    r.U64();  // memory
    const uint64_t h = r.U64();
    if (handle != nullptr) *handle = h;
    // A real handle is followed by its pc and the frame's data, which this helper does not parse,
    // so it stops there. Without a frame *pc is left as it was.
    if (h != 0xFFFFFFFFFFFFFFFFull) {
        if (pc != nullptr) *pc = r.U32();
        return "<frame>";
    }
    r.U32();   // globals
    r.Text();  // log
    for (int i = 0; i < 6; ++i) r.U32();
    r.U32();  // instances
    r.U32();  // render states
    r.U32();
    r.U32();  // graphics resources
    return r.Text();
}

// Off the main thread the reporter leaves the error to the dialog path; an
// error raised while a command is served is kept for the next update
// without stopping inside the command.
TEST_F(DebuggerTest, RuntimeErrorsOnAWorkerOrInsideACommandDoNotEnterTheBreakLoop) {
    auto client = Attach();
    ASSERT_EQ(g_ErrorDebuggerHook, &Debug_ReportError);
    // -1 means the call has not returned. A worker caught in the break loop would leave it at -1
    // until the three-second limit.
    std::atomic<int> handled{-1};
    std::thread worker([&] { handled = Debug_ReportError("worker boom") ? 1 : 0; });
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (handled < 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (handled < 0) client->Send(Packet(4));  // a wrong stop: release it before failing
    worker.join();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_FALSE(g_DebugLink.hasPendingError);

    // Raising the depth by hand puts the link in the state it has while serving a command. The
    // reporter then keeps the text and returns true, but does not pause.
    ++g_DebugLink.packetDepth;
    const bool kept = Debug_ReportError("getter boom");
    EXPECT_FALSE(Debug_IsPaused());
    --g_DebugLink.packetDepth;
    EXPECT_TRUE(kept);
    g_DebugLink.paused = true;  // as the debugger's next look finds the game
    EXPECT_EQ(PendingErrorOf(Direct(Packet(11, Fields({0})))), "getter boom");
    // The first update took the text with it, so the second one finds an empty string.
    EXPECT_EQ(PendingErrorOf(Direct(Packet(11, Fields({0})))), "") << "handed over once";
    g_DebugLink.paused = false;
}

void ThrowBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // The result is made undefined before the throw, so the caller's slot holds a valid value
    // while the stack unwinds.
    RValue_InitUndefined(&result);
    RValue thrown;
    RValue_FromReal(&thrown, 7);
    throw QXVNLException(&thrown);
}

// A script exception no script catches keeps the frame it left for a
// connected debugger: the paused update names its code and pc until the
// next outermost run.
TEST_F(DebuggerTest, UncaughtExceptionKeepsItsFrameForAConnectedDebugger) {
    // The table starts empty, so dbg_throw is the only built-in while the test runs. It is emptied
    // again at the end, so the throwing function does not remain callable.
    Function_FreeTable();
    Function_Add("dbg_throw", ThrowBuiltin, 0, 0);
    int32_t throwId = -1;
    ASSERT_TRUE(Function_Find("dbg_throw", &throwId));
    auto make = [](const Bytes& program) {
        auto code = std::make_unique<CCode>(-1, 0);
        auto* bytes = new uint8_t[program.size()];
        std::memcpy(bytes, program.data(), program.size());
        code->bytecode = new VMBuffer(bytes, int32_t(program.size()), 0, 0, true);
        code->bytecode->PrepareHandlers();
        code->name = "dbg_thrower";
        return code;
    };
    // The call at 8 throws; pc then stands after it, at 16.
    auto thrower = make(VMAsm().push_i(1).popz(kVMInt32).call(throwId, 0).popz(kVMVariable).Bytes());
    auto plain = make(VMAsm().push_i(1).popz(kVMInt32).Bytes());
    const uint64_t handle = uint64_t(uintptr_t(thrower->bytecode->code));
    auto runThrower = [&] {
        bool thrown = false;
        // Here the test is the outermost caller: the bytecode has no handler, so the exception
        // leaves VM_Exec as a C++ exception.
        try {
            VM_Exec(thrower.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        } catch (const QXVNLException&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
    };
    uint64_t seen = 0;
    uint32_t pc = 0;
    g_DebugLink.paused = true;  // the paused update is the debugger's look

    runThrower();  // no debugger: nothing kept
    // seen starts at 0, so reading all ones here shows that the helper really parsed an update and
    // found no frame.
    PendingErrorOf(Direct(Packet(11, Fields({0}))), &seen);
    EXPECT_EQ(seen, 0xFFFFFFFFFFFFFFFFull);

    auto client = Attach();
    runThrower();
    PendingErrorOf(Direct(Packet(11, Fields({0}))), &seen, &pc);
    EXPECT_EQ(seen, handle);
    // push_i and popz fill bytes 0 to 7 and the call fills 8 to 15, so the next instruction is at
    // 16.
    EXPECT_EQ(pc, 16u);
    ASSERT_TRUE(VM_Exec(plain.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    PendingErrorOf(Direct(Packet(11, Fields({0}))), &seen);
    EXPECT_EQ(seen, 0xFFFFFFFFFFFFFFFFull) << "a new run forgets the copy";
    g_DebugLink.paused = false;
    VM_ForgetExceptionFrame();
    Function_FreeTable();
}

// --- dispatch ---------------------------------------------------------------------

TEST_F(DebuggerTest, UnknownCommandsAreLoggedAndAnsweredWithNothing) {
    // 22 is in this list because it is refused as a packet of its own. Inside a batch it does get
    // an answer, as the next test shows.
    for (const uint32_t command : {0u, 5u, 22u, 23u, 0xFFFFFFFFu}) {
        out.text.clear();
        EXPECT_TRUE(Direct(Packet(command)).empty()) << command;
        EXPECT_TRUE(out.Has("ProcessDebugPacket called with unknown command")) << command;
    }
    // Fifteen bytes are one short of the four header words, so no command number can be read.
    EXPECT_TRUE(Direct(Bytes(15, 0)).empty());
    EXPECT_TRUE(out.Has("ProcessDebugPacket called with a short packet (15 bytes)\n"));
}

TEST_F(DebuggerTest, BatchAnswersEachEntryAndNineWithNoData) {
    g_DebugLink.instanceUnderMouse = 42;
    // The batch holds three entries: 15 with no fields, 9 with none, and 22 with a count of 1 and
    // the 64-bit node added below.
    Bytes fields = Fields({3, 15, 9, 22, 1});
    Put64(fields, 5);  // command 22's node
    const Bytes reply = Direct(Packet(19, fields));
    Reader r{reply};
    EXPECT_EQ(r.U32(), kDebugPacketMagic);
    EXPECT_EQ(r.U32(), reply.size());
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.U32(), 42u);
    // A command that cannot be read still answers with its number. The batch then goes on with the
    // next word, which works here because the 9 carries no fields of its own.
    EXPECT_EQ(r.U32(), 9u);
    EXPECT_EQ(r.U32(), 22u);  // answered inside a batch
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U64(), 5u);
    EXPECT_EQ(r.U32(), 0u);  // not found
    EXPECT_TRUE(r.Done());
    EXPECT_TRUE(dbg.Has("Debug_ReadCommand: unknown command 9\n"));
}

// Command 10: each watch answers its id and value; one naming an unknown
// variable answers "Unable to evaluate".
TEST_F(DebuggerTest, WatchesAnswerTheirIdsAndValues) {
    // Lays out one expression as the packet carries it: source text, bytecode, then the groups of
    // names to be resolved. Text lengths count the terminating zero, so "source" is 7. An empty
    // variable name gives zero groups.
    auto expression = [](const Bytes& code, const std::string& variable) {
        Bytes b;
        Put32(b, 7);
        b.insert(b.end(), {'s', 'o', 'u', 'r', 'c', 'e', 0});
        Put32(b, uint32_t(code.size()));
        b.insert(b.end(), code.begin(), code.end());
        Put32(b, variable.empty() ? 0 : 1);  // variable groups
        if (!variable.empty()) {
            Put32(b, uint32_t(variable.size() + 1));
            b.insert(b.end(), variable.begin(), variable.end());
            b.push_back(0);
            Put32(b, 1);  // one fix-up
            Put32(b, 0);
            Put32(b, 0);
        }
        Put32(b, 0);  // functions
        Put32(b, 0);  // strings
        Put32(b, 0);  // string fix-ups
        return b;
    };
    // The second watch is meant to fail, so the VM is kept quiet for it. The flag is reset before
    // the checks, because a failed ASSERT leaves the function at once.
    g_VMQuietErrors = true;
    Bytes fields = Fields({2, 11});
    const Bytes plain = expression(VMAsm().push_d(1.5).conv(kVMDouble, kVMVariable).Bytes(), "");
    fields.insert(fields.end(), plain.begin(), plain.end());
    Put32(fields, 12);
    const Bytes unknown =
        expression(VMAsm().push_v(kVMSelf, 0, kVarRefInstanceInWord).Bytes(), "dbg_no_such_variable_anywhere");
    fields.insert(fields.end(), unknown.begin(), unknown.end());
    const Bytes reply = Direct(Packet(10, fields));
    g_VMQuietErrors = false;
    Reader r{reply};
    for (int i = 0; i < 3; ++i) r.U32();
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(r.F64(), 1.5);
    // The failing watch answers with a text in its own place, so the values of the others stay
    // matched to their ids.
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.Value(), "Unable to evaluate");
    EXPECT_TRUE(r.Done());
}

TEST_F(DebuggerTest, CommandFifteenAloneAnswersTheInstanceUnderTheMouse) {
    const Bytes reply = Direct(Packet(15));
    Reader r{reply};
    EXPECT_EQ(r.U32(), kDebugPacketMagic);
    EXPECT_EQ(r.U32(), 16u);
    EXPECT_EQ(r.U32(), 15u);
    // This is -1 seen as unsigned: no instance is under the mouse.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
}

// Every count field 0xFFFFFFFF in a 20-byte packet, and every command cut
// short: a reply whose count says what it holds, no read past the packet.
TEST_F(DebuggerTest, HostileCountsAndShortFieldsAreBounded) {
    for (const uint32_t command : {1u, 7u, 8u, 10u, 11u, 12u, 13u, 16u, 17u, 18u, 19u}) {
        dbg.text.clear();
        const Bytes reply = Direct(Packet(command, Fields({0xFFFFFFFFu})));
        ASSERT_GE(reply.size(), 12u) << command;
        Reader r{reply};
        r.U32();
        EXPECT_EQ(r.U32(), reply.size()) << command;
        EXPECT_EQ(r.U32(), command);
        if (command == 16 || command == 18 || command == 19) {
            // Signed counts: below 1 is written back as received, nothing more.
            EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << command;
            EXPECT_TRUE(r.Done()) << command;
            continue;
        }
        // Commands 1, 11 and 17 do not start with a count, so there is none to patch in their
        // replies.
        if (command != 1 && command != 11 && command != 17) {
            EXPECT_EQ(r.U32(), 0u) << command;  // the count patched to what fit
            EXPECT_TRUE(r.Done()) << command;
        }
        // Command 11 reads one word, its flags, and the packet has exactly that, so nothing is cut
        // short.
        if (command != 11) {
            EXPECT_TRUE(dbg.Has("truncated command")) << command;
        }
    }
    // 0x7FFFFFFF is the largest positive signed count. It passes the test for values below 1 and
    // fails only when the first entry is read, so these commands now patch the count to 0 and log
    // the shortage.
    for (const uint32_t command : {16u, 18u, 19u}) {
        dbg.text.clear();
        const Bytes reply = Direct(Packet(command, Fields({0x7FFFFFFFu})));
        Reader r{reply};
        for (int i = 0; i < 3; ++i) r.U32();
        EXPECT_EQ(r.U32(), 0u) << command;
        EXPECT_TRUE(r.Done()) << command;
        EXPECT_TRUE(dbg.Has("truncated command")) << command;
    }
    // Fields cut inside the first entry.
    Bytes cut = Fields({2});
    cut.push_back(7);
    Bytes reply = Direct(Packet(8, cut));
    Reader r{reply};
    r.U32();
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.Done());
    // A step request shorter than its kind field still steps (into).
    EXPECT_TRUE(Direct(Packet(6)).empty());
    EXPECT_EQ(g_DebugState.step.mode, 0);
    g_DebugState.step = DebugStepRequest{};
}

// --- data -------------------------------------------------------------------------

TEST_F(DebuggerTest, BufferPagesAreComputedInSixtyFourBits) {
    const int32_t big = Buffer_Create(3000, buffer_fixed, 1);
    const int32_t empty = Buffer_Create(0, buffer_grow, 1);
    ASSERT_GE(big, 0);
    ASSERT_GE(empty, 0);
    for (uint32_t i = 0; i < 3000; ++i) Buffer_Get(big)->m_pData[i] = uint8_t(i);
    struct Case {
        int32_t index;
        uint32_t page, offset, count;
    };
    // Pages are 1024 bytes, so 3000 bytes make pages 0 to 2, and the last starts at 2048 with 952
    // bytes left. Page 5 is pulled back to page 2. Page 0x200000 would start at 2147483648, which
    // does not fit a signed 32-bit number, and must also end at page 2.
    for (const Case c : {Case{big, 5, 2048, 952}, Case{big, 0, 0, 1024}, Case{big, 0x200000, 2048, 952},
                         Case{big, 2, 2048, 952}, Case{empty, 0, 0, 0}}) {
        const Bytes reply = Direct(Packet(16, Fields({1, uint32_t(c.index), c.page})));
        Reader r{reply};
        for (int i = 0; i < 3; ++i) r.U32();
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), uint32_t(c.index));
        r.U32();  // size
        r.U32();  // kind
        r.U32();  // alignment
        r.U32();  // position
        EXPECT_EQ(r.U32(), c.offset) << c.page;
        ASSERT_EQ(r.U32(), c.count) << c.page;
        if (c.count > 0) {
            EXPECT_EQ(reply[r.at], uint8_t(c.offset));
        }
        // The page's bytes have no padding behind them, so the next field would start right after
        // the count's worth of bytes.
        r.at += c.count;
        EXPECT_TRUE(r.Done());
    }
    const Bytes missing = Direct(Packet(16, Fields({1, 999, 0})));
    Reader r{missing};
    for (int i = 0; i < 4; ++i) r.U32();
    EXPECT_EQ(r.U32(), 999u);
    // A missing buffer answers its index and all ones in place of the size, with no page after it.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.Done());
}

TEST_F(DebuggerTest, HandlesAreCheckedBeforeUse) {
    QXObjectBase* s = NewStruct();
    RValue v;
    RValue_FromReal(&v, 3);
    s->AddBySlot(Variable_FindOrAddSlot("dbg_member"), &v, 0);
    RefCountedArray* array = Array_Create();
    ASSERT_NE(array, nullptr);

    struct Case {
        uint32_t command;
        uint64_t handle;
        bool found;
    };
    int dummy = 0;
    // &dummy is readable memory that holds no script object, and s is a live struct asked for as
    // an array. Both are answered as not found, so neither the address alone nor being some object
    // is enough.
    for (const Case c : {Case{8, uint64_t(uintptr_t(s)), true}, Case{8, uint64_t(uintptr_t(&dummy)), false},
                         Case{8, 0, false}, Case{12, uint64_t(uintptr_t(&dummy)), false},
                         Case{12, uint64_t(uintptr_t(s)), false}}) {
        Bytes fields = Fields({1});
        Put64(fields, c.handle);
        // Command 12 takes one more word after the handle.
        if (c.command == 12) Put32(fields, 0);
        const Bytes reply = Direct(Packet(c.command, fields));
        Reader r{reply};
        for (int i = 0; i < 3; ++i) r.U32();
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U64(), c.handle);
        if (c.command == 8) {
            ASSERT_EQ(r.U32(), c.found ? 1u : 0u);
            if (c.found) {
                // One member, then its name and value.
                EXPECT_EQ(r.U32(), 1u);
                EXPECT_EQ(r.Text(), "dbg_member");
                EXPECT_EQ(r.Value(), "3");
            }
        } else {
            EXPECT_EQ(r.U32(), 0u);  // length
            EXPECT_EQ(r.U32(), 0u);
            EXPECT_EQ(r.U32(), 0u);
        }
        EXPECT_TRUE(r.Done());
    }
}

TEST_F(DebuggerTest, ContainerPagesFollowTheirStartRules) {
    const int32_t list = DsList_Create();
    for (int i = 0; i < 120; ++i) {
        RValue v;
        RValue_FromReal(&v, i);
        GetDsList(list)->Add(&v);
    }
    const int32_t map = DsMap_Create();
    for (int i = 0; i < 10; ++i) GetDsMap(map)->AddText(("k" + std::to_string(i)).c_str(), i, nullptr);
    const int32_t stack = DsStack_Create();
    for (const char* t : {"a", "b", "c"}) {
        RValue v;
        RValue_InitString(&v, t);
        static_cast<CDS_Stack*>(DsRegistry_Get(&g_DsStacks, stack))->Push(&v);
        RValue_FreeIfCounted(&v);
    }
    // Thirty columns by 10 rows are 300 cells, which a request for everything still gets; 30 by 20
    // are 600 and get none.
    RValue small, large, cleared;
    DsGrid_Create(&small, 30, 10);
    DsGrid_Create(&large, 30, 20);
    DsGrid_Create(&cleared, 30, 2);
    static_cast<CDS_Grid*>(DsRegistry_Get(&g_DsGrids, RValue_RefIndex(&cleared)))->Clear();  // sizes kept, no cells

    struct Case {
        uint32_t kind;
        int32_t id;
        int32_t start;
        uint32_t size, count;
        std::string first;
    };
    // A negative start asks for everything and comes back as 0: the map's 10 entries are sent, the
    // list's 120 are not. Start 100 gives the remaining 20, and 130 lies past the end. The stack
    // counts from its top, so start 0 gives "c" and start 1 gives "b".
    for (const Case& c : {Case{0, list, -1, 120, 0, ""}, Case{0, list, 100, 120, 20, "100"},
                          Case{0, list, 130, 120, 0, ""}, Case{1, map, -1, 10, 10, "k"},
                          Case{2, stack, 0, 3, 3, "c"}, Case{2, stack, 1, 3, 2, "b"}}) {
        const Bytes reply = Direct(Packet(13, Fields({1, c.kind, uint32_t(c.id), uint32_t(c.start)})));
        Reader r{reply};
        for (int i = 0; i < 4; ++i) r.U32();
        EXPECT_EQ(r.U32(), c.kind);
        EXPECT_EQ(r.U32(), uint32_t(c.id));
        EXPECT_EQ(r.U32(), c.start < 0 ? 0u : uint32_t(c.start));
        EXPECT_EQ(r.U32(), c.size);
        ASSERT_EQ(r.U32(), c.count) << c.kind << " " << c.start;
        for (uint32_t i = 0; i < c.count; ++i) {
            const std::string value = r.Value();
            if (i == 0) {
                EXPECT_EQ(value.substr(0, c.first.size()), c.first);
            }
            // A map entry is a key and then a value, so a second read keeps the position right.
            if (c.kind == 1) r.Value();
        }
        EXPECT_TRUE(r.Done());
    }
    struct GridCase {
        int32_t id, start;
        uint32_t columns;
    };
    // For a grid a start of 0 or more picks a single column: 5 gives one, and 30 is just past the
    // last, 29. The cleared grid still reports its width of 30 but has no cells to send.
    for (const GridCase g : {GridCase{RValue_RefIndex(&small), -1, 30}, GridCase{RValue_RefIndex(&large), -1, 0},
                             GridCase{RValue_RefIndex(&small), 5, 1}, GridCase{RValue_RefIndex(&small), 30, 0},
                             GridCase{RValue_RefIndex(&cleared), -1, 0}, GridCase{RValue_RefIndex(&cleared), 1, 0}}) {
        const Bytes reply = Direct(Packet(13, Fields({1, 5, uint32_t(g.id), uint32_t(g.start)})));
        Reader r{reply};
        for (int i = 0; i < 7; ++i) r.U32();
        EXPECT_EQ(r.U32(), 30u);
        const uint32_t height = r.U32();
        EXPECT_EQ(r.U32(), g.columns) << g.start;
        // The cells sent number columns times height, so 30 columns of 10 rows are 300 values and
        // an answer of 0 columns has none.
        for (uint32_t i = 0; i < g.columns * height; ++i) r.Value();
        EXPECT_TRUE(r.Done());
    }
    // A freed or never-made container: 0xFFFFFFFF alone.
    const Bytes reply = Direct(Packet(13, Fields({1, 3, 77, 0})));
    Reader r{reply};
    for (int i = 0; i < 7; ++i) r.U32();
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.Done());
}

TEST_F(DebuggerTest, SettingACellChecksThePosition) {
    const int32_t queue = DsQueue_Create();
    auto* q = static_cast<CDS_Queue*>(DsRegistry_Get(&g_DsQueues, queue));
    for (int i = 0; i < 3; ++i) {
        RValue v;
        RValue_FromReal(&v, i);
        q->Enqueue(&v);
    }
    // Sends one command 17 and returns its result word, 1 for stored and 0 for refused. The fifth
    // field selects the form of the value that follows: a text with its length, or the eight bytes
    // of a double.
    auto set = [&](uint32_t kind, int32_t id, int32_t index, bool text) {
        Bytes fields = Fields({kind, uint32_t(id), uint32_t(index), 0, text ? 1u : 0u});
        if (text) {
            Put32(fields, 3);
            fields.insert(fields.end(), {'h', 'i', 0});
        } else {
            double d = 9;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            Put64(fields, bits);
        }
        const Bytes reply = Direct(Packet(17, fields));
        Reader r{reply};
        for (int i = 0; i < 3; ++i) r.U32();
        return r.U32();
    };
    // Three items make 0 to 2 the valid positions. Tried in turn are one past the end, a negative
    // position, an unknown container and an unknown kind, each of them refused.
    EXPECT_EQ(set(3, queue, 3, false), 0u);
    EXPECT_EQ(set(3, queue, -1, false), 0u);
    EXPECT_EQ(set(3, 99, 0, false), 0u);
    EXPECT_EQ(set(6, queue, 0, false), 0u);
    EXPECT_EQ(set(3, queue, 2, true), 1u);
    // The position counts from the queue's head and not from the start of its storage, so 2 is
    // items[head + 2].
    EXPECT_STREQ(RValue_StringText(&q->items[q->head + 2]), "hi");
    EXPECT_EQ(set(3, queue, 0, false), 1u);
    EXPECT_EQ(q->items[q->head].val, 9.0);
}

TEST_F(DebuggerTest, GlobalsMadeAfterTheGameDataTravelWithTheirNames) {
    g_GlobalObject = NewStruct();
    const int32_t known = Variable_FindOrAddSlot("dbg_known_global");
    const int32_t later = Variable_FindOrAddSlot("dbg_later_global");
    const int32_t savedCount = Variable_GetGlobalCount();
    // Global slots start at 100000. The count is raised until it covers the later variable's
    // index, and the name list is filled up to the same point.
    Variable_SetGlobalCount(later - 100000 + 1);
    while (Variable_GetGlobalNameCount() <= later - 100000) Variable_AddGlobalName("dbg_filler");
    // The boundary stands just after the known variable. That one is sent by number, its slot less
    // 100000, while the later one lies beyond the boundary and is sent as -1 with its name.
    g_DebugNameBoundary = known + 1;
    RValue v;
    RValue_FromReal(&v, 1);
    g_GlobalObject->AddBySlot(known, &v, 0);
    g_GlobalObject->AddBySlot(later, &v, 0);
    DebugReply reply;
    Debug_WriteGlobals(reply, true);
    Reader r{reply.bytes};
    ASSERT_EQ(r.U32(), 2u);
    // The two globals may come in either order, so the loop sorts them by id and sawName makes
    // sure the named one was among them.
    bool sawName = false;
    for (int i = 0; i < 2; ++i) {
        const int32_t id = r.S32();
        if (id == -1) {
            EXPECT_EQ(r.Text(), "dbg_later_global");
            sawName = true;
        } else {
            EXPECT_EQ(id, known - 100000);
        }
        r.Value();
    }
    EXPECT_TRUE(sawName);
    g_GlobalObject = nullptr;
    Variable_SetGlobalCount(savedCount);
}

TEST_F(DebuggerTest, ModalThreadServesPacketsWhileTheMainThreadIsBlocked) {
    auto client = Attach();
    Debug_StartModalThread();
    ASSERT_NE(g_DebugLink.thread, nullptr);
    client->Send(Packet(15));
    const Bytes reply = client->ReplyNoPump();  // the main thread does not poll
    // The thread is stopped before the fixture shuts the link down, so the two do not work on the
    // connection at the same time.
    Debug_StopModalThread();
    EXPECT_EQ(g_DebugLink.thread, nullptr);
    ASSERT_EQ(reply.size(), 16u);
    Reader r{reply};
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
}

TEST_F(DebuggerTest, GameDataListsEverySectionWithPlaceholders) {
    CScript** savedScripts = Script_Main_items;
    const int32_t savedCount = Script_Main_number;
    // A script table with one null entry makes the reply fall back on its placeholder for scripts.
    CScript* none[1] = {nullptr};
    Script_Main_items = none;
    Script_Main_number = 1;
    Room_Init();
    Room_Add();
    TimeLine_Init();
    TimeLine_Add();
    TimeLine_Add();
    // The deleted timeline leaves its slot behind, so the list has one empty place followed by one
    // live timeline.
    TimeLine_Delete(0);

    const Bytes reply = Direct(Packet(2));
    // The tables are put back straight after the request, before a failed check can leave the
    // globals pointing at the local array.
    Script_Main_items = savedScripts;
    Script_Main_number = savedCount;
    Reader r{reply};
    EXPECT_EQ(r.U32(), kDebugPacketMagic);
    EXPECT_EQ(r.U32(), reply.size());
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 22u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0x434F4445u);
    // The count is read once, in the loop's initialiser, before any entry is read. The later loops
    // of this form work the same way.
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) {
        r.U32();
        r.Text();
    }
    EXPECT_EQ(r.U32(), 0x4F424A5Fu);
    EXPECT_EQ(r.U32(), 0u);  // no objects
    EXPECT_EQ(r.U32(), 0x53435254u);
    EXPECT_EQ(r.U32(), 1u);
    // An unused script keeps its place with no code, shown as all ones, so positions in the list
    // stay equal to script indices.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Text(), "<unused>");
    EXPECT_EQ(r.U32(), 0x46554E43u);
    EXPECT_EQ(r.U32(), uint32_t(g_BuiltinFunctionCount));
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) r.Text();
    // Building this packet also sets the boundary: variables known by now can later be sent by
    // number, since the debugger has just been given their names.
    EXPECT_EQ(g_DebugNameBoundary, 100000 + Variable_GetGlobalCount());
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) {
        EXPECT_GE(r.S32(), 100000);
        r.Text();
    }
    EXPECT_EQ(r.U32(), 0x43434F44u);
    EXPECT_EQ(r.U32(), 1u);
    // rfind with position 0 tests whether the name starts with this text, so whatever follows the
    // prefix is ignored.
    EXPECT_EQ(r.Text().rfind("__newroom", 0), 0u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // no creation code
    EXPECT_EQ(r.U32(), 0u);           // no coded instances
    EXPECT_EQ(r.U32(), 0x55494343u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0x544D4C4Eu);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Text(), "Unused");
    // The empty slot answers a name and a moment count of 0, the same shape as a live timeline.
    EXPECT_EQ(r.U32(), 0u);
    r.Text();
    EXPECT_EQ(r.U32(), 0u);  // no moments
    EXPECT_TRUE(r.Done());
    TimeLine_Free();
    Room_Init();
}

TEST_F(DebuggerTest, InstanceWithoutABodySendsEighteenZeroPhysicsFields) {
    auto* instance = new CInstance(5, 6, 100123, -1, false);
    RValue v;
    RValue_FromReal(&v, 4);
    instance->AddBySlot(Variable_FindOrAddSlot("dbg_instance_var"), &v, 0);
    DebugReply reply;
    Debug_WriteInstance(reply, instance);
    Reader r{reply.bytes};
    EXPECT_EQ(r.U32(), 100123u);
    r.U32();  // object index
    EXPECT_EQ(r.Get<float>(), 5.0f);
    EXPECT_EQ(r.Get<float>(), 6.0f);
    // The fields are four bytes wide, so word 56 is byte 224. The variable-length values come only
    // later in the record.
    r.at = 56 * 4;  // past the fields before the physics block
    // The block is sent in full even with no body. That keeps the fields after it at a fixed
    // place, from word 74 on.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(r.U32(), 0u) << i;
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // timeline_index without the record
    r.U32();
    EXPECT_EQ(r.Get<float>(), -1.0f);
    EXPECT_EQ(r.Get<float>(), -1.0f);
    r.U32();
    r.Value();  // layer
    r.Value();  // sequence_instance
    r.U32();
    r.U32();
    ASSERT_EQ(r.U32(), 1u);  // the variable, by name: no game-data packet was sent
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.Text(), "dbg_instance_var");
    EXPECT_EQ(r.Value(), "4");
    EXPECT_TRUE(r.Done());
}

TEST_F(DebuggerTest, PausedUpdateWithoutAFrameCarriesStatesAndThePendingError) {
    const uint32_t savedColour = g_DrawColour;
    g_DrawColour = 0xFF123456u;
    g_DebugLink.hasPendingError = true;
    g_DebugLink.pendingError = "ERROR in action";
    DebugReply reply;
    // Bits 1 and 2 ask for the render states and the graphics resources. Globals and the instance
    // list are not asked for and come as a count of 0.
    Debug_WritePausedUpdate(reply, 2 | 4);
    g_DrawColour = savedColour;
    Reader r{reply.bytes};
    EXPECT_EQ(r.U64(), 0xFFFFFFFFFFFFFFFFull);  // no interpreter frame
    EXPECT_EQ(r.U32(), 0u);                     // globals off
    r.Text();                                   // the text log
    for (int i = 0; i < 6; ++i) r.U32();        // container counts
    EXPECT_EQ(r.U32(), 0u);                     // instance list off
    ASSERT_EQ(r.U32(), 40u);
    // Of the 40 states, 37 are passed over; the colour, the alpha and one last word complete them.
    for (int i = 0; i < 37; ++i) r.U32();
    // The colour goes out without its top byte: 0xFF123456 becomes 0x123456.
    EXPECT_EQ(r.U32(), 0x123456u);
    r.U32();  // alpha
    EXPECT_EQ(r.U32(), 0u);
    // The two variables are initialised from left to right, so the texture count is read first, as
    // the packet has it.
    const uint32_t textures = r.U32(), surfaces = r.U32();
    for (uint32_t i = 0; i < textures; ++i) r.S32();
    for (uint32_t i = 0; i < surfaces; ++i) r.U64();
    EXPECT_EQ(r.Text(), "ERROR in action");
    EXPECT_TRUE(r.Done());
    EXPECT_FALSE(g_DebugLink.hasPendingError);  // sent once
}

TEST_F(DebuggerTest, SymbolsPacketWithoutADebugFileCarriesZero) {
    const Bytes reply = Direct(Packet(21));
    Reader r{reply};
    EXPECT_EQ(r.U32(), kDebugPacketMagic);
    // Two header words and one zero make 12 bytes. This reply does not repeat the command number,
    // so the third word is already the content.
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(dbg.Has("Debug_SendQXDebug: packet size 12\n"));
}

TEST_F(DebuggerTest, EventMessagesAndLogAreBounded) {
    g_DebuggerMessagesOn = true;
    // One message more than the 4096 that are kept. The surplus raises the overflow flag, and
    // taking the messages lowers it again.
    for (int i = 0; i < 4097; ++i) Debug_AddEventMessage(1, "m%d", i);
    EXPECT_TRUE(g_DebugEventOverflow);
    EXPECT_EQ(Debug_TakeEventMessages().size(), 4096u);
    EXPECT_FALSE(g_DebugEventOverflow);

    Debug_AddLogText(std::string(32766, 'a').c_str());
    EXPECT_EQ(Debug_TakeLogText().size(), 32766u);
    // One character more than the longest text that fits. It is refused as a whole and not cut to
    // size.
    Debug_AddLogText(std::string(32767, 'a').c_str());
    EXPECT_TRUE(Debug_TakeLogText().empty());
}

}  // namespace

// --- surfaces on the offscreen renderer -------------------------------------------
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/GraphicsTestSupport.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"

namespace {

// Works without the debugger fixture: the packet goes straight to ProcessDebugPacket, and only a
// renderer is needed, because the surface command reads pixels back from the device.
class DebuggerSurfaceTest : public graphics_test::RendererTest {
protected:
    void TearDown() override {
        // The surfaces hold textures of the device, so they are freed while the renderer still
        // exists.
        GR_Surface_FreeAll();
        graphics_test::RendererTest::TearDown();
    }
    static Bytes Surfaces(const Bytes& fields) {
        CaptureSocket socket;
        const Bytes packet = Packet(18, fields);
        ProcessDebugPacket(&socket, packet.data(), int32_t(packet.size()));
        return socket.sent.empty() ? Bytes{} : socket.sent[0];
    }
};

TEST_F(DebuggerSurfaceTest, RgbaSurfacesAnswerTheirPixelsOthersMinusOne) {
    const int32_t rgba = GR_Surface_Create(4, 2, -1, kSurfaceRGBA8);
    const int32_t single = GR_Surface_Create(4, 2, -1, kSurfaceR8);
    ASSERT_GE(rgba, 0);
    ASSERT_GE(single, 0);
    std::vector<uint32_t> pixels(8);
    // Full alpha with the pixel's index in the low byte gives each pixel its own value, so a wrong
    // order or row length would show.
    for (uint32_t i = 0; i < 8; ++i) pixels[i] = 0xFF000000u | i;
    DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(rgba));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(Graphics::WriteSurfaceRect(pixels.data(), t, 0, 0, 4, 2));

    // Each of the three entries is a surface id and one more word. 9999 is an id that was not
    // created here.
    const Bytes reply = Surfaces(Fields({3, uint32_t(rgba), 0, uint32_t(single), 0, 9999, 0}));
    Reader r{reply};
    for (int i = 0; i < 3; ++i) r.U32();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.S32(), GR_Surface_GetTexture(rgba));
    EXPECT_EQ(r.S32(), rgba);
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), 2u);
    // Four by two pixels of four bytes each are 32 bytes.
    ASSERT_EQ(r.U32(), 32u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(r.U32(), 0xFF000000u | i) << i;
    // A surface that cannot be answered takes a single word, so the entry after it is still found
    // in its place.
    EXPECT_EQ(r.S32(), -1);  // not 32-bit RGBA
    EXPECT_EQ(r.S32(), -1);  // no such surface
    EXPECT_TRUE(r.Done());
}

}  // namespace
