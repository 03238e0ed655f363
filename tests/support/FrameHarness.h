// Runs a game data file frame by frame for whole-game tests: loads the file,
// runs the load steps and the game's start, then steps frames on a clock of
// its own, without the frame wait. The draw is a hook the test fills (the
// room draw until the renderer draws rooms).
//
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefString.h"
#include "runner/Room/Room.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/GameFile.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/Constructor.h"
#include "runner/Win32/Win32_Main.h"

class FrameHarness {
public:
    // What the error host's end records when an exception no script caught
    // ends the game: the program would exit with this status.
    struct UnhandledEnd {
        int32_t status;
    };

    FrameHarness() {
        // The program's error host, with these changes: the end after an
        // unhandled exception records its status and unwinds to the frame
        // step instead of exiting, and, while errors are thrown, a fatal
        // report's quit request stops the game at once (the program's message
        // pump reads it after the frame; the harness has none).
        m_savedHost = Error_GetHost();
        ErrorHost host = m_savedHost;
        host.endAfterUnhandled = [](int32_t status) { throw UnhandledEnd{status}; };
        Error_SetHost(host);
        // Reports name the object, event and room that ran, as start-up has
        // them do.
        m_savedContext = g_ErrorContextSource;
        g_ErrorContextSource = Events_ErrorContext;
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
        Guard([] {
            if (g_RunRoom != nullptr) Run_EndGame();
        });
        if (m_unhandled) {
            // The program would have exited; here the room's end is finished
            // with errors only noted, so that nothing of this game is left.
            g_ErrorsSuppressed = 1;
            Guard([] {
                if (g_RunRoom != nullptr) Run_EndGame();
            });
            g_ErrorsSuppressed = 0;
        }
        Guard([] {
            Run_FreePersistentInstances();
            Run_FreeRoomCopies();
            // The room table goes with its game, as the runner's end frees
            // it: the next load would free it too, but the last game's table
            // would stay to the program's exit, where the table's array goes
            // without its rooms.
            Room_FreeAll();
        });
        if (m_unhandled && !m_expectUnhandled) {
            ADD_FAILURE() << "the game ended with an unhandled error (status " << m_status << "): " << m_report;
        }
        // The statics of the game's functions and the state of the error
        // report go with the game, as the program's shut-down drops them: the
        // next game starts as in a new process.
        Script_ForgetStaticObjects();
        g_Aborting = 0;
        g_ScriptsLoaded = false;
        g_ErrorContextSource = m_savedContext;
        Error_SetHost(m_savedHost);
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
        bool loaded = false;
        Guard([&] {
            // As start-up runs them: an exception no script caught during the
            // load, the global code or the first room's creation takes the
            // unhandled path.
            try {
                loaded = LoadSteps(afterFirstPass, context);
            } catch (QXVNLException& e) {
                Exception_HandleUnhandled(e);
            }
        });
        if (m_unhandled) return m_expectUnhandled;
        if (!loaded) return false;
        Run_ResetFrameTiming();
        return true;
    }

    // Runtime errors are thrown once the game's variables are bound, as in
    // the program (the default). A partial game (a fixture room without the
    // objects its code relies on) may have them logged instead: the report
    // is shown and the code goes on, as before the variables are bound.
    // Set before Load.
    void SetErrorsThrow(bool on) { m_errorsThrow = on; }

    // The game is expected to end with an unhandled error: the harness does
    // not fail the test for it (Unhandled() tells whether it happened).
    void ExpectUnhandled() { m_expectUnhandled = true; }
    // An exception no script caught ended the game: its status and report.
    bool Unhandled() const { return m_unhandled; }
    int32_t UnhandledStatus() const { return m_status; }
    const std::string& UnhandledReport() const { return m_report; }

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
            if (!Guard(Run_FrameTick)) break;
        }
        return ran;
    }

    static int64_t Now() { return s_now.load(); }
    // Moves the clock (time passing outside frames).
    static void Advance(int64_t microseconds) { s_now += microseconds; }

private:
    bool LoadSteps(bool (*afterFirstPass)(void*), void* context) {
        if (!Wad_FirstPass(Wad_Image(), Wad_ImageSize())) {
            ADD_FAILURE() << "the first load pass failed";
            return false;
        }
        if (afterFirstPass != nullptr && !afterFirstPass(context)) {
            ADD_FAILURE() << "the step after the first load pass failed";
            return false;
        }
        if (!LoadGameData()) {
            ADD_FAILURE() << "a load pass failed";
            return false;
        }
        // The load turned throwing on, as in the program; a partial game asks
        // for its errors to be logged instead (below).
        if (!m_errorsThrow) {
            g_ScriptsLoaded = false;
        } else {
            ErrorHost host = Error_GetHost();
            host.quit = [] { g_Running = false; };
            Error_SetHost(host);
        }
        if (!PrepareGame()) {
            ADD_FAILURE() << "a load pass failed";
            return false;
        }
        Run_ApplyGameSpeed();
        // Running first, as the main loop's entry has it: a game_end asked
        // for by the first room's creation ends the game before its first
        // frame.
        g_Running = true;
        Run_Start(false);
        if (g_NewRoomRequest == kNewRoomRequestGameEnd || g_NewRoomRequest == kNewRoomRequestStop) g_Running = false;
        return true;
    }

    // Runs f; false when an unhandled exception ended the game inside it
    // (its status and the report are kept, and the game stops).
    template <class F>
    bool Guard(F&& f) {
        try {
            f();
            return true;
        } catch (const UnhandledEnd& end) {
            m_unhandled = true;
            m_status = end.status;
            m_report = g_LastError != nullptr ? RefCountedString_Text(g_LastError) : "";
            g_Running = false;
            return false;
        }
    }

    ErrorHost m_savedHost{};
    ErrorContextSourceFn m_savedContext = nullptr;
    bool m_errorsThrow = true;
    bool m_unhandled = false;
    bool m_expectUnhandled = false;
    int32_t m_status = 0;
    std::string m_report;
    // Read by the collector thread too (through the microsecond clock).
    static inline std::atomic<int64_t> s_now{0};
    bool m_savedRunning = false;
    int32_t m_savedTimingMethod = 1;
};
