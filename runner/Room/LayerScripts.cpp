// Layer script values and their collector proxy, the layer-script instance,
// and the display-space set-up of UI layers of kind 2.
#include "runner/Room/LayerScripts.h"

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/TransitionServices.h"

// Keeps a layer's script and effect values visible to the garbage collector, and switches UI
// layers into and out of display space. The setters funnel into one store routine, which gives the
// layer a proxy once an object value arrives; the proxy then marks the values on the layer's
// behalf. One shared instance is created on first request and dropped through a chained room-end
// hook. Drawing is a begin/end pair: begin saves viewport and view in the layer, and end reads
// them back, so both need the same layer.
int32_t g_LayerDrawView = 0;
float g_LayerPortScaleX = 1.0f;
float g_LayerPortScaleY = 1.0f;

namespace layer_scripts {

CInstance* s_scriptInstance = nullptr;
void (*s_previousLayersRoomEnd)(CRoom* room) = nullptr;

// A proxy is created only for an object value, so a layer holding plain numbers never gets one. It
// is rooted during the assignment, and the pop count is the difference in depth: entering at 3 and
// pushing one gives 4, so one root is popped.
void StoreValue(CLayer* layer, RValue* field, const RValue* value) {
    if (RValue_Kind(value) == VALUE_OBJECT && layer->proxy == nullptr) layer->proxy = new Layer_GCProxy(layer);
    auto* proxy = static_cast<Layer_GCProxy*>(layer->proxy);
    const int32_t depth = g_GCRootStack.depth;
    if (proxy != nullptr) GC_PushRoot(proxy);
    RValue_AssignGeneral(field, value);
    if (g_GCRootStack.depth > depth) GC_PopRoots(g_GCRootStack.depth - depth);
}

// The earlier hook runs first, while the script instance still exists.
void LayersRoomEnd(CRoom* room) {
    if (s_previousLayersRoomEnd != nullptr) s_previousLayersRoomEnd(room);
    Layer_FreeScriptInstance();
}

}  // namespace layer_scripts

// --- the proxy ---------------------------------------------------------------------------

Layer_GCProxy::Layer_GCProxy(CLayer* owner) : QXObjectBase(0, kDefaultMemberKindUnset), layer(owner) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
    AddGlobalObject(this);
}

// The values live in the layer, not among the proxy's own members, so the base marking can't reach
// them. Another collectable value added to the layer must be marked here too.
bool Layer_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked && layer != nullptr) {
        GC_MarkValue(&layer->beginScript);
        GC_MarkValue(&layer->endScript);
        GC_MarkValue(&layer->effect);
    }
    return marked;
}

void Layer_GCProxy::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void Layer_GCProxy::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

// Doesn't delete the proxy. It may outlive the layer, and the null pointer stops Mark from reading
// a layer that is gone.
void Layer_GCProxy::Detach() {
    layer = nullptr;
    RemoveGlobalObject(this);
}

void Layer_DetachProxy(CLayer* layer) {
    if (layer == nullptr || layer->proxy == nullptr) return;
    static_cast<Layer_GCProxy*>(layer->proxy)->Detach();
    layer->proxy = nullptr;
}

// --- script values -----------------------------------------------------------------------

void CLayer::SetBeginScript(const RValue* value) {
    // A rejected reference leaves the previous value in place.
    if (!Script_CheckReference(value, "layer_script_begin")) return;
    layer_scripts::StoreValue(this, &beginScript, value);
}

void CLayer::SetEndScript(const RValue* value) {
    if (!Script_CheckReference(value, "layer_script_end")) return;
    layer_scripts::StoreValue(this, &endScript, value);
}

void CLayer::SetEffect(const RValue* value) { layer_scripts::StoreValue(this, &effect, value); }

// --- the layer-script instance ----------------------------------------------------------

