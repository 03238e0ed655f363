// One game frame: input start, the update with its event phases in a fixed
// order (the queued list changes applied after each), the draw and a
// collection step. A room change, restart or end requested during a phase
// stops the rest of the frame; the request is carried out after it.
//
// Main thread only; the frame runs under the buffer lock of the tick.
#pragma once

#include <cstdint>

class CInstance;

// What the runner hands to a frame hook: the record the frame pieces share.
struct RunnerFrame {
    int32_t reserved = 0;
};
using FrameHook = void (*)(RunnerFrame* frame);

// Runs one frame, or the installed hook instead of it.
void Run_OneFrame();
// Installs the hook that replaces the whole frame (rollback multiplayer);
// null removes it.
void Run_SetFrameHook(FrameHook hook);
FrameHook Run_GetFrameHook();
// The frame's pieces, in the order Run_OneFrame runs them around
// Run_Update: the first collection block (render states, queued saves and
// loads), the input block, the draw block and the final collection (both
// only when no room change is requested).
void Run_FrameCollect(RunnerFrame* frame);
void Run_FrameIO(RunnerFrame* frame);
void Run_Draw(RunnerFrame* frame);
void Run_EndFrameCollect(RunnerFrame* frame);
void Run_Update();
// Applies the queued activation, object, depth, particle-depth and
// layer-element changes, then the audio sub-tick.
void UpdateActiveLists();
// Advances the instance's image index by its speed; Animation End when it
// wraps (and every step for an instance without frames).
void Instance_UpdateAnimation(CInstance* instance);
// For an instance whose sprite is made from a sequence with a sprite-frames
// track: keeps the previous playhead, wraps the new one by the sequence's
// mode, shows the track's frame there, collects the sprite's messages passed
// (unless withoutEvents) and raises Animation End when the head wrapped.
void Instance_SetSequencePlayhead(CInstance* instance, float playhead, bool withoutEvents);
