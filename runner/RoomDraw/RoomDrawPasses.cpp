// The event passes over the layers, the layer walk and the layer hooks.
#include <cmath>

#include "runner/Shader/ShaderBuiltins.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Graphics/Camera.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Graphics/Shapes.h"
#include "runner/IO/GR_Window.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/RoomDraw/ElementDraw.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/Events.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Shader/EffectsManager.h"

namespace {

constexpr uint32_t kDrawableMask = 0x100013u;
constexpr uint32_t kExcludedFromLookups = 0x100000u;

void (*g_callRecorder)(const RoomDrawCall&) = nullptr;

void Record(int32_t kind, int32_t value, const char* name) {
    if (g_callRecorder != nullptr) g_callRecorder(RoomDrawCall{kind, value, name});
}

// One comparison checks two things: the visible bit is set and the mask's other bits are clear.
bool Drawable(const CInstance* i) { return (i->instanceFlags & kDrawableMask) == kInstanceVisible; }

bool InMask(const CLayer* layer, int32_t mask) { return (layer->kind & mask) != 0; }

void SetLayerDrawDepth(const CLayer* layer) { RoomDraw_SetDrawDepth(static_cast<float>(layer->depth)); }

bool HasEffect(const CLayer* layer) { return RValue_Kind(&layer->effect) != VALUE_UNDEFINED && layer->fxEnabled; }

void EffectBegin(CLayer* layer, int32_t type, int32_t sub) {
    if (HasEffect(layer)) Layer_CallEffectHook(layer, "layer_begin", type, sub);
}
void EffectEnd(CLayer* layer, int32_t type, int32_t sub) {
    if (HasEffect(layer)) Layer_CallEffectHook(layer, "layer_end", type, sub);
}

// The pass's state while it walks: pre-draw passes clear once before the
// first performing instance.
struct PassMode {
    bool preDraw;
    bool clear;
    bool cleared;
};

// Clears at most once per pass, and only in a pre-draw pass that asked for it. The flag it sets
// becomes Room_PreDrawPass's result, which tells DrawRoom whether the clear is still owed.
void ClearBeforeFirst(PassMode& mode) {
    if (mode.preDraw && mode.clear && !mode.cleared) {
        GR_Draw_Clear(GR_Window_GetColour());
        mode.cleared = true;
    }
}

// Whether a listed object has a live instance. Any instance counts, not only
// the first: when the first destroyed itself, the others still draw.
bool AnyObjectCounts(const EventObjectList& list, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        CObject* o = Object_FindByIndex(list.objects[k]);
        if (o == nullptr) continue;
        for (ObjectInstanceNode* n = o->instances.head; n != nullptr; n = n->next) {
            const CInstance* i = n->instance;
            if (i != nullptr && (i->instanceFlags & (kInstanceDestroyed | kExcludedFromLookups)) == 0) return true;
        }
    }
    return false;
}

