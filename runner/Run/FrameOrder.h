// One game frame: input start, the update with its event phases in a fixed
// order (the queued list changes applied after each), the draw and a
// collection step. A room change, restart or end requested during a phase
// stops the rest of the frame; the request is carried out after it.
//
// Main thread only; the frame runs under the buffer lock of the tick.
#pragma once

class CInstance;

void Run_OneFrame();
void Run_Update();
// Applies the queued activation, object, depth, particle-depth and
// layer-element changes, then the audio sub-tick.
void UpdateActiveLists();
// Advances the instance's image index by its speed; Animation End when it
// wraps (and every step for an instance without frames).
void Instance_UpdateAnimation(CInstance* instance);
