/*
 * Runs one game frame, or hands it whole to an installed hook. The update is a chain of event
 * phases: after a phase, Flush applies the list changes its events queued and reports whether a
 * room request must end the chain. Animation advances ahead of Begin Step, by plain index
 * arithmetic or, for sprites made from a sequence, through a playhead that is wrapped and mapped
 * back to an image index. Motion comes between Step and the tests that depend on positions.
 */
#include "runner/Run/FrameOrder.h"

#include <cmath>

#include "runner/Code/GC.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Debug/ProfileScope.h"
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
#include "runner/Run/Run_Main.h"
#include "runner/Code/Operators.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Run/Commands.h"
#include "runner/Sprite/SpriteFrameSequence.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Win32/SharedRunnerBlock.h"

namespace frame_order {

constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherEndOfPath = 8;

bool RoomRequested() { return g_NewRoomRequest != kNewRoomRequestNone; }

// The flush after a phase; true when the frame must stop.
bool Flush() {
    // Applied before the request is looked at, so the queued changes also take effect when the
    // frame stops here.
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
        // Returns even without a hook: in a room with a physics world the plain motion below never
        // runs.
        if (g_FrameStages.physicsStep != nullptr)
            g_FrameStages.physicsStep(room, static_cast<int32_t>(GameSpeed_GetFPS(&g_GameSpeed)), anyPath);
        return;
    }
    // The counter moves on even without a room. An instance whose creationPass lies above the
    // stamp is still moved below, but raises no end-of-path event.
    const int64_t stamp = g_EventPassCounter++;
    if (room == nullptr) return;
    for (CInstance* i = room->active.first; i != nullptr;) {
        CInstance* next = i->roomNext;
        // Speeds change first, then the path steps, then the speeds are added, so this frame's
        // friction and gravity already act on this frame's move.
        i->ApplyFrictionAndGravity();
        if (i->StepPath() && i->creationPass <= stamp) Instance_PerformEvent(i, i, kEventOther, kOtherEndOfPath);
        i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
        i = next;
    }
}

// The window procedure keeps the focus in the shared runner block.
bool WindowIsActive() {
    if (g_FrameStages.windowIsActive != nullptr) return g_FrameStages.windowIsActive();
    // With neither hook nor block the window counts as active, so the pause option cannot hold the
    // game.
    return g_SharedRunnerBlock == nullptr || g_SharedRunnerBlock->hasFocus != 0;
}

}  // namespace frame_order

void UpdateActiveLists() {
    using frame_order::Call;
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileUpdateActiveLists);
    // Each queue is cleared only after its changes were applied; the other order would lose them.
    if (g_RunRoom != nullptr) g_RunRoom->ApplyActivation();
    Run_ClearActivationChanges();
    Run_ApplyObjectChanges();
    Call(g_FrameStages.applyDepthChanges);
    Run_ClearDepthChanges();
    Call(g_FrameStages.applyParticleDepthChanges);
    Call(g_FrameStages.applyLayerElementRemovals);
    Call(g_FrameStages.audioSubTick);
}

namespace frame_order {

// The sprite-frames track of the instance's sprite when its sprite is made
// from a sequence whose track has keys; null otherwise.
CSequenceBaseTrack* SpriteFramesTrack(const CSequence* frames) {
    // A track without linked keys counts as none, which sends the instance to the plain image
    // index arithmetic.
    CSequenceBaseTrack* t = SpriteFrames_Track(frames);
    return t != nullptr && SpriteFrames_LinkedKeyCount(t) > 0 ? t : nullptr;
}
// Inline: every instance asks it each step, and most sprites have no sequence.
inline CSequenceBaseTrack* SpriteFrames(const CSprite* sprite) {
    const CSequence* frames = SpriteFrames_Sequence(sprite);
    return frames != nullptr ? SpriteFramesTrack(frames) : nullptr;
}

// The playhead that shows image_index: its place among the track's keys.
float PlayheadOfImage(CInstance* instance, CSequenceBaseTrack* track, float sequenceLength) {
    IKeyframeStore* store = SpriteFrames_LinkedStore(track);
    const int32_t keys = SpriteFrames_KeyCount(store);
    // Without keys there is no place to map to, so the playhead stays where it is.
    if (keys <= 0) return instance->sequencePlayhead;
    const double n = std::trunc(double(instance->GetImageNumber()));
    double f = n > 0 ? double(instance->imageIndex) / n : 0.0;
    // Leaves a fraction from 0 up to 1 of the whole animation, for negative indices too: image -1
    // of 4 is -0.25 and becomes 0.75. With 4 keys, image 2.5 of 4 gives 0.625 * 4 = 2.5, half way
    // through key 2.
    f -= std::trunc(f);
    if (f < 0) f += 1.0;
    const double scaled = f * keys;
    int32_t k = int32_t(std::floor(scaled));
    double within = scaled - k;
    // Rounding can leave the product a hair below a whole key; it then counts as the start of the
    // next key, not the end of this one.
    if (1.0 - within < g_MathEpsilon) {
        ++k;
        within = 0;
    }
    // The step to the next key can reach keys itself, which is held at the last key.
    k = k < 0 ? 0 : (k >= keys ? keys - 1 : k);
    return float(SpriteFrames_KeyFrame(store, k) + within * SpriteFrames_KeyLength(store, k, sequenceLength));
}

}  // namespace frame_order

