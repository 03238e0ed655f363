// Memory over a long play: a new game in slot 1, then cycles of Escape,
// "main_menu" (which saves and restarts the game) and Load Game on slot 1.
// Nothing of the game before a restart may stay: after the first cycle the
// runner's surfaces and textures are the same in number at the end of every
// cycle, and its live objects (after a full collection) and memory counter
// come back to the first cycle's, so a cycle that keeps a game's worth of
// surfaces or objects fails whatever the machine's load. The same session,
// recorded as it is played, is replayed by the real `vantorine -headless
// -fixedstep -inputplayback`, which prints its memory counter at every start
// of the game: the counter stays level from restart to restart there too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Record.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/ObjectTable.h"
#include "tests/game/GameHarness.h"
#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using game_test::FrameInput;
using game_test::GameHarness;
using player_input::Item;

constexpr int kSlot = 0;
constexpr int kKeyEnter = 13, kKeyEscape = 27;
constexpr int kCycles = 4;
// A cycle that kept the game before it would keep its world (about 8,000
// objects) and a screen's worth of surfaces (about 11 MB); the bounds leave
// room for what differs from one loaded frame to the next.
constexpr int kObjectSlack = 1000;
constexpr double kCounterSlackMb = 4;
// The replay prints its counter at the game's start, before the collector
// has caught up with the restart's garbage: it moves by a few MB from one
// start to the next, a kept game adds about 16 MB at each.
constexpr double kReplaySlackMb = 8;

double Num(const RValue* v) { return v != nullptr ? RValue_AsReal(v) : -1e300; }
double Global(const char* name) { return Num(g_GlobalObject != nullptr ? g_GlobalObject->FindVariable(name) : nullptr); }

// The player's gestures, clicks placed by the HUD's own geometry methods.
class Player : public game_test::GesturePlayer {
public:
    using GesturePlayer::GesturePlayer;

    void NewGame() {
        Idle(10);
        ASSERT_EQ(Global("title_open"), 1);
        Click("hud_title_button_rect", Item("hud_title_items", "new_game"));
        Click("hud_slot_button_rect", kSlot);
        FrameInput typed;
        typed.text = "Memo";
        game_.Input(typed);
        Idle(3);
        Key(kKeyEnter);
        ASSERT_EQ(Global("title_open"), 0);
        for (int i = 0; i < 900 && Global("intro_active") != 0; ++i) Idle(1);
        ASSERT_EQ(Global("intro_active"), 0);
        Idle(30);
    }
    void MenuLoadCycle() {
        Key(kKeyEscape);
        ASSERT_EQ(Global("pause_open"), 1);
        Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
        Idle(10);
        ASSERT_EQ(Global("title_open"), 1) << "the restarted game is on its title";
        Click("hud_title_button_rect", Item("hud_title_items", "load_game"));
        Click("hud_slot_button_rect", kSlot);
        ASSERT_EQ(Global("title_open"), 0) << "the slot is loaded";
        Idle(30);
    }

};

struct Tables {
    int surfaces, textures, objects;
    double counterMb;
};

// The runner's tables after a full collection.
Tables Take() {
    GC_Collect(kGCGenerationCount - 1);
    int64_t used = 0, free = 0, peak = 0;
    MemoryManager::GetTotals(&used, &free, &peak);
    return {GR_Surface_Count(), GR_Texture_Count(), g_ObjectTable.count, double(used) / (1024.0 * 1024.0)};
}

// Every "Total memory used = <bytes>" the runner printed, in MB.
std::vector<double> CounterLines(const std::string& output) {
    std::vector<double> out;
    const std::regex line("Total memory used = ([0-9]+) ");
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        out.push_back(std::stod((*i)[1].str()) / (1024.0 * 1024.0));
    return out;
}

TEST(MenuLoadCyclesTest, ARestartAndLoadKeepNothingOfTheGameBefore) {
    wad_test::ConsoleCapture capture;
    char pattern[] = "/tmp/vn_memory_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<uint8_t> recording;
    {
        GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        IO_Record_Reset();
        const std::string text =
            "window " + std::to_string(GR_Window_GetWidth()) + "x" + std::to_string(GR_Window_GetHeight());
        IO_Record_SetText(text.c_str());
        IO_Record_Start(kIORecordFlagDevice0 | kIORecordFlagKeyboard);
        ASSERT_TRUE(IO_Record_IsRecording());
        Player p(game);
        ASSERT_NO_FATAL_FAILURE(p.NewGame());
        ASSERT_NO_FATAL_FAILURE(p.MenuLoadCycle());
        const Tables first = Take();
        for (int c = 2; c <= kCycles; ++c) {
            SCOPED_TRACE("cycle " + std::to_string(c));
            ASSERT_NO_FATAL_FAILURE(p.MenuLoadCycle());
            const Tables now = Take();
            EXPECT_EQ(now.surfaces, first.surfaces);
            EXPECT_EQ(now.textures, first.textures);
            EXPECT_LE(now.objects, first.objects + kObjectSlack);
            EXPECT_LE(now.counterMb, first.counterMb + kCounterSlackMb);
        }
        int32_t size = 0;
        uint8_t* bytes = IO_Record_CompressedBytes(&size);
        recording.assign(bytes, bytes + size);
        VN_FREE(bytes);
        IO_Record_Reset();
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
    }
    std::ofstream(dir / "cycles.rec", std::ios::binary)
        .write(reinterpret_cast<const char*>(recording.data()), std::streamsize(recording.size()));

    const std::string area = (dir / "area").string();
    const ChildProcessResult r = RunChildProcess(
        "cd '" + dir.string() + "' && LOCALAPPDATA='" + area + "' XDG_DATA_HOME='" + area +
        "' SDL_VIDEODRIVER=offscreen timeout -s KILL 1800 '" VN_RUNNER_EXE
        "' -headless -noaudio -fixedstep -normalprocesspriority -inputplayback cycles.rec -game '" VN_GAME_DATA_FILE
        "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
    // The start, then one start a cycle; the start after the new game's
    // restart is the first that follows a played game.
    const std::vector<double> counter = CounterLines(r.output);
    ASSERT_EQ(counter.size(), size_t(kCycles + 1)) << r.output;
    std::string figures;
    for (double mb : counter) figures += " " + std::to_string(mb);
    for (size_t k = 2; k < counter.size(); ++k)
        EXPECT_LE(counter[k], counter[1] + kReplaySlackMb) << "the game's start after restart " << k << ":" << figures;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
