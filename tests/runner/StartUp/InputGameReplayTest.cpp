// Whole-program replay of a fixture game with compiled code: a session with
// typed text (backspaces among it), mouse movement, a held key and a held
// button is recorded through the recorder's in-process hook, then replayed
// by `vantorine_input_game -headless -fixedstep -inputplayback`. The game
// prints, per step, mouse_x, keyboard_string, one random draw, and whether
// key A and the left button are held. Two replays print the same frames; the
// frames are the recorded input (the typed text one step later, as playback
// appends it to the pending text); the draws are those of the recorded
// random state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Function/Random.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/support/ChildProcess.h"

namespace input_game_replay_test {

// What the scripts should see at one recorded frame.
struct Seen {
    int32_t mouseX;
    std::string text;
    bool keyA;
    bool button;
};

// One printed frame of the fixture.
struct Printed {
    int32_t step = 0;
    int32_t mouseX = 0;
    std::string text;
    double random = 0;
    bool keyA = false;
    bool button = false;
};

std::vector<Printed> PrintedFrames(const std::string& output) {
    std::vector<Printed> frames;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "frame ") != 0) continue;
        Printed p;
        const size_t text = line.find(" text ");
        const size_t random = line.find(" random ");
        if (text == std::string::npos || random == std::string::npos) continue;
        p.text = line.substr(text + 6, random - text - 6);
        int keyA = 0, button = 0;
        if (std::sscanf(line.c_str(), "frame %d mouse %d", &p.step, &p.mouseX) != 2) continue;
        if (std::sscanf(line.c_str() + random, " random %lf key %d button %d", &p.random, &keyA, &button) != 3) {
            continue;
        }
        p.keyA = keyA != 0;
        p.button = button != 0;
        frames.push_back(p);
    }
    return frames;
}

class InputGameReplay : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vn_replay_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(std::system(("cp '" VN_INPUT_GAME_DATA "' '" + dir + "/data.win'").c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // mode "-headless" or "" (a window on the offscreen driver; the game
    // ends itself at step 40).
    ChildProcessResult Run(const std::string& args, const std::string& mode = "-headless") {
        return RunChildProcess("cd '" + dir + "' && XDG_DATA_HOME='" + dir +
                               "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 60 '" VN_INPUT_GAME_EXE "' " + mode +
                               " -noaudio -fixedstep -debugoutput debug.txt -game data.win " + args + " 2>&1");
    }
    int64_t FileSize(const std::string& name) {
        std::ifstream f(dir + "/" + name, std::ios::binary | std::ios::ate);
        return f ? static_cast<int64_t>(f.tellg()) : -1;
    }

    // Records `frames` frames with flags 5 (device 0 and the keyboard) from
    // a generator seeded with `seed`; what each frame leaves for the scripts
    // goes into *seen, the recorded random state into *state.
    static std::vector<uint8_t> Session(int32_t frames, uint32_t seed, std::vector<Seen>* seen, RandomState* state) {
        RandomState before;
        Random_GetState(&before);
        Window_ClearPointers();
        IO_Record_Reset();
        IO_Init();
        IO_StartFrame();
        Random_SeedShifted(seed);
        Random_GetState(state);
        IO_Record_SetText("window 64x48");
        IO_Record_Start(5);
        for (int32_t k = 0; k < frames; ++k) {
            IO_OnMouseMove(2 * k + 1, k);
            if (k % 7 == 6) {
                IO_OnChar(8);  // a backspace: a negative length change
            } else {
                IO_OnChar('a' + k % 26);
            }
            if (k == 5) IO_OnKeyDown('A', 0, false);
            if (k == 9) IO_OnKeyUp('A', 0);
            if (k == 12) IO_OnButtonDown(1, 2 * k + 1, k);
            if (k == 16) IO_OnButtonUp(1, 2 * k + 1, k);
            IO_StartFrame();
            char text[4 * kIOTypedTextMax + 1];
            IO_GetKeyboardString(text, sizeof text);
            seen->push_back({IO_GetDeviceX(0), text, IO_Key_Down('A'), IO_Button_Down(1, 0)});
        }
        int32_t size = 0;
        uint8_t* bytes = IO_Record_CompressedBytes(&size);
        std::vector<uint8_t> out(bytes, bytes + size);
        VN_FREE(bytes);
        IO_Record_Reset();
        IO_End();
        Window_ClearPointers();
        Random_SetState(&before);
        return out;
    }
    std::string dir;
};

TEST_F(InputGameReplay, TwoReplaysPrintTheRecordedFramesAndDraws) {
    constexpr int32_t kFrames = 30;
    std::vector<Seen> seen;
    RandomState recorded{};
    Write("session.rec", Session(kFrames, 4242, &seen, &recorded));

    const ChildProcessResult first = Run("-inputplayback session.rec");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const ChildProcessResult second = Run("-inputplayback session.rec");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(first.output.find("Input playback was recorded in"), std::string::npos) << first.output;

    const std::vector<Printed> a = PrintedFrames(first.output);
    const std::vector<Printed> b = PrintedFrames(second.output);
    ASSERT_GE(a.size(), size_t(kFrames)) << first.output;
    ASSERT_EQ(a.size(), b.size()) << second.output;
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(a[i].step));
        EXPECT_EQ(a[i].step, b[i].step);
        EXPECT_EQ(a[i].mouseX, b[i].mouseX);
        EXPECT_EQ(a[i].text, b[i].text);
        EXPECT_EQ(a[i].random, b[i].random);
        EXPECT_EQ(a[i].keyA, b[i].keyA);
        EXPECT_EQ(a[i].button, b[i].button);
    }

    // Step k + 1 sees recorded frame k, its typed text included.
    for (int32_t k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("recorded frame " + std::to_string(k));
        EXPECT_EQ(a[size_t(k)].step, k + 1);
        EXPECT_EQ(a[size_t(k)].mouseX, seen[size_t(k)].mouseX);
        EXPECT_EQ(a[size_t(k)].text, seen[size_t(k)].text);
        EXPECT_EQ(a[size_t(k)].keyA, seen[size_t(k)].keyA);
        EXPECT_EQ(a[size_t(k)].button, seen[size_t(k)].button);
    }
    // The draws continue from the recorded state, not the game's own seed.
    RandomState saved;
    Random_GetState(&saved);
    Random_SetState(&recorded);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].random, Random_Real(1000), 0.006) << "step " << a[i].step;
    Random_SetState(&saved);

    // The session's input really varies: text with backspaces, the held key
    // and button for a few frames each.
    EXPECT_EQ(seen[6].text, "abcde");
    EXPECT_TRUE(seen[7].keyA);
    EXPECT_TRUE(seen[13].button);
    EXPECT_FALSE(seen[20].button);
}

