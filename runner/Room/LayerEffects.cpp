// The rooms' layer effects: their set-up, step, room calls and builtins.
#include "runner/Room/LayerEffects.h"

#include <cstring>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/TransitionServices.h"
#include "runner/Shader/EffectsManager.h"

namespace layer_effects_cpp {

// A null name counts as no match, so unnamed layers can be passed straight in. The comparison is
// case-sensitive: "effect_glow" has the prefix "effect_", "Effect_glow" does not.
bool StartsWith(const char* s, const char* prefix) {
    return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Callers return on false, so a script keeps the default result that was written before the count
// was tested.
bool Count(bool ok, const char* name) {
    if (ok) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The old value is released before the overwrite. The builtins write a default first and may write
// a second result later, so this has to work on a value that is already set.
void Real(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// Writes *room even when no layer is found. A non-null layer implies a non-null room, because
// LayerArg_Layer gives null without a room; the callers therefore test the layer alone.
CLayer* Layer(int32_t argc, RValue* args, int32_t i, CRoom** room) {
    *room = CLayerManager::GetTargetRoom();
    return LayerArg_Layer(*room, argc, args, i);
}

void F_LayerSetFx(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc == 2, "layer_set_fx")) return;
    // Tested before the layer is looked up, so a wrong second argument raises an error whether or
    // not the layer exists.
    if (!FX_IsEffectObject(&args[1])) {
        Error_Raise("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    CRoom* room;
    CLayer* l = Layer(argc, args, 0, &room);
    if (l == nullptr) return;
    l->SetEffect(&args[1]);
    // Storing the effect is not enough: LayerEffects_Step and LayerEffects_CallRoomMethod walk the
    // room's effect layer ids, so an unlisted layer would get no calls.
    room->AddEffectLayer(l->id);
}

void F_LayerGetFx(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc == 1, "layer_get_fx")) return;
    CRoom* room;
    CLayer* l = Layer(argc, args, 0, &room);
    // The result stays -1 when the layer is missing or holds no effect object, for example after
    // layer_clear_fx.
    if (l != nullptr && FX_IsEffectObject(&l->effect)) RValue_Assign(&r, &l->effect);
}

void F_LayerClearFx(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc == 1, "layer_clear_fx")) return;
    CRoom* room;
    CLayer* l = Layer(argc, args, 0, &room);
    if (l == nullptr) return;
    RValue undefined{};
    RValue_InitUndefined(&undefined);
    // The effect is replaced by undefined first, then the id leaves the room's list, the reverse
    // of what layer_set_fx sets up.
    l->SetEffect(&undefined);
    room->RemoveEffectLayer(l->id);
}

void F_LayerEnableFx(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc == 2, "layer_enable_fx")) return;
    CRoom* room;
    CLayer* l = Layer(argc, args, 0, &room);
    // Records the wish alone. LayerEffects_Step copies it into fxEnabled, so a change made during
    // a frame counts from the next step.
    if (l != nullptr) l->fxEnabledRequested = Arg_GetBool(argc, args, 1) ? 1 : 0;
}

void F_LayerFxIsEnabled(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // A layer that cannot be found reports 1, unlike the -1 of the other builtins here.
    Real(r, 1);
    if (!Count(argc == 1, "layer_fx_is_enabled")) return;
    CRoom* room;
    CLayer* l = Layer(argc, args, 0, &room);
    // Reads the requested state, so a script sees its own layer_enable_fx call at once, before the
    // step has copied it.
    if (l != nullptr) Real(r, l->fxEnabledRequested ? 1 : 0);
}

struct Row {
    const char* name;
    LayerEffectBuiltinFn fn;
};
const Row kRows[] = {
    {"layer_set_fx", F_LayerSetFx},
    {"layer_get_fx", F_LayerGetFx},
    {"layer_clear_fx", F_LayerClearFx},
    {"layer_enable_fx", F_LayerEnableFx},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled},
};

}  // namespace layer_effects_cpp

namespace le = layer_effects_cpp;

// Exact, case-sensitive search through kRows; a new builtin needs a row there to be found.
LayerEffectBuiltinFn LayerEffects_Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (const le::Row& row : le::kRows)
        if (std::strcmp(row.name, name) == 0) return row.fn;
    return nullptr;
}

void LayerEffects_Init() {
    EffectsManager& m = g_EffectsManager;
    // Keeps a second call from giving the layers new effects while the manager is still
    // initialised.
    if (m.initialised) return;
    m.Init();
    for (int32_t r = 0; r < Room_Number(); ++r) {
        CRoom* room = Room_Data(r);
        if (room == nullptr) continue;
        for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
            // A layer with a description goes straight to the set-up; one without needs a matching
            // name prefix.
            if (l->effectInfo == nullptr) {
                if (!le::StartsWith(l->name, "effect_") && !le::StartsWith(l->name, "filter_")) continue;
                // Reads the "_<layer name>" description in, when there is one.
                m.FindInfo((std::string("_") + l->name).c_str());
            }
            LayerEffects_Setup(room, l);
        }
    }
}

