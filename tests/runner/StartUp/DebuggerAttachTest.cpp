// Whole-program debugger session: the fixture game started with "-debugger
// PORT -debuggerwait" waits in its start-up until a debugger on loopback has
// attached and sent its breakpoint list; the debugger pauses it, reads the
// status and the game-data packet, finds it still paused well past the time
// its steps would take, resumes it, and the game runs to its own end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DebuggerClient.h"

namespace debugger_attach_test {

using namespace debugger_client;

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(DebuggerAttach, WaitingGameIsAttachedPausedReadAndResumed) {
    char pattern[] = "/tmp/vn_debugger_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(std::system(("cp '" VN_INPUT_GAME_DATA "' '" + dir + "/data.win'").c_str()), 0);
    const int port = FreePort();
    ChildProcessResult result;
    std::thread game([&] {
        result = RunChildProcess("cd '" + dir + "' && XDG_DATA_HOME='" + dir +
                                 "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 60 '" VN_INPUT_GAME_EXE
                                 "' -noaudio -fixedstep -game data.win -debugger " +
                                 std::to_string(port) + " -debuggerwait 2>&1");
    });

    std::unique_ptr<TestDebugger> client;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        client = std::make_unique<TestDebugger>(port);
        if (client->Connected()) break;
        client.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(client, nullptr) << "the game never listened";
    ASSERT_TRUE(client->Handshake());
    client->Send(Packet(9, Fields({0})));  // no breakpoints: the start-up wait ends
    client->Send(Packet(3));
    const Bytes status = client->Request(Packet(1, Fields({77, 0})));
    const Bytes data = client->Request(Packet(2));
    // The game ends itself after 40 steps (under a second): still answering
    // after longer than that, it ran no step while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Bytes later = client->Request(Packet(1, Fields({78, 0})));
    client->Send(Packet(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->Close();
    game.join();
    std::system(("rm -rf '" + dir + "'").c_str());

    ASSERT_GE(status.size(), 20u) << result.output;
    Reader s{status};
    EXPECT_EQ(s.U32(), kPacketMagic);
    s.U32();
    EXPECT_EQ(s.U32(), 1u);
    EXPECT_EQ(s.U32(), 1u);  // paused
    EXPECT_EQ(s.U32(), 77u);
    ASSERT_GE(later.size(), 20u) << result.output;
    Reader l{later};
    for (int i = 0; i < 3; ++i) l.U32();
    EXPECT_EQ(l.U32(), 1u);
    EXPECT_EQ(l.U32(), 78u);
    ASSERT_GE(data.size(), 24u);
    Reader d{data};
    d.U32();
    EXPECT_EQ(d.U32(), data.size());
    EXPECT_EQ(d.U32(), 2u);
    EXPECT_EQ(d.U32(), 0x5645525Fu);
    EXPECT_EQ(d.U32(), 22u);
    EXPECT_NE(result.output.find("Waiting for debugger to connect...\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Debugger connected\n"), std::string::npos);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace debugger_attach_test