TEST_F(InputGameReplay, ACutSessionEndsEarlyAndACorruptedOneExits1) {
    std::vector<Seen> seen;
    RandomState recorded{};
    const std::vector<uint8_t> bytes = Session(8, 7, &seen, &recorded);
    Write("short.rec", bytes);
    const ChildProcessResult cut = Run("-inputplayback short.rec");
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    EXPECT_NE(cut.output.find("Ending playback as we have reached the end of the buffer"), std::string::npos)
        << cut.output;
    // The game would end itself at step 40: the playback's end came first.
    const std::vector<Printed> frames = PrintedFrames(cut.output);
    ASSERT_GE(frames.size(), size_t(8));
    EXPECT_LT(frames.size(), size_t(40));
    EXPECT_EQ(frames[7].text, seen[7].text);

    std::vector<uint8_t> corrupted = bytes;
    corrupted.resize(corrupted.size() / 2);
    Write("corrupted.rec", corrupted);
    const ChildProcessResult bad = Run("-inputplayback corrupted.rec");
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find("Input playback file corrupted.rec was refused"), std::string::npos) << bad.output;
    EXPECT_TRUE(PrintedFrames(bad.output).empty());
}

// The raw input file through the executable: "-record" writes one record a
// frame; a file recorded in process with scripted input and played by
// "-playback" gives the game every recorded key, button and mouse position
// at its step, and the input stays as the last record left it afterwards.
TEST_F(InputGameReplay, RawFileRecordedAndPlayedByTheExecutable) {
    const ChildProcessResult recording = Run("-record live.input", "");
    ASSERT_EQ(recording.exitCode, 0) << recording.output;
    const int64_t size = FileSize("live.input");
    EXPECT_EQ(size % kIORawRecordSize, 0);
    EXPECT_GE(size / kIORawRecordSize, 40) << "a record for every step";

    constexpr int32_t kRecords = 20;
    std::vector<Seen> seen;
    {
        char* const savedRecord = g_RecordFile;
        char* const savedPlayback = g_PlaybackFile;
        std::string name = dir + "/scripted.input";
        g_RecordFile = name.data();
        g_PlaybackFile = nullptr;
        Window_ClearPointers();
        IO_Init();
        for (int32_t k = 0; k < kRecords; ++k) {
            IO_OnMouseMove(3 * k, k);
            IO_OnChar('k' + k % 10);
            if (k == 2) IO_OnKeyDown('A', 0, false);
            if (k == 6) IO_OnKeyUp('A', 0);
            if (k == 9) IO_OnButtonDown(1, 3 * k, k);
            if (k == 14) IO_OnButtonUp(1, 3 * k, k);
            IO_StartFrame();
            char text[4 * kIOTypedTextMax + 1];
            IO_GetKeyboardString(text, sizeof text);
            seen.push_back({IO_GetMouseX(), text, IO_Key_Down('A'), IO_Button_Down(1, 0)});
        }
        IO_End();
        g_RecordFile = savedRecord;
        g_PlaybackFile = savedPlayback;
        Window_ClearPointers();
        IO_Init();
    }
    ASSERT_EQ(FileSize("scripted.input"), int64_t(kRecords) * kIORawRecordSize);

    const ChildProcessResult played = Run("-playback scripted.input", "");
    ASSERT_EQ(played.exitCode, 0) << played.output;
    const std::vector<Printed> frames = PrintedFrames(played.output);
    ASSERT_EQ(frames.size(), size_t(40)) << played.output;
    for (int32_t k = 0; k < 40; ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        const Seen& want = seen[size_t(k < kRecords ? k : kRecords - 1)];
        EXPECT_EQ(frames[size_t(k)].mouseX, want.mouseX);
        EXPECT_EQ(frames[size_t(k)].text, want.text);
        EXPECT_EQ(frames[size_t(k)].keyA, want.keyA);
        EXPECT_EQ(frames[size_t(k)].button, want.button);
    }
    EXPECT_EQ(FileSize("scripted.input"), int64_t(kRecords) * kIORawRecordSize) << "playback writes nothing";
}

}  // namespace input_game_replay_test