// The fast path: true when it handled the pass (or found it empty).
bool FastPath(int32_t type, int32_t sub, int32_t mask, PassMode& mode) {
    // Once a layer script instance exists, layers may have scripts to run even where no instance
    // draws, so the full walk is needed.
    if (Layer_PeekScriptInstance() != nullptr) return false;
    if (type < 0 || type >= kEventTypeCount || sub < 0 || sub >= kEventSubTypeCount) return true;
    const EventObjectList& list = g_EventObjectLists[type][sub];
    const int32_t count = g_EventObjectCounts[type][sub];
    if (count <= 0 || list.objects == nullptr) return true;
    if (!AnyObjectCounts(list, count)) return true;
    // With several objects or instances the drawing order comes from the layers, which only the
    // full walk follows.
    if (count != 1) return false;
    CObject* o = Object_FindByIndex(list.objects[0]);
    if (o == nullptr || o->instances.count != 1 || o->instances.head == nullptr) return false;
    CInstance* i = o->instances.head->instance;
    if (i == nullptr) return false;
    CRoom* room = g_RunRoom;
    CLayer* layer = room != nullptr ? CLayerManager::GetLayerFromID(room, i->layer) : nullptr;
    // The one listener sits on a hidden layer, on none, or outside the mask, so the pass is
    // finished. Pre-draw ignores the mask, which its caller passes as 0.
    if (layer == nullptr || !layer->visible || (!mode.preDraw && !InMask(layer, mask))) return true;
    if (!mode.preDraw) CLayerManager::BeginDisplayLayerDraw(layer);
    EffectBegin(layer, type, sub);
    Layer_SetShader(layer->shader);
    // Only pre-draw needs this here. In other passes the test at the top has already shown that no
    // script instance exists.
    if (mode.preDraw) Layer_RunScript(layer->id, &layer->beginScript, type, sub);
    // An undrawable instance skips only its event: the layer's hooks, shader and display calls
    // around it still run as pairs.
    if (Drawable(i) && i->object != nullptr && i->object->HasEvent(type, sub)) {
        ClearBeforeFirst(mode);
        if (!mode.preDraw) SetLayerDrawDepth(layer);
        Instance_PerformEvent(i, i, type, sub);
    }
    if (mode.preDraw) Layer_RunScript(layer->id, &layer->endScript, type, sub);
    if (layer->shader != -1) Layer_ResetShader();
    EffectEnd(layer, type, sub);
    if (!mode.preDraw) CLayerManager::EndDisplayLayerDraw(layer);
    return true;
}

// Walks the layers from the last to the first and performs the event for each drawable instance
// that has it. Around each layer the order is display begin, effect begin, shader, begin script,
// and after the instances the end script, shader reset, effect end and display end.
void GeneralPath(int32_t type, int32_t sub, int32_t mask, PassMode& mode) {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    for (CLayer* layer = room->layers.last; layer != nullptr;) {
        // Taken before any script runs, so the step to the next layer does not depend on what the
        // scripts do to this one's links.
        CLayer* previous = layer->prev;
        if (!layer->visible || (!mode.preDraw && !InMask(layer, mask))) {
            layer = previous;
            continue;
        }
        // Asked again for each layer, because a script run earlier in the walk can bring the
        // script instance into being.
        const bool scripts = mode.preDraw || Layer_PeekScriptInstance() != nullptr;
        if (!mode.preDraw) CLayerManager::BeginDisplayLayerDraw(layer);
        EffectBegin(layer, type, sub);
        Layer_SetShader(layer->shader);
        if (scripts) Layer_RunScript(layer->id, &layer->beginScript, type, sub);
        if (!mode.preDraw) SetLayerDrawDepth(layer);
        for (CLayerElementBase* e = layer->elements.head; e != nullptr;) {
            // Kept aside because the event may remove this element from the list.
            CLayerElementBase* next = e->next;
            if (e->Kind() != eLayerElement_Instance) {
                // On a plain room layer the active instances must stand first in the list: the
                // first element of another kind, or the first deactivated instance, ends the walk.
                // Other kinds of layer may mix elements, so there the walk goes on past them.
                if (layer->kind == kLayerKindRoom) break;
                e = next;
                continue;
            }
            CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            if (i != nullptr) {
                if ((i->instanceFlags & kInstanceDeactivated) != 0 && layer->kind == kLayerKindRoom) break;
                if (Drawable(i) && i->object != nullptr && i->object->HasEvent(type, sub)) {
                    ClearBeforeFirst(mode);
                    Instance_PerformEvent(i, i, type, sub);
                }
            }
            e = next;
        }
        if (scripts) Layer_RunScript(layer->id, &layer->endScript, type, sub);
        if (layer->shader != -1) Layer_ResetShader();
        EffectEnd(layer, type, sub);
        if (!mode.preDraw) CLayerManager::EndDisplayLayerDraw(layer);
        layer = previous;
    }
}