void Instance_SetSequencePlayhead(CInstance* instance, float playhead, bool withoutEvents) {
    const CSprite* sprite = instance != nullptr ? Sprite_Data(instance->spriteIndex) : nullptr;
    CSequenceBaseTrack* track = frame_order::SpriteFrames(sprite);
    if (track == nullptr) return;
    CSequence* sequence = sprite->sequence;
    const SpriteFrameTiming timing = SpriteFrames_Timing(sequence);
    // Kept before the overwrite: the message collection needs the span from the old head to the
    // new one.
    const float previous = instance->sequencePlayhead;
    instance->sequencePlayheadPrevious = previous;
    const float multiplier = instance->imageSpeed * instance->sequenceSpeedFactor;
    // A speed of 0 counts as forwards.
    float head = playhead, direction = multiplier < 0 ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    // From here on the wrapped head is used, not the requested playhead.
    WrapHeadPosition(timing.length, timing.playbackMode, head, direction, finished, wrapped);
    instance->sequencePlayhead = head;
    const float frame = SpriteFrames_FrameAt(track, head);
    // A negative frame means none to show at this head, so the image index stays as it was.
    if (frame >= 0) instance->imageIndex = frame;
    if (!withoutEvents && timing.playbackSpeed != 0)
        SpriteFrames_CollectMessages(sequence, instance->id, GameSpeed_GetFPS(&g_GameSpeed), multiplier, direction,
                                     previous, head);
    // Comes last, so the event's code sees the new playhead and image index.
    if (wrapped) Instance_PerformEvent(instance, instance, kEventOther, frame_order::kOtherAnimationEnd);
}

void Instance_UpdateAnimation(CInstance* instance) {
    const float n = instance->GetImageNumber();
    const CSprite* sprite = Sprite_Data(instance->spriteIndex);
    if (CSequenceBaseTrack* track = frame_order::SpriteFrames(sprite)) {
        // A script that moved image_index moves the playhead (no events).
        const float shown = SpriteFrames_FrameAt(track, instance->sequencePlayhead);
        // The last step stored the index that belongs to the playhead, so a larger difference
        // means it was set from elsewhere.
        if (std::fabs(double(instance->imageIndex) - double(shown)) > g_MathEpsilon)
            Instance_SetSequencePlayhead(
                instance, frame_order::PlayheadOfImage(instance, track, SpriteFrames_Timing(sprite->sequence).length),
                true);
        const SpriteFrameTiming timing = SpriteFrames_Timing(sprite->sequence);
        double rate = timing.playbackSpeed;
        // Type 0 is a speed per second and is spread over the game's frames: 30 at 60 frames a
        // second is 0.5 a step. At 0 frames a second the playhead stands still.
        if (timing.playbackSpeedType == 0) {
            const double fps = GameSpeed_GetFPS(&g_GameSpeed);
            rate = fps != 0.0 ? rate / fps : 0.0;
        }
        const double step = double(instance->imageSpeed) * double(instance->sequenceSpeedFactor) * rate;
        Instance_SetSequencePlayhead(instance, float(double(instance->sequencePlayhead) + step), false);
        return;
    }
    if (sprite == nullptr) {
        instance->imageIndex += instance->imageSpeed;
    } else if (sprite->playbackSpeedType == 1) {
        // Type 1 is a speed per game frame and needs no division.
        instance->imageIndex += instance->imageSpeed * sprite->playbackSpeed;
    } else {
        const double fps = GameSpeed_GetFPS(&g_GameSpeed);
        if (fps != 0.0)
            instance->imageIndex += static_cast<float>(sprite->playbackSpeed / fps * instance->imageSpeed);
    }
    // Also keeps a zero divisor away from the fmod calls below, which would give NaN.
    if (n == 0.0f) {
        Instance_PerformEvent(instance, instance, kEventOther, frame_order::kOtherAnimationEnd);
        return;
    }
    const float before = instance->imageIndex;
    if (before >= n) {
        instance->imageIndex = std::fmod(before, n);
    } else if (before < 0.0f) {
        float r = std::fmod(before, n);
        // fmod keeps the sign of its first operand: with 4 frames, -0.5 stays -0.5 and becomes 3.5
        // here.
        if (r < 0.0f) r += n;
        instance->imageIndex = r;
    } else {
        return;
    }
    // Adds up the whole turns taken off the index: with 4 frames, 4.5 becomes 0.5 and adds 4,
    // while -0.5 becomes 3.5 and adds -4.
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
            // Saved ahead of this frame's step events and motion, so the previous position is the
            // one the last frame ended with.
            i->xprevious = i->x;
            i->yprevious = i->y;
            if (i->path != nullptr) {
                i->path->pathPositionPrevious = i->path->pathPosition;
                if (i->path->pathIndex >= 0) anyPath = true;
            }
            // Gathered before Begin Step: if no timeline was running by then, one started there is
            // first handled in the next frame.
            if ((i->instanceFlags & kInstanceTimelineRunning) != 0) anyTimeline = true;
            // May run Animation End code, which is why the next instance was read beforehand.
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
    // The phase numbers are not the order of calls: a frame runs 0, 1, 2, 4 and then 3.
    frame_order::Sequences(1);
    frame_order::Sequences(2);
    HandleStep(kStepNormal);
    if (Flush()) return;
    frame_order::Sequences(4);
    // After Step, so speeds set there move the instance in the same frame.
    frame_order::Motion(room, anyPath);
    if (Flush()) return;
    // Needs the positions after the motion, and so does the collision pass below.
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
    Call(g_FrameStages.wallpaperLinkStep);
}