// A description's type name decides the effect when there is one; otherwise the layer's name with
// "_" in front does, so "filter_blur" asks for "_filter_blur". Each early return leaves the layer
// unchanged.
void LayerEffects_Setup(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    EffectInstance* e = nullptr;
    bool single = false;
    if (layer->effectInfo != nullptr) {
        e = g_EffectsManager.CreateEffect(layer->effectInfo->typeName);
        if (e == nullptr) return;
        single = layer->effectInfo->singleLayer != 0;
    } else {
        if (!le::StartsWith(layer->name, "effect_") && !le::StartsWith(layer->name, "filter_")) return;
        // On the name path an effect the layer already holds is kept. The description path has no
        // such test and replaces it.
        if (RValue_Kind(&layer->effect) != VALUE_UNDEFINED) return;
        e = g_EffectsManager.CreateEffect((std::string("_") + layer->name).c_str());
        if (e == nullptr) return;
    }
    // Roots the new instance for the rest of the function, which covers the time before the layer
    // holds it and the parameter writes after.
    GCRootScope root(e);
    RValue v{};
    RValue_FromObject(&v, e);
    layer->SetEffect(&v);
    RValue_FreeIfCounted(&v);
    room->AddEffectLayer(layer->id);
    if (layer->effectInfo != nullptr) {
        const LayerEffectInfo* fx = layer->effectInfo;
        for (int64_t i = 0; i < fx->paramCount; ++i) {
            const LayerEffectParam& p = fx->params[i];
            EffectInstance::SetParameterData(e, p.name, uint32_t(p.type), p.count, p.values);
        }
    }
    // Stays 0 for an effect made from the layer's name, since the value comes from the
    // description.
    Effect_SetIntMember(e->host, "vnAffectsSingleLayerOnly", single ? 1 : 0);
}

// With no room given and none running, the layer loop is skipped but the manager's own step still
// runs.
void LayerEffects_Step(CRoom* room) {
    EffectsManager& m = g_EffectsManager;
    if (room == nullptr) room = g_RunRoom;
    if (room != nullptr) {
        for (int32_t k = 0; k < room->effectLayers.count; ++k) {
            CLayer* l = CLayerManager::GetLayerFromID(room, int32_t(room->effectLayers.items[k]));
            if (l == nullptr) continue;
            // Copied before the visibility test, so a hidden layer's request is taken over too.
            l->fxEnabled = l->fxEnabledRequested;
            if (!l->visible || !l->fxEnabled) continue;
            EffectInstance* e = FX_GetEffect(&l->effect);
            // An effect held by two layers steps once: the first visible, enabled layer stamps it
            // with the frame number and the second finds the same number and moves on.
            if (e == nullptr || e->lastStepFrame == int32_t(m.frameCounter)) continue;
            Effect_CallMethod(e->host, "step", 0, nullptr);
            e->lastStepFrame = int32_t(m.frameCounter);
        }
    }
    m.Step();
}

// Neither fxEnabled nor the frame stamp is looked at, so a disabled effect is called too, and an
// effect held by two listed layers is called twice.
void LayerEffects_CallRoomMethod(const char* name, CRoom* room, bool visibleOnly) {
    if (room == nullptr) room = g_RunRoom;
    if (room == nullptr || name == nullptr) return;
    for (int32_t k = 0; k < room->effectLayers.count; ++k) {
        CLayer* l = CLayerManager::GetLayerFromID(room, int32_t(room->effectLayers.items[k]));
        if (l == nullptr || (visibleOnly && !l->visible)) continue;
        if (EffectInstance* e = FX_GetEffect(&l->effect)) Effect_CallMethod(e->host, name, 0, nullptr);
    }
}

void LayerEffects_Shutdown() {
    RValue undefined{};
    RValue_InitUndefined(&undefined);
    for (int32_t r = 0; r < Room_Number(); ++r) {
        CRoom* room = Room_Data(r);
        if (room == nullptr) continue;
        for (int32_t k = 0; k < room->effectLayers.count; ++k)
            if (CLayer* l = CLayerManager::GetLayerFromID(room, int32_t(room->effectLayers.items[k])))
                l->SetEffect(&undefined);
        // The list is cleared after the loop because the loop finds the layers through it.
        room->ClearEffectLayers();
    }
    g_EffectsManager.Shutdown();
}

// --- installation ----------------------------------------------------------------------

namespace layer_effects_cpp {

void StepHook() { LayerEffects_Step(nullptr); }
void EventHook(const char* event) { LayerEffects_CallRoomMethod(event, nullptr, false); }
// The reset handler that held the slot before LayerEffects_Install; null when there was none.
void (*s_previousGameEndReset)() = nullptr;
void GameEndHook() {
    // The earlier handler runs first, while the layers still hold their effects.
    if (s_previousGameEndReset != nullptr) s_previousGameEndReset();
    LayerEffects_Shutdown();
}

}  // namespace layer_effects_cpp

// Starts from the services already installed and changes three entries, so the others survive.
void LayerEffects_Install() {
    RunTransitionServices t = Run_TransitionServices();
    t.effectsInit = LayerEffects_Init;
    t.layerEffectsEvent = le::EventHook;
    // Without this test a second install would save GameEndHook as its own predecessor, and the
    // game's end would recurse without limit.
    if (t.gameEndReset != le::GameEndHook) {
        le::s_previousGameEndReset = t.gameEndReset;
        t.gameEndReset = le::GameEndHook;
    }
    Run_SetTransitionServices(&t);
    g_FrameStages.layerEffectsStep = le::StepHook;
}