// The culling rectangle becomes rect (left, top, right, bottom).
void SetViewAreaFrom(const float rect[4]) {
    for (int k = 0; k < 4; ++k) g_RoomDraw.viewArea[k] = rect[k];
    Graphics::SetCullRect(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], 0);
}

}  // namespace

void RoomDraw_SetCallRecorder(void (*recorder)(const RoomDrawCall& call)) { g_callRecorder = recorder; }

// A forced depth is stored as it is. Otherwise the depth is clamped to 16000 either side of 0, so
// a layer at 20000 draws at 16000.
void RoomDraw_SetDrawDepth(float depth) {
    if (RoomDraw_ForcedDepth(&depth)) {
        g_GR_Depth = depth;
        return;
    }
    g_GR_Depth = depth < -16000.0f ? -16000.0f : (depth > 16000.0f ? 16000.0f : depth);
}

// Sets the view area even when the pass turns out to be empty; later steps read it from
// g_RoomDraw.
void Room_DrawEventPass(const float rect[4], int32_t type, int32_t sub, int32_t kindMask) {
    SetViewAreaFrom(rect);
    PassMode mode{false, false, false};
    if (FastPath(type, sub, kindMask, mode)) return;
    GeneralPath(type, sub, kindMask, mode);
}

// Takes the same two paths with the mask at 0, which pre-draw mode never looks at. The result is
// true only if an instance performed and the clear was asked for.
bool Room_PreDrawPass(const float rect[4], int32_t type, int32_t sub, bool clear) {
    SetViewAreaFrom(rect);
    PassMode mode{true, clear, false};
    if (!FastPath(type, sub, 0, mode)) GeneralPath(type, sub, 0, mode);
    return mode.cleared;
}

// A shader of -1 means the layer has none and leaves the current one in place. Callers make the
// matching reset only when the layer's shader is not -1.
void Layer_SetShader(int32_t shader) {
    if (shader == -1) return;
    Record(0, shader, nullptr);
    Shader_Set(shader);
}

void Layer_ResetShader() {
    Record(1, -1, nullptr);
    Shader_Reset();
}

void Layer_CallEffectHook(CLayer* layer, const char* name, int32_t type, int32_t sub) {
    if (layer == nullptr || name == nullptr) return;
    // A layer restored from a saved game holds a plain number: no effect.
    QXObjectBase* host = Effect_GetHost(&layer->effect);
    if (host == nullptr) return;
    // The current event is saved in locals and restored after the call, so hooks can nest.
    // Meanwhile the event's object field holds the layer's id, not an object index.
    const int32_t savedObject = g_CurrentEventObject;
    const int32_t savedType = g_CurrentEventType;
    const int32_t savedNumber = g_CurrentEventNumber;
    g_CurrentEventObject = layer->id;
    g_CurrentEventType = type;
    g_CurrentEventNumber = sub;
    RValue id{};
    id.v64 = 0;
    id.v32 = layer->id;
    id.kind = VALUE_INT32;
    Effect_CallMethod(host, name, 1, &id);
    g_CurrentEventObject = savedObject;
    g_CurrentEventType = savedType;
    g_CurrentEventNumber = savedNumber;
}

