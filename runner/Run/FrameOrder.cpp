#include "runner/Run/FrameOrder.h"

#include <cmath>

#include "runner/Code/GC.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Profiler.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/Instance.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GameState.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/InstanceQueues.h"
#include "runner/Run/Run_Main.h"
#include "runner/Script/Script.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/StartUp.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/wallpaper/NetworkManager.h"

namespace frame_order {

constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherEndOfPath = 8;

bool RoomRequested() { return g_NewRoomRequest != kNewRoomRequestNone; }

// The flush after a phase; true when the frame must stop.
bool Flush() {
    UpdateActiveLists();
    return RoomRequested();
}

void Call(void (*fn)()) {
    if (fn != nullptr) fn();
}

void Sequences(int32_t phase) {
    if (g_FrameStages.sequencePhase != nullptr) g_FrameStages.sequencePhase(phase);
}

void Motion(CRoom* room, bool anyPath) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileHandleInstanceMovement);
    if (room != nullptr && room->physicsWorld != nullptr) {
        if (g_FrameStages.physicsStep != nullptr)
            g_FrameStages.physicsStep(room, static_cast<int32_t>(GameSpeed_GetFPS(&g_GameSpeed)), anyPath);
        return;
    }
    const int64_t stamp = g_EventPassCounter++;
    if (room == nullptr) return;
    for (CInstance* i = room->active.first; i != nullptr;) {
        CInstance* next = i->roomNext;
        i->ApplyFrictionAndGravity();
        if (i->StepPath() && i->creationPass <= stamp) Instance_PerformEvent(i, i, kEventOther, kOtherEndOfPath);
        i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
        i = next;
    }
}

// The window procedure keeps the focus in the shared runner block.
bool WindowIsActive() {
    if (g_FrameStages.windowIsActive != nullptr) return g_FrameStages.windowIsActive();
    return g_SharedRunnerBlock == nullptr || g_SharedRunnerBlock->hasFocus != 0;
}

}  // namespace frame_order

void UpdateActiveLists() {
    using frame_order::Call;
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileUpdateActiveLists);
    if (g_RunRoom != nullptr) g_RunRoom->ApplyActivation();
    Run_ClearActivationChanges();
    Run_ApplyObjectChanges();
    Call(g_FrameStages.applyDepthChanges);
    Run_ClearDepthChanges();
    Call(g_FrameStages.applyParticleDepthChanges);
    Call(g_FrameStages.applyLayerElementRemovals);
    Call(g_FrameStages.audioSubTick);
}

void Instance_UpdateAnimation(CInstance* instance) {
    const float n = instance->GetImageNumber();
    const CSprite* sprite = Sprite_Data(instance->spriteIndex);
    if (sprite == nullptr) {
        instance->imageIndex += instance->imageSpeed;
    } else if (sprite->playbackSpeedType == 1) {
        instance->imageIndex += instance->imageSpeed * sprite->playbackSpeed;
    } else {
        const double fps = GameSpeed_GetFPS(&g_GameSpeed);
        if (fps != 0.0)
            instance->imageIndex += static_cast<float>(sprite->playbackSpeed / fps * instance->imageSpeed);
    }
    if (n == 0.0f) {
        Instance_PerformEvent(instance, instance, kEventOther, frame_order::kOtherAnimationEnd);
        return;
    }
    const float before = instance->imageIndex;
    if (before >= n) {
        instance->imageIndex = std::fmod(before, n);
    } else if (before < 0.0f) {
        float r = std::fmod(before, n);
        if (r < 0.0f) r += n;
        instance->imageIndex = r;
    } else {
        return;
    }
    instance->wrappedFrames += before - instance->imageIndex;
    Instance_PerformEvent(instance, instance, kEventOther, frame_order::kOtherAnimationEnd);
}

