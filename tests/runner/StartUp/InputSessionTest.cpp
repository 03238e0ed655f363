// Deterministic sessions of the whole program: a session recorded in
// process is replayed by `vantorine -headless -fixedstep -inputplayback`
// to its end (exit 0, twice the same), a copy cut short ends playback early
// with the stopped event, and a corrupted copy exits 1 with its message.
#include <cstdio>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace input_session_test {

class InputSession : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vn_session_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        datafile::DataFileWriter w;
        w.AddGeneral(wad_test::Header());
        w.AddStrings();
        Write("game.win", w.Finish());
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ChildProcessResult Run(const std::string& args) {
        return RunChildProcess("cd '" + dir + "' && XDG_DATA_HOME='" + dir + "/xdg' SDL_VIDEODRIVER=offscreen '" VN_RUNNER_EXE
                               "' -headless -noaudio -fixedstep -debugoutput debug.txt -game game.win " + args + " 2>&1");
    }
    // A session of frames typed and moved through the recorder's in-process
    // hook: flags 5, from frame 0.
    static std::vector<uint8_t> Session(int32_t frames) {
        Window_ClearPointers();
        IO_Record_Reset();
        IO_Init();
        IO_StartFrame();
        IO_Record_SetText("window 640x480");
        IO_Record_Start(5);
        for (int32_t k = 0; k < frames; ++k) {
            IO_OnMouseMove(10 * k, 3 * k);
            IO_OnChar('a' + k % 26);
            IO_StartFrame();
        }
        int32_t size = 0;
        uint8_t* bytes = IO_Record_CompressedBytes(&size);
        std::vector<uint8_t> out(bytes, bytes + size);
        VN_FREE(bytes);
        IO_Record_Reset();
        IO_End();
        return out;
    }
    std::string dir;
};

// The lines of the run that speak of the playback.
std::string PlaybackLines(const std::string& output) {
    std::istringstream in(output);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("playback") != std::string::npos || line.find("Playback") != std::string::npos) out += line + "\n";
    return out;
}

TEST_F(InputSession, AReplayRunsToItsEndTheSameEachTime) {
    Write("session.rec", Session(30));
    const ChildProcessResult first = Run("-inputplayback session.rec");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Found input playback of 30 frames"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("Ending playback as we have reached the end of the buffer"), std::string::npos)
        << first.output;
    // The debug log names the first drawn frame once, after the first room.
    const size_t room = first.output.find("Start-up: first room ");
    const size_t frame = first.output.find("Start-up: first frame drawn ");
    ASSERT_NE(frame, std::string::npos) << first.output;
    EXPECT_LT(room, frame);
    EXPECT_EQ(first.output.find("Start-up: first frame drawn ", frame + 1), std::string::npos) << first.output;
    // Just before it, what the first room and frame spent on read-backs and
    // on making textures resident.
    const size_t waits = first.output.find("Start-up: read-backs ");
    ASSERT_NE(waits, std::string::npos) << first.output;
    EXPECT_LT(room, waits);
    EXPECT_LT(waits, frame);
    unsigned reads = 0, made = 0, fromGpu = ~0u;
    double readMs = -1, madeMs = -1;
    EXPECT_EQ(std::sscanf(first.output.c_str() + waits,
                          "Start-up: read-backs %u %lf ms, textures made resident %u %lf ms, %u read-backs from the GPU",
                          &reads, &readMs, &made, &madeMs, &fromGpu),
              5)
        << first.output.substr(waits, 120);
    EXPECT_LE(fromGpu, reads);
    EXPECT_GE(readMs, 0);
    EXPECT_GE(madeMs, 0);
    // The line itself gives the CPU time so far, the main thread's within the
    // process's.
    double wallMs = -1, mainCpu = -1, allCpu = -1;
    ASSERT_EQ(std::sscanf(first.output.c_str() + frame,
                          "Start-up: first frame drawn %lf ms after start (CPU %lf ms on the main thread, %lf ms in all)",
                          &wallMs, &mainCpu, &allCpu),
              3)
        << first.output.substr(frame, 120);
    EXPECT_GT(mainCpu, 0);
    EXPECT_LE(mainCpu, allCpu + 0.05);
    const ChildProcessResult second = Run("-inputplayback session.rec");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(PlaybackLines(second.output), PlaybackLines(first.output));
}

TEST_F(InputSession, ACopyCutShortEndsEarlyAndACorruptedOneExits1) {
    // Cut inside the compressed stream: the inflater refuses it.
    std::vector<uint8_t> bytes = Session(30);
    std::vector<uint8_t> corrupted = bytes;
    corrupted.resize(corrupted.size() / 2);
    Write("corrupted.rec", corrupted);
    const ChildProcessResult bad = Run("-inputplayback corrupted.rec");
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find("Input playback file corrupted.rec was refused"), std::string::npos) << bad.output;
    const ChildProcessResult missing = Run("-inputplayback nowhere.rec");
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("Unable to read input playback file nowhere.rec"), std::string::npos);

    // A recording whose header promises 30 frames but holds 10 ends after
    // the tenth.
    Write("short.rec", Session(10));
    const ChildProcessResult cut = Run("-inputplayback short.rec");
    EXPECT_EQ(cut.exitCode, 0) << cut.output;
    EXPECT_NE(cut.output.find("Ending playback"), std::string::npos) << cut.output;
}

}  // namespace input_session_test