// Runs a layer's begin or end script as the given event. A method value is called on a chosen
// self; anything else is read as a script number. A layer with no script returns before any state
// is touched, so callers need not check.
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t sub) {
    if (script == nullptr) return;
    const uint32_t kind = RValue_Kind(script);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET || kind == VALUE_NULL) return;
    const int32_t savedObject = g_CurrentEventObject;
    const int32_t savedType = g_CurrentEventType;
    const int32_t savedNumber = g_CurrentEventNumber;
    g_CurrentEventObject = layerId;
    g_CurrentEventType = type;
    g_CurrentEventNumber = sub;
    RValue result{};
    result.kind = VALUE_UNDEFINED;
    if (kind == VALUE_OBJECT) {
        // A method runs on the camera manager's script instance when there is one, and on the
        // layers' script instance otherwise.
        CInstance* self = g_CameraManager.scriptInstance;
        if (self == nullptr) self = Layer_GetScriptInstance();
        Method_CallAsSelf(self, result, script, 0, nullptr);
    } else {
        int32_t index = RValue_ToInt32(script);
        if (index != -1) {
            // Both forms of a script number are accepted: 12 becomes 100012, and 100012 stays as
            // it is.
            if (index < 100000) index += 100000;
            CInstance* self = Layer_GetScriptInstance();
            // The script instance is shared by all layers, so it is placed on this layer just for
            // the call and taken off again right after.
            self->instanceFlags |= kInstanceOnLayer;
            self->layer = layerId;
            ScriptHook_Call(index, self, self, 0, &result, nullptr);
            self->instanceFlags &= ~kInstanceOnLayer;
            self->layer = -1;
        }
    }
    // Nobody reads the script's return value, but it may hold a counted reference that has to be
    // released.
    RValue_FreeIfCounted(&result);
    g_CurrentEventObject = savedObject;
    g_CurrentEventType = savedType;
    g_CurrentEventNumber = savedNumber;
}

// Draws the elements of the visible layers in the mask, from the last layer to the first. Each
// layer's hooks, shader and scripts wrap its elements as in the event passes, but are run as draw
// event 0.
void Room_DrawLayers(const float area[4], int32_t kindMask) {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    int32_t defaultScissor[4];
    // The scissor in force on entry is what elements without a clip rectangle return to.
    Graphics::GetRememberedScissor(defaultScissor);
    for (CLayer* layer = room->layers.last; layer != nullptr;) {
        CLayer* previous = layer->prev;
        if (!layer->visible || !InMask(layer, kindMask)) {
            layer = previous;
            continue;
        }
        SetLayerDrawDepth(layer);
        CLayerManager::BeginDisplayLayerDraw(layer);
        EffectBegin(layer, kEventDraw, 0);
        Layer_SetShader(layer->shader);
        Layer_RunScript(layer->id, &layer->beginScript, kEventDraw, 0);
        const float* clip = nullptr;
        for (CLayerElementBase* e = layer->elements.head; e != nullptr;) {
            CLayerElementBase* next = e->next;
            if (!e->visible) {
                e = next;
                continue;
            }
            if (e->drawData != nullptr) {
                // Rectangles are compared by value, so neighbours with equal clips stay in one
                // batch. A differing one flushes first, because the batched elements must be drawn
                // under the old scissor.
                if (clip == nullptr || clip[0] != e->drawData[0] || clip[1] != e->drawData[1] ||
                    clip[2] != e->drawData[2] || clip[3] != e->drawData[3]) {
                    Graphics::Flush();
                    RoomDraw_SetClipScissor(layer, e->drawData);
                    clip = e->drawData;
                }
            } else if (clip != nullptr) {
                Graphics::Flush();
                Graphics::SetScissor(defaultScissor[0], defaultScissor[1], defaultScissor[2], defaultScissor[3]);
                clip = nullptr;
            }
            // False ends this layer's elements only; the scissor restore, end script and closing
            // hooks below still run.
            if (!RoomDraw_DrawElement(area, layer, e)) break;
            e = next;
        }
        // The last element drawn was clipped, so the scissor must be put back before the end
        // script or the next layer draws.
        if (clip != nullptr) {
            Graphics::Flush();
            Graphics::SetScissor(defaultScissor[0], defaultScissor[1], defaultScissor[2], defaultScissor[3]);
        }
        Layer_RunScript(layer->id, &layer->endScript, kEventDraw, 0);
        if (layer->shader != -1) Layer_ResetShader();
        EffectEnd(layer, kEventDraw, 0);
        CLayerManager::EndDisplayLayerDraw(layer);
        layer = previous;
    }
    Graphics::Flush();
}
