/*
 * Paces the game and runs one frame per tick. A tick measures how long the last frame kept it
 * busy, spends the rest of the frame's share on jobs, on freeing cached objects and on sleep, then
 * runs the frame under the buffer mutex and measures the delta time. The marks in g_FrameTiming
 * carry over from tick to tick, so Run_ResetFrameTiming has to restart them together. The tick has
 * several early exits, and the profiler's frame is closed on each of them.
 */
#include "runner/Sprite/VectorCache.h"
#include "runner/Run/FrameTick.h"

#include "runner/Code/RValue.h"
#include "runner/Run/FrameVariables.h"

#include <cmath>

#include "runner/Code/Exception.h"
#include "runner/Code/Nursery.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/WindowDraw.h"
#include "runner/IO/IO_Session.h"
#include "runner/IO/IO_VirtualKeys.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/Commands.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Runner/GameImage.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Win32/Win32_Process.h"

namespace frame_tick {

// Clock readings inside the deletion loop are taken only every this many
// objects: reading the clock costs more than deleting one.
constexpr int32_t kDeletionsPerClockCheck = 8;

struct InitOnStart {
    InitOnStart() { Run_InitFrameTiming(); }
} g_initOnStart;

// Ends the profiler's frame once, at whichever exit the tick takes.
struct ProfilerFrame {
    bool ended = false;
    void End() {
        if (ended) return;
        ended = true;
        Profiler_HookFrameEnd();
    }
    // Covers the early returns and exceptions; after an explicit End it does nothing.
    ~ProfilerFrame() { End(); }
};

}  // namespace frame_tick


void Run_InitFrameTiming() {
    FrameTiming& t = g_FrameTiming;
    t = FrameTiming{};
    // -1 stands for no previous frame; the tick then assumes one period at the target speed.
    t.previousFrameTime = -1;
    t.targetFps = 60;
    t.sync = true;
    t.syncInterval = 1;
    t.waitEnabled = true;
}

void Run_ResetFrameTiming() {
    FrameTiming& t = g_FrameTiming;
    t.frameStart = Timing_GetMicroseconds();
    t.secondStart = t.frameStart;
    // The first tick advances the time sources from here, not by the time
    // the start-up took.
    t.tickTime = t.frameStart;
    t.fpsValue = 0;
    t.framesThisSecond = 0;
    t.previousFrameTime = -1;
}

int64_t Run_ComputeWait(int32_t target, int64_t busyMicroseconds) {
    if (target < 1) return 0;
    // At a target of 60 with 10000 microseconds busy this is 16666.7 - 10000, so the wait is 6666.
    // A frame over its share waits 0.
    float w = 1000000.0f / static_cast<float>(target) - static_cast<float>(busyMicroseconds);
    if (!(w > 0.0f)) return 0;
    int64_t wait = static_cast<int64_t>(w);
    // A target of at least 1 gives a share of one second at most, so the cap matters only for a
    // negative busy time.
    return wait > 1000000 ? 1000000 : wait;
}

// Turns spare waiting time into deletions and returns what is left of the budget for the sleep.
int64_t Run_FreeCachedObjects(int64_t budget) {
    if (budget <= 0) return 0;
    const int64_t start = Timing_GetMicroseconds();
    int32_t deleted = 0;
    // A reference to the list's own head: a pass that runs out of time leaves a valid shorter
    // list, and a later call goes on from there.
    for (QXObjectBase*& head : g_ObjectFreeLists) {
        while (head != nullptr) {
            QXObjectBase* next = head->freeNext;
            delete head;
            head = next;
            if (head != nullptr) head->freePrev = nullptr;
            if (++deleted % frame_tick::kDeletionsPerClockCheck == 0) {
                const int64_t used = Timing_GetMicroseconds() - start;
                if (used > budget) return 0;
            }
        }
    }
    const int64_t left = budget - (Timing_GetMicroseconds() - start);
    return left > 0 ? left : 0;
}

namespace frame_tick {
void Tick();
}  // namespace frame_tick

// An exception no script caught ends here, as the runner's catch site of the
// frame: the unhandled path (the report, then the end with its status).
void Run_FrameTick() {
    try {
        frame_tick::Tick();
    } catch (QXVNLException& e) {
        Exception_HandleUnhandled(e);
    }
}

