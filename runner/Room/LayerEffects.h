// The rooms' layer effects: each layer's effect made at the game's start
// (from its effect description, or from an "effect_" or "filter_" name),
// the per-frame step of the running room's effect layers, the room start and
// end calls, the layer_*_fx builtins, and the layers letting go of their
// effects at the game's end. The effects themselves are the shader module's
// (Shader/EffectsManager.h).
//
// Main thread only.
#pragma once

#include "runner/Code/RValue.h"

class CInstance;
class CRoom;
struct CLayer;

// The host instance, then every room's layers get their effects (once until
// LayerEffects_Shutdown).
void LayerEffects_Init();
// The layer's effect from its description or its name; nothing for a layer
// with neither, or whose effect cannot be made.
void LayerEffects_Setup(CRoom* room, CLayer* layer);
// The step of each visible, enabled effect layer of the room (null: the
// running room), once a frame per effect; then the effects' frame ends.
void LayerEffects_Step(CRoom* room);
// Calls the method of that name on the effect of each effect layer of the
// room (null: the running room); visibleOnly skips hidden layers.
void LayerEffects_CallRoomMethod(const char* name, CRoom* room, bool visibleOnly);
// Every room's layers let go of their effects, then the effects' host and
// surfaces go.
void LayerEffects_Shutdown();
// Fills the frame stage and the transition services of the layer effects.
void LayerEffects_Install();

// layer_set_fx, layer_get_fx, layer_clear_fx, layer_enable_fx and
// layer_fx_is_enabled by registered name (null for any other name).
using LayerEffectBuiltinFn = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
LayerEffectBuiltinFn LayerEffects_Find(const char* name);