void Run_Update() {
    using frame_order::Call;
    using frame_order::Flush;
    DebugTimingScope timing(kTimingColourUpdate, "Update");
    CRoom* room = g_RunRoom;
    bool anyTimeline = false;
    bool anyPath = false;
    if (room != nullptr) {
        for (CInstance* i = room->active.first; i != nullptr;) {
            CInstance* next = i->roomNext;
            i->xprevious = i->x;
            i->yprevious = i->y;
            if (i->path != nullptr) {
                i->path->pathPositionPrevious = i->path->pathPosition;
                if (i->path->pathIndex >= 0) anyPath = true;
            }
            if ((i->instanceFlags & kInstanceTimelineRunning) != 0) anyTimeline = true;
            Instance_UpdateAnimation(i);
            i = next;
        }
        g_RoomLayerFps = static_cast<float>(GameSpeed_GetFPS(&g_GameSpeed));
        room->UpdateLayers();
    }

    frame_order::Sequences(0);
    HandleStep(kStepBegin);
    if (Flush()) return;
    Call(g_FrameStages.networkingEvents);
    if (Flush()) return;
    if (anyTimeline && room != nullptr) {
        HandleTimeLines();
        if (Flush()) return;
    }
    HandleTimeSources();
    if (Flush()) return;
    HandleAlarm();
    if (Flush()) return;
    Call(g_FrameStages.keyboardEvents);
    if (Flush()) return;
    HandleJoystick();
    if (Flush()) return;
    Call(g_FrameStages.mouseEvents);
    if (Flush()) return;
    Call(g_FrameStages.layerEffectsStep);
    frame_order::Sequences(1);
    frame_order::Sequences(2);
    HandleStep(kStepNormal);
    if (Flush()) return;
    frame_order::Sequences(4);
    frame_order::Motion(room, anyPath);
    if (Flush()) return;
    HandleOther();
    if (Flush()) return;
    HandleAsyncHTTP();
    if (Flush()) return;
    if (room == nullptr || room->physicsWorld == nullptr) {
        HandleCollision();
        if (Flush()) return;
    }
    frame_order::Sequences(3);
    HandleStep(kStepEnd);
    if (Flush()) return;
    Call(g_FrameStages.particlesUpdate);
    // The live-wallpaper link goes last: its updates fire events of their own.
    NetworkManager_FrameUpdate();
}

namespace frame_order {
FrameHook g_frameHook = nullptr;
RunnerFrame g_frame;
}  // namespace frame_order

void Run_SetFrameHook(FrameHook hook) { frame_order::g_frameHook = hook; }
FrameHook Run_GetFrameHook() { return frame_order::g_frameHook; }

void Run_FrameCollect(RunnerFrame*) {
    using frame_order::Call;
    DebugOverlay_TimingBegin(kTimingColourGarbageCollector, "Garbage Collector");
    DebugOverlay_TimingEnd();
    Call(g_FrameStages.renderStatesDirty);
    Call(g_FrameStages.asyncSavesAndLoads);
    Game_ProcessPendingLoad();
}

void Run_FrameIO(RunnerFrame*) {
    DebugOverlay_TimingBegin(kTimingColourIO, "IO&Quor");
    frame_order::Call(g_FrameStages.ioStartFrame);
    DebugOverlay_TimingEnd();
}

void Run_Draw(RunnerFrame*) {
    using frame_order::Call;
    if (frame_order::RoomRequested()) return;
    DebugOverlay_TimingBegin(kTimingColourDraw, "Draw");
    Call(g_FrameStages.finishTextureLoads);
    if (g_RunRoom != nullptr) g_RunRoom->RemoveDeadInstances(false);
    if (g_DrawEventEnabled) {
        Call(g_FrameStages.drawRoom);
        UpdateActiveLists();
    }
    DebugOverlay_TimingEnd();
    Call(g_FrameStages.videoStep);
    UpdateActiveLists();
    ++g_FrameCounter;
}

void Run_EndFrameCollect(RunnerFrame*) {
    if (frame_order::RoomRequested()) return;
    DebugOverlay_TimingBegin(kTimingColourGarbageCollector, "Garbage Collector");
    GC_Collect(-1);
    DebugOverlay_TimingEnd();
}

void Run_OneFrame() {
    RunnerFrame* frame = &frame_order::g_frame;
    if (frame_order::g_frameHook != nullptr) {
        frame_order::g_frameHook(frame);
        return;
    }
    Run_FrameCollect(frame);
    Run_FrameIO(frame);
    if (Option_IsSet(kOptionPauseWhileUnfocused) && !frame_order::WindowIsActive()) return;
    Run_Update();
    if (frame_order::RoomRequested()) return;
    Run_Draw(frame);
    if (frame_order::RoomRequested()) return;
    Run_EndFrameCollect(frame);
}