void frame_tick::Tick() {
    FrameTiming& t = g_FrameTiming;
    Nursery_Reset();
    Profiler_HookFrameBegin();
    frame_tick::ProfilerFrame profilerFrame;

    // Cached vector shapes not drawn for a while give their buffers back.
    VectorCache_Tick();

    // Clock.
    const int64_t previous = t.tickTime;
    t.tickTime = Timing_GetMicroseconds();
    // A clock that went backwards would make the busy time negative, so the start is pulled back
    // with it.
    if (t.tickTime < t.frameStart) t.frameStart = t.tickTime;
    TimeSource_AdvanceRealRoots(t.tickTime - previous);

    // Speed.
    int32_t target = 60;
    GameSpeed_Tick(&g_GameSpeed);
    const bool fixed = g_GameSpeed.fixed.load() != 0;
    if (fixed) {
        const double fps = GameSpeed_GetFPS(&g_GameSpeed);
        // Bounded before the cast, which would be undefined beyond int32. Below 1 the target is 0,
        // for which Run_ComputeWait asks for no wait.
        target = fps >= 2147483647.0 ? 2147483647 : fps >= 1.0 ? static_cast<int32_t>(fps) : 0;
    }

    int64_t busy = t.tickTime - t.frameStart;
    // The profiler's own cost is taken off, so measuring does not shorten the wait.
    if (g_ProfilerActive) busy -= static_cast<int64_t>(g_ProfilerOverheadUs);
    int64_t wait = fixed ? Run_ComputeWait(target, busy) : 0;
    t.limiting = fixed;
    t.targetFps = target;
    g_FramePacing.targetFps = target;
    g_FramePacing.sleepAllowed = fixed;

    const int32_t method = g_FramePacing.timingMethod;
    if (t.waitEnabled && method != 2) {
        if ((method == 1 || method == 3) && !t.syncOverride) {
            t.syncInterval = t.sync ? 1 : 0;
            if (t.limiting && target > 0) {
                // Refreshes per game frame, rounded with an exact half going down. 144 Hz at 60
                // gives 2.4, so interval 2 and no sleep; at 30 it gives 4.8, so 5, which is too
                // many, and the sleep stays.
                const double r = static_cast<double>(g_FramePacing.monitorRefreshRate) / target;
                const double whole = std::floor(r);
                const int32_t rounded = static_cast<int32_t>(r - whole > 0.5 ? whole + 1.0 : whole);
                if (rounded < 5) {
                    // Vertical sync paces the frame instead of the sleep.
                    wait = 0;
                    if (rounded > t.syncInterval) t.syncInterval = rounded;
                }
            }
        }
        // Records the planned wait, before jobs and deletions use part of it.
        t.lastWait = wait;
        Overlay_TimingBegin(kTimingColourWait, "TimingWait");
        {
            VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileRoomSpeedSync);
            // Each step gets only what the one before left over: jobs first, then deletions, then
            // the sleep.
            if (g_pJobManager != nullptr) wait = g_pJobManager->RunMainThreadJobs(wait);
            if (wait < 0) wait = 0;
            if (wait > 0) wait = Run_FreeCachedObjects(wait);
            if (t.sleep != nullptr) t.sleep(wait); else Timing_Sleep(wait, true);
        }
        Overlay_TimingEnd();
    } else {
        t.lastWait = 0;
    }

    // Asked after the wait, so a game that ended meanwhile starts no further frame.
    if (!g_Running) return;

    t.frameStart = Timing_GetMicroseconds();
    if (t.frameStart < t.secondStart) t.secondStart = t.frameStart;
    // Compares whole clock seconds, not elapsed time: a count begun at 5.9 s closes with the first
    // frame at 6.0 s or later.
    if (t.frameStart / 1000000 > t.secondStart / 1000000) {
        t.fpsValue = t.framesThisSecond;
        t.framesThisSecond = 0;
        t.secondStart = t.frameStart;
    }
    ++t.framesThisSecond;
    ++t.frameCount;

    MutexHold buffers(Run_BufferMutex());
    if (g_FrameStages.audioTick != nullptr) g_FrameStages.audioTick();
    // After the audio tick, so audio is still served while suspended.
    if (t.suspended) return;
    // Stopped in the debugger: no game frame, only the link's service.
    if (Debugger_HookIsPaused()) {
        profilerFrame.End();
        Debugger_HookTick();
        return;
    }

    // Counts down one per tick: a value of 3 is handled on the third tick.
    if (t.graphicsResetPending >= 2) {
        --t.graphicsResetPending;
    } else if (t.graphicsResetPending == 1) {
        FrameTimer_HandleResetPending();
        t.graphicsResetPending = 0;
    } else if (g_FramePacing.resetPending != 0) {
        // The renderer's own count: window changes and display_reset.
        FrameTimer_HandleResetPending();
    } else {
        FrameTimer_FollowWindowSize();
    }
    Start_Frame();
    IO_SnapshotPointers();
    if (g_ProfilerActive) Profiler_HookStepBegin();
    Run_OneFrame();
    if (g_ProfilerActive) Profiler_HookStepEnd();
    if (g_NewRoomRequest < 0 && g_DrawEventEnabled) IO_DrawVirtualKeys();
    End_Frame(g_NewRoomRequest < 0 && g_DrawEventEnabled);
    IO_Session_FrameDrawn();
    t.frameDuration = Timing_GetMicroseconds() - t.frameStart;

    // After a room change the tick ends here, and the delta time keeps its earlier value.
    if (Run_HandleNewRoom()) return;
    profilerFrame.End();
    Debugger_HookTick();

    // delta_time: the renderer's measured present period when it has one,
    // else the time since the previous frame (one period at the target
    // before the first).
    const int64_t now = Timing_GetMicroseconds();
    int64_t period = Graphics::GetRefreshPeriod();
    if (period < 0) {
        // For the first frame the start is set back by one period, 16666 microseconds at 60, so
        // the delta is not measured from -1.
        if (t.previousFrameTime == -1)
            t.previousFrameTime =
                now - static_cast<int64_t>(1000000.0f / static_cast<float>(t.targetFps > 0 ? t.targetFps : 60));
        period = now - t.previousFrameTime;
    }
    t.deltaTime = period;
    t.previousFrameTime = now;
    ++t.deltaFrameCount;
}

void Run_ApplyGameSpeed() {
    GameSpeed_SetFPS(&g_GameSpeed, g_General.hasGameSpeed ? static_cast<double>(g_General.gameSpeed) : 0.0);
}

bool GV_Fps(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, g_FrameTiming.fpsValue);
    return true;
}

