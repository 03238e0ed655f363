// Runs a game data file frame by frame for whole-game tests: loads the file,
// runs the load steps and the game's start, then steps frames on a clock of
// its own, without the frame wait. The draw is a hook the test fills (the
// room draw until the renderer draws rooms).
//
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "runner/Graphics/FrameTiming.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/InstanceQueues.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/GameFile.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Win32/Win32_Main.h"

class FrameHarness {
public:
    FrameHarness() {
        s_now = 1000000;
        Timing_SetClockOverride([] { return s_now.load(); });
        m_savedRunning = g_Running;
        m_savedTimingMethod = g_FramePacing.timingMethod;
        Run_InitFrameTiming();
        g_FrameTiming.waitEnabled = false;
    }
    ~FrameHarness() {
        // The game ends as the runner ends it after its loop: the room's
        // end, its instances and the room copies go, so the next test's game
        // starts from nothing.
        if (g_RunRoom != nullptr) Run_EndGame();
        Run_FreePersistentInstances();
        Run_FreeRoomCopies();
        Timing_SetClockOverride(nullptr);
        g_Running = m_savedRunning;
        g_FramePacing.timingMethod = m_savedTimingMethod;
        g_NewRoomRequest = kNewRoomRequestNone;
        g_FrameStages.drawRoom = nullptr;
        Run_InitFrameTiming();
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        g_FrameCounter = 0;
    }
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // The load steps on the game file already named (Win32_SetGameFilePath),
    // with the registrar and descriptor source the test installed; then the
    // game speed, the game's start and the main loop's start. False, with a
    // test failure, when a step fails.
    // afterFirstPass (when given) runs between the first pass and the
    // second, where the runner makes its window and graphics; false fails
    // the load.
    bool Load(bool (*afterFirstPass)(void*) = nullptr, void* context = nullptr) {
        // The builtin variables are registered before the game loads (as
        // the runner's initialisation does), so that their names bind to
        // their rows.
        Variable_BuiltIn_Init();
        RunnerLoadGame();
        if (Wad_Image() == nullptr) {
            ADD_FAILURE() << "the game file was not read";
            return false;
        }
        if (!Wad_FirstPass(Wad_Image(), Wad_ImageSize())) {
            ADD_FAILURE() << "the first load pass failed";
            return false;
        }
        if (afterFirstPass != nullptr && !afterFirstPass(context)) {
            ADD_FAILURE() << "the step after the first load pass failed";
            return false;
        }
        if (!LoadGameData() || !PrepareGame()) {
            ADD_FAILURE() << "a load pass failed";
            return false;
        }
        Run_ApplyGameSpeed();
        Run_Start(false);
        g_Running = true;
        Run_ResetFrameTiming();
        return true;
    }

    // The draw of each frame (null: none).
    void SetDraw(void (*draw)()) { g_FrameStages.drawRoom = draw; }

    // One frame period of the game's speed in µs (60 frames a second when the
    // game sets none).
    int64_t Period() const {
        const double fps = g_GameSpeed.fps.load();
        return static_cast<int64_t>(1000000.0 / (fps > 0 ? fps : 60.0));
    }

    // n ticks, the clock advanced by one period before each; stops early when
    // the game stops running. The frames run.
    int Step(int n) {
        int ran = 0;
        for (; ran < n && g_Running; ++ran) {
            s_now += Period();
            Run_FrameTick();
        }
        return ran;
    }

    static int64_t Now() { return s_now.load(); }
    // Moves the clock (time passing outside frames).
    static void Advance(int64_t microseconds) { s_now += microseconds; }

private:
    // Read by the collector thread too (through the microsecond clock).
    static inline std::atomic<int64_t> s_now{0};
    bool m_savedRunning = false;
    int32_t m_savedTimingMethod = 1;
};