namespace frame_order {
FrameHook g_frameHook = nullptr;
RunnerFrame g_frame;
}  // namespace frame_order

void Run_SetFrameHook(FrameHook hook) { frame_order::g_frameHook = hook; }
FrameHook Run_GetFrameHook() { return frame_order::g_frameHook; }

void Run_FrameCollect(RunnerFrame*) {
    using frame_order::Call;
    // Empty on purpose of timing only: the overlay gets its entry here, while the collection
    // itself runs in Run_EndFrameCollect.
    Overlay_TimingBegin(kTimingColourGarbageCollector, "Garbage Collector");
    Overlay_TimingEnd();
    Call(g_FrameStages.renderStatesDirty);
    Call(g_FrameStages.asyncSavesAndLoads);
    Game_ProcessPendingLoad();
}

void Run_FrameIO(RunnerFrame*) {
    Overlay_TimingBegin(kTimingColourIO, "IO&Quor");
    frame_order::Call(g_FrameStages.ioStartFrame);
    Overlay_TimingEnd();
}

void Run_Draw(RunnerFrame*) {
    using frame_order::Call;
    if (frame_order::RoomRequested()) return;
    Overlay_TimingBegin(kTimingColourDraw, "Draw");
    Call(g_FrameStages.finishTextureLoads);
    // Before the draw, so that instances already dead are gone from the room when it is drawn.
    if (g_RunRoom != nullptr) g_RunRoom->RemoveDeadInstances(false);
    if (g_DrawEventEnabled) {
        Call(g_FrameStages.drawRoom);
        UpdateActiveLists();
    }
    Overlay_TimingEnd();
    Call(g_FrameStages.videoStep);
    // Needed besides the flush after the draw: it picks up what the video step queued, and is the
    // only one when drawing is off.
    UpdateActiveLists();
    // Counts frames that got as far as the draw, even with drawing off; paused frames and those
    // stopped by a room request do not count.
    ++g_FrameCounter;
}

void Run_EndFrameCollect(RunnerFrame*) {
    if (frame_order::RoomRequested()) return;
    Overlay_TimingBegin(kTimingColourGarbageCollector, "Garbage Collector");
    GC_Collect(-1);
    Overlay_TimingEnd();
}

void Run_OneFrame() {
    RunnerFrame* frame = &frame_order::g_frame;
    // The hook takes over everything below, including the pause check and the stops on a room
    // request.
    if (frame_order::g_frameHook != nullptr) {
        frame_order::g_frameHook(frame);
        return;
    }
    Run_FrameCollect(frame);
    Run_FrameIO(frame);
    // Placed after the first two pieces, so saves, loads and input go on while an unfocused game
    // is paused.
    if (Option_IsSet(kOptionPauseWhileUnfocused) && !frame_order::WindowIsActive()) return;
    Run_Update();
    if (frame_order::RoomRequested()) return;
    Run_Draw(frame);
    if (frame_order::RoomRequested()) return;
    Run_EndFrameCollect(frame);
}