CInstance* Layer_GetScriptInstance() {
    if (layer_scripts::s_scriptInstance == nullptr) {
        // Typed as the internal object (the index after every game object),
        // so it belongs to no game object and joins no instance list.
        layer_scripts::s_scriptInstance = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
        // Held here only: the keep-alive container keeps the collector off it.
        AddGlobalObject(layer_scripts::s_scriptInstance);
    }
    return layer_scripts::s_scriptInstance;
}

CInstance* Layer_PeekScriptInstance() { return layer_scripts::s_scriptInstance; }

void Layer_FreeScriptInstance() {
    CInstance* i = layer_scripts::s_scriptInstance;
    if (i == nullptr) return;
    // Cleared before release, so a later request builds a new instance instead of returning this
    // one.
    layer_scripts::s_scriptInstance = nullptr;
    RemoveGlobalObject(i);
    // With the collector active, leaving the keep-alive container is enough and the collector does
    // the deleting.
    if (!g_GCActive) delete i;
}

void LayerScripts_InstallServices() {
    RunTransitionServices t = Run_TransitionServices();
    // Without this test a second install would save the hook as its own predecessor, and room end
    // would recurse forever.
    if (t.layersRoomEnd != layer_scripts::LayersRoomEnd) {
        layer_scripts::s_previousLayersRoomEnd = t.layersRoomEnd;
        t.layersRoomEnd = layer_scripts::LayersRoomEnd;
    }
    Run_SetTransitionServices(&t);
}

// --- display-space layers ---------------------------------------------------------------

void CLayerManager::BeginDisplayLayerDraw(CLayer* layer) {
    if (layer == nullptr || layer->kind != kLayerKindUiView) return;
    Graphics::GetViewport(&layer->savedViewport[0], &layer->savedViewport[1], &layer->savedViewport[2],
                          &layer->savedViewport[3]);
    CCamera* camera = g_CameraManager.GetActiveCamera();
    if (camera != nullptr) {
        // The begin script runs before the view is saved, so its changes to the camera are part of
        // what gets saved.
        camera->RunScript(&camera->beginScript);
        camera->Apply();
        layer->savedView[0] = camera->viewX;
        layer->savedView[1] = camera->viewY;
        layer->savedView[2] = camera->viewWidth;
        layer->savedView[3] = camera->viewHeight;
    }
    CRoom* room = g_RunRoom;
    if (room == nullptr || room->viewsEnabled == 0) return;
    if (g_LayerDrawView < 0 || g_LayerDrawView > 7) return;
    const RoomView& v = room->views[g_LayerDrawView];
    // Scaled ports truncate toward zero: a port width of 333 at scale 1.5 gives 499.
    Graphics::SetViewport(int32_t(float(v.portX) * g_LayerPortScaleX), int32_t(float(v.portY) * g_LayerPortScaleY),
                          int32_t(float(v.portWidth) * g_LayerPortScaleX),
                          int32_t(float(v.portHeight) * g_LayerPortScaleY));
    const float w = camera != nullptr ? camera->viewWidth : float(v.portWidth);
    const float h = camera != nullptr ? camera->viewHeight : float(v.portHeight);
    // Same view size but origin 0,0, so the layer's coordinates ignore how far the view has
    // scrolled.
    Camera_SetFromRect(0, 0, w, h, 0, camera);
}

void CLayerManager::EndDisplayLayerDraw(CLayer* layer) {
    if (layer == nullptr || layer->kind != kLayerKindUiView) return;
    CRoom* room = g_RunRoom;
    if (room != nullptr && room->viewsEnabled != 0) {
        Graphics::SetViewport(layer->savedViewport[0], layer->savedViewport[1], layer->savedViewport[2],
                              layer->savedViewport[3]);
    }
    CCamera* camera = g_CameraManager.GetActiveCamera();
    if (camera != nullptr) {
        // Runs before the view is restored, so a view rectangle set by the end script is
        // overwritten.
        camera->RunScript(&camera->endScript);
        Camera_SetFromRect(layer->savedView[0], layer->savedView[1], float(int32_t(layer->savedView[2])),
                           float(int32_t(layer->savedView[3])), 0, camera);
    }
}
